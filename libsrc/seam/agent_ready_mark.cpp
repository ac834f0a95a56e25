// The agent-ready mark: neither layer's own, so it lives here, where both reach it.
#include "seam/agent_ops.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_agentReady{0};
}  // namespace

void AgentReadyMarkSet() { g_agentReady.store(1, std::memory_order_release); }
bool AgentReadyMarkIsSet() { return g_agentReady.load(std::memory_order_acquire) != 0; }
