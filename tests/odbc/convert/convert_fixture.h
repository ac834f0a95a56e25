// Row blocks filled by hand and a statement's part that GetColumn reads, for the conversion tests.
#pragma once

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/convert/get_column.h"
#include "seam/dataset.h"

namespace convert_test {

// A column of a test block: its value type, the value length it was made for, its description.
struct ColumnSpec {
    int32_t value_type;
    uint32_t n;
    int32_t sql_type;
    int16_t decimal_digits = 0;
};

// A row block with its column descriptions; the cells start NULL.
class RowBlock {
public:
    RowBlock(const std::vector<ColumnSpec> &specs, uint32_t rows = 1) : info_(specs.size()) {
        DatasetInit(&d_, static_cast<uint16_t>(specs.size()));
        for (size_t c = 0; c < specs.size(); ++c) {
            d_.columns[c].valueType = specs[c].value_type;
            d_.columns[c].elementSize = DatasetElementSize(specs[c].value_type, specs[c].n);
            info_[c].sqlType = specs[c].sql_type;
            info_[c].decimalDigits = specs[c].decimal_digits;
            info_[c].valueType = specs[c].value_type;
            info_[c].valueLength = specs[c].n;
        }
        d_.columnCount = static_cast<uint16_t>(specs.size());
        DatasetAllocRows(&d_, rows);
        d_.rowsFilled = rows;
    }
    ~RowBlock() { DatasetFree(&d_); }
    RowBlock(const RowBlock &) = delete;
    RowBlock &operator=(const RowBlock &) = delete;

    const Dataset *block() const { return &d_; }
    Dataset *block() { return &d_; }
    const ColumnInfo *info() const { return info_.data(); }
    uint16_t count() const { return static_cast<uint16_t>(info_.size()); }

    // Stores a value's bytes (UTF-16 bytes for the wide types) as the column's type lays it out.
    void Put(uint16_t column, uint32_t row, const std::string &bytes) {
        DatasetColumn &col = d_.columns[column - 1];
        uint8_t *cell = DatasetCell(&d_, column - 1, row);
        const auto len = static_cast<uint32_t>(bytes.size());
        switch (col.valueType) {
            case CVT_CHAR_PTR: case CVT_BINARY_PTR: case CVT_WCHAR_PTR: {
                DatasetLongCell old;
                std::memcpy(&old, cell, sizeof old);
                std::free(old.p);
                DatasetLongCell lc{col.valueType == CVT_WCHAR_PTR ? len / 2 : len, std::malloc(len ? len : 1)};
                std::memcpy(lc.p, bytes.data(), len);
                std::memcpy(cell, &lc, sizeof lc);
                break;
            }
            case CVT_SZ: case CVT_WSZ:
                std::memcpy(cell, bytes.data(), len);
                std::memset(cell + len, 0, col.elementSize - len);
                break;
            case CVT_CHAR_LEN8: case CVT_BINARY_LEN8: cell[0] = static_cast<uint8_t>(len); std::memcpy(cell + 1, bytes.data(), len); break;
            case CVT_CHAR_LEN16: case CVT_BINARY_LEN16: {
                const auto l = static_cast<uint16_t>(len);
                std::memcpy(cell, &l, 2);
                std::memcpy(cell + 2, bytes.data(), len);
                break;
            }
            case CVT_CHAR_LEN32: case CVT_BINARY_LEN32: case CVT_WCHAR_LEN32: {
                const uint32_t l = col.valueType == CVT_WCHAR_LEN32 ? len / 2 : len;
                std::memcpy(cell, &l, 4);
                std::memcpy(cell + 4, bytes.data(), len);
                break;
            }
            default: std::memcpy(cell, bytes.data(), std::min<size_t>(len, col.elementSize)); break;
        }
        col.indicators[row] = 0;
    }
    template <class T>
    void PutValue(uint16_t column, uint32_t row, const T &v) {
        Put(column, row, std::string(reinterpret_cast<const char *>(&v), sizeof v));
    }
    void SetIndicator(uint16_t column, uint32_t row, int16_t indicator) { d_.columns[column - 1].indicators[row] = indicator; }

private:
    Dataset d_{};
    std::vector<ColumnInfo> info_;
};

// A binding as SQLBindCol or SQLGetData makes one.
inline ifx::odbc::ColumnBinding Binding(uint16_t column, int16_t c_type, void *buffer, SQLLEN buffer_length,
                                        SQLLEN *length, SQLLEN *indicator) {
    ifx::odbc::ColumnBinding b{};
    b.column = column;
    b.c_type = c_type;
    b.buffer = buffer;
    b.buffer_length = buffer_length;
    b.length = length;
    b.indicator = indicator;
    return b;
}

// The bytes of a UTF-16 text.
inline std::string WideBytes(const std::u16string &s) { return std::string(reinterpret_cast<const char *>(s.data()), 2 * s.size()); }
template <class T>
std::string RawBytes(const T &v) {
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// The statement fields GetColumn reads, with nothing bound to the calls.
struct Statement {
    DriverErrorCode code = 0;
    ifx::odbc::GetDataState state{};
    ifx::odbc::GetColumnContext ctx{};
    explicit Statement(const RowBlock &rows, int32_t odbc_version = 3) {
        ctx.code = &code;
        ctx.state = &state;
        ctx.odbc_version = odbc_version;
        ctx.columns = rows.info();
        ctx.column_count = rows.count();
        ctx.owner = this;
    }
    ~Statement() { ifx::odbc::GetDataStateClear(&state); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
};

// Lengths start as this, so that a write of fewer than 8 bytes shows.
inline constexpr SQLLEN kLengthSentinel = static_cast<SQLLEN>(0x5A5A5A5A5A5A5A5AULL);
inline constexpr unsigned char kBufferSentinel = 0xA5;

// The first byte from `from` on that is no longer the sentinel, or size when none is.
inline size_t FirstWritten(const unsigned char *buffer, size_t from, size_t size) {
    while (from < size && buffer[from] == kBufferSentinel) ++from;
    return from;
}

}  // namespace convert_test
