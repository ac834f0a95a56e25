// GetColumn: the cell, its C type, NULL, the bookmark column, long values fetched on demand, the
// converter of the cell's value type, and the continuation of a cut value.
#include "odbc/convert/get_column.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "odbc/convert/c_types.h"
#include "odbc/convert/converters.h"
#include "odbc/convert/copy_out.h"
#include "odbc/core/trace.h"

namespace ifx::odbc {
namespace {

// Delivers one cell of a row block into the application's buffer: the C type is settled first,
// then the cell's value type picks the converter. The GetDataState in the context remembers the
// cell and its undelivered bytes, so a repeated call for the same cell resumes in Continue instead
// of starting over. Text, wide text and binary go through ConvertBytes and then KeepRest, which
// records what a cut left behind. Values marked kIndLongApart are fetched in pieces sized to the
// target buffer. Fixed-size values are converted whole, and a second call on them answers
// SQL_NO_DATA.
enum class Family { kText, kWide, kBinary, kOther };

// kOther sends a cell held in the block to ConvertFixed, while PieceSize and ConvertBytes treat it
// as narrow text.
Family FamilyOf(int32_t value_type) {
    switch (value_type) {
        case CVT_CHAR: case CVT_CHAR_PTR: case CVT_SZ:
        case CVT_CHAR_LEN8: case CVT_CHAR_LEN16: case CVT_CHAR_LEN32: return Family::kText;
        case CVT_BINARY: case CVT_BINARY_PTR:
        case CVT_BINARY_LEN8: case CVT_BINARY_LEN16: case CVT_BINARY_LEN32: return Family::kBinary;
        case CVT_WCHAR: case CVT_WSZ: case CVT_WCHAR_PTR: case CVT_WCHAR_LEN32: return Family::kWide;
        default: return Family::kOther;
    }
}

// A piece or the rest of a value: text of the three families, the rest read as text.
int ConvertBytes(Family family, const uint8_t *p, uint32_t h, int64_t total, ConvertTarget &t) {
    switch (family) {
        case Family::kBinary: return ConvertBINARY(p, h, total, t);
        case Family::kWide: return ConvertWCHAR(p, h, total, t);
        default: return ConvertCHAR(reinterpret_cast<const char *>(p), h, total, t);
    }
}

template <class T>
T Read(const uint8_t *cell) {
    T v;
    // The copy lets a value be read from any address in the block, whatever alignment T needs.
    std::memcpy(&v, cell, sizeof v);
    return v;
}

// The converter of a fixed-size value type; 07006 for a type no converter reads.
int ConvertFixed(int32_t value_type, const uint8_t *cell, int16_t decimal_digits, ConvertTarget &t) {
    switch (value_type) {
        case CVT_BIT:
        case CVT_UTINYINT: return ConvertBYTE(Read<uint8_t>(cell), false, t);
        // Signedness is settled by the type read: the byte 0xFF widens to -1 here but to 255 in
        // the case above.
        case CVT_TINYINT: return ConvertBYTE(Read<int8_t>(cell), true, t);
        case CVT_SMALLINT: return ConvertSHORT(Read<int16_t>(cell), true, t);
        case CVT_USMALLINT: return ConvertSHORT(Read<uint16_t>(cell), false, t);
        case CVT_INTEGER: return ConvertLONG(Read<int32_t>(cell), true, t);
        case CVT_UINTEGER: return ConvertLONG(Read<uint32_t>(cell), false, t);
        case CVT_REAL: return ConvertFLOAT(Read<float>(cell), t);
        case CVT_DOUBLE: return ConvertDOUBLE(Read<double>(cell), t);
        case CVT_DATE: return ConvertDATE(Read<SQL_DATE_STRUCT>(cell), t);
        case CVT_TIME: return ConvertTIME(Read<SQL_TIME_STRUCT>(cell), t);
        case CVT_TIMESTAMP: return ConvertTIMESTAMP(Read<SQL_TIMESTAMP_STRUCT>(cell), decimal_digits, t);
        default: return ConvertFail(t, err::kRestrictedType);
    }
}

bool IsPieceTarget(int32_t c_type) { return c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY; }

// Characters of a long value to ask for, so that a piece fits the buffer once converted.
uint32_t PieceSize(int32_t c_type, SQLLEN b, int32_t column_type) {
    if (b <= 0) return 0;
    const Family f = FamilyOf(column_type);
    int64_t n = b;
    switch (c_type) {
        // Leaves one byte for the terminator. With b = 10, text asks for 9 characters, and binary
        // for 4 bytes, which become 8 digits.
        case SQL_C_CHAR: n = f == Family::kBinary ? (b - 1) / 2 : b - 1; break;
        // The terminator takes 2 bytes and each unit 2 more. With b = 10, text asks for 4
        // characters, and binary for 2 bytes, which become 4 digits of 2 bytes each.
        case SQL_C_WCHAR: n = f == Family::kBinary ? (b - 2) / 4 : (b - 2) / 2; break;
        case SQL_C_BINARY: n = f == Family::kWide ? b / 2 : b; break;
        default: break;
    }
    // The buffer length can exceed 32 bits, and a plain cast would wrap it to a small piece.
    return static_cast<uint32_t>(std::clamp<int64_t>(n, 0, UINT32_MAX));
}

int Fail(DriverErrorCode *code, DriverErrorCode value) {
    *code = value;
    return SQL_ERROR;
}

int NullValue(const ColumnBinding &b, int32_t c_type, DriverErrorCode *code) {
    // The indicator is the one place where NULL can be reported, so without it the call fails and
    // the buffer stays untouched.
    if (!b.indicator) return Fail(code, err::kIndicatorRequired);
    *b.indicator = SQL_NULL_DATA;
    ClearNullTarget(b, c_type);
    return SQL_SUCCESS;
}

// Leaves the SQLGetData state alone, so a bookmark cut into a short SQL_C_BINARY buffer is not
// continued: the next call starts at its first byte again.
SQLRETURN Bookmark(GetColumnContext &ctx, uint32_t row, const ColumnBinding &b) {
    const int32_t t = b.c_type;
    if (t != SQL_C_BINARY && t != SQL_C_ULONG && t != SQL_C_UBIGINT) return Fail(ctx.code, err::kProgramType);
    if (!b.buffer) return Fail(ctx.code, err::kInvalidArgument);
    uint64_t bookmark = 0;
    const DriverErrorCode rc = ctx.bookmark ? ctx.bookmark(ctx.owner, row, &bookmark) : err::kNotCapable;
    if (rc) return Fail(ctx.code, rc);
    // Has to come before the length is written: SQLGetData passes one pointer for both, and the
    // length must be what remains there.
    if (b.indicator) *b.indicator = 0;
    if (t == SQL_C_BINARY)
        return CopyCharOut(&bookmark, sizeof bookmark, sizeof bookmark, 0, false, true, b.buffer, b.buffer_length,
                           b.length, ctx.code);
    std::memcpy(b.buffer, &bookmark, sizeof bookmark);
    if (b.length) *b.length = sizeof bookmark;
    return SQL_SUCCESS;
}

// Step after a text, wide-text or binary conversion: a cut into a piece target keeps the rest.
void KeepRest(GetDataState &st, int result, const ConvertTarget &t, bool long_value) {
    if (result == SQL_SUCCESS_WITH_INFO && IsPieceTarget(t.c_type)) {
        st.c_type = t.c_type;
        // A block value moves on past the bytes taken: 100 bytes into a 10-byte SQL_C_CHAR buffer
        // deliver 9 and leave 91. A long value's pointer must not move, because GetDataStateClear
        // frees it later, and the next call fetches a new piece anyway.
        if (!long_value) {
            const auto taken = static_cast<uint32_t>(std::min<int64_t>(t.consumed, st.remaining));
            st.data = static_cast<uint8_t *>(st.data) + taken;
            st.remaining -= taken;
        }
    } else {
        // Covers whole delivery, failure and a warning on a fixed-size target; for a block value,
        // the zero makes Continue answer SQL_NO_DATA.
        st.remaining = 0;
    }
}

// Converts the piece of a long value now in the state.
int ConvertPiece(GetDataState &st, ConvertTarget &t) {
    const uint8_t *p = static_cast<const uint8_t *>(st.data);
    uint32_t h = st.remaining;
    // For these value types the piece is a length and pointer pair, not the bytes themselves. The
    // length of CVT_WCHAR_PTR counts UTF-16 units, hence the doubling to bytes.
    if (p && DatasetTypeOwnsBuffers(st.value_type)) {
        const auto *cell = static_cast<const DatasetLongCell *>(st.data);
        p = static_cast<const uint8_t *>(cell->p);
        h = st.value_type == CVT_WCHAR_PTR ? 2 * cell->len : cell->len;
    }
    static constexpr uint8_t kNothing = 0;
    if (!p) p = &kNothing, h = 0;
    const int r = ConvertBytes(FamilyOf(st.value_type), p, h, st.total, t);
    KeepRest(st, r, t, true);
    return r;
}

// A -3 cell: the next piece; on 82 the value ends (or was NULL from the start).
int LongValue(GetColumnContext &ctx, const ColumnBinding &b, ConvertTarget &t, int32_t column_type, bool first) {
    GetDataState &st = *ctx.state;
    // The piece is sized by the column's type, since the piece's own value type is known only
    // after the fetch.
    const DriverErrorCode rc = FetchLongValue(ctx, PieceSize(t.c_type, b.buffer_length, column_type));
    if (rc == err::kNoDataFound) {
        st.remaining = 0;
        if (first && st.total == SQL_NULL_DATA) return NullValue(b, t.c_type, ctx.code);
        return SQL_NO_DATA;
    }
    if (rc) return Fail(ctx.code, rc);
    // Saved now because KeepRest sets remaining to 0 after a conversion without a cut.
    const uint32_t piece = st.remaining;
    const int r = ConvertPiece(st, t);
    // A full piece of a value of unknown length may not be the last: say so, or the application
    // would take it for the whole value. When nothing is left, the next call answers SQL_NO_DATA.
    if (r == SQL_SUCCESS && st.total == SQL_NO_TOTAL && IsPieceTarget(t.c_type) && piece != 0 &&
        piece >= PieceSize(t.c_type, b.buffer_length, column_type)) {
        *ctx.code = err::kTruncated;
        // KeepRest saw plain success and stored no type, yet Continue compares the next call's C
        // type with this field.
        st.c_type = t.c_type;
        return SQL_SUCCESS_WITH_INFO;
    }
    return r;
}

SQLRETURN Continue(GetColumnContext &ctx, uint32_t row, const ColumnBinding &b, const Dataset *block) {
    GetDataState &st = *ctx.state;
    const DatasetColumn &col = block->columns[b.column - 1];
    if (row >= block->rowsFilled) return SQL_NO_DATA;
    const bool long_value = col.indicators[row] == kIndLongApart;
    // For a long value remaining says nothing about the end; only the next fetch can tell.
    if (!long_value && st.remaining == 0) return SQL_NO_DATA;
    // SQL_ARD_TYPE named the same type on the first call, so it continues too.
    if (b.c_type != st.c_type && b.c_type != SQL_C_DEFAULT && b.c_type != SQL_ARD_TYPE) return SQL_NO_DATA;
    if (!b.buffer) return Fail(ctx.code, err::kInvalidArgument);
    // Uses the type resolved on the first call, so SQL_C_DEFAULT and SQL_ARD_TYPE need no second
    // lookup.
    ConvertTarget t{st.c_type, b.buffer, b.buffer_length, b.length, ctx.code, 0, 0, 0};
    if (long_value) return static_cast<SQLRETURN>(LongValue(ctx, b, t, col.valueType, false));
    // The rest counts as a whole value of its own: after 9 of 100 bytes, both the piece and the
    // total are 91.
    const int r = ConvertBytes(FamilyOf(st.value_type), static_cast<const uint8_t *>(st.data), st.remaining,
                               st.remaining, t);
    KeepRest(st, r, t, false);
    return static_cast<SQLRETURN>(r);
}

}  // namespace

DriverErrorCode FetchLongValue(GetColumnContext &ctx, uint32_t piece_size) {
    GetDataState &st = *ctx.state;
    // Must run before the fetch overwrites value_type, which decides how the old piece is freed.
    GetDataStateClear(&st);
    // The clear leaves a pointer that was not owned in place; if the fetch then set nothing, it
    // would be marked as owned below and freed.
    st.data = nullptr;
    st.remaining = 0;
    if (!ctx.get_long_data) return err::kNotCapable;
    const DriverErrorCode rc = ctx.get_long_data(ctx.owner, st.column, st.row, piece_size, &st.data, &st.remaining,
                                                 &st.value_type, &st.total);
    if (st.data) st.owned = 1;  // even an empty or failed piece is ours to free
    if (rc) return rc;
    if (st.remaining != 0) return 0;
    // An empty piece ends the value unless no characters were asked for and the total is not 0;
    // then the conversion still runs with that total.
    return st.total == 0 || piece_size != 0 ? err::kNoDataFound : 0;
}

void ClearNullTarget(const ColumnBinding &binding, int32_t c_type) {
    if (!binding.buffer) return;
    uint32_t size = CTypeSize(c_type);
    if (c_type == SQL_C_GUID) size = 0;  // cleared by its buffer length, as the text types are
    if (size) {
        std::memset(binding.buffer, 0, size);
    } else if (binding.buffer_length > 0) {
        std::memset(binding.buffer, 0, static_cast<size_t>(binding.buffer_length));
    }
}

SQLRETURN GetColumn(GetColumnContext &ctx, uint32_t row, ColumnBinding *binding, const Dataset *block) {
    ColumnBinding &b = *binding;
    DriverErrorCode *code = ctx.code;
    GetDataState &st = *ctx.state;
    // The code field is also an input, so the mode is read before the field is cleared for this
    // call's own result.
    const bool output_params = *code == err::kOutputPending;
    if (output_params) *code = 0;
    const uint16_t c = b.column;
    if ((c == 0 && !ctx.use_bookmarks) || c > block->columnCount) {
        if (TraceLevel() != 0) TraceLog("GetColumn: col out of range (%d,%d)", c, block->columnCount);
        return Fail(code, err::kInvalidColumn);
    }
    if (c == 0) return Bookmark(ctx, row, b);
    // A caller that wants the same cell from its start again must reset the state's column or row
    // first.
    if (st.column == c && st.row == row + 1) return Continue(ctx, row, b, block);

    if (b.indicator) *b.indicator = 0;
    if (row >= block->rowsFilled) {
        if (TraceLevel() != 0)
            TraceLog("GetColumn: row out of range (%d,%d)", static_cast<int>(row), static_cast<int>(block->rowsFilled));
        return Fail(code, err::kCursorState);
    }
    int16_t decimal_digits = 0;
    int32_t sql_type = 0;
    // sql_type stays 0 on this path, so the SQL_BIGINT and wide-type rules below do not apply.
    if (output_params && ctx.unknown_direction) {
        decimal_digits = ctx.param_decimal_digits;
    } else {
        if (!ctx.columns || c > ctx.column_count) return Fail(code, err::kInvalidColumn);
        decimal_digits = ctx.columns[c - 1].decimalDigits;
        sql_type = ctx.columns[c - 1].sqlType;
    }
    int32_t t = b.c_type;
    if (t == SQL_C_DEFAULT) {
        const bool wide_sql = sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_WLONGVARCHAR;
        t = ctx.odbc_version == 2 && wide_sql ? SQL_C_CHAR : DefaultCType(sql_type, ctx.odbc_version);
        if (b.buffer_length == 0) b.buffer_length = CTypeSize(t);
    } else if (t == SQL_C_BINARY && sql_type == SQL_BIGINT) {
        t = SQL_C_SBIGINT;
    }
    uint8_t precision = 0;
    int8_t scale = 0;
    // Tests the requested type, not the resolved one: a default that resolves to SQL_C_NUMERIC
    // keeps precision 0, the source's own.
    if (b.c_type == SQL_ARD_TYPE || b.c_type == SQL_C_NUMERIC) {
        AppRecordFields rec{};
        const bool have = ctx.app_record && ctx.app_record(ctx.owner, c, output_params, &rec);
        if (b.c_type == SQL_ARD_TYPE) {
            // No record to take the type from: the buffer's type is not known.
            if (!have) return Fail(code, err::kProgramType);
            t = rec.concise_type;
        }
        if (t == SQL_C_NUMERIC && have) precision = rec.precision, scale = rec.scale;
    }

    const DatasetColumn &col = block->columns[c - 1];
    const int16_t indicator = col.indicators[row];
    // A NULL needs no buffer. Failing here, before the state is changed, keeps the cell from
    // counting as started.
    if (indicator != kIndNull && !b.buffer) return Fail(code, err::kInvalidArgument);
    // The cell is in hand from here on: a second call continues it.
    st.column = c;
    st.row = row + 1;
    GetDataStateClear(&st);
    st.data = nullptr;
    st.remaining = 0;
    st.c_type = 0;
    if (indicator == kIndNull) return static_cast<SQLRETURN>(NullValue(b, t, code));
    ConvertTarget target{t, b.buffer, b.buffer_length, b.length, code, precision, scale, 0};
    if (indicator == kIndLongApart) return static_cast<SQLRETURN>(LongValue(ctx, b, target, col.valueType, true));

    st.value_type = col.valueType;
    const Family family = FamilyOf(col.valueType);
    if (family == Family::kOther)
        return static_cast<SQLRETURN>(ConvertFixed(col.valueType, DatasetCell(block, c - 1, row), decimal_digits, target));
    const uint8_t *p = nullptr;
    uint32_t h = 0;
    DatasetCellValue(col, row, &p, &h);
    static constexpr uint8_t kNothing = 0;
    if (!p) p = &kNothing;
    // Points at the cell's bytes without owning them, so they must stay valid until the last
    // continuation; the const_cast only fits the field's type.
    st.data = const_cast<uint8_t *>(p);
    st.remaining = h;
    st.total = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
    const int r = ConvertBytes(family, p, h, h, target);
    KeepRest(st, r, target, false);
    return static_cast<SQLRETURN>(r);
}

}  // namespace ifx::odbc
