// Agent get-info and set-option: answers for server, connection and cursor codes, the
// isolation levels and the check of cursor options against what the data source supports.
#pragma once

#include <cstdint>

#include "drv_inf/agent_environment.h"
#include "scrs/scroll_cursor.h"

namespace ifx::agent {

// The capability word; marks the connection's capabilities as queried.
uint32_t AgentCapabilities(AgentConnection *c);

int32_t CurrentIsolation(const PhysicalConnection *pc);
int32_t DefaultIsolation(const PhysicalConnection *pc);
int32_t SupportedIsolations(const PhysicalConnection *pc);
// 0, 43 for a level the database cannot give, or a mapped server error.
int32_t SetIsolation(AgentConnection *c, int32_t level);

// 0 (unchanged), 75 (replaced by a supported value) or 43 (none supported). The supported set
// is read from the layer below the cursor library, or from this agent for connection conn.
int32_t CoerceCursorOption(ScrollCursor *s, AgentHandle conn, int32_t option, int32_t *value);

uint32_t ScrollOptionsMask(const AgentConnection *c);

}  // namespace ifx::agent
