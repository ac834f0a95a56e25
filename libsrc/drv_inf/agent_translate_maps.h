// Generated file: do not edit by hand. A one-off script transcribed these two tables,
// row by row and byte for byte, from the driver's published tables of escape translation:
// the scalar functions an "fn" escape may name, with the Informix text each becomes, and
// the target types of CONVERT. Both are sorted by lower-cased name for binary search.
// The script replaced two published rows, "ceiling" ("round%") and "floor" ("trunc(%,0)"),
// by the server's own CEIL and FLOOR: rounding and truncating give wrong answers for many
// values (ceiling(1.2) would be 1, floor(-1.5) would be -1), and no form built from them
// could avoid writing the argument, and so its parameter markers, twice.
#pragma once

#include <array>

namespace ifx::agent {

// One row of a translation map. In a template "%" stands for the argument text; a
// template that begins with "!" takes two arguments; a null template means "none".
struct EscapeMapRow {
  const char *name;
  const char *tmpl;
};

inline constexpr std::array<EscapeMapRow, 43> ScalarFunctionMap{{
    {"abs", "abs%"},
    {"acos", "acos%"},
    {"asin", "asin%"},
    {"atan", "atan%"},
    {"atan2", "atan2%"},
    {"ceiling", "ceil%"},
    {"char_length", "char_length%"},
    {"character_length", "character_length%"},
    {"concat", "!% || %"},
    {"cos", "cos%"},
    {"cot", "(1/tan(%))"},
    {"curdate", "today"},
    {"current_date", "today"},
    {"current_time", "current"},
    {"curtime", "current"},
    {"day", "day%"},
    {"dayofmonth", "day%"},
    {"dayofweek", "weekday(%)+1"},
    {"exp", "exp%"},
    {"floor", "floor%"},
    {"lcase", "lower%"},
    {"left", "!substr(%,1,%)"},
    {"length", "length%"},
    {"log", "logn%"},
    {"log10", "log10%"},
    {"mod", "mod%"},
    {"month", "month%"},
    {"now", "current"},
    {"octet_length", "octet_length%"},
    {"pi", "3.14159265358979"},
    {"power", "pow%"},
    {"replace", "replace%"},
    {"right", "!substr(%, -%)"},
    {"round", "round%"},
    {"rtrim", "trim(trailing from %)"},
    {"sin", "sin%"},
    {"sqrt", "sqrt%"},
    {"substring", "substr%"},
    {"tan", "tan%"},
    {"truncate", "trunc%"},
    {"ucase", "upper%"},
    {"user", "user"},
    {"year", "year%"},
}};

inline constexpr std::array<EscapeMapRow, 19> ConvertTypeMap{{
    {"SQL_BIGINT", "%"},
    {"SQL_BINARY", nullptr},
    {"SQL_BIT", nullptr},
    {"SQL_CHAR", "%"},
    {"SQL_DATE", nullptr},
    {"SQL_DECIMAL", "%"},
    {"SQL_DOUBLE", "%"},
    {"SQL_FLOAT", "%"},
    {"SQL_INTEGER", "trunc(%)"},
    {"SQL_LONGVARBINARY", nullptr},
    {"SQL_LONGVARCHAR", "%"},
    {"SQL_NUMERIC", "%"},
    {"SQL_REAL", "%"},
    {"SQL_SMALLINT", "trunc(%)"},
    {"SQL_TIME", nullptr},
    {"SQL_TIMESTAMP", nullptr},
    {"SQL_TINYINT", "trunc(%)"},
    {"SQL_VARBINARY", nullptr},
    {"SQL_VARCHAR", "%"},
}};

}  // namespace ifx::agent
