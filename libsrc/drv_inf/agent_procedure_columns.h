// The procedure-columns catalog, built from procedure source: the catalog query returns the
// source text of every matching procedure in stored pieces; the parameter list and the
// RETURNING list at the head of each source become one row per parameter and per return value
// in a row block the cursor keeps (result source 3, handed out by FetchMemoryResult).
#pragma once

#include <cstdint>

#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_procedure_header.h"

namespace ifx::agent {

// After the procedure-source query ran on the cursor: reads its rows, un-prepares the cursor
// and leaves the 19 columns of the result with its rows in memory. 0 or a code; after a
// failure the cursor holds no in-memory result.
int32_t BuildProcedureColumns(AgentCursor *c, AgentHandle cursor);

}  // namespace ifx::agent
