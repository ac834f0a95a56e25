// SQLSetPos: positions on, refreshes, updates, deletes or adds rows of the rowset the last
// scrolling fetch left in the statement's row-status block, through the positioned operation
// DRV_SetPos of the layers below. Two engines: on a connection whose agent collects data at
// execution itself (cn_hasV2DAE) the agent form leaves data-at-execution columns to the layers
// below; otherwise the buffered form collects them through SQLParamData and SQLPutData first.
// SetPosImpl and SetPosComplete, which the data-at-execution dialogue runs, are declared in
// stmt/data_at_exec.h.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace ifx::odbc {

struct StmtRecord;

// The fetch position SQLBulkOperations leaves: no row of the rowset is current.
inline constexpr int32_t kFetchUnplaced = -1;

// This layer frees the row blocks and column lists it hands down (bit 0 of the binding's flags);
// otherwise the receiving operation owns them from the call on.
bool CallerFreesBlocks(const StmtRecord *stmt);

// The engine of the statement's connection for one SQLSetPos: lock types other than
// SQL_LOCK_NO_CHANGE are refused (43); SQLBulkOperations adds rows through it.
SQLRETURN SetPosDispatch(StmtRecord *stmt, SQLULEN row, uint16_t operation, uint16_t lock);

// The agent form of the engine.
SQLRETURN SetPosAgentDAE(StmtRecord *stmt, SQLULEN row, uint16_t operation);

// The end of an add that SQLBulkOperations started, whenever the SQLSetPos engine that carries
// it ends (also after its data-at-execution dialogue): the rows processed and fetched are the
// array size and no row is current. Nothing for any other operation.
void BulkAddEnded(StmtRecord *stmt);

// Frees the kept statuses, and the kept row block and column list when this layer owns what it
// hands down; forgets all three.
void SetPosFreeStorage(StmtRecord *stmt);

}  // namespace ifx::odbc
