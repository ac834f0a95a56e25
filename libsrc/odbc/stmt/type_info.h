// Type information: SQLGetTypeInfo opens the agent's list of the data types the data source
// supports as the statement's result; TypeInfoColumn reads one column of the row of one SQL
// type through a temporary statement (the descriptor fields read type names and literal
// quotes through it).
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

struct ConnRecord;
struct StmtRecord;

// Closes the statement's cursor and opens the type list of one SQL type (0: all types) as its
// result, to be fetched like any other.
SQLRETURN GetTypeInfoImpl(StmtRecord *stmt, int16_t sql_type);

// Column `column` (1 TYPE_NAME ... 19) of the first type row of `sql_type`, as SQL_C_CHAR into
// the buffer: the fetch's or SQLGetData's result, SQL_NO_DATA when the agent lists no such
// type. A connection that is not open: 08003 on the connection. The temporary statement goes
// with its diagnostics, so a failure's code also comes back through `code` when given.
SQLRETURN TypeInfoColumn(ConnRecord *conn, uint16_t column, int16_t sql_type, char *buffer, SQLLEN buffer_length,
                         SQLLEN *length, DriverErrorCode *code = nullptr);

}  // namespace ifx::odbc
