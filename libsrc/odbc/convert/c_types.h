// The application's C types: the fixed size of each, its name in traces, and the C type an
// SQL type converts to when the application asks for SQL_C_DEFAULT.
#pragma once

#include <cstdint>

namespace ifx::odbc {

// The size of a fixed-size C type in bytes; 0 for the variable-length ones (SQL_C_CHAR,
// SQL_C_WCHAR, SQL_C_BINARY) and for codes that are no C type.
uint32_t CTypeSize(int32_t c_type);

// The standard name of a C type ("SQL_C_CHAR", ...), "(unknown type)" for any other code.
const char *CTypeName(int32_t c_type);

// The default C type of an SQL type for an application of the given ODBC version (2 or 3): the
// date and time types and SQL_BIGINT differ between the versions. A code that is no SQL type
// this driver maps comes back unchanged.
int32_t DefaultCType(int32_t sql_type, int32_t odbc_version);

}  // namespace ifx::odbc
