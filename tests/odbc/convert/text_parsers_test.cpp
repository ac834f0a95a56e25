// The text parsers: integers within a target's range, floating-point and numeric text, doubles
// into SQL_NUMERIC_STRUCT and back, GUIDs, hexadecimal text and the date and time escape
// literals. Every parser is given a value without a terminator and a length shorter than the
// buffer, so that reading past the length shows.
#include "odbc/convert/text_parsers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace ifx::odbc;

namespace {

// Each code variable is preloaded with this before a call, and rows that expect success list it as
// their code, so a parser that writes a code while succeeding fails the test. It differs from 58,
// 59, 62 and 104, the codes the failing and truncating rows expect.
constexpr DriverErrorCode kUntouched = 7777;

// The text followed by digits that must never be read.
struct Unterminated {
    // Owns the characters that data() points into, so the object must outlive every call that uses
    // the pointer.
    std::string buffer;
    // The length handed to the parsers, taken from the text before the extra digits are added.
    size_t n;
    // Digits make an overrun change the result instead of passing unnoticed: "+7" read too far
    // becomes 799999, outside the 16-bit range, and "1.5e3" becomes 1.5e399999, which overflows a
    // double.
    explicit Unterminated(const std::string &text) : buffer(text + "99999"), n(text.size()) {}
    const char *data() const { return buffer.data(); }
};

// Turns each char into one UTF-16 unit, so the narrow length also counts the wide units. This
// holds for the ASCII texts used here; a negative char would be sign-extended into an unrelated
// unit.
std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Only reinterprets the pointer and copies nothing, so the string must stay alive during the call.
// It relies on SQLWCHAR being two bytes wide, as char16_t is.
const SQLWCHAR *W(const std::u16string &s) { return reinterpret_cast<const SQLWCHAR *>(s.data()); }

// One text with the bounds it is parsed against. For rows with rc -1 the value is a filler and is
// not compared.
struct IntegerCase {
    const char *text;
    int64_t min, max;
    int rc;
    DriverErrorCode code;  // kUntouched on success
    int64_t value;
};

// Pairs of rows sit on either side of a bound: 32767 parses and 32768 gives 58. Malformed or blank
// text gives 59 instead, and "-0" is accepted even where the minimum is 0.
TEST(TextParsers, IntegersWithinTheirRange) {
    const IntegerCase cases[] = {
        {"  42  ", -32768, 32767, 0, kUntouched, 42},
        {"+7", -32768, 32767, 0, kUntouched, 7},
        {"-32768", -32768, 32767, 0, kUntouched, -32768},
        {"32767", -32768, 32767, 0, kUntouched, 32767},
        {"32768", -32768, 32767, -1, 58, 0},
        {"-32769", -32768, 32767, -1, 58, 0},
        {"4x", -32768, 32767, -1, 59, 0},
        {"4 x", -32768, 32767, -1, 59, 0},
        {"-", -32768, 32767, -1, 59, 0},
        {"", -32768, 32767, -1, 59, 0},
        {"   ", -32768, 32767, -1, 59, 0},
        {"999999999999999999999999x", -32768, 32767, -1, 59, 0},  // not a number wins over overflow
        {"4294967295", 0, 4294967295, 0, kUntouched, 4294967295},
        {"-1", 0, 4294967295, -1, 58, 0},
        {"-0", 0, 4294967295, 0, kUntouched, 0},
        {"\t\n12\r\v\f", -128, 127, 0, kUntouched, 12},
        {"1", 0, 1, 0, kUntouched, 1},
        {"2", 0, 1, -1, 58, 0},
        {"-2147483648", INT32_MIN, INT32_MAX, 0, kUntouched, INT32_MIN},
    };
    for (const IntegerCase &c : cases) {
        const Unterminated text(c.text);
        const std::u16string wide = Widen(c.text) + u"99";
        // Form 0 is the narrow parser and form 1 the wide one. Both are held to the same row, so
        // they cannot drift apart in result, code or value.
        for (int form = 0; form < 2; ++form) {
            DriverErrorCode code = kUntouched;
            // No row expects -99, so a parser that reports success without storing a value is
            // caught.
            int64_t v = -99;
            const int rc = form == 0 ? CharToNumber(text.data(), text.n, c.min, c.max, &v, &code)
                                     : WCharToNumber(W(wide), text.n, c.min, c.max, &v, &code);
            EXPECT_EQ(rc, c.rc) << c.text << " form " << form;
            EXPECT_EQ(code, c.code) << c.text << " form " << form;
            if (rc == 0) {
                EXPECT_EQ(v, c.value) << c.text;
            }
        }
    }
}

// Signed and unsigned results share one uint64_t, and the bounds passed in decide how the text is
// judged. The limits are tried exactly and one beyond: 18446744073709551615 fits and
// 18446744073709551616 does not.
TEST(TextParsers, SixtyFourBitIntegersAndUnitsBeyondAscii) {
    DriverErrorCode code = kUntouched;
    uint64_t v = 0;
    EXPECT_EQ(CharToNumber64("18446744073709551615", 20, 0, UINT64_MAX, &v, &code), 0);
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_EQ(CharToNumber64("18446744073709551616", 20, 0, UINT64_MAX, &v, &code), -1);
    EXPECT_EQ(code, 58);
    // Clears the 58 left by the failure above; otherwise the check after the next failing call
    // would pass even if that call set no code.
    code = kUntouched;
    EXPECT_EQ(CharToNumber64("-9223372036854775808", 20, INT64_MIN, INT64_MAX, &v, &code), 0);
    // The negative value comes back as its two's complement bits, so it has to be cast to signed
    // before comparing.
    EXPECT_EQ(static_cast<int64_t>(v), INT64_MIN);
    EXPECT_EQ(CharToNumber64("9223372036854775808", 19, INT64_MIN, INT64_MAX, &v, &code), -1);
    EXPECT_EQ(code, 58);
    // A full-width digit or a non-breaking space is no digit and no blank in the C locale.
    const std::u16string fullwidth = u"1\uFF12", nbsp = u"\u00A012";
    int64_t small = 0;
    // The length is 2 units, the digit 1 and the full-width digit, so the parser does reach the
    // character it must refuse.
    EXPECT_EQ(WCharToNumber(W(fullwidth), 2, -128, 127, &small, &code), -1);
    EXPECT_EQ(code, 59);
    EXPECT_EQ(WCharToNumber(W(nbsp), 3, -128, 127, &small, &code), -1);
    // The same string cut to one unit parses as 1, which shows that the full-width digit behind
    // the length is not looked at.
    EXPECT_EQ(WCharToNumber64(W(fullwidth), 1, 0, UINT64_MAX, &v, &code), 0);
    EXPECT_EQ(v, 1u);
}

// Empty text and a lone "$" count as 0 here, while blanks alone are refused with 59; the integer
// parsers refuse empty text too. The row of 513 ones is about 1.1e512, far above the largest
// double, hence 58.
TEST(TextParsers, DecimalTextInTheCLocale) {
    struct Case {
        std::string text;
        int rc;
        DriverErrorCode code;
        double value;
    } cases[] = {
        {"$1,234.50", 0, kUntouched, 1234.5},
        {"1.5e3", 0, kUntouched, 1500},
        {"  -0.25  ", 0, kUntouched, -0.25},  // CHAR columns come padded with blanks
        {"", 0, kUntouched, 0.0},
        {"$", 0, kUntouched, 0.0},
        {"12abc", -1, 59, 0},
        {"  ", -1, 59, 0},
        {"1 2", -1, 59, 0},
        {"1e999", -1, 58, 0},
        {std::string(513, '1'), -1, 58, 0},
        {std::string(512, '0'), 0, kUntouched, 0.0},
    };
    // A locale with a decimal comma must not change how the point is read.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread only and returns the previous locale, which is kept for
    // restoring. Where the German locale is not installed, newlocale returns null and the cases
    // run in the current locale.
    locale_t old = german ? uselocale(german) : static_cast<locale_t>(nullptr);
    for (const Case &c : cases) {
        const Unterminated text(c.text);
        const std::u16string wide = Widen(c.text) + u"9";
        for (int form = 0; form < 2; ++form) {
            DriverErrorCode code = kUntouched;
            double v = -99;
            const int rc = form == 0 ? CharToDecimal(text.data(), text.n, &v, &code)
                                     : WCharToDecimal(W(wide), text.n, &v, &code);
            // The message takes only the first 20 characters, because two of the rows are over 500
            // characters long.
            EXPECT_EQ(rc, c.rc) << c.text.substr(0, 20);
            EXPECT_EQ(code, c.code) << c.text.substr(0, 20);
            if (rc == 0) {
                EXPECT_DOUBLE_EQ(v, c.value) << c.text.substr(0, 20);
            }
        }
    }
    // The old locale is put back before the German one is freed, since a locale object must not be
    // freed while a thread still uses it.
    if (german) {
        uselocale(old);
        freelocale(german);
    }
}

// The expected bytes hold the magnitude times ten to the scale: 123.45 at scale 2 is 12345, or
// 0x3039, stored as 0x39, 0x30. Sign is 1 for zero and positive values and 0 for negative ones.
struct NumericCase {
    const char *text;
    int8_t scale;
    uint8_t precision;
    int rc;
    DriverErrorCode code;
    uint8_t sign;
    std::vector<uint8_t> value;  // the value bytes, least significant first (the rest 0)
};

// Peels off the low byte until nothing is left, so 700 (0x2BC) gives 0xBC, 0x02 and zero gives an
// empty vector. High zero bytes are absent, and the caller pads to the full length.
std::vector<uint8_t> Bytes128(unsigned __int128 v) {
    std::vector<uint8_t> b;
    for (; v; v >>= 8) b.push_back(static_cast<uint8_t>(v));
    return b;
}

TEST(TextParsers, NumericTextExactInSixteenBytes) {
    // 2^128 - 1, the largest magnitude sixteen bytes can hold; the table also has the number one
    // above it, which must give 58.
    const unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
    // Zeros added by the scale do not count against the precision: "7" at scale 2 stores 700 yet
    // passes with precision 1. Digits cut off by the scale give the 104 warning, and huge
    // exponents must be settled without overflowing: 1e100000000 is out of range, while
    // 0e100000000 is plain zero.
    const NumericCase cases[] = {
        {"123.45", 2, 5, 0, kUntouched, 1, {0x39, 0x30}},
        {"123.456", 2, 6, 1, 104, 1, {0x39, 0x30}},
        {"-0.5", 1, 1, 0, kUntouched, 0, {5}},
        {"7", 2, 1, 0, kUntouched, 1, {0xBC, 0x02}},  // 700
        {"12345", 0, 3, -1, 58, 0, {}},
        {"0.5", 0, 1, 1, 104, 1, {}},                // value 0 after the cut, not negative
        {"-0.001", 2, 5, 1, 104, 1, {}},              // a zero is never negative
        {"007", 0, 1, 0, kUntouched, 1, {7}},         // leading zeros are no digits
        {"  +42  ", 0, 2, 0, kUntouched, 1, {42}},
        {"1.5E3", 0, 4, 0, kUntouched, 1, {0xDC, 0x05}},  // 1500
        {"25e-1", 1, 2, 0, kUntouched, 1, {25}},
        {"12345", -2, 5, 1, 104, 1, {123}},  // a negative scale drops integer digits
        {"123456789012345678901234567890", 0, 30, 0, kUntouched, 1,
         Bytes128(static_cast<unsigned __int128>(123456789012345ULL) * 1000000000000000ULL + 678901234567890ULL)},
        {"340282366920938463463374607431768211455", 0, 39, 0, kUntouched, 1, Bytes128(max128)},
        {"340282366920938463463374607431768211456", 0, 39, -1, 58, 0, {}},
        {"1e39", 0, 40, -1, 58, 0, {}},
        {"1e100000000", 0, 255, -1, 58, 0, {}},
        {"0e100000000", 0, 1, 0, kUntouched, 1, {}},
        {"1e-100000000", 2, 1, 1, 104, 1, {}},
        {"12abc", 0, 5, -1, 59, 0, {}},
        {"1.2.3", 0, 5, -1, 59, 0, {}},
        {"1e", 0, 5, -1, 59, 0, {}},
        {".", 0, 5, -1, 59, 0, {}},
        {"", 0, 5, -1, 59, 0, {}},
        {".5", 1, 1, 0, kUntouched, 1, {5}},
        {"5.", 0, 1, 0, kUntouched, 1, {5}},
    };
    for (const NumericCase &c : cases) {
        const Unterminated text(c.text);
        const std::u16string wide = Widen(c.text) + u"99";
        for (int form = 0; form < 2; ++form) {
            DriverErrorCode code = kUntouched;
            SQL_NUMERIC_STRUCT n;
            // Filling the structure with 0xEE shows any byte the conversion leaves unwritten,
            // above all the high value bytes of small numbers.
            std::memset(&n, 0xEE, sizeof n);
            const int rc = form == 0 ? CharToNumeric(text.data(), text.n, &n, c.scale, c.precision, &code)
                                     : WCharToNumeric(W(wide), text.n, &n, c.scale, c.precision, &code);
            EXPECT_EQ(rc, c.rc) << c.text;
            EXPECT_EQ(code, c.code) << c.text;
            // Only failures stop here. A result of 1 is a truncation warning with a usable value,
            // so its fields are checked as well.
            if (rc < 0) continue;
            EXPECT_EQ(n.sign, c.sign) << c.text;
            EXPECT_EQ(n.scale, static_cast<SQLSCHAR>(c.scale)) << c.text;
            EXPECT_EQ(n.precision, c.precision) << c.text;
            std::vector<uint8_t> expected = c.value;
            // Pads with zeros at the most significant end, as the bytes are least significant
            // first.
            expected.resize(SQL_MAX_NUMERIC_LEN);
            EXPECT_EQ(std::vector<uint8_t>(n.val, n.val + SQL_MAX_NUMERIC_LEN), expected) << c.text;
        }
    }
}

// The count covers digits on both sides of the point but not the sign. The zero in "-0.5" counts,
// giving 2, and text that is no number gives 0.
TEST(TextParsers, PrecisionATextGivesItself) {
    EXPECT_EQ(NumericTextPrecision("123.45", 6), 5);
    EXPECT_EQ(NumericTextPrecision("-0.5", 4), 2);
    EXPECT_EQ(NumericTextPrecision("1.25E1", 6), 3);
    EXPECT_EQ(NumericTextPrecision("1.5E3", 5), 4);  // the mantissa's 2 digits cannot hold 1500
    EXPECT_EQ(NumericTextPrecision("x", 1), 0);
    const std::u16string wide = u"12.5";
    EXPECT_EQ(WNumericTextPrecision(W(wide), 4), 3);
}

// 0.29 times 100 is 28.999999999999996 in binary floating point, so truncation yields 28. The same
// cut of 123.456 to 12345 is silent at precision 10 but a 104 warning at precision 16. NaN and
// infinity are range errors, and -0.0 counts as not negative.
TEST(TextParsers, DoublesIntoNumericStructures) {
    struct Case {
        double v;
        int8_t scale;
        uint8_t precision;
        int rc;
        DriverErrorCode code;
        uint8_t sign;
        std::vector<uint8_t> value;
    } cases[] = {
        {0.29, 2, 10, 0, kUntouched, 1, {28}},  // truncated toward zero
        {123.456, 2, 10, 0, kUntouched, 1, {0x39, 0x30}},
        {123.456, 2, 16, 1, 104, 1, {0x39, 0x30}},
        {1e16, 0, 16, -1, 58, 1, {}},
        {1e30, 9, 38, -1, 58, 1, {}},
        {1099511627776.0, 0, 15, 0, kUntouched, 1, {0, 0, 0, 0, 0, 1}},  // 2^40
        {-0.0, 0, 15, 0, kUntouched, 1, {}},
        {-2.5, 1, 15, 0, kUntouched, 0, {25}},
        {12345.0, -2, 15, 0, kUntouched, 1, {123}},
        {std::nan(""), 0, 15, -1, 58, 1, {}},
        {HUGE_VAL, 0, 15, -1, 58, 1, {}},
    };
    for (const Case &c : cases) {
        DriverErrorCode code = kUntouched;
        SQL_NUMERIC_STRUCT n{};
        EXPECT_EQ(DoubleToNumeric(c.v, c.scale, c.precision, &n, &code), c.rc) << c.v;
        EXPECT_EQ(code, c.code) << c.v;
        // Failing rows stop after the result and code; their sign and bytes are fillers.
        if (c.rc < 0) continue;
        EXPECT_EQ(n.sign, c.sign) << c.v;
        EXPECT_EQ(n.precision, c.precision);
        EXPECT_EQ(n.scale, static_cast<SQLSCHAR>(c.scale));
        std::vector<uint8_t> expected = c.value;
        expected.resize(SQL_MAX_NUMERIC_LEN);
        EXPECT_EQ(std::vector<uint8_t>(n.val, n.val + SQL_MAX_NUMERIC_LEN), expected) << c.v;
    }
}

TEST(TextParsers, LargeDoublesUseAllSixteenBytes) {
    DriverErrorCode code = kUntouched;
    SQL_NUMERIC_STRUCT n{};
    ASSERT_EQ(DoubleToNumeric(1e30, 7, 15, &n, &code), 0);  // 10^37 fits; 10^39 would not
    // The top byte counts units of 2^120, about 1.33e36, so 10^37 puts 7 in it. A conversion going
    // through 64 bits would leave it zero.
    EXPECT_GT(n.val[15], 0);
    double back = 0;
    NumericToDouble(&back, &n, sizeof back);
    // The quotient turns this into a relative tolerance; an absolute one would mean nothing at
    // 1e30.
    EXPECT_NEAR(back / 1e30, 1.0, 1e-15);
}

// The bytes 0x39, 0x30 are 12345. Scale 2 divides it by 100, and scale -3 multiplies it by 1000.
// Precision stays 0 throughout, so the result must not depend on it.
TEST(TextParsers, NumericStructuresBackToDoubles) {
    SQL_NUMERIC_STRUCT n{};
    n.sign = 0;
    n.scale = 2;
    n.val[0] = 0x39;
    n.val[1] = 0x30;
    double d = 0;
    NumericToDouble(&d, &n, sizeof d);
    EXPECT_DOUBLE_EQ(d, -123.45);
    n.sign = 1;
    n.scale = static_cast<SQLCHAR>(-3);
    NumericToDouble(&d, &n, sizeof d);
    EXPECT_DOUBLE_EQ(d, 12345000.0);
    // Only the bytes asked for are written.
    unsigned char four[8];
    std::memset(four, 0xEE, sizeof four);
    NumericToDouble(four, &n, 4);
    EXPECT_EQ(four[4], 0xEE);
}

// The text goes into the structure and back, so what returns reflects the scale: "0" at scale 2
// becomes "0.00", and "12345" at scale -3 is stored as 12 and printed as "12000".
TEST(TextParsers, NumericStructuresAsExactText) {
    const struct {
        const char *text;
        int8_t scale;
        const char *back;
    } cases[] = {
        {"123.45", 2, "123.45"},
        {"-0.05", 2, "-0.05"},
        {"0", 2, "0.00"},
        {"-0", 0, "0"},
        {"12345", -3, "12000"},
        {"1234567890123456789012345678.51", 2, "1234567890123456789012345678.51"},
        {"340282366920938463463374607431768211455", 0, "340282366920938463463374607431768211455"},
        {"-0.00000000000000000000000000000000000001", 38, "-0.00000000000000000000000000000000000001"},
    };
    for (const auto &c : cases) {
        DriverErrorCode code = kUntouched;
        SQL_NUMERIC_STRUCT n{};
        // Accepts the warning result 1 too, because the row with scale -3 drops digits. Precision
        // 39 is the digit count of the largest 128-bit value.
        ASSERT_GE(CharToNumeric(c.text, std::strlen(c.text), &n, c.scale, 39, &code), 0) << c.text;
        // The one extra byte leaves room to see the 'x' after even the longest text.
        char out[kNumericTextMax + 1];
        std::memset(out, 'x', sizeof out);
        const size_t length = NumericToChar(out, n);
        EXPECT_EQ(std::string(out, length), c.back);
        EXPECT_EQ(out[length], 'x') << "no terminator is written";
    }
    // The widest text: the largest value at the most negative scale.
    SQL_NUMERIC_STRUCT n{};
    std::memset(n.val, 0xFF, sizeof n.val);
    n.sign = 0;
    n.scale = static_cast<SQLCHAR>(-128);
    char out[kNumericTextMax];
    // A minus sign, 39 digits and 128 zeros make 168 characters, so kNumericTextMax must be at
    // least that for the write to stay inside the buffer.
    EXPECT_EQ(NumericToChar(out, n), 1 + 39 + 128u);
}

TEST(TextParsers, GuidsBothWays) {
    const char *text = "12345678-9ABC-DEF0-0123-456789ABCDEF";
    SQLGUID g{};
    DriverErrorCode code = kUntouched;
    ASSERT_EQ(CharToGUID(text, 36, &g, &code), 0);
    EXPECT_EQ(g.Data1, 0x12345678u);
    EXPECT_EQ(g.Data2, 0x9ABC);
    EXPECT_EQ(g.Data3, 0xDEF0);
    // Data4 is a byte array in text order, whereas Data1 to Data3 are integers and are compared by
    // value, whatever the machine's byte order.
    const uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(g.Data4, bytes, 8), 0);
    char out[40];
    std::memset(out, '#', sizeof out);
    GUIDToChar(out, g);
    EXPECT_EQ(std::string(out, 37), std::string(text) + "#");  // 36 characters, no terminator
    const SQLGUID lower_case = [] {
        SQLGUID v{};
        DriverErrorCode c = 0;
        CharToGUID("abcdef01-abcd-ef01-abcd-ef0123456789", 36, &v, &c);
        return v;
    }();
    EXPECT_EQ(lower_case.Data1, 0xABCDEF01u);
    EXPECT_EQ(CharToGUID(text, 35, &g, &code), -1);
    // A wrong length has its own code, 62, while a wrong character in a text of the right length
    // gives 59.
    EXPECT_EQ(code, 62);
    std::string underscore = text;
    // Index 8 is the first hyphen, so this checks that the separators are verified and not just
    // skipped.
    underscore[8] = '_';
    EXPECT_EQ(CharToGUID(underscore.c_str(), 36, &g, &code), -1);
    EXPECT_EQ(code, 59);
}

TEST(TextParsers, HexadecimalText) {
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('b'), 11);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // A character that is no hex digit yields 0, the same as '0', so the return value cannot be
    // used to validate text.
    EXPECT_EQ(HexDigitValue('g'), 0);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Five characters make two whole bytes, so the third output byte must keep its 0xEE.
    HexToBytes(out, "1Fa0c", 5);  // the odd last character is ignored
    EXPECT_EQ(out[0], 0x1F);
    EXPECT_EQ(out[1], 0xA0);
    EXPECT_EQ(out[2], 0xEE);
}

// Where converted is false the literal must arrive as the original text and the column must keep
// its character type.
struct LiteralCase {
    const char *text;
    // With 0 the literal's own prefix picks the structure; a date, time or timestamp type
    // overrides it.
    int32_t sql_type;
    bool converted;
    int32_t value_type;
    SQL_TIMESTAMP_STRUCT ts;  // the fields the structure holds
};

TEST(TextParsers, DateAndTimeEscapeLiterals) {
    // Fractions are nanoseconds, so .5 becomes 500000000 and a tenth digit is dropped. Parts the
    // literal lacks are zero: a time turned into a timestamp has date 0-0-0, and "{d '2003'}" has
    // month and day 0.
    const LiteralCase cases[] = {
        {"{d '2003-04-05'}", 0, true, CVT_DATE, {2003, 4, 5, 0, 0, 0, 0}},
        {"{d '2003/4/5'}", 0, true, CVT_DATE, {2003, 4, 5, 0, 0, 0, 0}},
        {"{ts '2003-04-05 10:11:12.5'}", 0, true, CVT_TIMESTAMP, {2003, 4, 5, 10, 11, 12, 500000000}},
        {"{ts '2003-04-05 10:11:12.1234567891'}", 0, true, CVT_TIMESTAMP, {2003, 4, 5, 10, 11, 12, 123456789}},
        {"{t '10:11:12'}", SQL_TYPE_TIMESTAMP, true, CVT_TIMESTAMP, {0, 0, 0, 10, 11, 12, 0}},
        {"{t '10:11:12'}", 0, true, CVT_TIME, {0, 0, 0, 10, 11, 12, 0}},
        {"{d '2003-04-05'}", SQL_TYPE_TIMESTAMP, true, CVT_TIMESTAMP, {2003, 4, 5, 0, 0, 0, 0}},
        {"{ts '2003-04-05 10:11:12'}", SQL_DATE, true, CVT_DATE, {2003, 4, 5, 0, 0, 0, 0}},
        {"{ts '2003-04-05'}", 0, true, CVT_TIMESTAMP, {2003, 4, 5, 0, 0, 0, 0}},
        {"{d '2003'}", SQL_DATE, true, CVT_DATE, {2003, 0, 0, 0, 0, 0, 0}},
        {"{x '1'}", 0, false, 0, {}},
        {"{D '2003-04-05'}", 0, false, 0, {}},
        {"{d '2003-04-05'}", SQL_VARCHAR, false, 0, {}},
        {"{d", 0, false, 0, {}},
    };
    for (const LiteralCase &c : cases) {
        const size_t n = std::strlen(c.text);
        const std::u16string wide = Widen(c.text);
        for (int form = 0; form < 2; ++form) {
            std::vector<uint8_t> target(2 * n + 16, 0xEE);
            const size_t size = target.size() - 8;  // the last 8 bytes must stay untouched
            // Describes the value as text at first; a conversion rewrites valueType and
            // elementSize, which the checks below read back.
            DatasetColumn column{CVT_CHAR, static_cast<uint32_t>(n), nullptr, nullptr};
            // The wide form takes its source length in bytes, 2 * n, unlike the wide number
            // parsers, which take a count of units.
            if (form == 0) CharToDateTime(target.data(), size, c.text, n, &column, c.sql_type);
            else WCharToDateTime(target.data(), size, W(wide), 2 * n, &column, c.sql_type);
            // The bytes that unconverted text fills in the target; the byte right after them must
            // still be 0xEE.
            const size_t room = form == 0 ? n : 2 * n;
            if (!c.converted) {
                const void *text = form == 0 ? static_cast<const void *>(c.text) : wide.data();
                EXPECT_EQ(std::memcmp(target.data(), text, room), 0) << c.text << " form " << form;
                EXPECT_EQ(target[room], 0xEE) << c.text;
                EXPECT_EQ(column.valueType, CVT_CHAR) << c.text;
                continue;
            }
            EXPECT_EQ(column.valueType, c.value_type) << c.text;
            SQL_TIMESTAMP_STRUCT got{};
            if (c.value_type == CVT_DATE) {
                EXPECT_EQ(column.elementSize, 6u);
                SQL_DATE_STRUCT d;
                std::memcpy(&d, target.data(), sizeof d);
                // Dates and times are spread into a timestamp with zeros elsewhere, so one set of
                // field comparisons serves all three structures.
                got = {d.year, d.month, d.day, 0, 0, 0, 0};
                EXPECT_EQ(target[6], 0xEE) << c.text;
            } else if (c.value_type == CVT_TIME) {
                EXPECT_EQ(column.elementSize, 6u);
                SQL_TIME_STRUCT t;
                std::memcpy(&t, target.data(), sizeof t);
                got = {0, 0, 0, t.hour, t.minute, t.second, 0};
            } else {
                EXPECT_EQ(column.elementSize, 16u);
                std::memcpy(&got, target.data(), sizeof got);
            }
            EXPECT_EQ(got.year, c.ts.year) << c.text;
            EXPECT_EQ(got.month, c.ts.month) << c.text;
            EXPECT_EQ(got.day, c.ts.day) << c.text;
            EXPECT_EQ(got.hour, c.ts.hour) << c.text;
            EXPECT_EQ(got.minute, c.ts.minute) << c.text;
            EXPECT_EQ(got.second, c.ts.second) << c.text;
            EXPECT_EQ(got.fraction, c.ts.fraction) << c.text;
        }
    }
}

// The target's size decides, not the text's: a literal converts when the structure fits, and
// what is copied unchanged never runs past the target.
TEST(TextParsers, EscapeLiteralsKeepToTheirTarget) {
    const char *text = "{ts '2003-04-05 10:11:12'}";
    const size_t n = std::strlen(text);
    std::vector<uint8_t> target(15 + 4, 0xEE);
    CharToDateTime(target.data(), 15, text, n, nullptr, 0);  // one byte short of a timestamp
    EXPECT_EQ(std::memcmp(target.data(), text, 15), 0);
    EXPECT_EQ(target[15], 0xEE);
    const std::u16string wide = Widen(text);
    // Fifteen bytes end in the middle of a UTF-16 unit, so the limit has to be applied in bytes.
    // The wide text's zero high bytes also tell this copy from the narrow one already in the
    // buffer.
    WCharToDateTime(target.data(), 15, W(wide), 2 * n, nullptr, 0);
    EXPECT_EQ(std::memcmp(target.data(), wide.data(), 15), 0);
    EXPECT_EQ(target[15], 0xEE);
    // The literal is a timestamp, but the requested type makes it a date, so 6 bytes are enough
    // although the text is far longer. The null column shows that a caller need not ask for the
    // new type and size.
    CharToDateTime(target.data(), 6, text, n, nullptr, SQL_TYPE_DATE);  // a date fits in 6
    SQL_DATE_STRUCT d;
    std::memcpy(&d, target.data(), sizeof d);
    EXPECT_EQ(d.year, 2003);
    EXPECT_EQ(d.day, 5);
}

}  // namespace
