// SQLGetInfo's item widths, cache, conversion masks and text copies; SQLGetFunctions' tables.
#include "odbc/conn/getinfo_items.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <sqlext.h>

#include "util/textconv.h"

namespace ifx::odbc {
namespace {

constexpr uint16_t kDatabaseNameItem = 16;  // SQL_DATABASE_NAME: asked at every call
constexpr uint16_t kSharedItem = 65003;     // shares the entry of item 115

// Binary search, so each list must be in ascending order; an unsorted entry could be missed.
// Returns the position in the list, which is also the cache slot, or -1 when the item is absent.
int IndexIn(const uint16_t *items, int count, uint16_t item) {
    const uint16_t *end = items + count;
    const uint16_t *p = std::lower_bound(items, end, item);
    return p != end && *p == item ? static_cast<int>(p - items) : -1;
}

// Item 65003 is looked up as 115, so whichever of the two is asked first fills the entry that
// answers both.
int SlotOf32(uint16_t item) { return IndexIn(kInfoItems32, kInfoItems32Count, item == kSharedItem ? 115 : item); }

}  // namespace

// The lists are tried in a fixed order and the first match wins. An item in none of them is out of
// range, which GetInfoAnswer reports as an error only once the connection is open.
InfoKind InfoItemKind(uint16_t item) {
    if (IndexIn(kInfoItems16, kInfoItems16Count, item) >= 0) return InfoKind::k16;
    if (IndexIn(kInfoItems32, kInfoItems32Count, item) >= 0) return InfoKind::k32;
    if (IndexIn(kInfoItemsText, kInfoItemsTextCount, item) >= 0) return InfoKind::kText;
    if (IndexIn(kInfoItemsLayer, kInfoItemsLayerCount, item) >= 0) return InfoKind::kLayer;
    return InfoKind::kOutOfRange;
}

// The texts are passed to free, so the pointers must be null or malloc'd when this is called. The
// zeroed connection record meets that, but its zero integers would read as cached answers until
// this has run.
void InfoCacheReset(InfoCache *cache) {
    for (uint32_t &v : cache->values) v = kInfoNotAsked32;
    for (uint16_t &v : cache->shorts) v = kInfoNotAsked16;
    for (char *&t : cache->texts) {
        free(t);
        t = nullptr;
    }
}

// Slots are positions in the item lists, so a list must not grow longer than the cache array of
// its kind: 40 shorts, 120 values, 40 texts.
int InfoCacheSlot(uint16_t item) {
    switch (InfoItemKind(item)) {
    case InfoKind::k16: return IndexIn(kInfoItems16, kInfoItems16Count, item);
    case InfoKind::k32: return SlotOf32(item);
    case InfoKind::kText: return item == kDatabaseNameItem ? -1 : IndexIn(kInfoItemsText, kInfoItemsTextCount, item);
    default: return -1;
    }
}

bool InfoCacheGetInt(const InfoCache *cache, uint16_t item, uint32_t *value) {
    int slot = InfoCacheSlot(item);
    if (slot < 0) return false;
    InfoKind kind = InfoItemKind(item);
    // The slot number alone does not tell which array it belongs to, so the kind is needed again
    // to choose between shorts, values and texts.
    if (kind == InfoKind::k16) {
        if (cache->shorts[slot] == kInfoNotAsked16) return false;
        if (value) *value = cache->shorts[slot];
        return true;
    }
    // Text items also have slots of 0 or more; the kind test keeps them from indexing the integer
    // array.
    if (kind != InfoKind::k32 || cache->values[slot] == kInfoNotAsked32) return false;
    if (value) *value = cache->values[slot];
    return true;
}

// Items without a slot are silently skipped, so callers may pass any item. A 16-bit item keeps
// only the low half of the value.
void InfoCachePutInt(InfoCache *cache, uint16_t item, uint32_t value) {
    int slot = InfoCacheSlot(item);
    if (slot < 0) return;
    InfoKind kind = InfoItemKind(item);
    if (kind == InfoKind::k16) cache->shorts[slot] = static_cast<uint16_t>(value);
    if (kind == InfoKind::k32) cache->values[slot] = value;
}

const char *InfoCacheGetText(const InfoCache *cache, uint16_t item) {
    if (InfoItemKind(item) != InfoKind::kText) return nullptr;
    int slot = InfoCacheSlot(item);
    return slot < 0 ? nullptr : cache->texts[slot];
}

bool InfoCachePutText(InfoCache *cache, uint16_t item, const char *text) {
    if (InfoItemKind(item) != InfoKind::kText || !text) return false;
    int slot = InfoCacheSlot(item);
    if (slot < 0) return false;
    // The copy is made before the old text is freed, so running out of memory leaves the earlier
    // entry intact.
    char *copy = strdup(text);
    if (!copy) return false;
    free(cache->texts[slot]);
    cache->texts[slot] = copy;
    return true;
}

bool IsConversionItem(uint16_t item) { return (item >= 53 && item <= 71) || item == 122 || item == 125 || item == 126; }

bool ConversionSupported(const ConversionRow *rows, int32_t count, int32_t c_type, uint32_t bits) {
    if (!rows || count <= 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        // The first row with a matching type decides, even if its mask fails and a later row
        // repeats the type.
        if (rows[i].sqlType == c_type) return (rows[i].mask & bits) != 0;
    }
    return false;
}

uint32_t ConversionItemMask(uint16_t item, bool wide, ConversionTest test, void *context) {
    // Without a test function nothing is held to be supported, so the date, time, timestamp and
    // binary items answer 0.
    auto holds = [&](int32_t sql_type, uint32_t bits) { return test && test(context, sql_type, bits); };
    uint32_t mask = 0;
    switch (item) {
    case 57: mask = holds(9, 0x200) ? 0x28301u : 0; break;      // SQL_CONVERT_DATE
    case 66: mask = holds(10, 0x400) ? 0x30301u : 0; break;     // SQL_CONVERT_TIME
    case 67: mask = holds(11, 0x800) ? 0x38301u : 0; break;     // SQL_CONVERT_TIMESTAMP
    case 54: case 69: case 71: mask = holds(-2, 0xFFFFFFFFu) ? 0x40F01u : 0; break;  // the binary types
    // The remaining conversion items get a fixed mask without asking the test; other items get 0.
    default: mask = IsConversionItem(item) ? 0x73FFu : 0; break;
    }
    // A zero mask stays zero, so an unsupported conversion does not seem to gain wide targets. For
    // example 0x73FF becomes 0xE073FF.
    if (wide && mask) mask |= kCvtWideBits;
    return mask;
}

int32_t InfoCopyText(const char *text, bool wide, InfoTextSource source, void *value, int32_t buffer_length,
                     SQLSMALLINT *length) {
    if (!text) text = "";
    // The length is reported in a 16-bit signed field, so longer texts are given as 32767 instead
    // of wrapping to a negative number.
    auto put_length = [&](int64_t n) {
        if (length) *length = static_cast<SQLSMALLINT>(n > INT16_MAX ? INT16_MAX : n);
    };
    if (!wide) {
        size_t n = strlen(text);
        // The full length is written before any buffer check, so a caller can pass a null buffer
        // to learn the size and still gets 0 back.
        put_length(static_cast<int64_t>(n));
        if (!value) return 0;
        if (buffer_length <= 0) return 19;
        char *out = static_cast<char *>(value);
        // The terminator needs room too. A 5-byte text in a 5-byte buffer is cut to 4 bytes plus
        // the terminator, returns 19 and reports length 5; a 6-byte buffer takes it whole.
        if (n < static_cast<size_t>(buffer_length)) {
            memcpy(out, text, n + 1);
            return 0;
        }
        memcpy(out, text, static_cast<size_t>(buffer_length) - 1);
        out[buffer_length - 1] = '\0';
        return 19;
    }
    auto *out = static_cast<SQLWCHAR *>(value);
    if (source == InfoTextSource::kLayer) {
        int64_t n = 0;
        int rc = ansi_to_wide_buf(text, out, buffer_length, &n);
        // With no buffer the length is worked out here as two bytes for each byte of the text,
        // replacing what the converter reported.
        if (!out) n = 2 * static_cast<int64_t>(strlen(text));
        put_length(n);
        return out && rc != 0 ? 19 : 0;
    }
    int64_t units = 0;
    int rc = utf8_to_wide_bytes(text, out, buffer_length, &units);
    // The converter counts UTF-16 units, while SQLGetInfo reports bytes, hence the doubling.
    put_length(2 * units);
    // A nonzero result counts as truncation only when there is a buffer; a pure length query
    // succeeds.
    return out && rc != 0 ? 19 : 0;
}

namespace {

constexpr int32_t kCodeTruncated = 19;
constexpr int32_t kCodeNotConnected = 52;
constexpr int32_t kCodeInfoRange = 31;

InfoAnswer FromCopy(int32_t rc) {
    return rc ? InfoAnswer{SQL_SUCCESS_WITH_INFO, kCodeTruncated} : InfoAnswer{SQL_SUCCESS, 0};
}

// `wide16` true selects the 16-bit form. The caller's buffer length plays no part for integers, so
// the buffer must hold 2 or 4 bytes; null pointers are skipped.
InfoAnswer PutInteger(uint32_t v, bool wide16, void *value, SQLSMALLINT *length) {
    if (wide16) {
        if (value) *static_cast<SQLUSMALLINT *>(value) = static_cast<SQLUSMALLINT>(v);
        if (length) *length = 2;
    } else {
        if (value) *static_cast<SQLUINTEGER *>(value) = v;
        if (length) *length = 4;
    }
    return {SQL_SUCCESS, 0};
}

int32_t AskAgent(const InfoRequest &r, uint32_t code, void *out, int32_t size) {
    return r.ask_agent ? r.ask_agent(r.agent_context, code, out, size) : 43;
}

}  // namespace

InfoAnswer GetInfoAnswer(const InfoRequest &r, uint16_t item, void *value, SQLSMALLINT buffer_length,
                         SQLSMALLINT *length, bool wide) {
    InfoKind kind = InfoItemKind(item);
    // Layer items are answered before the connection check, so they work on an unconnected handle.
    // Conversion items leave this path when the agent answers them itself; they then go on as
    // 32-bit items and, having no cache slot, are asked at every call.
    if (kind == InfoKind::kLayer && !(IsConversionItem(item) && r.agent_converts)) {
        switch (item) {
        case SQL_DATA_SOURCE_NAME:
            // A connection without a data source name has no text to give: nothing is written,
            // and the call says so as it does for a cut text.
            if (!r.data_source_name) return {SQL_SUCCESS_WITH_INFO, kCodeTruncated};
            return FromCopy(InfoCopyText(r.data_source_name, wide, InfoTextSource::kAgent, value, buffer_length, length));
        case SQL_ODBC_API_CONFORMANCE: return PutInteger(kOdbcApiConformance, true, value, length);
        case SQL_DRIVER_ODBC_VER:
            return FromCopy(InfoCopyText(kDriverOdbcVersion, wide, InfoTextSource::kLayer, value, buffer_length, length));
        case SQL_DTC_TRANSITION_COST: return PutInteger(kDtcTransitionCost, false, value, length);
        default:
            return PutInteger(ConversionItemMask(item, wide, r.conversion_test, r.conversion_context), false, value,
                              length);
        }
    }
    // Tested before the range, so an unknown item on an unconnected handle gives 52, not 31.
    if (!r.connected) return {SQL_ERROR, kCodeNotConnected};
    if (kind == InfoKind::kOutOfRange) return {SQL_ERROR, kCodeInfoRange};
    if (kind != InfoKind::kText) {
        const bool is16 = kind == InfoKind::k16;
        uint32_t v = 0;
        if (!r.cache || !InfoCacheGetInt(r.cache, item, &v)) {
            uint32_t word = 0;
            // The agent is handed a 4-byte word for 16-bit items too; the narrowing is done
            // afterwards, so 0x00010002 becomes 2 for such an item.
            int32_t rc = AskAgent(r, Info::kConnGetInfoIntBase + item, &word, 4);
            // A failed request is not cached, so the next call asks again.
            if (rc != 0) return {SQL_ERROR, rc};
            v = is16 ? (word & 0xFFFFu) : word;
            if (r.cache) InfoCachePutInt(r.cache, item, v);
        }
        return PutInteger(v, is16, value, length);
    }
    char scratch[kInfoScratchBytes];
    const char *cached = r.cache ? InfoCacheGetText(r.cache, item) : nullptr;
    if (cached) {
        snprintf(scratch, sizeof scratch, "%s", cached);
    } else {
        scratch[0] = '\0';
        int32_t rc = AskAgent(r, Info::kConnGetInfoTextBase + item, scratch, kInfoScratchBytes);
        if (rc != 0) return {SQL_ERROR, rc};
        // Guarantees a terminator whatever the agent wrote, since the cache and the copy below
        // both treat the buffer as a C string.
        scratch[kInfoScratchBytes - 1] = '\0';
        // Caches the text before it is fitted to the caller's buffer, so a later call with a
        // larger buffer can get all of it. A failed store only means asking again.
        if (r.cache) InfoCachePutText(r.cache, item, scratch);
    }
    return FromCopy(InfoCopyText(scratch, wide, InfoTextSource::kAgent, value, buffer_length, length));
}

// The caller's buffer must fit the request: 200 bytes for function 0, 500 for 999, 2 for a single
// function. Numbers below 100 come from the flags and those up to 3999 from the bitmap: function
// 1001 is bit 9 of word 62. Anything higher answers 0.
void GetFunctionsAnswer(uint16_t function, uint16_t *out) {
    if (!out) return;
    if (function == 0) {
        memcpy(out, kFunctionFlags, sizeof kFunctionFlags);
    } else if (function == 999) {
        memcpy(out, kFunctionBitmap, sizeof kFunctionBitmap);
    } else if (function < 100) {
        *out = kFunctionFlags[function];
    } else if (function < 16 * 250) {
        *out = (kFunctionBitmap[function / 16] >> (function % 16)) & 1u;
    } else {
        *out = 0;
    }
}

}  // namespace ifx::odbc
