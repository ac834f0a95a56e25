// Parameters and execute: the parameter row block and descriptions a cursor keeps, the binding
// of each parameter row into the runtime's host types, and running a prepared statement (a
// query opens with its first parameter row, any other statement runs once per row), with
// autocommit and the transaction statements kept in the agent's local transaction state.
#pragma once

#include <cstdint>
#include <string>

#include "drv_inf/agent_cursor.h"

namespace ifx::agent {

// Runs the cursor's parameter rows; used by execute and, once every value has come, by data at
// execution. 0 or a code; on failure the rows count holds the rows done.
int32_t ExecuteRows(AgentCursor *c);
// Opens the query's server cursor with parameter row `row`.
int32_t ExecuteOne(AgentCursor *c, uint32_t row);
// Binds parameter row `row` into a new input description. 0, 15 for a value type the runtime
// cannot take, 16, or 164 for a bad hex literal.
int32_t BindParams(AgentCursor *c, uint32_t row);

// The bytes of a hex literal ("0x" optional, an odd last digit fills a high half). 0, or 164
// ("Invalid character in hex literal") for no digits or a character that is not one.
int32_t DecodeHexLiteral(const char *text, std::string *bytes);

}  // namespace ifx::agent
