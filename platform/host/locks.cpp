// The call lock: one atomic word holds the owner and the nesting count, so the lock is never
// "owned" by a thread in the mutex sense and any thread may give it back; a take that must wait
// sleeps on a condition, and only then does a give signal it.
#include "host/locks.h"

#include "host/process.h"

namespace ifx::host {

namespace {

constexpr std::uint64_t kDepthMask = 0xffffffffu;

std::uint64_t Word(std::uint32_t owner, std::uint64_t depth) { return (std::uint64_t{owner} << 32) | depth; }

}  // namespace

bool CallLock::take_as(std::uint32_t me) {
    std::uint64_t s = state_.load();
    for (;;) {
        const std::uint64_t depth = s & kDepthMask;
        if (depth != 0 && (s >> 32) != me) return false;
        if (state_.compare_exchange_weak(s, Word(me, depth + 1))) return true;
    }
}

void CallLock::take() {
    const std::uint32_t me = thread_id();
    if (take_as(me)) return;
    std::unique_lock<std::mutex> g(m_);
    // Counted before the lock word is tested again, so a give() that frees it either sees this
    // waiter or is seen by the test.
    waiters_.fetch_add(1);
    while (!take_as(me)) free_.wait(g);
    waiters_.fetch_sub(1);
}

bool CallLock::try_take() { return take_as(thread_id()); }

bool CallLock::give() {
    std::uint64_t s = state_.load();
    std::uint64_t next;
    do {
        const std::uint64_t depth = s & kDepthMask;
        if (depth == 0) return false;
        next = depth == 1 ? 0 : s - 1;
    } while (!state_.compare_exchange_weak(s, next));
    if (next == 0 && waiters_.load() != 0) {
        // Taking the mutex waits out a waiter between its test and its sleep.
        { std::lock_guard<std::mutex> g(m_); }
        free_.notify_all();
    }
    return true;
}

std::uint32_t CallLock::owner() const {
    const std::uint64_t s = state_.load();
    return (s & kDepthMask) == 0 ? 0 : static_cast<std::uint32_t>(s >> 32);
}

std::uint32_t CallLock::depth() const { return static_cast<std::uint32_t>(state_.load() & kDepthMask); }

}  // namespace ifx::host
