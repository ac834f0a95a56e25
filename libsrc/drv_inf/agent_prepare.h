// DRV_Prepare: translate, PREPARE, DESCRIBE and, for queries and procedures that return rows,
// DECLARE; with the two automatic rewrites of statements the server refuses: an ORDER BY
// column missing from the select list (-309) and a TEXT or BYTE value written as a literal
// (-617).
#pragma once

#include <cstdint>

#include "drv_inf/agent_cursor.h"

namespace ifx::agent {

// Lifts the TEXT and BYTE literals of the cursor's INSERT or UPDATE into markers and records
// them. 0; on any failure the cursor keeps its text and no literal.
int32_t RewriteLongLiterals(AgentCursor *c);

// The parameter records after a successful describe: an INSERT's inserted columns, else one
// VARCHAR(255) of unknown type per marker. 0 or 16.
int32_t BuildParamInfos(AgentCursor *c);

}  // namespace ifx::agent
