// Exact decimal numbers for DECIMAL and MONEY values: read from text, computed digit by
// digit, written back as text. SQLite's numbers keep about 15 digits; a DECIMAL(32,10)
// keeps all 32 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ifx::esql {

// sign * coefficient * 10^exp, the coefficient's digits most significant first, without
// leading or trailing zeros (zero: no digits).
struct Decimal {
    static constexpr int kDigits = 72;     // the product of two 32-digit values, and long sums
    static constexpr int kPrecision = 32;  // the most digits a DECIMAL column holds
    static constexpr int kFloating = 255;  // the scale of a floating DECIMAL(p)
    bool neg = false;
    int16_t n = 0;
    int32_t exp = 0;
    uint8_t d[kDigits];
    bool zero() const { return n == 0; }
};

// Text with optional blanks around it, a sign, digits with a point and an exponent. False
// when the text is not a number.
bool dec_parse(std::string_view text, Decimal &out);
void dec_from_int(int64_t v, Decimal &out);
bool dec_from_double(double v, Decimal &out);  // the shortest text that reads back as v
bool dec_to_int(const Decimal &x, int64_t &out);  // toward zero; false when it does not fit
double dec_to_double(const Decimal &x);

int dec_cmp(const Decimal &a, const Decimal &b);
void dec_neg(Decimal &x);
void dec_add(const Decimal &a, const Decimal &b, Decimal &out);
void dec_sub(const Decimal &a, const Decimal &b, Decimal &out);
void dec_mul(const Decimal &a, const Decimal &b, Decimal &out);
bool dec_div(const Decimal &a, const Decimal &b, Decimal &out);  // false when b is zero
// Remainder with the sign of a (a - b * trunc(a / b)); false when b is zero.
bool dec_mod(const Decimal &a, const Decimal &b, Decimal &out);

// To scale digits after the point: half away from zero, toward zero, toward +/- infinity.
void dec_round(Decimal &x, int scale);
void dec_trunc(Decimal &x, int scale);
void dec_ceil(Decimal &x);
void dec_floor(Decimal &x);
void dec_round_digits(Decimal &x, int digits);  // to that many significant digits
int dec_int_digits(const Decimal &x);           // digits before the point

// Rounds x for a column DECIMAL(p,s) (s kFloating: p significant digits); -1226 when the
// integer part has more digits than the column holds, else 0.
int32_t dec_fit(Decimal &x, int p, int s);

// Plain notation, scale digits after the point (kFloating: as many as the value holds).
std::string dec_format(const Decimal &x, int scale = Decimal::kFloating);

// Orders two texts as numbers without building Decimals for the usual plain forms; texts
// that are not numbers sort after every number, among themselves by their bytes.
int dec_text_cmp(const char *a, size_t na, const char *b, size_t nb);

} // namespace ifx::esql
