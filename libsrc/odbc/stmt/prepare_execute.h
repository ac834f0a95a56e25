// Prepare and execute: SQLPrepare, SQLExecDirect and SQLExecute over the agent's prepare,
// describe, parameter and execute operations. A prepare reads back the cursor type and
// concurrency the layers below settled on (01S02 when they changed) and learns the markers; an
// execute hands the parameter row block down with the descriptions, through the engine the
// connection's capabilities choose, then counts the parameter sets processed and fetches
// output parameters. The entry points to the data-at-execution dialogue are in
// stmt/parameters.h.
#pragma once

#include <sql.h>

namespace ifx::odbc {

struct StmtRecord;

// The prepare steps on a NUL-terminated text: 0, SQL_SUCCESS_WITH_INFO (01S02) or SQL_ERROR.
SQLRETURN StmtPrepare(StmtRecord *stmt, const char *text);
// The engine of connections whose agent drives data at execution: SQL_NEED_DATA when the agent
// asks for values.
SQLRETURN ExecuteAgentDAE(StmtRecord *stmt);
// Fetches the output-parameter row and converts it into the output and input/output bindings.
SQLRETURN FetchOutputParams(StmtRecord *stmt);

}  // namespace ifx::odbc
