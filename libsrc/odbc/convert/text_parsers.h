// Text into numbers, SQL_NUMERIC_STRUCT, dates, times and GUIDs, and back where the
// conversions need it. A value in a row block carries no terminator, so every parser reads
// exactly the n characters it is given. Numbers are read in the C locale whatever the
// application's locale is.
//
// Results: 0 success, 1 success with fractional truncation (code 104, 01S07), -1 failure with
// the code written through `code` (the statement's code field): 58 (22003) out of range, 59
// (22005) not a number, 62 (22026) a GUID text of the wrong length. Success leaves the code as
// it was. After -1 the out value is not to be used. The wide forms take UTF-16 text and a
// length in units and read it as its UTF-8 form would be read.
#pragma once

#include <sqltypes.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "seam/dataset.h"
#include "seam/driver_errors.h"

namespace ifx::odbc {

// An integer within [min, max] (a 32-bit range): blanks around it, an optional sign, digits.
int CharToNumber(const char *text, size_t n, int64_t min, int64_t max, int64_t *out, DriverErrorCode *code);
int WCharToNumber(const SQLWCHAR *text, size_t n, int64_t min, int64_t max, int64_t *out, DriverErrorCode *code);
// The same for 64-bit ranges; *out holds the value's bits (two's complement when negative).
int CharToNumber64(const char *text, size_t n, int64_t min, uint64_t max, uint64_t *out, DriverErrorCode *code);
int WCharToNumber64(const SQLWCHAR *text, size_t n, int64_t min, uint64_t max, uint64_t *out,
                    DriverErrorCode *code);

// A floating-point number as strtod reads it in the C locale, after a leading "$" and every ","
// are dropped; blanks may follow it. At most 512 characters; an empty text is 0.0.
int CharToDecimal(const char *text, size_t n, double *out, DriverErrorCode *code);
int WCharToDecimal(const SQLWCHAR *text, size_t n, double *out, DriverErrorCode *code);

// A decimal number (optional sign, digits with an optional point, an optional exponent,
// blanks around it) as the unscaled value at the given scale, exact in 128 bits. Digits below
// the scale are dropped with 01S07; more integer digits than the precision, or a value beyond
// 16 bytes, give 22003; more digits in all than the precision give 01S07 with the value kept.
int CharToNumeric(const char *text, size_t n, SQL_NUMERIC_STRUCT *out, int8_t scale, uint8_t precision,
                  DriverErrorCode *code);
int WCharToNumeric(const SQLWCHAR *text, size_t n, SQL_NUMERIC_STRUCT *out, int8_t scale, uint8_t precision,
                   DriverErrorCode *code);
// The precision a text gives itself when the application set none: its digits, or for a text
// with an exponent the digits of the mantissa, raised to what the value itself needs.
uint8_t NumericTextPrecision(const char *text, size_t n);
uint8_t WNumericTextPrecision(const SQLWCHAR *text, size_t n);

// A double as SQL_NUMERIC_STRUCT, truncated toward zero at the scale.
int DoubleToNumeric(double value, int8_t scale, uint8_t precision, SQL_NUMERIC_STRUCT *out, DriverErrorCode *code);
// The structure's value as a double; the first `bytes` bytes of it are written to target.
void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *numeric, size_t bytes);
// The structure's value as exact decimal text ("-123.45", "0.05", "1200" for a negative scale),
// without a terminator: its length, at most kNumericTextMax.
inline constexpr size_t kNumericTextMax = 1 + 39 + 128 + 2;
size_t NumericToChar(char *target, const SQL_NUMERIC_STRUCT &numeric);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters) into a GUID.
int CharToGUID(const char *text, size_t n, SQLGUID *out, DriverErrorCode *code);
// The GUID's 36 characters, upper-case, without a terminator.
void GUIDToChar(char *target, const SQLGUID &guid);

// 0-9 for the digits, 10-15 for a-f and A-F, 0 for any other character.
int HexDigitValue(int c);
// One byte per pair of characters; an odd last character is ignored.
void HexToBytes(uint8_t *target, const char *text, size_t n);

// The ODBC escape literals {d '...'}, {t '...'} and {ts '...'} of n bytes (starting with the
// brace) as a DATE, TIME or TIMESTAMP structure of the SQL type (0: the literal's own), written
// into a target of target_size bytes when it holds the structure. What is not such a literal,
// is of another SQL type or does not fit is copied unchanged (as far as the target holds it).
// With a column record given, a converted value sets its value type and element size.
void CharToDateTime(void *target, size_t target_size, const char *text, size_t n, DatasetColumn *column,
                    int32_t sql_type);
// The same for UTF-16 text of n bytes; what is not converted is copied as the wide value.
void WCharToDateTime(void *target, size_t target_size, const SQLWCHAR *text, size_t n, DatasetColumn *column,
                     int32_t sql_type);

}  // namespace ifx::odbc
