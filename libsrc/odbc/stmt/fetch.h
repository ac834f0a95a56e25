// Fetching result rows into the application's buffers: the forward-only row of an ODBC 2
// fetch and SQLGetData's work, which other statement modules reach too.
#pragma once

#include <sqltypes.h>

#include <cstdint>

namespace ifx::odbc {

struct StmtRecord;

// The next row of a forward-only result into the bound columns (ODBC 2 applications): no
// rows-fetched value, status or row counter. SQL_NO_DATA past the last row.
SQLRETURN StmtFetchRow(StmtRecord *stmt);
// One column of the current row into the caller's buffer, the length pointer serving as the
// indicator too.
SQLRETURN StmtGetData(StmtRecord *stmt, uint16_t column, int16_t c_type, SQLPOINTER value, SQLLEN buffer_length,
                      SQLLEN *length);

}  // namespace ifx::odbc
