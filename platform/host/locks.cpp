// The call lock: a mutex and a condition guard an owner token and a nesting count, so the
// lock itself is never "owned" by a thread in the mutex sense and any thread may give it back.
#include "host/locks.h"

#include "host/process.h"

namespace ifx::host {

void CallLock::take() {
    const std::uint32_t me = thread_id();
    std::unique_lock<std::mutex> g(m_);
    if (depth_ != 0 && owner_ != me) {
        ++waiters_;
        free_.wait(g, [&] { return depth_ == 0 || owner_ == me; });
        --waiters_;
    }
    owner_ = me;
    ++depth_;
}

bool CallLock::try_take() {
    const std::uint32_t me = thread_id();
    std::lock_guard<std::mutex> g(m_);
    if (depth_ != 0 && owner_ != me) return false;
    owner_ = me;
    ++depth_;
    return true;
}

bool CallLock::give() {
    bool wake;
    {
        std::lock_guard<std::mutex> g(m_);
        if (depth_ == 0) return false;
        if (--depth_ != 0) return true;
        owner_ = 0;
        // A waiter counts itself under the mutex before it sleeps, so none is missed; the
        // signal is the dearest part of a call nobody waits beside.
        wake = waiters_ != 0;
    }
    if (wake) free_.notify_one();
    return true;
}

std::uint32_t CallLock::owner() const {
    std::lock_guard<std::mutex> g(m_);
    return owner_;
}

std::uint32_t CallLock::depth() const {
    std::lock_guard<std::mutex> g(m_);
    return depth_;
}

}  // namespace ifx::host
