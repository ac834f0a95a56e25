// Fetching: SQLFetch, SQLFetchScroll, SQLExtendedFetch and SQLGetData. A forward-only cursor
// with a rowset of one row is served from the statement's row block, refilled through the
// agent's fetch; every other fetch goes through the cursor library's scroll fetch, which leaves
// the rowset and its statuses in the statement's row-status block. GetColumn converts each
// bound column of each row delivered. Other statement modules (type information) reach the
// ODBC 2 fetch, the refill and SQLGetData's work too.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/convert/get_column.h"
#include "seam/dataset.h"

namespace ifx::odbc {

struct StmtRecord;

// The context in which GetColumn converts cells of the statement's row blocks, whose columns
// the given descriptions describe.
GetColumnContext StmtColumnContext(StmtRecord *stmt, const ColumnInfo *columns, uint16_t count);
// Forgets the cell SQLGetData was continuing, with any long-value piece it held.
void ClearGetDataState(StmtRecord *stmt);

// Describes the result when needed and refills the forward-only row block with the next rows:
// 0, or -1 with the agent's code on the statement.
int StmtFetchBlock(StmtRecord *stmt);
// The next row of a forward-only result into the bound columns (ODBC 2 applications): no
// rows-fetched value, status or row counter. SQL_NO_DATA past the last row.
SQLRETURN StmtFetchRow(StmtRecord *stmt);
// With a row bind offset, every column binding takes its pointers again from its ARD record,
// each plus the offset.
void StmtApplyBindOffset(StmtRecord *stmt);
// Converts rows of the row-status block into the bound buffers: the whole rowset (row 0) or
// that 1-based row; mode -1 for fetches, 0 for a fetch by bookmark (column 0 is left as the
// application filled it), 1 for a refresh (updated and added rows reported as successful).
// Statuses go to the array when one is given.
SQLRETURN DeliverRowset(StmtRecord *stmt, SQLUSMALLINT *statuses, uint32_t row, int mode);
// The work of SQLGetData: the current row of the rowset, or the row the last forward-only fetch
// delivered; the length pointer serves as the indicator too.
SQLRETURN StmtGetData(StmtRecord *stmt, uint16_t column, int16_t c_type, SQLPOINTER value, SQLLEN buffer_length,
                      SQLLEN *length);

}  // namespace ifx::odbc
