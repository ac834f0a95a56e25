// Describe: the one mapping from Informix column types to ODBC SQL types, row-block value
// types and sizes; result and parameter descriptions handed out (DRV_DescribeCols,
// DRV_DescribeParams); extended column attributes (DRV_ColAttributes); and the refinement of
// parameter descriptions asked for through statement option 15.
#pragma once

#include <cstdint>

#include "drv_inf/agent_cursor.h"

namespace ifx::agent {

// The cursor's column records from its output description. 0 or 16.
int32_t BuildColumnInfos(AgentCursor *c);

// The SQL type alone of an Informix type, for the procedure-source parser (-2 when unknown).
int32_t DbTypeToSQLtype(int32_t informixType, bool wide);
// "CHAR", "SMALLINT", ... ("" for a type the agent does not map).
const char *InformixTypeName(int32_t informixType);
// "'" for the types written as quoted literals, else "".
const char *InformixLiteralQuote(int32_t informixType);

// Statement option 15: the parameters described again, through the procedure's catalog for a
// procedure call or by probe statements. 0, 22 when not prepared, or a failing step's code.
int32_t DescribeParamsByProbe(AgentCursor *c);
int32_t DescribeProcParams(AgentCursor *c);
// The branch through probe statements (any statement but a procedure call).
int32_t DescribeParamsWithProbes(AgentCursor *c);

}  // namespace ifx::agent
