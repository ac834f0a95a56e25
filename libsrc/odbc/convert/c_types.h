// The application's C types: what the statement calls need to know of each (its fixed size).
#pragma once

#include <cstdint>

namespace ifx::odbc {

// The size of a fixed-size C type in bytes; 0 for the variable-length ones (SQL_C_CHAR,
// SQL_C_WCHAR, SQL_C_BINARY) and for codes that are no C type.
uint32_t CTypeSize(int32_t c_type);

}  // namespace ifx::odbc
