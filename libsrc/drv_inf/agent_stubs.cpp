// Stand-ins for the agent operations that later modules build. Each answers 43
// ("Driver not capable") and is deleted from this file, alone, by the change that adds
// the real function, so that no symbol is ever defined twice.
#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_execute.h"
#include "drv_inf/agent_op_table.h"

namespace {
constexpr int32_t kStub = AgentRc::kNotCapable;
}  // namespace

// replaced by the agent's data-at-execution module agent_data_at_exec.cpp
int32_t INF_ParamData(AgentHandle, int32_t *, int32_t *, uint16_t **, uint32_t *) { return kStub; }

// replaced by the agent's data-at-execution module agent_data_at_exec.cpp
int32_t INF_PutData(AgentHandle, int32_t, int16_t, const void *, uint32_t) { return kStub; }

namespace ifx::agent {

// replaced by the agent's data-at-execution module agent_data_at_exec.cpp; until then a
// parameter whose value comes at execution cannot be collected, and the execute says so
// rather than sending the cell as it stands
int32_t BeginExecuteDAE(AgentCursor *c) {
  const Dataset *ds = c->params;
  if (ds == nullptr) return AgentRc::kSuccess;
  for (uint16_t col = 0; col < ds->columnCount; ++col)
    for (uint32_t row = 0; row < ds->rowsFilled; ++row)
      if (ds->columns[col].indicators[row] == kIndDataAtExec) return kStub;
  return AgentRc::kSuccess;
}

// replaced by the probe walk of agent_describe.cpp once the cursor library's probe builder
// (scrs/param_probes.cpp) exists; until then no probe can be built, and the parameters count
// as described by the server, as they do when a statement yields no probe
int32_t DescribeParamsWithProbes(AgentCursor *c) {
  c->paramsProbed = 1;
  return AgentRc::kSuccess;
}

}  // namespace ifx::agent

