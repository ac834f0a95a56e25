// Fuzzes the text parsers and the text conversions with arbitrary values that carry no
// terminator (each sits in a buffer of exactly its length, so a read or write past it is a
// sanitizer failure), and checks what must hold for every input:
// - results and codes come only from the parsers' own sets; a success leaves the code alone;
// - an integer that parses lies in its range, and the narrow and wide forms always agree;
// - where both succeed on plain decimal text, the numeric structure and strtod's double agree;
// - an escape literal writes no more than the value's own bytes;
// - text read by SQLGetData in pieces of any size joins up to the whole value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "odbc/convert/get_column.h"
#include "odbc/convert/text_parsers.h"

using namespace ifx::odbc;

namespace {

constexpr DriverErrorCode kUntouched = 7777;

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        __builtin_trap();
    }
}

void CheckResult(int rc, DriverErrorCode code, std::initializer_list<DriverErrorCode> failures) {
    if (rc == 0) return Check(code == kUntouched, "success changed the code");
    if (rc == 1) return Check(code == err::kFractionalTruncation, "warning without 104");
    Check(rc == -1, "result outside -1..1");
    bool known = false;
    for (DriverErrorCode f : failures) known |= code == f;
    Check(known, "unexpected code");
}

void Integers(const char *text, size_t n, const std::vector<SQLWCHAR> &wide) {
    static constexpr struct {
        int64_t min, max;
    } kRanges[] = {{-128, 127}, {0, 255}, {-32768, 32767}, {0, 1}, {INT32_MIN, INT32_MAX}, {0, UINT32_MAX}};
    for (const auto &r : kRanges) {
        DriverErrorCode c1 = kUntouched, c2 = kUntouched;
        int64_t v1 = 0, v2 = 0;
        const int rc1 = CharToNumber(text, n, r.min, r.max, &v1, &c1);
        const int rc2 = WCharToNumber(wide.data(), n, r.min, r.max, &v2, &c2);
        CheckResult(rc1, c1, {err::kNumericRange, err::kAssignment});
        Check(rc1 == rc2 && c1 == c2 && (rc1 != 0 || v1 == v2), "narrow and wide integers differ");
        if (rc1 == 0) Check(v1 >= r.min && v1 <= r.max, "integer outside its range");
    }
    DriverErrorCode c = kUntouched;
    uint64_t u = 0;
    CheckResult(CharToNumber64(text, n, INT64_MIN, INT64_MAX, &u, &c), c, {err::kNumericRange, err::kAssignment});
}

// Text made only of what both a decimal number and strtod read the same way.
bool PlainDecimal(const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::strchr("0123456789.eE+- ", text[i]) || text[i] == '\0') return false;
    return true;
}

void Numbers(const char *text, size_t n, const std::vector<SQLWCHAR> &wide, uint8_t scale_byte) {
    DriverErrorCode cd = kUntouched;
    double d = 0;
    const int rcd = CharToDecimal(text, n, &d, &cd);
    CheckResult(rcd, cd, {err::kNumericRange, err::kAssignment, err::kMemory});

    const auto scale = static_cast<int8_t>(static_cast<int>(scale_byte % 16) - 4);
    const auto precision = static_cast<uint8_t>(scale_byte >> 2);
    SQL_NUMERIC_STRUCT a{}, b{};
    DriverErrorCode ca = kUntouched, cb = kUntouched;
    const int rca = CharToNumeric(text, n, &a, scale, precision, &ca);
    const int rcb = WCharToNumeric(wide.data(), n, &b, scale, precision, &cb);
    CheckResult(rca, ca, {err::kNumericRange, err::kAssignment});
    Check(rca == rcb && ca == cb && (rca < 0 || std::memcmp(&a, &b, sizeof a) == 0), "narrow and wide numerics differ");
    Check(NumericTextPrecision(text, n) == WNumericTextPrecision(wide.data(), n), "precisions differ");

    // The scaled value against the double: equal within the double's own rounding.
    if (rca >= 0 && rcd == 0 && PlainDecimal(text, n) && scale == 0 && a.val[7] == 0 && std::fabs(d) < 1e15) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | a.val[i];
        for (int i = 8; i < SQL_MAX_NUMERIC_LEN; ++i) Check(a.val[i] == 0, "high bytes of a small value");
        const double magnitude = std::trunc(std::fabs(d));
        Check(std::fabs(magnitude - static_cast<double>(v)) <= 1.0 + magnitude * 1e-15, "numeric and double differ");
        if (v != 0) Check((a.sign == 0) == (d < 0), "numeric and double signs differ");
    }
    SQL_NUMERIC_STRUCT from_double{};
    DriverErrorCode cn = kUntouched;
    if (rcd == 0) {
        CheckResult(DoubleToNumeric(d, scale, precision, &from_double, &cn), cn,
                    {err::kNumericRange, err::kFractionalTruncation});
        double back = 0;
        NumericToDouble(&back, &from_double, sizeof back);
    }
}

void Literals(const char *text, size_t n, const std::vector<SQLWCHAR> &wide) {
    for (int32_t sql_type : {0, SQL_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_VARCHAR}) {
        std::vector<uint8_t> narrow_target(n);
        DatasetColumn col{CVT_CHAR, static_cast<uint32_t>(n), nullptr, nullptr};
        CharToDateTime(narrow_target.data(), n, text, n, &col, sql_type);
        Check(col.valueType == CVT_CHAR || (col.elementSize <= n && col.valueType >= CVT_DATE &&
                                            col.valueType <= CVT_TIMESTAMP),
              "literal bigger than its value");
        std::vector<uint8_t> wide_target(2 * n);
        WCharToDateTime(wide_target.data(), 2 * n, wide.data(), 2 * n, nullptr, sql_type);
    }
    SQLGUID g{};
    DriverErrorCode c = kUntouched;
    const int rc = CharToGUID(text, n, &g, &c);
    CheckResult(rc, c, {err::kStringLength, err::kAssignment});
    if (rc == 0) {
        Check(n == 36, "a GUID of another length");
        char back[36];
        GUIDToChar(back, g);
        SQLGUID again{};
        Check(CharToGUID(back, 36, &again, &c) == 0 && std::memcmp(&g, &again, sizeof g) == 0, "GUID round trip");
    }
}

// The value as a cell read in pieces of `size` bytes: into SQL_C_BINARY the raw pieces join up to
// the stored value, and so do text pieces into SQL_C_CHAR; every other C type converts once.
void Pieces(const std::string &value, SQLLEN size, int32_t value_type) {
    using namespace convert_test;
    RowBlock rows({{value_type, static_cast<uint32_t>(value.size()), SQL_VARCHAR}});
    rows.Put(1, 0, value);
    uint32_t stored = 0;
    const uint8_t *bytes = nullptr;
    DatasetCellValue(rows.block()->columns[0], 0, &bytes, &stored);
    const std::string whole(reinterpret_cast<const char *>(bytes), stored);
    const bool text = value_type != CVT_BINARY_LEN32 && whole.find('\0') == std::string::npos;
    for (int16_t c_type : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_SLONG, SQL_C_NUMERIC, SQL_C_GUID}) {
        Statement stmt(rows);
        std::string joined;
        SQLRETURN rc = SQL_SUCCESS;
        for (int call = 0; call < 1024; ++call) {
            std::vector<unsigned char> buffer(static_cast<size_t>(std::max<SQLLEN>(size, 19)));
            SQLLEN length = 0;
            ColumnBinding b = Binding(1, c_type, buffer.data(), size, &length, &length);
            stmt.code = 0;
            const uint32_t before = stmt.state.remaining;
            rc = GetColumn(stmt.ctx, 0, &b, rows.block());
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
            if (c_type == SQL_C_CHAR) joined += reinterpret_cast<char *>(buffer.data());
            if (c_type == SQL_C_BINARY)
                joined.append(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(std::min(size, length)));
            if (rc == SQL_SUCCESS || (call > 0 && stmt.state.remaining == before)) break;  // done, or no room to progress
        }
        const bool complete = rc == SQL_SUCCESS || rc == SQL_NO_DATA;
        if (complete && c_type == SQL_C_BINARY) Check(joined == whole, "binary pieces do not join up");
        if (complete && c_type == SQL_C_CHAR && text) Check(joined == whole, "text pieces do not join up");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const uint8_t scale_byte = data[1];
    const std::vector<char> text(data + 2, data + size);  // exactly the value, no terminator
    const size_t n = text.size();
    std::vector<SQLWCHAR> wide(n);
    for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    Integers(text.data(), n, wide);
    Numbers(text.data(), n, wide, scale_byte);
    Literals(text.data(), n, wide);
    static constexpr int32_t kLayouts[] = {CVT_CHAR, CVT_CHAR_LEN16, CVT_CHAR_PTR, CVT_BINARY_LEN32};
    if (n < 512) Pieces(std::string(text.begin(), text.end()), 2 + control % 24, kLayouts[(control >> 5) & 3]);
    return 0;
}
