// DATETIME and INTERVAL values by qualifier: their stored forms, extension from one
// qualifier to another, and the arithmetic between them.
//
// A DATETIME is stored as the ISO text of its fields ("2003-04-05 10:11", "10:11:12.123").
// An INTERVAL is stored as a signed count of its last field: months (or years) for the
// YEAR TO MONTH class, the last time field (a FRACTION(n) counts 10^-n seconds) for the
// DAY TO FRACTION class, so that stored intervals compare and add as integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "esql/esql.h"
#include "types.h"

namespace ifx::esql {

// Qualifier helpers. A qualifier's first field FRACTION is ESQL_TU_FRAC; its last F1..F5.
int qual_first(int32_t q);
int qual_last(int32_t q);
bool qual_valid(int32_t q);
bool interval_months(int32_t q);  // YEAR/MONTH class
int32_t make_qual(int first, int last, int first_digits);  // digits of the leading field
int lead_digits(int32_t q);       // digits of the leading field

// Intervals.
int32_t iv_parse(std::string_view text, int32_t q, int64_t &count);  // 0 or -1261..-1264
std::string iv_format(int64_t count, int32_t q);
// The same span in another qualifier's unit (truncated toward zero to its last field);
// -1266 when the classes differ.
int32_t iv_convert(int64_t count, int32_t from, int32_t to, int64_t &out);
// Fields of a span, with the leading field unbounded ("n UNITS field").
int64_t iv_units(int64_t n, int field, int32_t &q);

// Datetimes.
void dt_now(DtFields &f);  // local time, fraction in 10^-5 s
// Fills the fields of `to` that `from` lacks: leading ones from the current time, trailing
// ones with their lowest value.
void dt_extend(DtFields &f, int32_t from, int32_t to);
int32_t dt_read(std::string_view text, int32_t q, DtFields &f);  // stored or literal text
std::string dt_write(const DtFields &f, int32_t q);
// a + span (or a - span); -1267 when the result is not a valid date.
int32_t dt_add(DtFields &f, int64_t span, int32_t span_q, bool subtract);
// a - b as an interval of qualifier rq.
int32_t dt_diff(const DtFields &a, const DtFields &b, int32_t rq, int64_t &count);
int dt_compare(const DtFields &a, const DtFields &b);  // both complete (YEAR TO FRACTION(5))
// The qualifier of a - b for datetimes of qualifiers qa and qb.
int32_t dt_diff_qual(int32_t qa, int32_t qb);

constexpr int32_t kQualDate = ESQL_TU_ENCODE(8, ESQL_TU_YEAR, ESQL_TU_DAY);  // DATE as a DATETIME
constexpr int32_t kQualFull = ESQL_DT_YEAR_TO_F5;

} // namespace ifx::esql
