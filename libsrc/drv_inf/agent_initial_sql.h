// The initial-SQL file of a data source, run on every new physical connection.
#pragma once

#include "drv_inf/agent_esql_runtime.h"

namespace ifx::agent {

// 0, or -1 when the file cannot be opened or its last statement has no ";". Failing
// statements are logged and the next ones still run.
int RunInitialSqlFile(PhysicalConnection *pc, const char *fileName);

}  // namespace ifx::agent
