// Stand-ins for the agent operations that later modules build. Each answers 43
// ("Driver not capable") and is deleted from this file, alone, by the change that adds
// the real function, so that no symbol is ever defined twice.
#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_execute.h"
#include "drv_inf/agent_op_table.h"

namespace {
constexpr int32_t kStub = AgentRc::kNotCapable;
}  // namespace

namespace ifx::agent {

// replaced by the probe walk of agent_describe.cpp once the cursor library's probe builder
// (scrs/param_probes.cpp) exists; until then no probe can be built, and the parameters count
// as described by the server, as they do when a statement yields no probe
int32_t DescribeParamsWithProbes(AgentCursor *c) {
  c->paramsProbed = 1;
  return AgentRc::kSuccess;
}

}  // namespace ifx::agent

