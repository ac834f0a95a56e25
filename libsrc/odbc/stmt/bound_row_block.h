// The row blocks that SQLSetPos and SQLBulkOperations hand down to the positioned operations:
// the new values of the bound columns for an update or add (one column per changed column, in
// ascending column order, one row per affected row), and the delete marks of a positioned
// delete. Values are read from the application's bound buffers, row-wise at the row bind type
// or column-wise at each binding's buffer length (lengths one SQLLEN apart).
#pragma once

#include <cstdint>

#include "seam/dataset.h"
#include "seam/driver_errors.h"

namespace ifx::odbc {

struct StmtRecord;

// The rows a block is built from (0-based rowset rows first .. first + count - 1) and how their
// cells are read.
struct BoundRows {
    uint32_t first = 0;
    uint32_t count = 1;
    // The buffered form: data-at-execution cells take what the dialogue collected, text columns
    // get at least 16 characters, and text holding an escape literal ({d ...}, {t ...},
    // {ts ...}) in every present value becomes that date, time or timestamp. The agent form
    // marks data-at-execution cells -2 (the layers below ask for them) and sizes text exactly.
    bool buffered = true;
    // Rows that the ARD's row operation array marks SQL_ROW_IGNORE get indicator -4.
    bool row_operations = true;
};

// The bound columns an update changes: every bound column but column 0, leaving out read-only
// columns and those whose length at rowset row `row` holds SQL_COLUMN_IGNORE, ascending. The
// list is malloc'd (null when no column is left). 0, 15 for a bound column without a
// description, 16.
DriverErrorCode ChangedBoundColumns(StmtRecord *stmt, uint32_t row, uint16_t **out, uint16_t *count);

// The block of the listed columns' values over the rows. 0 with *out (the caller owns it), 15
// for a listed column that is not bound, 16.
DriverErrorCode BuildBoundRowBlock(StmtRecord *stmt, const uint16_t *columns, uint16_t count, const BoundRows &rows,
                                   Dataset **out);

// One column of value type 2 (element 1) with a row per affected row, indicator -4 for a row
// the row operation array ignores. 0 with *out, 16.
DriverErrorCode BuildDeleteMarks(StmtRecord *stmt, const BoundRows &rows, Dataset **out);

}  // namespace ifx::odbc
