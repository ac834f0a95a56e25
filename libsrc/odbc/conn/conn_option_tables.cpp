// Connection option and attribute tables.
#include "odbc/conn/conn_option_tables.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "util/textconv.h"

namespace ifx::odbc {
namespace {

// Classifies ODBC connection option and attribute numbers by scanning constant tables of inclusive
// ranges, and copies attribute text between caller buffers and terminated strings. The two
// families chain: an attribute whose kind passes it on to the option core is classified a second
// time by the option tables, under 16-bit numbering. The tables are constant, so the lookups need
// no lock or setup. The copy-in functions return malloc'd memory that the caller must free.
template <typename Kind>
struct Range {
    int64_t low, high;
    Kind kind;
};

// The first matching row wins, and a number in a gap gets the fallback. With kSetOptions, 110 lies
// between the rows for 109 and 111 and so becomes kOutOfRange.
template <typename Kind, size_t N>
constexpr Kind Lookup(const Range<Kind> (&table)[N], int64_t n, Kind otherwise) {
    for (const Range<Kind> &r : table) {
        if (n >= r.low && n <= r.high) return r.kind;
    }
    return otherwise;
}

using SK = SetOptionKind;
constexpr Range<SK> kSetOptions[] = {
    {0, 3, SK::kStatementDefault},     {4, 4, SK::kAsyncEnable},          {5, 12, SK::kStatementDefault},
    {101, 101, SK::kAccessMode},       {102, 102, SK::kAutocommit},       {103, 103, SK::kLoginTimeout},
    {104, 105, SK::kIgnored},          {106, 106, SK::kTranslateLibrary}, {107, 107, SK::kTranslateOption},
    {108, 108, SK::kIsolation},        {109, 109, SK::kCurrentQualifier}, {111, 111, SK::kQuietMode},
    {112, 112, SK::kIgnored},          {1051, 1051, SK::kApplicationName},
    {1201, 1206, SK::kDriverInteger},  {1207, 1207, SK::kEnlistInDtc},    {1208, 1208, SK::kDriverInteger},
    {1210, 1211, SK::kDriverInteger},  {1212, 1212, SK::kDriverText},     {1213, 1213, SK::kDriverInteger},
    {1214, 1214, SK::kDriverText},     {1215, 1219, SK::kDriverInteger},  {1252, 1253, SK::kDriverInteger},
    {1254, 1254, SK::kDriverText},     {1255, 1259, SK::kDriverInteger},  {1262, 1262, SK::kDriverInteger},
    {1280, 1280, SK::kEventCallback},  {1281, 1281, SK::kEventUserData},
};

using GK = GetOptionKind;
// Readable and settable numbers differ: 110 has a row here but none in kSetOptions, while 0-3,
// 5-12, 1051, 1280 and 1281 can be set but not read.
constexpr Range<GK> kGetOptions[] = {
    {4, 4, GK::kAsyncEnable},          {101, 101, GK::kAccessMode},       {102, 102, GK::kAutocommit},
    {103, 103, GK::kLoginTimeout},     {104, 104, GK::kZero},             {105, 105, GK::kEmptyText},
    {106, 106, GK::kTranslateLibrary}, {107, 107, GK::kTranslateOption},  {108, 108, GK::kIsolation},
    {109, 109, GK::kCurrentQualifier}, {110, 110, GK::kZero},             {111, 111, GK::kQuietMode},
    {112, 112, GK::kPacketSize},       {1201, 1211, GK::kDriverInteger},  {1212, 1212, GK::kDriverText},
    {1213, 1213, GK::kDriverInteger},  {1214, 1214, GK::kDriverText},     {1215, 1219, GK::kDriverInteger},
    {1252, 1253, GK::kDriverInteger},  {1254, 1254, GK::kDriverText},     {1255, 1259, GK::kDriverInteger},
    {1262, 1262, GK::kDriverInteger},
};

using SD = StatementDefault;
// Covers the same numbers as the kStatementDefault rows of kSetOptions, so a number added there
// needs a row here too, or it maps to kNone.
constexpr Range<SD> kStatementDefaults[] = {
    {0, 0, SD::kQueryTimeout},  {1, 1, SD::kMaxRows},         {2, 2, SD::kNoScan},
    {3, 3, SD::kMaxLength},     {5, 5, SD::kBindType},        {6, 6, SD::kCursorType},
    {7, 7, SD::kConcurrency},   {8, 8, SD::kKeysetSize},      {9, 9, SD::kRowsetSize},
    {10, 10, SD::kSimulateCursor}, {11, 11, SD::kRetrieveData}, {12, 12, SD::kUseBookmarks},
};

using SA = SetAttrKind;
// kToOption is not yet acceptance: 14 and 110 pass here, but SetConnectOptionKind has no row for
// them and answers kOutOfRange.
constexpr Range<SA> kSetAttrs[] = {
    {0, 3, SA::kToOption},         {4, 4, SA::kAsyncEnable},      {5, 8, SA::kToOption},
    {10, 12, SA::kToOption},       {14, 14, SA::kToOption},       {101, 108, SA::kToOption},
    {109, 109, SA::kCurrentCatalog}, {110, 112, SA::kToOption},   {113, 113, SA::kNotSupported},
    {1051, 1051, SA::kToOption},   {1207, 1207, SA::kToOption},   {1280, 1281, SA::kToOption},
    {10001, 10001, SA::kNotSupported}, {10014, 10014, SA::kNotSupported},
};

using GA = GetAttrKind;
constexpr Range<GA> kGetAttrs[] = {
    {0, 0, GA::kQueryTimeoutDefault}, {1, 1, GA::kMaxRowsDefault},     {4, 4, GA::kAsyncEnable},
    {101, 104, GA::kToOption},        {105, 106, GA::kTextThroughOption}, {107, 108, GA::kToOption},
    {109, 109, GA::kTextThroughOption}, {110, 112, GA::kToOption},     {113, 113, GA::kNotSupported},
    {1209, 1209, GA::kZero},          {10001, 10001, GA::kZero},       {10014, 10014, GA::kNotSupported},
};

}  // namespace

// The cast keeps the low 16 bits, so 65637 (65536 + 101) is classified as 101.
SetOptionKind SetConnectOptionKind(uint32_t option) {
    return Lookup(kSetOptions, static_cast<uint16_t>(option), SK::kOutOfRange);
}

GetOptionKind GetConnectOptionKind(uint32_t option) {
    return Lookup(kGetOptions, static_cast<uint16_t>(option), GK::kOutOfRange);
}

StatementDefault StatementDefaultOf(uint32_t option) {
    return Lookup(kStatementDefaults, static_cast<uint16_t>(option), SD::kNone);
}

// Attributes keep their full signed value: 65637 matches no row here, and negative numbers lie
// below every range.
SetAttrKind SetConnectAttrKind(int32_t attribute) { return Lookup(kSetAttrs, attribute, SA::kOutOfRange); }

GetAttrKind GetConnectAttrKind(int32_t attribute) { return Lookup(kGetAttrs, attribute, GA::kOutOfRange); }

void CopyAttrTextNarrow(const char *text, void *value, SQLINTEGER buffer_length, SQLINTEGER *string_length) {
    if (!text) text = "";
    size_t n = strlen(text);
    // Stored before the buffer check, so a null buffer still yields the length. The old value is
    // read first, so the caller must have initialized it.
    if (string_length && *string_length != SQL_NTS) *string_length = static_cast<SQLINTEGER>(n);
    if (!value || buffer_length < 1) return;
    char *out = static_cast<char *>(value);
    // The check above guarantees at least 1, so this cannot wrap. For "orders" and a buffer of 4,
    // room is 3: "ord" plus the terminator is written and the length reported is 6.
    size_t room = static_cast<size_t>(buffer_length) - 1;
    size_t copy = n < room ? n : room;
    memcpy(out, text, copy);
    out[copy] = '\0';
}

void CopyAttrTextWide(const SQLWCHAR *text, void *value, SQLINTEGER buffer_length, SQLINTEGER *string_length) {
    static const SQLWCHAR kEmpty[1] = {0};
    if (!text) text = kEmpty;
    int64_t n = wide_length(text);
    if (string_length && *string_length != SQL_NTS) *string_length = static_cast<SQLINTEGER>(2 * n);
    if (!value || buffer_length < 2) return;
    int64_t copied = 0;
    // Bytes become units here: a 7-byte buffer counts as 3 units, terminator included.
    wide_copy_buf(text, static_cast<SQLWCHAR *>(value), buffer_length / 2, &copied);
}

char *CopyCatalogValueNarrow(const char *value, SQLINTEGER length) {
    // A null value or a length of zero or less gives an empty copy, so a null result means memory
    // ran out. SQL_NTS is negative and lands here too, so measure terminated text before calling.
    size_t n = value && length > 0 ? static_cast<size_t>(length) : 0;
    char *copy = static_cast<char *>(malloc(n + 1));
    if (!copy) return nullptr;
    if (n) memcpy(copy, value, n);
    copy[n] = '\0';
    return copy;
}

SQLWCHAR *CopyCatalogValueWide(const SQLWCHAR *value, SQLINTEGER length) {
    // An odd byte is dropped: 7 bytes give 3 units.
    size_t units = value && length > 0 ? static_cast<size_t>(length) / 2 : 0;
    auto *copy = static_cast<SQLWCHAR *>(malloc((units + 1) * sizeof(SQLWCHAR)));
    if (!copy) return nullptr;
    if (units) memcpy(copy, value, units * sizeof(SQLWCHAR));
    copy[units] = 0;
    return copy;
}

}  // namespace ifx::odbc
