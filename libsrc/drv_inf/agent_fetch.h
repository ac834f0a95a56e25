// DRV_Fetch: the next rows of an executed cursor as a new row block, one FETCH per row from the
// server cursor, or copied out of an in-memory result.
#pragma once

#include <cstdint>

#include "drv_inf/agent_cursor.h"

namespace ifx::agent {

// Up to n rows of the cursor's in-memory result (result source 3) from its read position; an
// empty row block at the end. 0 or a row-block code.
int32_t FetchMemoryResult(AgentCursor *c, uint16_t n, Dataset *out);

}  // namespace ifx::agent
