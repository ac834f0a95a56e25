// Column and parameter descriptions, the Informix type mapping and column attributes.
#include "drv_inf/agent_describe.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "seam/column_attrs.h"
#include "seam/library_hooks.h"
#include "util/log.h"
#include "util/textconv.h"

namespace ifx::agent {

namespace {

// BYTE and TEXT report this as their column size whatever the length option says; that option only
// shapes their display size and value length.
constexpr int32_t kLongColumnSize = 2147483640;
constexpr int32_t kDefaultLongLength = 65530;

// Informix type codes the mapping knows.
enum InformixCode : int32_t {
    // MapType, the name and quote tables and DbTypeToSQLtype all switch on these codes, so a new
    // type needs a case in each. A code missing here falls to their defaults: an empty mapping
    // with CVT_NONE, an empty name, no quote.
    kChar = 0, kSmallint = 1, kInteger = 2, kFloat = 3, kSmallfloat = 4, kDecimal = 5, kSerial = 6,
    kDate = 7, kMoney = 8, kDatetime = 10, kByte = 11, kText = 12, kVarchar = 13, kInterval = 14,
    kNchar = 15, kNvarchar = 16, kLvarchar = 43,
};

// Description of one column of type code and length: everything but its names and flags.
struct Mapping {
    // An ODBC type code, such as 4 for INTEGER or 12 for VARCHAR; the wide text forms are negative
    // (-8, -9, -10).
    int32_t sqlType = 0;
    int32_t valueType = CVT_NONE;
    int32_t columnSize = 0;
    int16_t digits = 0;
    int32_t displaySize = 0;
    // Bytes for one value, including the terminator where the mapping adds one.
    uint32_t valueLength = 0;
};

struct MappingContext {
    bool wide;        // a wide connection of the Unicode build
    bool spacePad;    // SPACEPADCHAR
    bool jet;         // JET
    int32_t longLength;  // SQL_MAX_LENGTH, or 65530 when 0
};

// The one type table. s is the runtime's storage size of the column, m the bytes a character
// may take in the row block's text (4 on a wide connection, else 1).
Mapping MapType(int32_t code, int32_t length, const MappingContext &cx) {
    Mapping m;
    // A size of zero or less must not wrap into a huge unsigned length, so the byte counts use us,
    // which is then 0.
    const int32_t s = esql_type_size(code, length);
    const uint32_t us = s > 0 ? static_cast<uint32_t>(s) : 0;
    const uint32_t chars = cx.wide ? 4 : 1;
    // Held in 64 bits so that doubling it or adding 4 cannot overflow before clamp cuts the result
    // to INT32_MAX. A limit of 2000000000 doubles to 4000000000 and is reported as 2147483647.
    const int64_t longLength = cx.longLength;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
    switch (code) {
        case kChar:
        case kNchar:
            m.sqlType = cx.wide ? -8 : 1;
            // A wide connection wins over SPACEPADCHAR: padded, unterminated CVT_CHAR is chosen
            // only on a narrow one.
            m.valueType = cx.wide ? CVT_WSZ : (cx.spacePad ? CVT_CHAR : CVT_SZ);
            m.columnSize = m.displaySize = s;
            // With s = 10 this gives 11 bytes for narrow terminated text, 41 for wide text (10 * 4
            // + 1) and exactly 10 for CVT_CHAR, which has no terminator.
            m.valueLength = m.valueType == CVT_CHAR ? us : us * chars + 1;
            break;
        case kSmallint: m = {5, CVT_SMALLINT, 5, 0, 6, 2}; break;
        case kInteger:
        case kSerial: m = {4, CVT_INTEGER, 10, 0, 11, 4}; break;
        case kFloat: m = {8, CVT_DOUBLE, 15, 0, 15, 8}; break;
        case kSmallfloat: m = {7, CVT_REAL, 7, 0, 13, 4}; break;
        case kDecimal:
        case kMoney: {
            // In JET mode every DECIMAL and MONEY travels as a double, so precision and scale are
            // not looked at.
            if (cx.jet) {
                m = {8, CVT_DOUBLE, 15, 0, 22, 8};
                break;
            }
            // DECIMAL(10,2) gives p = 10 and q = 2, so two digits and a display size of 12, the
            // extra two leaving room for a sign and a decimal point. A scale of 255 marks a
            // floating decimal, whose digits are reported as 0.
            const int32_t p = ESQL_DECPREC(length), q = ESQL_DECSCALE(length);
            m.sqlType = q == 255 ? 6 : 3;  // a floating DECIMAL(p) is FLOAT
            m.valueType = CVT_SZ;
            m.columnSize = p;
            m.digits = static_cast<int16_t>(q == 255 ? 0 : q);
            m.displaySize = p + 2;
            m.valueLength = us;
            break;
        }
        case kDate: m = {9, CVT_DATE, 10, 0, 10, 6}; break;
        // The qualifier held in length is ignored: every DATETIME is described as a full timestamp
        // with five fraction digits, which agrees with the text InformixTypeName gives.
        case kDatetime: m = {11, CVT_TIMESTAMP, 25, 5, 25, 16}; break;
        // Display takes two characters per byte. With the default length of 65530 the display size
        // is 131060 and the value length 65534.
        case kByte: m = {-4, CVT_BINARY_PTR, kLongColumnSize, 0, clamp(2 * longLength), static_cast<uint32_t>(clamp(longLength + 4))}; break;
        case kText:
            // Unlike BYTE, the display size is the length limit itself, as text shows one
            // character for each one stored.
            m = {cx.wide ? -10 : -1, cx.wide ? CVT_WCHAR_PTR : CVT_CHAR_PTR, kLongColumnSize, 0, cx.longLength,
                 static_cast<uint32_t>(clamp(longLength + 4))};
            break;
        case kVarchar:
        case kNvarchar:
            m.sqlType = cx.wide ? -9 : 12;
            m.valueType = cx.wide ? CVT_WSZ : CVT_SZ;
            m.columnSize = m.displaySize = s;
            m.valueLength = us * chars + 1;
            break;
        case kInterval: m = {1, CVT_SZ, s, 0, s, us + 1}; break;
        case kLvarchar: m = {cx.wide ? -9 : 12, cx.wide ? CVT_WSZ : CVT_SZ, 32768, 0, 32768, 32768}; break;
        default: break;  // every other type: nothing the row block can carry
    }
    return m;
}

// The options are read afresh at each call, so a changed option or maxLength shows only in
// descriptions built afterwards; records already on the cursor keep their old mapping. A maxLength
// of zero or less selects the default.
MappingContext ContextOf(const AgentCursor *c) {
    const AgentConnection *conn = c->conn;
    return {ServesWide(conn), conn->options.spacePadChar != 0, conn->options.jetMode != 0,
            c->maxLength > 0 ? c->maxLength : kDefaultLongLength};
}

bool StartsWith(const char *s, const char *prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

// A copy of a column record with its own copies of the four texts; false when memory runs out
// (the copy then owns what it got).
bool CopyColumnInfo(const ColumnInfo &from, ColumnInfo &to) {
    to = from;
    // The assignment above also copied the source's pointers. They are cleared before any strdup,
    // since a failure part way would otherwise leave the copy holding texts the source owns, and
    // both would free them.
    to.catalogName = to.ownerName = to.tableName = to.fullName = nullptr;
    auto dup = [](const char *s, char *&out) {
        // A null text stays null and counts as success; only a failed strdup is an error.
        if (!s) return true;
        out = strdup(s);
        return out != nullptr;
    };
    return dup(from.catalogName, to.catalogName) && dup(from.ownerName, to.ownerName) &&
           dup(from.tableName, to.tableName) && dup(from.fullName, to.fullName);
}

// A new array of copies of the records picked by keep; the caller frees it with ColumnInfoFree.
template <class Keep>
int32_t CopyRecords(const ColumnInfo *records, uint16_t count, Keep keep, uint16_t *outCount, ColumnInfo **out) {
    // Counts first, then copies, so keep runs twice for a record that is taken and must give the
    // same answer both times; otherwise the second pass could write past the array. The outputs
    // are set only on success.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (keep(i)) ++kept;
    ColumnInfo *copy = ColumnInfoAlloc(kept);
    if (!copy) return 16;
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (!keep(i)) continue;
        // n moves on before the result is known, so the cleanup below also covers the record that
        // was only partly copied.
        if (!CopyColumnInfo(records[i], copy[n++])) {
            ColumnInfoFree(copy, n);
            return 16;
        }
    }
    *outCount = kept;
    *out = copy;
    return 0;
}

// The subtraction is signed, so more hidden columns than described ones gives 0 instead of
// wrapping. Callers take the first records up to this count, which means hidden columns must stand
// at the end: 5 columns with 2 hidden expose records 0 to 2.
uint16_t VisibleColumns(const AgentCursor *c) {
    const int32_t n = static_cast<int32_t>(c->columnCount) - c->hiddenColumns;
    return n > 0 ? static_cast<uint16_t>(n) : 0;
}

bool DescribesResult(const AgentCursor *c) {
    return c->statementType == kStmtTypeSelect || c->statementType == kStmtTypeExecProcedure;
}

// Whether parameter record i is a TEXT or BYTE literal the prepare lifted out of an INSERT.
bool IsLiftedInsertLiteral(const AgentCursor *c, uint16_t i) {
    // paramPosition is compared with a zero-based index into paramInfos. Both the probes and
    // INF_DescribeParams depend on this test to pass over records that match no marker of the
    // caller.
    if (c->statementType != kStmtTypeInsert || !(c->flags & kCursLiteralsLifted)) return false;
    for (uint32_t k = 0; k < c->literalCount; ++k)
        if (c->literals[k].paramPosition == i) return true;
    return false;
}

// ---------------------------------------------------------------- column attributes

struct AttrTemplateRow {
    int16_t attribute;  // negative: not supplied
    int16_t kind;
    int32_t integer;
};

// Column 0 of each attribute: the value of every column that has none of its own.
constexpr AttrTemplateRow kColumnAttrTemplate[] = {
    {11, kAttrKindInteger, 0},   // auto-unique value
    {12, kAttrKindInteger, 0},   // case sensitive
    {-13, kAttrKindInteger, 0},  // searchable: not supplied
    {10, kAttrKindInteger, 2},   // updatable: unknown
    {14, kAttrKindText, 0},      // type name
    {27, kAttrKindText, 0},      // literal prefix
    {28, kAttrKindText, 0},      // literal suffix
    {1053, kAttrKindInteger, 0}, // key column
    {35, kAttrKindInteger, 0},   // row version
    {1055, kAttrKindInteger, 0}, // expression
};
// Also handed to the library hook, which needs it together with the column count to find its way
// in the flat entry array.
constexpr uint32_t kColumnAttrRows = sizeof kColumnAttrTemplate / sizeof kColumnAttrTemplate[0];

bool IsCaseSensitive(int16_t type) {
    return type == kChar || type == kText || type == kVarchar || type == kNchar || type == kNvarchar;
}

// One column's entry of a template row; false when a text cannot be copied.
bool FillAttr(ColumnAttrValue &e, const AttrTemplateRow &t, uint16_t column, int16_t type) {
    e.column = column;
    e.kind = t.kind;
    e.attribute = t.attribute;
    // Clears the whole value before one member is set, so no stale bits remain beside a shorter
    // member.
    e.value.raw = 0;
    // Column 0 holds the template's default. For the text attributes that is 0, so no string is
    // allocated for it.
    if (column == 0) {
        e.value.integer = t.integer;
        return true;
    }
    switch (t.attribute) {
        // SERIAL is reported as read-only (0), matching the flags BuildColumnInfos gives it; other
        // types stay at unknown (2).
        case 10: e.value.integer = type == kSerial ? 0 : 2; break;
        case 11: e.value.integer = type == kSerial ? 1 : 0; break;
        case 12: e.value.integer = IsCaseSensitive(type) ? 1 : 0; break;
        case 14: e.value.text = strdup(InformixTypeName(type)); return e.value.text != nullptr;
        case 27:
        case 28: e.value.text = strdup(InformixLiteralQuote(type)); return e.value.text != nullptr;
        // The negated number marks the entry as not supplied for this column, with value 0, until
        // the hook answers. Column 0 returned earlier and keeps the positive number with its
        // default.
        case 1053:
        case 1055: e.attribute = static_cast<int16_t>(-t.attribute); break;  // the cursor library's to answer
        default: e.value.integer = t.integer; break;
    }
    return true;
}

void FreeAttrEntries(std::vector<ColumnAttrValue> &entries) {
    for (ColumnAttrValue &e : entries) ColumnAttrValueClear(&e);
    entries.clear();
}

}  // namespace

// Rebuilds the cursor's column records from the server's output descriptor. Returns 0 with no
// columns when there is nothing to describe, and 16 when memory runs out.
int32_t BuildColumnInfos(AgentCursor *c) {
    ColumnInfoFree(c->columns, c->columnCount);
    // The old array is gone, so pointer and count are reset before anything can fail; an early
    // return then leaves a cursor with no columns, not a dangling pointer.
    c->columns = nullptr;
    c->columnCount = 0;
    const esql_sqlda *d = c->output;
    if (!d || d->sqld <= 0) return 0;
    const uint16_t n = static_cast<uint16_t>(d->sqld);
    // Filled through a local pointer and put on the cursor only when every record is complete.
    ColumnInfo *cols = ColumnInfoAlloc(n);
    if (!cols) return 16;
    const MappingContext cx = ContextOf(c);
    for (uint16_t i = 0; i < n; ++i) {
        const esql_sqlvar &v = d->sqlvar[i];
        ColumnInfo &ci = cols[i];
        const char *name = v.sqlname ? v.sqlname : "";
        if (StartsWith(name, "(expression)")) {
            // The number is the zero-based position, so an expression in the third column becomes
            // Expr:2. Such a column gets no fullName.
            snprintf(ci.name, sizeof ci.name, "Expr:%u", static_cast<unsigned>(i));
        } else {
            // The short name is cut to 40 bytes; fullName keeps the whole text.
            snprintf(ci.name, sizeof ci.name, "%.40s", name);
            ci.fullName = strdup(name);
            if (!ci.fullName) {
                // All n records are freed, including those not reached yet, so this relies on
                // ColumnInfoAlloc handing out records with empty pointers.
                ColumnInfoFree(cols, n);
                return 16;
            }
        }
        // The server's type word can carry flag bits besides the code; unmasked, it would match no
        // case in MapType.
        const int32_t code = v.sqltype & ESQL_SQLTYPE_MASK;
        ci.informixType = static_cast<int16_t>(code);
        ci.flags = code == kSerial ? 0x12 : 0x32;  // nullability unknown; SERIAL read-only, others unknown
        const Mapping m = MapType(code, v.sqllen, cx);
        ci.sqlType = m.sqlType;
        ci.valueType = m.valueType;
        ci.columnSize = m.columnSize;
        ci.decimalDigits = m.digits;
        ci.displaySize = m.displaySize;
        ci.valueLength = m.valueLength;
        // count() is described as a DECIMAL; it is a whole number an INTEGER holds.
        if ((code == kDecimal || code == kMoney) && StartsWith(name, "(count(")) {
            // Runs after MapType and so also replaces the double chosen in JET mode. Digits and
            // display size stay as the decimal mapping left them.
            ci.sqlType = 4;
            ci.valueType = CVT_INTEGER;
            ci.columnSize = 10;
            ci.valueLength = 4;
        }
    }
    c->columns = cols;
    c->columnCount = n;
    return 0;
}

// A second mapping that sees only the type code, so its answers can differ from MapType: a
// floating DECIMAL is 3 here but 6 there, as the scale is not known. A code without a case is
// logged and gives -2.
int32_t DbTypeToSQLtype(int32_t informixType, bool wide) {
#if !IFX_WIDE
    // A build without wide support never returns the wide codes, whatever the caller asks for.
    wide = false;
#endif
    switch (informixType) {
        case kChar: return 1;
        case kSmallint: return 5;
        case kInteger:
        case kSerial: return 4;
        case kFloat: return 8;
        case kSmallfloat: return 7;
        case kDecimal:
        case kMoney:
        case kInterval: return 3;
        case kDate: return 9;
        case kDatetime: return 11;
        case kByte: return -4;
        case kText: return wide ? -10 : -1;
        case kVarchar: return 12;
        case kNchar: return wide ? -8 : 1;
        case kNvarchar: return wide ? -9 : 12;
        default:
            log_printf(LL_ERROR, __FILE__, __LINE__, "DbTypeToSQLtype: unimplemented type encountered (%d)",
                       static_cast<int>(informixType));
            return -2;
    }
}

// Returns static strings that callers must not free; FillAttr duplicates them for its entries. An
// unknown code gives an empty string, not null.
const char *InformixTypeName(int32_t informixType) {
    switch (informixType) {
        case kChar: return "CHAR";
        case kSmallint: return "SMALLINT";
        case kInteger: return "INTEGER";
        case kFloat: return "FLOAT";
        case kSmallfloat: return "SMALLFLOAT";
        case kDecimal: return "DECIMAL";
        case kSerial: return "SERIAL";
        case kDate: return "DATE";
        case kMoney: return "MONEY";
        case kDatetime: return "DATETIME YEAR TO FRACTION(5)";
        case kByte: return "BYTE";
        case kText: return "TEXT";
        case kVarchar: return "VCHAR";
        case kInterval: return "INTERVAL";
        case kNchar: return "NCHAR";
        case kNvarchar: return "NVARCHAR";
        case kLvarchar: return "LVARCHAR";
        default: return "";
    }
}

// One string serves as both prefix and suffix, and an empty one means the literal is written
// without quotes.
const char *InformixLiteralQuote(int32_t informixType) {
    switch (informixType) {
        case kChar: case kDate: case kDatetime: case kText: case kVarchar: case kNchar: case kNvarchar: case kLvarchar:
            return "'";
        default: return "";
    }
}

// Procedure calls are described from the catalog, other statements through probes. Without a
// prepare the result is 22; after an execute or without markers it is 0 and the records and
// paramsProbed are left alone.
int32_t DescribeParamsByProbe(AgentCursor *c) {
    if (!(c->flags & kCursPrepared)) {
        log_printf(LL_WARNING, __FILE__, __LINE__, "execute without prior prepare");
        return 22;
    }
    if (c->flags & kCursExecuted) {
        log_printf(LL_WARNING, __FILE__, __LINE__, "Describe params work only before Execute");
        return 0;
    }
    if (c->statement.markerCount <= 0) return 0;
    if (c->statement.flags & kStmtProcedureCall) return DescribeProcParams(c);
    return DescribeParamsWithProbes(c);
}

// Finds parameter types by having the server describe columns: the analyser turns the statement
// into probe statements, each is prepared and described on a scratch cursor but not executed, and
// the column descriptions are copied in order into the parameter records.
int32_t DescribeParamsWithProbes(AgentCursor *c) {
    ParamProbe probe;
    SCR_ParamProbeInit(&probe, "cast (null as varchar)");
    // Frees the probe on every way out of the function, including the early returns below.
    struct Release {
        ParamProbe *p;
        ~Release() { SCR_ParamProbeFree(p); }
    } release{&probe};
    // A statement the analyser cannot read, or whose markers the probes do not all place,
    // keeps the server's descriptions.
    if (SCR_ParamProbesGet(&probe, c->statement.text) != 0 ||
        (probe.markerMap == nullptr && probe.total != c->statement.markerCount)) {
        // Marked as probed although nothing was changed: this outcome is final and not an error.
        c->paramsProbed = 1;
        return 0;
    }
    AgentHandle scratchId = 0;
    // A separate cursor on the same connection keeps the caller's prepared statement intact. Once
    // it exists, errors go through rc so that INF_EndCursor is reached.
    if (const int32_t rc = INF_AllocCursor(c->conn->self, &scratchId); rc != 0) return rc;
    const size_t mapLength = probe.markerMap != nullptr ? strlen(probe.markerMap) : 0;
    uint16_t next = 0;  // the next parameter record to fill; lifted literals keep their own
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < probe.probeCount; ++i) {
        uint16_t n = 0;
        ColumnInfo *cols = nullptr;
        rc = INF_Prepare(scratchId, probe.probes[i]);
        if (rc == 0) rc = INF_DescribeCols(scratchId, &n, &cols);
        for (uint16_t col = 0; rc == 0 && col < n; ++col) {
            // The map has one character per probe column, and only a '?' stands for a marker. With
            // the map "?-?" columns 0 and 2 fill the next two records and column 1 is skipped. The
            // index starts at 0 again for each probe, while next runs on across them.
            if (probe.markerMap != nullptr && (col >= mapLength || probe.markerMap[col] != '?')) continue;
            while (next < c->paramCount && IsLiftedInsertLiteral(c, next)) ++next;
            // Columns beyond the last parameter record are dropped, which keeps the write below
            // inside paramInfos.
            if (next >= c->paramCount) break;
            const ColumnInfo &from = cols[col];
            ColumnInfo &p = c->paramInfos[next++];
            p.informixType = from.informixType;
            p.sqlType = from.sqlType;
            p.columnSize = from.columnSize;
            p.decimalDigits = from.decimalDigits;
            p.displaySize = from.displaySize;
            p.valueType = from.valueType;
            p.valueLength = from.valueLength;
            // Only nullability is carried over; the other flags describe the probe's column, not
            // the parameter.
            p.flags = from.flags & kColumnNullableMask;
        }
        // Also correct after a failure: n and cols start at 0 and null for each probe, and
        // INF_DescribeCols resets them before it does anything else.
        ColumnInfoFree(cols, n);
    }
    INF_EndCursor(scratchId);
    // Records filled before a failing probe are not restored, but the flag stays unset, so the
    // cursor does not count as probed.
    if (rc == 0) c->paramsProbed = 1;
    return rc;
}

// Describes the parameters of a procedure call from the rows of the procedure-columns catalog
// query, run on a scratch cursor. Records the catalog has no row for keep what they held.
int32_t DescribeProcParams(AgentCursor *c) {
    AgentHandle scratchId = 0;
    if (const int32_t rc = INF_AllocCursor(c->conn->self, &scratchId); rc != 0) return rc;
    // The argument block takes writable pointers, so the names are copied into strings that must
    // outlive the catalog call. A null name becomes an empty string.
    std::string catalog = c->procCatalog ? c->procCatalog : "";
    std::string schema = c->procSchema ? c->procSchema : "";
    std::string name = c->procName ? c->procName : "";
    std::string pattern;
    CatalogArgs args{};
    args.names[kCatQualifier] = catalog.data();
    args.names[kCatOwner] = schema.data();
    args.names[kCatName] = name.data();
    args.names[kCatColumn] = pattern.data();
    // The form the catalog's name column must have: terminated wide text, or narrow text behind a
    // 16-bit length.
    const int32_t nameType = ServesWide(c->conn) ? CVT_WSZ : CVT_CHAR_LEN16;
    const uint16_t markers = static_cast<uint16_t>(c->statement.markerCount);
    int32_t rc = INF_DDProcedureColumns(scratchId, &args);
    uint16_t filled = 0;
    uint32_t examined = 0;
    bool layoutOk = true;
    while (rc == 0 && layoutOk && examined < markers) {
        Dataset rows{};
        rc = Fetch(scratchId, static_cast<uint16_t>(markers + 1), &rows);
        if (rc != 0 || rows.rowsFilled == 0) {
            DatasetFree(&rows);
            break;
        }
        // COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, COLUMN_SIZE, DECIMAL_DIGITS, NULLABLE.
        auto typeIs = [&](uint16_t col, int32_t vt) { return col < rows.columnCount && rows.columns[col].valueType == vt; };
        // The cells below are read as raw bytes at fixed sizes, so each block's column types are
        // checked first. On a mismatch the loop ends with rc still 0 and no record is filled from
        // that block.
        layoutOk = typeIs(3, nameType) && typeIs(4, CVT_SMALLINT) && typeIs(5, CVT_SMALLINT) && typeIs(7, CVT_INTEGER) &&
                   typeIs(9, CVT_SMALLINT) && typeIs(11, CVT_SMALLINT);
        for (uint32_t r = 0; layoutOk && r < rows.rowsFilled && examined < markers; ++r, ++examined) {
            auto i16 = [&](uint16_t col) {
                int16_t v = 0;
                // A negative indicator (NULL) reads as 0. memcpy is used because a cell need not
                // be aligned for its type.
                if (rows.columns[col].indicators[r] >= 0) memcpy(&v, DatasetCell(&rows, col, r), sizeof v);
                return v;
            };
            if (i16(4) == 5 && filled == 0) continue;  // a return value before the parameters
            if (filled >= c->paramCount) break;
            ColumnInfo &p = c->paramInfos[filled++];
            const uint8_t *cell = DatasetCell(&rows, 3, r);
            char *label = nullptr;
            if (rows.columns[3].indicators[r] < 0) {
                label = strdup("");
            } else if (nameType == CVT_WSZ) {
                label = wide_to_utf8_dup(reinterpret_cast<const SQLWCHAR *>(cell));
            } else {
                // The cell holds a two-byte length and then the text. The length is capped at the
                // space left in the cell, so with an element size of 130 at most 128 bytes are
                // read.
                uint16_t len = 0;
                memcpy(&len, cell, sizeof len);
                const uint32_t room = rows.columns[3].elementSize - 2;
                label = strndup(reinterpret_cast<const char *>(cell + 2), len < room ? len : room);
            }
            // Checked before the old name is freed, so the record keeps a valid fullName when
            // memory runs out. The break leaves only the row loop, and the block and the scratch
            // cursor are still released.
            if (!label) {
                rc = 16;
                break;
            }
            free(p.fullName);
            p.fullName = label;
            p.sqlType = p.informixType = i16(5);
            int32_t size = 0;
            if (rows.columns[7].indicators[r] >= 0) memcpy(&size, DatasetCell(&rows, 7, r), sizeof size);
            p.columnSize = p.displaySize = size;
            p.decimalDigits = i16(9);
            p.flags = static_cast<uint32_t>(i16(11));
        }
        DatasetFree(&rows);
    }
    INF_EndCursor(scratchId);
    if (rc == 0) c->paramsProbed = 1;
    return rc;
}

}  // namespace ifx::agent

using namespace ifx::agent;

// Either output may be null. Both are cleared before the handle is looked up, so a caller sees no
// columns after an error. The records are deep copies the caller frees with ColumnInfoFree; 21
// means an unknown cursor.
int32_t INF_DescribeCols(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns) {
    if (outCount) *outCount = 0;
    if (outColumns) *outColumns = nullptr;
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    // Statements that return no rows show 0 columns even if the cursor holds records. With a count
    // of 0 CopyRecords does not read the source array, so it may be null.
    const uint16_t visible = DescribesResult(c) ? VisibleColumns(c) : 0;
    if (outColumns) {
        uint16_t n = 0;
        if (const int32_t rc = CopyRecords(c->columns, visible, [](uint16_t) { return true; }, &n, outColumns); rc != 0)
            return rc;
    }
    if (outCount) *outCount = visible;
    return 0;
}

int32_t INF_DescribeParams(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outParams) {
    if (outCount) *outCount = 0;
    if (outParams) *outParams = nullptr;
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    // The caller sees only its own markers, and frees the copies as it frees described columns.
    auto own = [c](uint16_t i) { return !IsLiftedInsertLiteral(c, i); };
    // Both branches apply the same filter, so the count is the same with or without copies.
    // Positions shift for the caller: of three records with record 1 lifted, it gets records 0 and
    // 2 as its first and second.
    uint16_t n = 0;
    if (outParams) {
        if (const int32_t rc = CopyRecords(c->paramInfos, c->paramCount, own, &n, outParams); rc != 0) return rc;
    } else {
        for (uint16_t i = 0; i < c->paramCount; ++i)
            if (own(i)) ++n;
    }
    if (outCount) *outCount = n;
    return 0;
}

// All four outputs are required. On success the caller owns both the column records and the
// attribute list.
int32_t INF_ColAttributes(AgentHandle cursor, uint16_t *outColumnCount, uint32_t *outAttrCount,
                          ColumnInfo **outColumns, ColumnAttrValue **outAttrs) {
    if (!outColumnCount || !outAttrCount || !outColumns || !outAttrs) return 21;
    *outColumnCount = 0;
    *outAttrCount = 0;
    *outColumns = nullptr;
    *outAttrs = nullptr;
    uint16_t n = 0;
    ColumnInfo *cols = nullptr;
    // Works on copies without the hidden columns, so the hook can write base names into them and
    // leave the cursor's own records unchanged.
    if (const int32_t rc = INF_DescribeCols(cursor, &n, &cols); rc != 0) return rc;
    std::vector<ColumnAttrValue> entries;
    // Entries lie attribute by attribute, each with n + 1 slots starting at column 0, so row t and
    // column c sit at t * (n + 1) + c. With n = 3, the type name (row 4) of column 2 is entry 18.
    // The hook is given both dimensions and needs this order.
    entries.reserve((static_cast<size_t>(n) + 1) * kColumnAttrRows);
    bool ok = true;
    for (const AttrTemplateRow &t : kColumnAttrTemplate) {
        for (uint16_t col = 0; ok && col <= n; ++col) {
            // The entry joins the vector before it is filled, so FreeAttrEntries also covers one
            // whose text could not be copied. Once ok is false the remaining rows add nothing.
            entries.emplace_back();
            ok = FillAttr(entries.back(), t, col, col == 0 ? 0 : cols[col - 1].informixType);
        }
    }
    int32_t rc = ok ? 0 : 16;
    // A statement the cursor library analysed has its base names and key and expression answers.
    // The column's own name stays the server's: the record keeps one name for both.
    const LibraryHooks *hooks = LibraryHooksGet();
    // Column numbers are 1-based here and the records 0-based. Without hooks the negated key and
    // expression entries stay as they are; the first error ends the loop.
    for (uint16_t col = 1; rc == 0 && hooks != nullptr && col <= n; ++col)
        rc = hooks->describeBaseColumn(cursor, col, &cols[col - 1], kBaseTableName | kBaseOwnerName | kBaseCatalogName,
                                       n + 1u, kColumnAttrRows, entries.data());
    if (rc == 0)
        rc = ColumnAttrListBuild(static_cast<uint32_t>(entries.size()), entries.data(), outAttrCount, outAttrs,
                                 kAttrCopyDuplicate);
    // The list was built with duplicated texts, so the working entries can be freed on success and
    // failure alike, but only after the build has read them.
    FreeAttrEntries(entries);
    if (rc != 0) {
        ColumnInfoFree(cols, n);
        return rc;
    }
    *outColumnCount = n;
    *outColumns = cols;
    return 0;
}
