// Callbacks of the calls whose modules are not built yet, and the cores of those modules that
// built ones already reach. Each is present and answers code 43 ("Driver not capable") on its
// handle; its comment names the module that replaces it. Whoever builds that module deletes the
// stub here in the same change.
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/data_at_exec.h"

namespace ifx::odbc {

// Replaced by the set-position module stmt/set_pos.cpp.
SQLRETURN CbSetPos(void *record, const ArgSlot *) { return NotCapable(kKindStmt, record); }
SQLRETURN SetPosImpl(StmtRecord *stmt, int32_t, uint16_t) { return NotCapable(kKindStmt, stmt); }
SQLRETURN SetPosComplete(StmtRecord *stmt) { return NotCapable(kKindStmt, stmt); }

// Replaced by the bulk-operations module stmt/bulk_operations.cpp.
SQLRETURN CbBulkOperations(void *record, const ArgSlot *) { return NotCapable(kKindStmt, record); }
SQLRETURN BulkOperationsImpl(StmtRecord *stmt, uint16_t) { return NotCapable(kKindStmt, stmt); }

}  // namespace ifx::odbc
