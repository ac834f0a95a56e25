/*
 * Keeps one process-wide pointer, not a copy; release and acquire ordering lets readers see the
 * fields filled beforehand.
 */
#include "seam/agent_record_access.h"

#include <atomic>

namespace {
std::atomic<const AgentRecordAccess *> g_access{nullptr};
}  // namespace

void AgentRecordAccessSet(const AgentRecordAccess *access) { g_access.store(access, std::memory_order_release); }

const AgentRecordAccess *AgentRecordAccessGet() { return g_access.load(std::memory_order_acquire); }
