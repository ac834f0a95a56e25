// Informix column types: parsing from DDL, encodings, storage, dates and datetimes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sqltok.h"

struct esql_dtime;

namespace ifx::esql {

struct ColType {
    int16_t code = 0;    // Informix type code (no flags)
    int32_t len = 0;     // collength encoding
    int64_t first_serial = 1;  // SERIAL(n): the first value given
};

// Parses a type at toks[i] (CHAR(10), DECIMAL(8,2), DATETIME YEAR TO SECOND, ...); advances i.
// Returns false for a type it does not know.
bool parse_type(const std::vector<Token> &toks, size_t &i, ColType &out);
// SQLite column affinity for a type.
const char *sqlite_affinity(int16_t code);
bool is_serial(int16_t code);
int32_t storage_size(int32_t code, int32_t len);
// The system catalog keeps LVARCHAR as the built-in opaque type 40 (extended id 1) while
// DESCRIBE reports it as 43: the syscolumns form of a type code (flags kept), and back.
constexpr int16_t kCatalogLvarchar = 40;
int16_t catalog_coltype(int32_t code);
int16_t described_coltype(int32_t coltype);

// Dates: days since 1899-12-31.
bool civil_valid(int y, int m, int d);
int32_t days_from_civil(int y, int m, int d);
void civil_from_days(int32_t days, int &y, int &m, int &d);
int32_t today_date();
// A DATE written as yyyy-mm-dd or mm/dd/yyyy (blanks around it allowed), as a day count.
bool date_text(std::string_view text, int32_t &days);

// Datetime fields, with fraction in 10^-5 seconds.
struct DtFields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int32_t fraction = 0;
};
// Parses the ISO form ("yyyy-mm-dd hh:mm:ss.fffff") for the fields first..last.
int32_t dt_parse(const char *text, int first, int last, DtFields &f);
// Formats the fields first..last; fraction digits from the last field (F1..F5).
std::string dt_format(const DtFields &f, int first, int last);
// The fields of a DATETIME host variable, and the host variable (qualifier qual) of fields.
DtFields dtime_fields(const esql_dtime &d);
void fields_to_dtime(const DtFields &f, int16_t qual, esql_dtime &d);
// Stored text of a DATE (ISO "yyyy-mm-dd") or a DATETIME of a column into fields.
bool stored_to_fields(int16_t code, int32_t len, const char *text, DtFields &f);

} // namespace ifx::esql
