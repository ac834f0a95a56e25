// Binding statement parameters (SQLBindParameter, SQLSetParam), as the descriptor calls reach
// it too.
#pragma once

#include <sql.h>

#include <cstdint>

namespace ifx::odbc {

struct StmtRecord;

SQLRETURN StmtBindParameter(StmtRecord *stmt, uint16_t param, int16_t direction, int16_t c_type, int16_t sql_type,
                            SQLULEN column_size, int16_t decimal_digits, SQLPOINTER value, SQLLEN buffer_length,
                            SQLLEN *length, SQLLEN *indicator);

}  // namespace ifx::odbc
