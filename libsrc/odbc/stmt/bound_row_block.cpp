// The bound-value row blocks of positioned updates and adds, and the delete marks. Each
// column's layout is settled from all of its values before any row is written, so that no
// cell (an escape literal, a long text) changes the layout under rows already filled.
#include "odbc/stmt/bound_row_block.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "odbc/convert/c_types.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/row_block_values.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// How a column's values are written into their cells.
enum class Layout {
    kFixed,     // the C type's bytes as they are
    kText,      // narrow text, zero-filled after the value
    kWide,      // UTF-16 text, likewise
    kBinary,    // {length, owned copy}
    kDateTime,  // escape literals as DATE, TIME or TIMESTAMP structures
    kNumeric,   // SQL_NUMERIC_STRUCT as exact decimal text (a double would lose digits)
    kGuid,      // a GUID as its 36 characters
    kBigint,    // a 64-bit integer as decimal text, nothing after the digits
};

// The least text element of the buffered form, before the terminator.
constexpr uint32_t kMinTextElement = 16;
constexpr uint32_t kBigintElement = kBigintTextMax;
constexpr uint32_t kGuidElement = 36;

struct Cell {
    enum Kind { kNull, kAsked, kIgnored, kValue } kind;
    const uint8_t *data;
    size_t length;  // bytes
};

struct Column {
    const ColumnBinding *b;
    Layout layout;
    int32_t value_type;
    uint32_t element;
};

Layout LayoutOf(int16_t c_type) {
    switch (c_type) {
        case SQL_C_WCHAR: return Layout::kWide;
        case SQL_C_BINARY: return Layout::kBinary;
        case SQL_C_NUMERIC: return Layout::kNumeric;
        case SQL_C_GUID: return Layout::kGuid;
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT: return Layout::kBigint;
        default: break;
    }
    // The fixed types of the table travel as they are; SQL_C_CHAR and any other as text.
    const ParamValueLayout vt = ValueTypeMap(c_type);
    return vt.width != 0 && vt.value_type != CVT_CHAR ? Layout::kFixed : Layout::kText;
}

bool Ignored(const StmtRecord *stmt, const BoundRows &rows, uint32_t row) {
    const auto *operations = static_cast<const SQLUSMALLINT *>(stmt->ard->array_status);
    return rows.row_operations && operations && operations[row] == SQL_ROW_IGNORE;
}

template <typename T>
T *Stepped(T *p, SQLLEN bytes) {
    return p ? reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(p) + bytes) : nullptr;
}

// The value of a bound column at rowset row `row`.
Cell ReadCell(const StmtRecord *stmt, const ColumnBinding &b, uint32_t row, const BoundRows &rows) {
    if (Ignored(stmt, rows, row)) return {Cell::kIgnored, nullptr, 0};
    const SQLLEN bind_type = stmt->bind_type;
    const SQLLEN length_step = (bind_type ? bind_type : static_cast<SQLLEN>(kLengthStride)) * row;
    const SQLLEN *indicator = Stepped(b.indicator, length_step);
    const SQLLEN *length_at = Stepped(b.length, length_step);
    if (indicator && *indicator == SQL_NULL_DATA) return {Cell::kNull, nullptr, 0};
    // Without a length buffer text and binary values are NUL-terminated.
    SQLLEN length = length_at ? *length_at : SQL_NTS;
    if (length == SQL_NULL_DATA) return {Cell::kNull, nullptr, 0};
    if (IsDataAtExecLength(length)) {
        if (!rows.buffered) return {Cell::kAsked, nullptr, 0};
        static constexpr uint8_t kEmpty = 0;
        const CollectedRows &collected = b.collected;
        if (row < collected.count && collected.data[row])
            return {Cell::kValue, static_cast<const uint8_t *>(collected.data[row]), collected.lengths[row]};
        // Announced but never sent: an empty value when no length was announced, else NULL.
        if ((row >= collected.count || !CollectedIsNull(collected, row)) &&
            (length == SQL_DATA_AT_EXEC || length == SQL_LEN_DATA_AT_EXEC(0)))
            return {Cell::kValue, &kEmpty, 0};
        return {Cell::kNull, nullptr, 0};
    }
    if (!b.buffer) return {Cell::kNull, nullptr, 0};
    const auto *src = static_cast<const uint8_t *>(b.buffer) + (bind_type ? bind_type : b.buffer_length) * row;
    if (!IsVariableCType(b.c_type) && CTypeSize(b.c_type) != 0) return {Cell::kValue, src, CTypeSize(b.c_type)};
    size_t n;
    if (length == SQL_NTS) n = TerminatedLength(b.c_type, src, b.buffer_length > 0 ? static_cast<size_t>(b.buffer_length) : SIZE_MAX);
    else if (length < 0) n = b.buffer_length > 0 ? static_cast<size_t>(b.buffer_length) : 0;
    else n = static_cast<size_t>(length);
    // A length beyond the buffer would read past it.
    if (b.buffer_length > 0 && n > static_cast<size_t>(b.buffer_length)) n = static_cast<size_t>(b.buffer_length);
    return {Cell::kValue, src, n};
}

// An escape literal of its own type as its structure: the value type, or 0 when the text is no
// such literal.
int32_t EscapeToStructure(const ColumnBinding &b, const Cell &cell, void *out) {
    return EscapeLiteralToStructure(b.c_type, 0, cell.data, cell.length, out);
}

// The column's layout from every value it has over the rows.
void SettleLayout(const StmtRecord *stmt, Column &c, const BoundRows &rows) {
    const ColumnBinding &b = *c.b;
    size_t longest = 0;
    uint32_t present = 0, escapes = 0;
    int32_t escape_type = 0;
    for (uint32_t k = 0; k < rows.count; ++k) {
        const Cell v = ReadCell(stmt, b, rows.first + k, rows);
        if (v.kind != Cell::kValue) continue;
        ++present;
        size_t length = v.length;
        if (c.layout == Layout::kNumeric) {
            char text[kNumericTextMax];
            length = NumericText(v.data, v.length, text);
        } else if (rows.buffered && (c.layout == Layout::kText || c.layout == Layout::kWide)) {
            alignas(8) uint8_t scratch[sizeof(DatasetTimestamp)];
            const int32_t t = EscapeToStructure(b, v, scratch);
            if (t != 0 && (escape_type == 0 || escape_type == t)) {
                escape_type = t;
                ++escapes;
            }
        }
        longest = std::max(longest, length);
    }
    // No element holds more than 32 bits' worth.
    longest = std::min<size_t>(longest, INT32_MAX - 8);
    const ParamValueLayout vt = ValueTypeMap(b.c_type);
    c.value_type = vt.value_type;
    c.element = vt.width;
    const auto n = static_cast<uint32_t>(longest);
    switch (c.layout) {
        case Layout::kFixed: return;
        case Layout::kBinary:
            c.value_type = CVT_BINARY_PTR;
            c.element = DatasetElementSize(CVT_BINARY_PTR, 0);
            return;
        case Layout::kNumeric:
            c.value_type = CVT_CHAR;
            c.element = n + 1;
            return;
        case Layout::kGuid:
            c.value_type = CVT_CHAR;
            c.element = kGuidElement;
            return;
        case Layout::kBigint:
            c.value_type = CVT_CHAR;
            c.element = kBigintElement;
            return;
        case Layout::kText:
        case Layout::kWide:
            // A column whose every present value is a literal of one kind travels as that
            // structure; a column of mixed values stays text and the server reads it.
            if (present > 0 && escapes == present) {
                c.layout = Layout::kDateTime;
                c.value_type = escape_type;
                c.element = DatasetElementSize(escape_type, 0);
                return;
            }
            if (c.layout == Layout::kWide) {
                c.value_type = CVT_WCHAR;
                const uint32_t bytes = (std::max(n, rows.buffered ? kMinTextElement : 0u) + 1) & ~1u;
                c.element = bytes + 2;
            } else {
                c.value_type = CVT_CHAR;
                c.element = std::max(n, rows.buffered ? kMinTextElement : 0u) + 1;
            }
            return;
        case Layout::kDateTime: return;
    }
}

// Writes a present value into its cell; 16 when a binary copy cannot be allocated.
DriverErrorCode WriteCell(const Column &c, const Cell &v, uint8_t *cell) {
    switch (c.layout) {
        case Layout::kFixed:
        case Layout::kText:
        case Layout::kWide: std::memcpy(cell, v.data, std::min<size_t>(v.length, c.element)); return 0;
        case Layout::kBinary: {
            DatasetLongCell lc{static_cast<uint32_t>(v.length), std::malloc(v.length ? v.length : 1)};
            if (!lc.p) return err::kMemory;
            if (v.length) std::memcpy(lc.p, v.data, v.length);
            std::memcpy(cell, &lc, sizeof lc);
            return 0;
        }
        case Layout::kDateTime: EscapeToStructure(*c.b, v, cell); return 0;
        case Layout::kNumeric: {
            char text[kNumericTextMax];
            std::memcpy(cell, text, std::min<size_t>(NumericText(v.data, v.length, text), c.element));
            return 0;
        }
        case Layout::kGuid: {
            SQLGUID guid{};
            std::memcpy(&guid, v.data, std::min(v.length, sizeof guid));
            GUIDToChar(reinterpret_cast<char *>(cell), guid);
            return 0;
        }
        case Layout::kBigint: {
            char text[kBigintTextMax];
            const int n = BigintText(c.b->c_type, v.data, text);
            std::memcpy(cell, text, std::min<size_t>(n > 0 ? static_cast<size_t>(n) : 0, c.element));
            return 0;
        }
    }
    return 0;
}

bool ReadOnlyColumn(const ColumnInfo &info) {
    const uint32_t updatable = (info.flags & kColumnUpdatableMask) >> kColumnUpdatableShift;
    return updatable == SQL_ATTR_READONLY + 1;
}

}  // namespace

DriverErrorCode ChangedBoundColumns(StmtRecord *stmt, uint32_t row, uint16_t **out, uint16_t *count) {
    *out = nullptr;
    *count = 0;
    const ColumnInfo *columns = StmtDescribeColumns(stmt);
    std::vector<uint16_t> list;
    BoundRows at;
    at.first = row;
    at.row_operations = false;
    for (const ColumnBindingNode *n = stmt->column_bindings; n; n = n->next) {
        const ColumnBinding &b = n->binding;
        if (b.column == 0) continue;
        if (!columns || b.column > stmt->column_count) return err::kGeneral;
        if (ReadOnlyColumn(columns[b.column - 1])) continue;
        const SQLLEN *length =
            Stepped(b.length, (stmt->bind_type ? stmt->bind_type : static_cast<SQLLEN>(kLengthStride)) * row);
        if (length && *length == SQL_COLUMN_IGNORE) continue;
        list.push_back(b.column);
    }
    if (list.empty()) return 0;
    // The layers below match the list against the result columns in their order.
    std::sort(list.begin(), list.end());
    auto *copy = static_cast<uint16_t *>(std::malloc(list.size() * sizeof(uint16_t)));
    if (!copy) return err::kMemory;
    std::memcpy(copy, list.data(), list.size() * sizeof(uint16_t));
    *out = copy;
    *count = static_cast<uint16_t>(list.size());
    return 0;
}

DriverErrorCode BuildBoundRowBlock(StmtRecord *stmt, const uint16_t *list, uint16_t count, const BoundRows &rows,
                                   Dataset **out) {
    *out = nullptr;
    stmt->dae_state.store(DataAtExecState::kNone);
    std::vector<Column> columns;
    std::vector<std::pair<int32_t, uint32_t>> layouts;
    columns.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        const ColumnBinding *b = StmtFindColumnBinding(list[i], stmt);
        if (!b) return err::kGeneral;
        Column c{b, LayoutOf(b->c_type), 0, 0};
        SettleLayout(stmt, c, rows);
        columns.push_back(c);
        layouts.emplace_back(c.value_type, c.element);
    }
    Dataset *block = RowBlockNew(layouts, rows.count);
    if (!block) return err::kMemory;
    block->rowsFilled = rows.count;
    for (size_t k = 0; k < columns.size(); ++k) {
        DatasetColumn &col = block->columns[k];
        for (uint32_t r = 0; r < rows.count; ++r) {
            const Cell v = ReadCell(stmt, *columns[k].b, rows.first + r, rows);
            switch (v.kind) {
                case Cell::kNull: break;  // rows start NULL
                case Cell::kIgnored: col.indicators[r] = kIndIgnoreRow; break;
                case Cell::kAsked: col.indicators[r] = kIndDataAtExec; break;
                case Cell::kValue:
                    if (WriteCell(columns[k], v, DatasetCell(block, static_cast<uint16_t>(k), r)) != 0) {
                        DatasetDelete(block);
                        return err::kMemory;
                    }
                    col.indicators[r] = 0;
                    break;
            }
        }
    }
    *out = block;
    return 0;
}

DriverErrorCode BuildDeleteMarks(StmtRecord *stmt, const BoundRows &rows, Dataset **out) {
    *out = RowBlockNew({{CVT_BIT, 1}}, rows.count);
    if (!*out) return err::kMemory;
    (*out)->rowsFilled = rows.count;
    for (uint32_t r = 0; r < rows.count; ++r)
        (*out)->columns[0].indicators[r] = Ignored(stmt, rows, rows.first + r) ? kIndIgnoreRow : 0;
    return 0;
}

}  // namespace ifx::odbc
