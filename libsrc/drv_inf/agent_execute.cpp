// DRV_SetParams, DRV_SetParamDescs, DRV_Execute, DRV_Execute2 and DRV_MoreResults, with the
// binding of parameter rows into the runtime's host types.
#include "drv_inf/agent_execute.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_inf/agent_connect.h"
#include "drv_inf/agent_data_at_exec.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "util/log.h"
#include "util/textconv.h"

namespace ifx::agent {

namespace {

// The SQLCODE for "no row qualified". ExecuteStatement and the procedure branch of RunRow take it
// as success, so an update that matches nothing still commits in autocommit.
constexpr int32_t kNotFound = 100;

#if IFX_WIDE
constexpr int16_t kByteBlob = ESQL_SQLBYTES;
#else
constexpr int16_t kByteBlob = 0;  // the narrow build leaves the blob type to the server
#endif

// Copies through memcpy because a cell need not be aligned for T: it lies at row times
// elementSize, and nothing here requires that size to be a multiple of T's alignment.
template <class T>
T Load(const uint8_t *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The ODBC codes -1 (LONGVARCHAR) and -4 (LONGVARBINARY), and -10 (WLONGVARCHAR) in the wide
// build. A parameter described so is sent as a locator by ConvertParams.
bool IsLongSqlType(int32_t sqlType) {
#if IFX_WIDE
    if (sqlType == -10) return true;
#endif
    return sqlType == -4 || sqlType == -1;
}

#if IFX_WIDE
bool IsTextSqlType(int32_t sqlType) { return sqlType == -10 || sqlType == -1; }
#endif

void SetText(esql_sqlvar &v, BindSlot &slot) {
    v.sqltype = ESQL_CSTRINGTYPE;
    v.sqldata = slot.text.data();
    // The length counts the terminator: "abc" gives 4, an empty text 1.
    v.sqllen = static_cast<int32_t>(slot.text.size() + 1);
}

// The locator refers to the caller's bytes and copies nothing, so they must outlive the execute or
// open. An indicator of -1 marks a NULL blob, 0 a present one.
void SetLocator(esql_sqlvar &v, BindSlot &slot, const void *data, uint32_t size, int16_t blobType, int32_t indicator) {
    slot.locator = esql_locator{};
    slot.locator.loc_loctype = ESQL_LOCMEMORY;
    slot.locator.loc_type = blobType;
    slot.locator.loc_indicator = indicator;
    slot.locator.loc_buffer = const_cast<char *>(static_cast<const char *>(data));
    // The runtime's sizes are signed 32-bit, so a larger length is cut to INT32_MAX instead of
    // turning negative.
    slot.locator.loc_size = slot.locator.loc_bufsize = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
    v.sqltype = ESQL_CLOCATORTYPE;
    v.sqllen = static_cast<int32_t>(sizeof(esql_locator));
    v.sqldata = reinterpret_cast<char *>(&slot.locator);
}

// A parameter the runtime is to take as NULL, whatever its cell holds.
void SetNull(esql_sqlvar &v, BindSlot &slot) {
    // The indicator is the slot's own, not the one in the row block: a cell whose date was refused
    // still has a non-negative indicator there, and the application's block must not be altered.
    slot.text.clear();
    SetText(v, slot);
    slot.indicator = -1;
    v.sqlind = &slot.indicator;
}

// For values whose cell is not a two-byte signed integer. The callers pass what fits: 0 or 1, -128
// to 127, 0 to 255, or an unsigned short below 0x8000.
void SetShort(esql_sqlvar &v, BindSlot &slot, int32_t value) {
    slot.shortValue = static_cast<int16_t>(value);
    v.sqltype = ESQL_CSHORTTYPE;
    v.sqllen = 2;
    v.sqldata = reinterpret_cast<char *>(&slot.shortValue);
}

// Takes the unsigned shorts that a signed short cannot hold, such as 40000.
void SetLong(esql_sqlvar &v, BindSlot &slot, int32_t value) {
    slot.longValue = value;
    v.sqltype = ESQL_CLONGTYPE;
    v.sqllen = 4;
    v.sqldata = reinterpret_cast<char *>(&slot.longValue);
}

#if IFX_WIDE
// The UTF-8 form of count UTF-16 units.
void WideToText(const SQLWCHAR *units, int64_t count, std::string &out) {
    // Sized by the measured UTF-8 length first, then cut to the number of bytes the conversion
    // reports as written.
    out.resize(static_cast<size_t>(utf8_length_of_wide(units, count)));
    const int64_t n = wide_to_utf8_n(units, out.data(), count, static_cast<int64_t>(out.size()), nullptr);
    out.resize(static_cast<size_t>(n));
}

// Counts the units before the first zero, but at most maxUnits, so a text that fills its cell
// without a terminator is not read past the cell's end.
int64_t WideUnits(const uint8_t *p, uint32_t maxUnits) {
    uint32_t i = 0;
    while (i < maxUnits && Load<uint16_t>(p + 2 * i) != 0) ++i;
    return i;
}
#endif

// Text in the C locale whatever the application's locale.
template <class T>
void AppendInteger(std::string &out, T v) {
    // Room for any 64-bit value, whose longest form has 20 characters. std::to_chars writes no
    // terminator, hence the append by range.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendFixed(std::string &out, double v, int precision) {
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals. A value that does not fit appends nothing.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// A date, time or timestamp cell in the runtime's own form; false when the runtime refuses it.
bool BindDate(esql_sqlvar &v, BindSlot &slot, const uint8_t *cell) {
    const DatasetDate d = Load<DatasetDate>(cell);
    char text[40];
    // The text must match the "yyyy/mm/dd" mask passed below: 5 March 2024 becomes "2024/03/05".
    // The year goes through uint16_t so that it is never printed from a sign-extended value.
    snprintf(text, sizeof text, "%u/%02u/%02u", static_cast<unsigned>(static_cast<uint16_t>(d.year)),
             static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
    // The runtime's day number is written straight into slot.longValue, to which sqldata is
    // pointed once the conversion has succeeded.
    if (esql_date_from_text(&slot.longValue, "yyyy/mm/dd", text) != 0) {
        log_printf(LL_INFO, __FILE__, __LINE__, "date conversion failed (%s)", text);
        return false;
    }
    // The runtime's date goes into a value of its own: the application's row block stays as
    // it was, so the same parameters can run again.
    v.sqltype = ESQL_CDATETYPE;
    v.sqllen = 4;
    v.sqldata = reinterpret_cast<char *>(&slot.longValue);
    return true;
}

// Parses the text into the slot's datetime; false leaves the variable's type and data as they
// were, and the callers then bind NULL.
bool BindDatetime(esql_sqlvar &v, BindSlot &slot, const char *text, int16_t qualifier, const char *what) {
    slot.dtime = esql_dtime{};
    // Set before the conversion, because the runtime reads from the qualifier which fields the
    // text consists of.
    slot.dtime.dt_qual = qualifier;
    if (esql_dtime_from_text(text, &slot.dtime) != 0) {
        log_printf(LL_INFO, __FILE__, __LINE__, "%s (%s)", what, text);
        return false;
    }
    v.sqltype = ESQL_CDTIMETYPE;
    // For a datetime variable the length field carries the qualifier, not a size in bytes.
    v.sqllen = qualifier;
    v.sqldata = reinterpret_cast<char *>(&slot.dtime);
    return true;
}

// One parameter cell into its variable. 0, 15 or 16.
int32_t BindCell(esql_sqlvar &v, BindSlot &slot, const DatasetColumn &col, uint32_t row) {
    // Types whose cell already has the runtime's layout are bound in place, so the row block must
    // stay unchanged until the statement has run. The other cases below redirect sqldata to a
    // value converted into the slot.
    uint8_t *cell = col.values + static_cast<size_t>(row) * col.elementSize;
    v.sqlind = &col.indicators[row];
    v.sqldata = reinterpret_cast<char *>(cell);
    // Tested before the type, so that the contents of a NULL cell are not interpreted, in
    // particular not the pointer in a long cell.
    if (col.indicators[row] < 0) {
        SetNull(v, slot);
        return 0;
    }
    switch (col.valueType) {
        case CVT_CHAR:
            v.sqltype = ESQL_CFIXCHARTYPE;
            // The cell's last byte is left out as the terminator's place: an 11-byte element sends
            // 10 characters. The test keeps the unsigned subtraction from wrapping when the
            // element size is 0.
            v.sqllen = col.elementSize > 0 ? static_cast<int32_t>(col.elementSize - 1) : 0;
            return 0;
        case CVT_BIT: SetShort(v, slot, cell[0] != 0 ? 1 : 0); return 0;
        // The signed cast makes the byte 0xFF -1, while CVT_UTINYINT below sends the same byte as
        // 255.
        case CVT_TINYINT: SetShort(v, slot, static_cast<int8_t>(cell[0])); return 0;
        case CVT_SMALLINT:
            v.sqltype = ESQL_CSHORTTYPE;
            v.sqllen = 2;
            return 0;
        case CVT_INTEGER:
        case CVT_UINTEGER:
            v.sqltype = ESQL_CLONGTYPE;
            v.sqllen = 4;
            return 0;
        case CVT_UTINYINT: SetShort(v, slot, cell[0]); return 0;
        case CVT_USMALLINT: {
            const uint16_t u = Load<uint16_t>(cell);
            // 32767 still goes as a short; 32768 and above need the four-byte form to stay
            // positive.
            if (u < 0x8000) SetShort(v, slot, u);
            else SetLong(v, slot, u);
            return 0;
        }
        case CVT_REAL:
            v.sqltype = ESQL_CFLOATTYPE;
            v.sqllen = 4;
            return 0;
        case CVT_DOUBLE:
            v.sqltype = ESQL_CDOUBLETYPE;
            v.sqllen = 8;
            return 0;
        case CVT_DATE:
            // A date the runtime refuses is bound as NULL and the execute goes on, with the reason
            // in the log. Times and timestamps below behave alike.
            if (!BindDate(v, slot, cell)) SetNull(v, slot);
            return 0;
        case CVT_TIME: {
            const DatasetTime t = Load<DatasetTime>(cell);
            char text[40];
            snprintf(text, sizeof text, "%u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
            if (!BindDatetime(v, slot, text, ESQL_DT_HOUR_TO_SECOND, "time conversion failed")) SetNull(v, slot);
            return 0;
        }
        case CVT_TIMESTAMP: {
            const DatasetTimestamp t = Load<DatasetTimestamp>(cell);
            // The division by 1000000 keeps three digits of the fraction, matching the F3
            // qualifier: 123456789 becomes ".123", the rest being dropped without rounding.
            char text[80];
            snprintf(text, sizeof text, "%u-%02u-%02u %u:%02u:%02u.%03lu",
                     static_cast<unsigned>(static_cast<uint16_t>(t.year)), unsigned{t.month}, unsigned{t.day},
                     unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second},
                     static_cast<unsigned long>(t.fraction / 1000000u));
            if (!BindDatetime(v, slot, text, ESQL_DT_YEAR_TO_F3, "datetime parameter conversion failed"))
                SetNull(v, slot);
            return 0;
        }
        // Sends the full element width; this cell type carries no length of its own.
        case CVT_BINARY: SetLocator(v, slot, cell, col.elementSize, kByteBlob, 0); return 0;
        // The cell holds a pointer and a byte count, and the text is bound where it lies. It goes
        // as fixed characters because the count, not a terminator, ends it. A null pointer becomes
        // an empty text of length 0.
        case CVT_CHAR_PTR: {
            const DatasetLongCell lc = Load<DatasetLongCell>(cell);
            slot.text.clear();
            v.sqltype = ESQL_CFIXCHARTYPE;
            v.sqldata = lc.p ? static_cast<char *>(lc.p) : slot.text.data();
            v.sqllen = lc.p ? static_cast<int32_t>(lc.len > INT32_MAX ? INT32_MAX : lc.len) : 0;
            return 0;
        }
        case CVT_BINARY_PTR: {
            const DatasetLongCell lc = Load<DatasetLongCell>(cell);
            SetLocator(v, slot, lc.p, lc.p ? lc.len : 0, kByteBlob, 0);
            return 0;
        }
        case CVT_SZ:
            // Bounded by the cell: a text that fills it without a terminator ends there.
            v.sqltype = ESQL_CSTRINGTYPE;
            v.sqllen = static_cast<int32_t>(col.elementSize);
            return 0;
        case CVT_BINARY_LEN32: {
            // The cell starts with a four-byte length and the data follows. The length is capped
            // by what the cell can hold: an element of 104 bytes claiming 200 sends 100.
            const uint32_t len = Load<uint32_t>(cell);
            const uint32_t room = col.elementSize >= 4 ? col.elementSize - 4 : 0;
            SetLocator(v, slot, cell + 4, len < room ? len : room, kByteBlob, 0);
            return 0;
        }
#if IFX_WIDE
        case CVT_WCHAR:
        case CVT_WSZ: {
            // Half the element size is the most UTF-16 units the cell can contain; the UTF-8
            // result lives in the slot.
            WideToText(reinterpret_cast<const SQLWCHAR *>(cell), WideUnits(cell, col.elementSize / 2), slot.text);
            SetText(v, slot);
            return 0;
        }
        case CVT_WCHAR_PTR: {
            const DatasetLongCell lc = Load<DatasetLongCell>(cell);
            // The length counts UTF-16 units here, whereas for CVT_CHAR_PTR it is taken as bytes.
            if (lc.p) WideToText(static_cast<const SQLWCHAR *>(lc.p), lc.len, slot.text);
            else slot.text.clear();
            SetText(v, slot);
            return 0;
        }
#endif
        // Unlike a refused date, an unknown cell type ends the execute: the 15 goes up through
        // BindParams and PrepareRow.
        default:
            log_printf(LL_WARNING, __FILE__, __LINE__, "unknown bind type in parameters");
            return 15;
    }
}

// The first min(records, descriptions) parameters: how many of them ConvertParams and the
// DECIMAL conversion may look at.
uint16_t DescribedParams(const AgentCursor *c) {
    uint16_t n = c->paramCount < c->descCount ? c->paramCount : c->descCount;
    // The callers index the input descriptor, the bind slots and the columns with this count, so
    // it may not exceed the variables BindParams has laid out.
    if (c->input && n > c->input->sqld) n = static_cast<uint16_t>(c->input->sqld);
    return n;
}

// DECIMAL parameters bound from doubles travel as text of the described precision and scale.
void DecimalsAsText(AgentCursor *c, uint32_t row) {
    const uint16_t n = DescribedParams(c);
    for (uint16_t i = 0; i < n; ++i) {
        const ParamDescriptor &d = c->descs[i];
        // SQL type 3 is DECIMAL and C type 8 is double, the same pair for which INF_SetParamDescs
        // raises kCursDecimalAsText.
        if (d.sqlType != 3 || d.cType != 8) continue;
        const DatasetColumn &col = c->params->columns[i];
        esql_sqlvar &v = c->input->sqlvar[i];
        BindSlot &slot = c->bindSlots[i];
        slot.text.clear();
        // A NULL or a cell that is not a double leaves the text empty. The NULL itself survives,
        // since SetText does not touch the indicator BindCell has set.
        if (col.indicators[row] >= 0 && col.valueType == CVT_DOUBLE) {
            std::string digits;
            AppendFixed(digits, Load<double>(DatasetCell(c->params, i, row)), d.decimalDigits > 0 ? d.decimalDigits : 0);
            // Right-aligns the number in the column size: 12.5 with size 10 and 2 decimals becomes
            // "12.50" after five blanks. A number already as wide as the column is left uncut.
            if (d.columnSize > 0 && digits.size() < static_cast<size_t>(d.columnSize))
                slot.text.assign(static_cast<size_t>(d.columnSize) - digits.size(), ' ');
            slot.text += digits;
        }
        SetText(v, slot);
        v.sqllen = static_cast<int32_t>(slot.text.size());
    }
}

// Long parameters (LONGVARCHAR, WLONGVARCHAR, LONGVARBINARY) travel as in-memory locators.
void ConvertParams(AgentCursor *c, uint32_t row) {
    // Works on what BindCell left in each variable, so it must run after BindParams for the same
    // row. Depending on the type found there, it wraps the bytes directly or turns a number into
    // text first.
    const uint16_t n = DescribedParams(c);
    for (uint16_t i = 0; i < n; ++i) {
        const ParamDescriptor &d = c->descs[i];
        if (!IsLongSqlType(d.sqlType)) continue;
        esql_sqlvar &v = c->input->sqlvar[i];
        BindSlot &slot = c->bindSlots[i];
        const DatasetColumn &col = c->params->columns[i];
#if IFX_WIDE
        const int16_t blob = IsTextSqlType(d.sqlType) ? ESQL_SQLTEXT : 0;
#else
        const int16_t blob = 0;
#endif
        if (col.indicators[row] < 0) {
            slot.text.clear();
            // NULL needs the locator's own indicator at -1; the variable's indicator was already
            // set by BindCell.
            SetLocator(v, slot, slot.text.data(), 0, blob, -1);
            continue;
        }
        const uint8_t *cell = DatasetCell(c->params, i, row);
        // Starts from the bound length, which the switch replaces where it may differ from the
        // data: a CVT_SZ variable has the whole cell's size, and a wide text counts its
        // terminator.
        size_t length = static_cast<size_t>(v.sqllen > 0 ? v.sqllen : 0);
        switch (col.valueType) {
            case CVT_CHAR: length = col.elementSize > 0 ? col.elementSize - 1 : 0; break;
            case CVT_CHAR_PTR: length = Load<DatasetLongCell>(cell).len; break;
            case CVT_SZ: length = strnlen(reinterpret_cast<const char *>(cell), col.elementSize); break;
            case CVT_WCHAR: case CVT_WSZ: case CVT_WCHAR_PTR: length = slot.text.size(); break;
            default: break;
        }
        const char *text = v.sqldata;
        // Chosen by the runtime type now in the variable, not by the cell's type, because BindCell
        // may have changed it, for example from a bit to a short.
        switch (v.sqltype) {
            case ESQL_CCHARTYPE:
            case ESQL_CFIXCHARTYPE:
            case ESQL_CSTRINGTYPE: break;
            case ESQL_CSHORTTYPE:
            case ESQL_CINTTYPE:
            case ESQL_CLONGTYPE: {
                // The number is read before slot.text is rewritten; text still points at the cell
                // or at the slot's short or long value here.
                const int32_t value = v.sqltype == ESQL_CSHORTTYPE ? Load<int16_t>(reinterpret_cast<const uint8_t *>(text))
                                                                   : Load<int32_t>(reinterpret_cast<const uint8_t *>(text));
                slot.text.clear();
                AppendInteger(slot.text, value);
                text = slot.text.data();
                length = slot.text.size();
                break;
            }
            case ESQL_CFLOATTYPE:
            case ESQL_CDOUBLETYPE: {
                const double value = v.sqltype == ESQL_CFLOATTYPE ? Load<float>(reinterpret_cast<const uint8_t *>(text))
                                                                  : Load<double>(reinterpret_cast<const uint8_t *>(text));
                slot.text.clear();
                // A fixed six decimals: 2.5 is sent as "2.500000".
                AppendFixed(slot.text, value, 6);
                text = slot.text.data();
                length = slot.text.size();
                break;
            }
            // Binary cells have been given a locator by BindCell and keep it, including its blob
            // type.
            case ESQL_CLOCATORTYPE: continue;
            // Dates and datetimes end here: they stay bound as BindCell left them, and the execute
            // continues.
            default:
                log_printf(LL_WARNING, __FILE__, __LINE__, "ConvertParams: unable to convert");
                continue;
        }
        // The text may lie in slot.text, which stays alive beside the locator in the same slot.
        SetLocator(v, slot, text, static_cast<uint32_t>(length), blob, 0);
    }
}

// ---------------------------------------------------------------- extracted literals

bool IsLiteralPosition(const AgentCursor *c, uint32_t position, const ExtractedLiteral **lit) {
    // Positions count from 0 over the caller's markers and the literals together. *lit is written
    // when a match is found and otherwise left alone.
    for (uint32_t k = 0; k < c->literalCount; ++k)
        if (c->literals[k].paramPosition == static_cast<int32_t>(position)) {
            *lit = &c->literals[k];
            return true;
        }
    return false;
}

// Lays the source records out with a literal's own record at each literal's marker position.
template <class T, class LiteralRecord>
void MergeByPosition(const AgentCursor *c, T *merged, uint32_t total, const T *source, uint16_t count,
                     LiteralRecord literal) {
    // Walks the final positions and takes the next source record wherever no literal stands. With
    // two source records and a literal at position 1 the result is source 0, literal, source 1.
    // Positions left over once the source runs out are not written.
    uint16_t next = 0;
    for (uint32_t p = 0; p < total; ++p) {
        const ExtractedLiteral *lit = nullptr;
        if (IsLiteralPosition(c, p, &lit)) merged[p] = literal(*lit);
        else if (next < count) merged[p] = source[next++];  // texts move with a column record
    }
}

// The caller's descriptions with one for each literal at its marker's place.
int32_t MergeLiteralDescs(AgentCursor *c) {
    // Keeps the descriptions as they were before the first merge. A later merge then starts from
    // these and not from an array that already contains the literals.
    if (!c->savedDescs && c->descCount) {
        c->savedDescs = CopyParamDescs(c->descs, c->descCount);
        if (!c->savedDescs) return 16;
        c->savedDescCount = c->descCount;
    }
    const uint32_t total = c->savedDescCount + c->literalCount;
    auto *merged = static_cast<ParamDescriptor *>(calloc(total ? total : 1, sizeof(ParamDescriptor)));
    if (!merged) return 16;
    MergeByPosition(c, merged, total, c->savedDescs, c->savedDescCount, [](const ExtractedLiteral &lit) {
        const bool bytes = lit.columnType == ESQL_SQLBYTES;
        return ParamDescriptor{bytes ? -4 : -1, bytes ? 16 : 15, 255, 0, 1};
    });
    free(c->descs);
    c->descs = merged;
    c->descCount = static_cast<uint16_t>(total);
    // Cleared so that later rows and executes skip this step; INF_SetParamDescs raises it again
    // when new descriptions arrive.
    c->flags &= static_cast<uint16_t>(~kCursDescsLackLiterals);
    return 0;
}

// One column per literal in the parameter row block, once per row block.
int32_t MergeLiteralColumns(AgentCursor *c) {
    Dataset *ds = c->params;
    const uint32_t wanted = static_cast<uint32_t>(c->statement.markerCount) + c->literalCount;
    // The literals are in the block already, from an earlier row or execute; inserting them again
    // would shift the caller's columns.
    if (ds->columnCount >= wanted) return 0;
    // In marker order, so that every position is the final one when its column goes in.
    for (uint32_t p = 0; p < wanted; ++p) {
        const ExtractedLiteral *lit = nullptr;
        if (!IsLiteralPosition(c, p, &lit)) continue;
        std::string value;
        const bool bytes = lit->columnType == ESQL_SQLBYTES;
        if (bytes) {
            // A byte literal is written as hex digits and must be sent as the bytes they stand
            // for.
            if (const int32_t rc = DecodeHexLiteral(lit->text, &value); rc != 0) return rc;
        } else {
            value = lit->text;
        }
        const int32_t type = bytes ? CVT_BINARY_PTR : CVT_CHAR_PTR;
        // Inserting beyond the end would leave a gap, which happens when the caller supplied fewer
        // columns than the statement has markers.
        if (p > ds->columnCount) return 15;
        if (const int32_t rc = DatasetInsertColumn(ds, static_cast<uint16_t>(p), type, sizeof(DatasetLongCell)); rc != 0)
            return rc;
        // At least one byte, because malloc(0) may return null, which would be taken for lack of
        // memory.
        void *buf = malloc(value.size() ? value.size() : 1);
        if (!buf) return 16;
        memcpy(buf, value.data(), value.size());
        const DatasetLongCell lc{static_cast<uint32_t>(value.size()), buf};
        // From here on the cell holds the only pointer to the buffer. The value goes into row 0,
        // matching ExecuteRows, which runs a single row once literals have been lifted.
        memcpy(DatasetCell(ds, static_cast<uint16_t>(p), 0), &lc, sizeof lc);
        ds->columns[p].indicators[0] = 0;
    }
    return 0;
}

// One parameter record per literal at its marker's place (statements other than INSERT, whose
// records are the described columns and hold the literals already).
int32_t MergeLiteralRecords(AgentCursor *c) {
    const uint32_t total = c->paramCount + c->literalCount;
    ColumnInfo *merged = ColumnInfoAlloc(static_cast<uint16_t>(total));
    if (!merged) return 16;
    MergeByPosition(c, merged, total, c->paramInfos, c->paramCount, [](const ExtractedLiteral &lit) {
        const bool bytes = lit.columnType == ESQL_SQLBYTES;
        ColumnInfo r{};
        r.informixType = lit.columnType;
        r.sqlType = bytes ? -4 : -1;
        r.valueType = bytes ? CVT_BINARY_PTR : CVT_CHAR_PTR;
        r.columnSize = r.displaySize = 255;
        r.flags = 2;
        return r;
    });
    // Frees the array alone: the texts of its records now belong to the merged ones.
    free(c->paramInfos);
    c->paramInfos = merged;
    c->paramCount = static_cast<uint16_t>(total);
    c->flags &= static_cast<uint16_t>(~kCursRecordsLackLiterals);
    return 0;
}

// Brings descriptions, row block and parameter records to the same final numbering, since the
// binding code uses one index for all of them. It is called for every row; the two flags and the
// column count turn the finished steps into no-ops.
int32_t MergeLiterals(AgentCursor *c) {
    if (c->flags & kCursDescsLackLiterals)
        if (const int32_t rc = MergeLiteralDescs(c); rc != 0) return rc;
    if (const int32_t rc = MergeLiteralColumns(c); rc != 0) return rc;
    if (c->statementType != kStmtTypeInsert && (c->flags & kCursRecordsLackLiterals))
        if (const int32_t rc = MergeLiteralRecords(c); rc != 0) return rc;
    return 0;
}

// ---------------------------------------------------------------- running

bool RepeatableIsolation(const AgentConnection *conn) { return conn->isolation == 4 || conn->isolation == 8; }

// How many results a query can give, one for each parameter row, and 1 for a query without
// parameters. INF_MoreResults stops at this number.
uint32_t ParamRows(const AgentCursor *c) {
    return c->paramCount > 0 && c->params ? c->params->rowsFilled : 1;
}

// Literals count as well: a statement whose only parameters are lifted literals may have no
// records yet, but still needs its row block built.
bool HasParamsToBind(const AgentCursor *c) { return c->paramCount > 0 || c->literalCount > 0; }

// The order matters: BindParams fills the variables from the row, and the two conversions then
// rework those variables. Since BindParams rebinds them for each row, the conversions have to be
// repeated for each row too.
int32_t PrepareRow(AgentCursor *c, uint32_t row) {
    if (HasParamsToBind(c))
        if (const int32_t rc = BindParams(c, row); rc != 0) return rc;
    if (!c->input) return 0;
    if (c->flags & kCursDecimalAsText) DecimalsAsText(c, row);
    // Lifted literals need the conversion too. Their merged descriptions have long types, but
    // kCursLongParams was computed from the caller's descriptions alone.
    if (c->flags & (kCursLongParams | kCursLiteralsLifted)) ConvertParams(c, row);
    return 0;
}

// A statement without a result: rows affected, the last SERIAL and ROWID; autocommit commits.
// In autocommit a statement that failed takes its transaction with it: left open, it would
// hold the database's write lock and be committed by whatever statement ran next.
int32_t ExecuteStatement(AgentCursor *c) {
    AgentConnection *conn = c->conn;
    if (const int32_t rc = SetTxnState(conn, kTxnBegin); rc != 0) return rc;
    // No queue is passed, since the wrapper posts any nonzero code and would leave a message for
    // 100, which counts as success here. Real failures are posted below.
    const int rc = _execute_statement(conn->phys, c->statementName, c->input, nullptr);
    if (rc != 0 && rc != kNotFound) {
        PostServerCode(&c->queue, rc);
        if (conn->autocommit) SetTxnState(conn, kTxnRollback);
        return MapSqlCode(rc, 68);
    }
    const esql_sqlca *ca = esql_sqlca_get();
    // sqlerrd[2] is the runtime's count of processed rows. It is read, with the serial and rowid,
    // before the commit below, whose own call would overwrite the area.
    c->rowsCount = rc == kNotFound || ca->sqlerrd[2] < 0 ? 0 : static_cast<uint32_t>(ca->sqlerrd[2]);
    c->lastSerial = ca->sqlerrd[1];
    c->lastRowId = ca->sqlerrd[5];
    c->flags |= kCursNoMoreRows;
    return conn->autocommit ? SetTxnState(conn, kTxnCommit) : 0;
}

// The input variables are handed over at open, so PrepareRow must have run for the row. kCursOpen
// is set on success alone.
int32_t OpenServerCursor(AgentCursor *c) {
    const int rc = _open_cursor(c->conn->phys, c->declaredName, c->input, &c->queue);
    if (rc != 0) return MapSqlCode(rc, 68);
    c->flags |= kCursOpen;
    return 0;
}

int32_t RunRow(AgentCursor *c) {
    AgentConnection *conn = c->conn;
    switch (c->statementType) {
        case kStmtTypeSelect:
            // At levels 4 and 8 the read locks have to last until the transaction ends, so one is
            // opened before the cursor.
            if (!conn->autocommit && RepeatableIsolation(conn))
                if (const int32_t rc = SetTxnState(conn, kTxnBegin); rc != 0) return rc;
            return OpenServerCursor(c);
        case kStmtTypeBeginWork:
            // The transaction statements are not sent: the state changes send what is needed.
            if (const int32_t rc = SetTxnState(conn, kTxnAutocommitOff); rc != 0) return rc;
            return SetTxnState(conn, kTxnBegin);
        case kStmtTypeCommitWork:
            if (const int32_t rc = SetTxnState(conn, kTxnCommit); rc != 0) return rc;
            return SetTxnState(conn, kTxnAutocommitOff);
        case kStmtTypeRollbackWork:
            if (const int32_t rc = SetTxnState(conn, kTxnRollback); rc != 0) return rc;
            return SetTxnState(conn, kTxnAutocommitOff);
        case kStmtTypeExecProcedure: {
            // Begun before the procedure's kind is looked at, so both forms, with and without
            // rows, run inside a transaction.
            if (const int32_t rc = SetTxnState(conn, kTxnBegin); rc != 0) return rc;
            // A procedure that returns rows commits when its result ends (fetch, close).
            if (c->columnCount > 0) return OpenServerCursor(c);
            const int rc = _execute_statement(conn->phys, c->statementName, c->input, &c->queue);
            if (rc != 0 && rc != kNotFound) {
                if (conn->autocommit) SetTxnState(conn, kTxnRollback);
                return MapSqlCode(rc, 68);
            }
            // In autocommit its work is committed now, not left to whatever runs next (or to
            // the rollback of a disconnect).
            return conn->autocommit ? SetTxnState(conn, kTxnCommit) : 0;
        }
        default: return ExecuteStatement(c);
    }
}

}  // namespace

// Accepts digits with or without a 0x prefix. On 164 the output may hold a partly decoded value
// and is not to be used.
int32_t DecodeHexLiteral(const char *text, std::string *bytes) {
    bytes->clear();
    if (!text) return 164;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    const size_t digits = strlen(text);
    // Also refuses a bare "0x", whose prefix has been skipped by now.
    if (digits == 0) return 164;
    // Rounds up for an odd number of digits, the last one filling the high half of its byte:
    // "0x4A3" gives the two bytes 4A and 30.
    bytes->assign((digits + 1) / 2, '\0');
    for (size_t i = 0; i < digits; ++i) {
        const char ch = text[i];
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else return 164;
        char &b = (*bytes)[i / 2];
        b = static_cast<char>(b | (i % 2 == 0 ? v << 4 : v));
    }
    return 0;
}

int32_t BindParams(AgentCursor *c, uint32_t row) {
    if (!c->params) {
        // No row block and no literals means nothing to bind, and the input descriptor is left as
        // it is.
        if (c->literalCount == 0) return 0;
        // Only the lifted literals are bound: they get a row block of their own.
        FreeParamDescs(c);
        c->flags |= kCursDescsLackLiterals;
        c->params = DatasetNew();
        if (!c->params) return 16;
        c->params->rowsAllocated = c->params->rowsFilled = 1;
    }
    // Must come before the column count is taken, because merging adds a column for each literal.
    if (c->literalCount > 0)
        if (const int32_t rc = MergeLiterals(c); rc != 0) return rc;
    const Dataset *ds = c->params;
    if (row >= ds->rowsFilled) return 15;
    const uint16_t n = ds->columnCount;
    // The descriptor is reused from row to row and rebuilt when the number of columns changes.
    if (!c->input || c->input->sqld != n) {
        FreeBoundParams(c);
        c->input = _alloc_sqlda(n);
    }
    // Sized before any slot's address is taken. Growing the vector later would move the slots and
    // leave sqldata and the indicator pointers dangling.
    c->bindSlots.resize(n);
    for (uint16_t col = 0; col < n; ++col) {
        esql_sqlvar &v = c->input->sqlvar[col];
        v.sqlitype = ESQL_CSHORTTYPE;
        v.sqlilen = 2;
        if (const int32_t rc = BindCell(v, c->bindSlots[col], ds->columns[col], row); rc != 0) return rc;
    }
    return 0;
}

// Runs a query for one parameter row by opening its cursor. Any earlier cursor must be closed
// already; INF_Execute and INF_MoreResults see to that.
int32_t ExecuteOne(AgentCursor *c, uint32_t row) {
    if (const int32_t rc = PrepareRow(c, row); rc != 0) {
        c->rowsCount = 0;
        return rc;
    }
    AgentConnection *conn = c->conn;
    if (!conn->autocommit && RepeatableIsolation(conn))
        if (const int32_t rc = SetTxnState(conn, kTxnBegin); rc != 0) return rc;
    if (const int32_t rc = OpenServerCursor(c); rc != 0) {
        c->rowsCount = 0;
        return rc;
    }
    // Counts the results opened since the execute, which makes it the zero-based index of the next
    // row to run.
    ++c->openCount;
    c->flags |= kCursExecuted;
    return 0;
}

int32_t ExecuteRows(AgentCursor *c) {
    // With lifted literals a single row is run, as their values exist in row 0 alone.
    const uint32_t rows = c->paramCount > 0 && c->params && !(c->flags & kCursLiteralsLifted) ? c->params->rowsFilled : 1;
    if (c->statement.kind == kStmtQuery) {
        // The further rows' results follow through DRV_MoreResults.
        return ExecuteOne(c, 0);
    }
    for (uint32_t i = 0; i < rows; ++i) {
        int32_t rc = PrepareRow(c, i);
        if (rc == 0) rc = RunRow(c);
        if (rc != 0) {
            // Stops at the first failing row and reports how many ran before it: a failure in the
            // third row leaves 2. kCursExecuted is not set then.
            c->rowsCount = i;
            return rc;
        }
    }
    c->flags |= kCursExecuted;
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

// Takes ownership of the row block whatever the answer, so a caller must not free it after an
// error.
int32_t INF_SetParams(AgentHandle cursor, Dataset *params) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) {
        DatasetDelete(params);  // handed over: nobody else frees it
        return 21;
    }
    // Setting the block the cursor already has must not delete it.
    if (params != c->params) {
        DatasetDelete(c->params);
        c->params = params;
    }
    return 0;
}

int32_t INF_SetParamDescs(AgentHandle cursor, uint16_t count, const ParamDescriptor *descs) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    // Freed before the count is tested, so a call with count 0 serves to drop the descriptions.
    FreeParamDescs(c);
    if (count == 0 || !descs) return 0;
    if (c->flags & kCursLiteralsLifted) c->flags |= kCursDescsLackLiterals;
    c->descs = CopyParamDescs(descs, count);
    if (!c->descs) return 16;
    c->descCount = count;
    // For an INSERT the parameter records describe the target columns, so the bound type can be
    // compared with the column's. A LONGVARCHAR (-1) bound for a CHAR column (1) becomes VARCHAR
    // (12).
    if (c->statementType == kStmtTypeInsert) {
        // A long type bound for a column that is not long travels as the column's short type.
        for (uint16_t i = 0; i < count && i < c->paramCount; ++i) {
            int32_t &t = c->descs[i].sqlType;
            const int32_t column = c->paramInfos[i].sqlType;
#if IFX_WIDE
            const bool longText = column == -1 || column == -10;
            if (t == -1 && !longText) t = 12;
            else if (t == -10 && !longText) t = -9;
#else
            if (t == -1 && column != -1) t = 12;
#endif
            else if (t == -4 && column != -4) t = -2;
        }
    }
    // Computed after the types were adjusted above, so a parameter reduced to a short type no
    // longer asks for a locator.
    c->flags &= static_cast<uint16_t>(~(kCursLongParams | kCursDecimalAsText));
    for (uint16_t i = 0; i < count; ++i) {
        if (IsLongSqlType(c->descs[i].sqlType)) c->flags |= kCursLongParams;
        if (c->descs[i].sqlType == 3 && c->descs[i].cType == 8) c->flags |= kCursDecimalAsText;
    }
    return 0;
}

int32_t INF_Execute(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    return CallGuarded([c] {
        if (!(c->flags & kCursPrepared)) {
            log_printf(LL_WARNING, __FILE__, __LINE__, "execute without prior prepare");
            return 22;
        }
        // An empty row block is refused like a missing one, since a statement with markers needs
        // at least one row of values.
        if (c->statement.markerCount > 0 && (!c->params || c->params->rowsFilled == 0)) {
            log_printf(LL_WARNING, __FILE__, __LINE__, "execute without prior parameters set");
            return 48;
        }
        // A result still open from the previous run is closed first, because the new one is opened
        // under the same declared name.
        if (const int32_t rc = CloseAgentCursor(c); rc != 0) return rc;
        // Restarts the count of results, so that INF_MoreResults continues with row 1 after this
        // execute has opened row 0.
        c->openCount = 0;
        if (const int32_t rc = BeginExecuteDAE(c); rc != 0) return rc;
        return ExecuteRows(c);
    });
}

// Prepare, parameters, descriptions and execute in one call. The order is needed: the descriptions
// are compared with the records of the prepared statement. A null sql runs the statement already
// prepared.
int32_t INF_Execute2(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                     const ParamDescriptor *descs) {
    if (sql) {
        if (const int32_t rc = INF_Prepare(cursor, sql); rc != 0) {
            // The block was handed over with the call but has not reached the cursor, so it is
            // freed here. Once INF_SetParams has taken it, later failures must leave it alone.
            DatasetDelete(params);
            return rc;
        }
    }
    if (params)
        if (const int32_t rc = INF_SetParams(cursor, params); rc != 0) return rc;
    // A count of 0 skips the call and so keeps descriptions set earlier, whereas INF_SetParamDescs
    // itself would drop them.
    if (descCount != 0)
        if (const int32_t rc = INF_SetParamDescs(cursor, descCount, descs); rc != 0) return rc;
    return INF_Execute(cursor);
}

int32_t INF_MoreResults(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    if (c->resultSource == kResultDataset || !(c->flags & kCursExecuted)) return 73;
    if (c->statement.kind != kStmtQuery) return 73;
    // With three parameter rows the execute opens row 0, two calls here open rows 1 and 2, and the
    // next one returns 73, the answer for no further result.
    if (c->openCount == 0 || c->openCount >= ParamRows(c)) return 73;
    return CallGuarded([c] {
        if (const int32_t rc = CloseAgentCursor(c); rc != 0) return rc;
        // The number of results opened so far is also the index of the next row; ExecuteOne raises
        // it after a successful open, so a failed row is not counted.
        return ExecuteOne(c, c->openCount);
    });
}

int32_t INF_Reserved14(AgentHandle cursor, void *, void *, void *) { return LookupCursor(cursor) ? 43 : 21; }

// Long values are fetched whole, never in pieces.
int32_t INF_GetLongData(AgentHandle, uint16_t, uint16_t, uint32_t, void **, uint32_t *, int32_t *, int32_t *) {
    return 43;
}

// Nothing runs in the background that a cancel could stop.
int32_t INF_Cancel(AgentHandle cursor) { return LookupCursor(cursor) ? 0 : 21; }
