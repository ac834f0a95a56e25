/*
 * Publishes one hooks pointer; the release store pairs with the acquire load, so fields filled
 * beforehand are visible to readers.
 */
#include "seam/library_hooks.h"

#include <atomic>

namespace {
std::atomic<const LibraryHooks *> g_hooks{nullptr};
}  // namespace

void LibraryHooksSet(const LibraryHooks *hooks) { g_hooks.store(hooks, std::memory_order_release); }

const LibraryHooks *LibraryHooksGet() { return g_hooks.load(std::memory_order_acquire); }
