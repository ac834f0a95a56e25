// The parameter row block: the layout of each column, settled from every value of the column
// in a first pass, then the values written in a second.
#include "odbc/stmt/param_row_block.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/convert/c_types.h"
#include "odbc/convert/text_parsers.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/row_block_values.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// How a column's values are written into their cells.
enum class Layout {
    kFixed,      // the C type's bytes as they are
    kText,       // narrow text, as long as its longest value
    kWide,       // UTF-16 text
    kBinary,     // 4-byte length, then the bytes
    kHexBytes,   // hexadecimal text as fixed-width bytes (one parameter set)
    kHexLength,  // hexadecimal text as a 4-byte length, then the bytes
    kDateTime,   // escape literals as DATE, TIME or TIMESTAMP structures
    kNumeric,    // SQL_NUMERIC_STRUCT as exact decimal text (a double would lose digits)
    kGuid,       // a GUID as its 36 characters
    kBigint,     // a 64-bit integer as decimal text
};

struct Column {
    const ParamBinding *b;
    SQLLEN value_stride;  // bytes from one parameter set's value to the next
    Layout layout;
    int32_t value_type;
    uint32_t element;
};

// One parameter set's value of a column, as the application gave it.
struct Cell {
    enum Kind { kNull, kAsked, kValue } kind;
    const uint8_t *data;
    size_t length;  // bytes
};

bool IsBinarySql(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsDateOrTimeSql(int16_t t) { return t == SQL_DATE || t == SQL_TYPE_DATE || t == SQL_TIME || t == SQL_TYPE_TIME; }
bool IsTimestampSql(int16_t t) { return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP; }

// The binding's element length: the stride of its column-wise value array.
SQLLEN ElementLength(const ParamBinding &b) {
    const auto size = static_cast<SQLLEN>(std::min<SQLULEN>(b.column_size, INT32_MAX));
    switch (b.c_type) {
        case SQL_C_CHAR:
        case SQL_C_BINARY: return b.buffer_length > 0 ? b.buffer_length : size;
        case SQL_C_WCHAR: return b.buffer_length > 0 ? b.buffer_length : 2 * size;
        default: {
            const uint32_t fixed = CTypeSize(b.c_type);
            return fixed ? fixed : (b.buffer_length > 0 ? b.buffer_length : size);
        }
    }
}

// The length of a NUL-terminated value, never reading past its buffer when the buffer's length
// is known.
size_t MeasureTerminated(const Column &c, const uint8_t *src) {
    return TerminatedLength(c.b->c_type, src, c.value_stride > 0 ? static_cast<size_t>(c.value_stride) : SIZE_MAX);
}

// The value of one parameter set; 0, or 25 / 43 for a length that names no value.
DriverErrorCode ReadCell(const StmtRecord *stmt, const Column &c, uint32_t set, DaeCells cells, Cell *out) {
    const ParamBinding &b = *c.b;
    const SQLLEN *length_at = ParamLengthAt(stmt, b, set);
    const SQLLEN *indicator = ParamIndicatorAt(stmt, b, set);
    SQLLEN length = length_at ? *length_at : b.element_size;  // SQL_NTS for the variable types
    if ((indicator && *indicator == SQL_NULL_DATA) || length == SQL_NULL_DATA) {
        *out = {Cell::kNull, nullptr, 0};
        return 0;
    }
    if (IsDataAtExecLength(length)) {
        if (cells == DaeCells::kAgentAsks) {
            *out = {Cell::kAsked, nullptr, 0};
            return 0;
        }
        static constexpr uint8_t kEmpty = 0;
        const CollectedRows &rows = b.collected;
        if (set < rows.count && rows.data[set])
            *out = {Cell::kValue, static_cast<const uint8_t *>(rows.data[set]), rows.lengths[set]};
        else if (set < rows.count && CollectedIsNull(rows, set))
            *out = {Cell::kNull, nullptr, 0};
        else if (length == SQL_DATA_AT_EXEC || length == SQL_LEN_DATA_AT_EXEC(0))
            *out = {Cell::kValue, &kEmpty, 0};  // announced but never sent: an empty value
        else
            *out = {Cell::kNull, nullptr, 0};
        return 0;
    }
    if (length == SQL_DEFAULT_PARAM) return err::kNotCapable;
    const uint8_t *src = ParamValueAt(stmt, b, set);
    if (!src) {
        *out = {Cell::kNull, nullptr, 0};
        return 0;
    }
    if (!IsVariableCType(b.c_type) && CTypeSize(b.c_type) != 0) {
        *out = {Cell::kValue, src, CTypeSize(b.c_type)};
        return 0;
    }
    if (length == SQL_NTS) length = static_cast<SQLLEN>(MeasureTerminated(c, src));
    else if (length < 0) return err::kInvalidLength;
    *out = {Cell::kValue, src, static_cast<size_t>(length)};
    return 0;
}

// An escape literal of the parameter's SQL type as its structure: the value type it converts to,
// or 0 when the text is no such literal.
int32_t EscapeToStructure(const Column &c, const Cell &cell, void *out) {
    return EscapeLiteralToStructure(c.b->c_type, c.b->sql_type, cell.data, cell.length, out);
}

bool Ignored(const StmtRecord *stmt, uint32_t set) {
    const auto *operations = static_cast<const SQLUSMALLINT *>(stmt->apd->array_status);
    return operations && operations[set] == SQL_PARAM_IGNORE;
}

// What every value of a column says about its layout.
struct Survey {
    size_t longest = 0;
    uint32_t present = 0;
    uint32_t asked = 0;  // cells whose value the agent will ask for
    uint32_t escapes = 0;
    int32_t escape_type = 0;
};

// The column's layout from its binding and the survey of its values: 0, or 121 when a value
// cannot take the layout its column's data-at-execution cells need.
DriverErrorCode SettleLayout(Column &c, const Survey &s, uint32_t rows, bool terminator_room) {
    const ParamBinding &b = *c.b;
    const ParamValueLayout vt = ValueTypeMap(b.c_type);
    c.value_type = vt.value_type;
    c.element = vt.width;
    const auto longest = static_cast<uint32_t>(s.longest);
    switch (c.layout) {
        case Layout::kBinary: c.element = DatasetElementSize(CVT_BINARY_LEN32, longest); return 0;
        case Layout::kBigint: c.element = terminator_room ? 32 : std::max<uint32_t>(longest, 1); return 0;
        case Layout::kNumeric:
            c.value_type = CVT_CHAR;
            c.element = terminator_room ? longest + 1 : std::max<uint32_t>(longest, 1);
            return 0;
        case Layout::kHexBytes:
        case Layout::kHexLength:
            // Two digits make a byte: the cells are sized for the bytes, not for the text.
            c.layout = rows < 2 ? Layout::kHexBytes : Layout::kHexLength;
            c.value_type = rows < 2 ? CVT_BINARY : CVT_BINARY_LEN32;
            c.element = rows < 2 ? std::max<uint32_t>(longest / 2, 1)
                                 : DatasetElementSize(CVT_BINARY_LEN32, longest / 2);
            return 0;
        case Layout::kText:
        case Layout::kWide:
        case Layout::kDateTime: {
            if (c.layout == Layout::kDateTime) {
                // The agent merges the values it asks for only into a column of their own type:
                // with such cells the column is that structure, and every other value must be one.
                const int32_t asked_type = s.asked ? DataAtExecValueType(b.c_type, b.sql_type) : 0;
                const int32_t type = asked_type ? asked_type : s.escape_type;
                if (asked_type && (s.escapes != s.present || (s.present && s.escape_type != asked_type)))
                    return err::kInvalidCharacterValue;
                if (asked_type || (s.present > 0 && s.escapes == s.present)) {
                    c.value_type = type;
                    c.element = DatasetElementSize(type, 0);
                    return 0;
                }
                // Not every value is a literal: the column stays text and the server reads it.
                c.layout = b.c_type == SQL_C_WCHAR ? Layout::kWide : Layout::kText;
            }
            uint32_t n = longest;
            if (IsDateOrTimeSql(b.sql_type)) n = std::max<uint32_t>(n, 6);
            if (IsTimestampSql(b.sql_type)) n = std::max<uint32_t>(n, 16);
            const uint32_t unit = c.layout == Layout::kWide ? 2 : 1;
            c.element = terminator_room ? n + unit : std::max(n, unit);
            return 0;
        }
        default: return 0;
    }
}

Layout LayoutOf(const ParamBinding &b) {
    switch (b.c_type) {
        case SQL_C_WCHAR:
            return IsDateOrTimeSql(b.sql_type) || IsTimestampSql(b.sql_type) ? Layout::kDateTime : Layout::kWide;
        case SQL_C_BINARY: return Layout::kBinary;
        case SQL_C_NUMERIC: return Layout::kNumeric;
        case SQL_C_GUID: return Layout::kGuid;
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT: return Layout::kBigint;
        default:
            // The fixed types of the table travel as they are; SQL_C_CHAR and any other as text.
            if (const ParamValueLayout vt = ValueTypeMap(b.c_type); vt.width != 0 && vt.value_type != CVT_CHAR)
                return Layout::kFixed;
            break;
    }
    if (IsBinarySql(b.sql_type)) return Layout::kHexBytes;
    if (IsDateOrTimeSql(b.sql_type) || IsTimestampSql(b.sql_type)) return Layout::kDateTime;
    return Layout::kText;
}

void PutLength32(uint8_t *cell, size_t n) {
    const auto len = static_cast<uint32_t>(n);
    std::memcpy(cell, &len, sizeof len);
}

// Writes a present value into its cell.
void WriteCell(const Column &c, const Cell &v, uint8_t *cell) {
    switch (c.layout) {
        case Layout::kFixed: std::memcpy(cell, v.data, std::min<size_t>(v.length, c.element)); return;
        case Layout::kText:
        case Layout::kWide: std::memcpy(cell, v.data, std::min<size_t>(v.length, c.element)); return;
        case Layout::kBinary:
            PutLength32(cell, v.length);
            std::memcpy(cell + 4, v.data, v.length);
            return;
        case Layout::kHexBytes: HexToBytes(cell, reinterpret_cast<const char *>(v.data), v.length); return;
        case Layout::kHexLength:
            PutLength32(cell, v.length / 2);
            HexToBytes(cell + 4, reinterpret_cast<const char *>(v.data), v.length);
            return;
        case Layout::kDateTime: EscapeToStructure(c, v, cell); return;
        case Layout::kNumeric: {
            char text[kNumericTextMax];
            std::memcpy(cell, text, std::min<size_t>(NumericText(v.data, v.length, text), c.element));
            return;
        }
        case Layout::kGuid: {
            SQLGUID guid{};
            std::memcpy(&guid, v.data, std::min(v.length, sizeof guid));
            GUIDToChar(reinterpret_cast<char *>(cell), guid);
            return;
        }
        case Layout::kBigint: {
            char text[kBigintTextMax];
            const int n = BigintText(c.b->c_type, v.data, text);
            std::memcpy(cell, text, std::min<size_t>(n > 0 ? static_cast<size_t>(n) : 0, c.element));
            return;
        }
    }
}

}  // namespace

MarkerDirection ParamMarkerDirection(const StmtRecord *stmt, uint16_t marker) {
    if (IsOutputMarker(stmt, marker)) return MarkerDirection::kOutput;
    const char *name = stmt->params && marker < stmt->param_count ? stmt->params[marker].name : "";
    if (name[0] != '*') return MarkerDirection::kInput;
    if (name[1] == 'B') return MarkerDirection::kInputOutput;
    if (name[1] == 'U' && marker < stmt->param_slots &&
        stmt->param_descs[marker].direction == SQL_PARAM_INPUT_OUTPUT)
        return MarkerDirection::kInputOutput;
    return MarkerDirection::kInput;
}

const uint8_t *ParamValueAt(const StmtRecord *stmt, const ParamBinding &b, uint32_t set) {
    if (!b.value) return nullptr;
    const SQLLEN stride = stmt->apd->bind_type ? stmt->apd->bind_type : ElementLength(b);
    const SQLLEN offset = stmt->apd->bind_offset ? *stmt->apd->bind_offset : 0;
    return static_cast<const uint8_t *>(b.value) + stride * static_cast<SQLLEN>(set) + offset;
}

DriverErrorCode BuildParamRowBlock(StmtRecord *stmt, uint16_t n, DaeCells cells, Dataset **out) {
    *out = nullptr;
    const int32_t bind_type = stmt->apd->bind_type;
    std::vector<Column> columns;
    for (uint16_t i = 0; i < n; ++i) {
        if (IsOutputMarker(stmt, i)) continue;
        const ParamBinding &b = stmt->param_bindings[i];
        Column c{};
        c.b = &b;
        c.value_stride = bind_type ? bind_type : ElementLength(b);
        c.layout = LayoutOf(b);
        columns.push_back(c);
    }
    if (columns.empty()) return 0;

    std::vector<uint32_t> sets;
    sets.reserve(stmt->paramset_size);
    for (uint32_t s = 0; s < stmt->paramset_size; ++s)
        if (!Ignored(stmt, s)) sets.push_back(s);
    const auto rows = static_cast<uint32_t>(sets.size());
    const bool terminator_room = stmt->conn->caps.hasParamOp != 0;

    for (Column &c : columns) {
        Survey survey;
        for (uint32_t s : sets) {
            Cell v;
            if (const DriverErrorCode rc = ReadCell(stmt, c, s, cells, &v); rc != 0) return rc;
            if (v.kind == Cell::kAsked) ++survey.asked;
            if (v.kind != Cell::kValue) continue;
            ++survey.present;
            size_t length = v.length;
            if (c.layout == Layout::kBigint) {
                char text[kBigintTextMax];
                length = static_cast<size_t>(std::max(BigintText(c.b->c_type, v.data, text), 0));
            } else if (c.layout == Layout::kNumeric) {
                char text[kNumericTextMax];
                length = NumericText(v.data, v.length, text);
            } else if (c.layout == Layout::kDateTime) {
                alignas(8) uint8_t scratch[sizeof(DatasetTimestamp)];
                const int32_t t = EscapeToStructure(c, v, scratch);
                if (t != 0 && (survey.escape_type == 0 || survey.escape_type == t)) {
                    survey.escape_type = t;
                    ++survey.escapes;
                }
            }
            survey.longest = std::max(survey.longest, length);
        }
        // Sizes beyond what a row block's element holds cannot be sent.
        if (survey.longest > INT32_MAX - 8) return err::kMemory;
        if (const DriverErrorCode rc = SettleLayout(c, survey, rows, terminator_room); rc != 0) return rc;
    }

    std::vector<std::pair<int32_t, uint32_t>> layouts;
    layouts.reserve(columns.size());
    for (const Column &c : columns) layouts.emplace_back(c.value_type, c.element);
    Dataset *block = RowBlockNew(layouts, rows);
    if (!block) return err::kMemory;
    for (uint32_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < columns.size(); ++k) {
            const Column &c = columns[k];
            Cell v;
            ReadCell(stmt, c, sets[r], cells, &v);  // read once already: no failure left
            DatasetColumn &col = block->columns[k];
            if (v.kind == Cell::kNull) continue;  // rows start NULL
            if (v.kind == Cell::kAsked) {
                col.indicators[r] = kIndDataAtExec;
                continue;
            }
            col.indicators[r] = 0;
            WriteCell(c, v, DatasetCell(block, static_cast<uint16_t>(k), r));
        }
    }
    block->rowsFilled = rows;
    *out = block;
    return 0;
}

}  // namespace ifx::odbc
