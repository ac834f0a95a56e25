// The data-at-execution dialogue (SQLParamData, SQLPutData) of an execute, a SQLSetPos or a
// SQLBulkOperations that answered SQL_NEED_DATA. Two forms: in the agent form the layers below
// keep the pending cells, name each through DRV_ParamData and take its pieces through
// DRV_PutData; in the buffered form this layer finds the cells in the bound buffers, collects
// the pieces in the bindings' per-row buffers and runs the operation when all are in. A
// dialogue keeps the form it started in, whatever its connection does meanwhile.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/stmt/statement.h"

namespace ifx::odbc {

// Starts a dialogue: the state, the form, and no piece of a cell yet.
void DataAtExecBegin(StmtRecord *stmt, DataAtExecState state, bool agent_form);

// The buffered scan over the parameters, from the stored next index and scan row on, set by
// set: true at the first input binding whose length asks for data at execution (the position
// left there), false with the position reset when there is none.
bool FindDataAtExecParam(StmtRecord *stmt);

// The buffered scan over the bound columns (column 0 passed over), from the stored position
// on, through the rows the dialogue scans; with a column list only the listed columns count.
bool FindDataAtExecColumn(StmtRecord *stmt, const uint16_t *columns, uint16_t count);

// Starts the buffered column dialogue of a SQLSetPos (row, or 0 for the rowset, no list) or
// a SQLBulkOperations (row 0 and the list of its columns): fresh per-row buffers for every
// column binding, then the scan. 0 when no column needs data, SQL_NEED_DATA (99) when one
// does (a bulk operation also makes its connection collect data at execution itself from
// then on), -1 with the code stored (22 while a dialogue is open, 16).
int CheckNeedData(StmtRecord *stmt, int32_t row, const uint16_t *columns, uint16_t count);

// Provided by the set-position module (stmt/set_pos.cpp): the buffered SQLSetPos engine,
// run again when the last cell is in, and the end of an agent-form update or add.
SQLRETURN SetPosImpl(StmtRecord *stmt, SQLULEN row, uint16_t operation);
SQLRETURN SetPosComplete(StmtRecord *stmt);
// Provided by the bulk-operations module (stmt/bulk_operations.cpp), run again likewise.
SQLRETURN BulkOperationsImpl(StmtRecord *stmt, uint16_t operation);

}  // namespace ifx::odbc
