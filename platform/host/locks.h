// Locks of the driver: recursive critical sections, process-wide locks that live for the whole
// process, and the connection's call lock, which a thread other than its taker may give back.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ifx::host {

// A recursive lock created and destroyed at run time (per record or per subsystem).
// Meets the Lockable requirements, so std::lock_guard and std::unique_lock work with it.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void enter() { m_.lock(); }
    bool try_enter() { return m_.try_lock(); }
    void leave() { m_.unlock(); }

    void lock() { enter(); }
    bool try_lock() { return try_enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex m_;
};

// A recursive process-wide lock for a static of namespace scope. It is constant-initialised
// (declare it `constinit`) and has no destructor, so it works in constructors and destructors
// of other statics and after exit() has begun: it is never destroyed.
class ProcessLock {
public:
    constexpr ProcessLock() = default;
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    void enter() { pthread_mutex_lock(&m_); }
    bool try_enter() { return pthread_mutex_trylock(&m_) == 0; }
    void leave() { pthread_mutex_unlock(&m_); }

    void lock() { enter(); }
    bool try_lock() { return try_enter(); }
    void unlock() { leave(); }

private:
    pthread_mutex_t m_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// The call lock of a connection. Like a critical section it nests on the thread that holds
// it; unlike one, any thread may give it back, so that a transaction manager can take it when
// it prepares a branch on one thread and give it back when it commits on another.
// Each give() undoes one take(); once the count reaches zero the lock is free for any thread.
class CallLock {
public:
    CallLock() = default;
    CallLock(const CallLock &) = delete;
    CallLock &operator=(const CallLock &) = delete;

    // Waits until the lock is free or already held by this thread, then takes it.
    void take();
    // Takes the lock when it is free or held by this thread; false (and nothing taken) when
    // another thread holds it: the connection is busy.
    bool try_take();
    // Undoes one take, from any thread. False when the lock was not held (nothing changes).
    bool give();

    // The thread id (thread_id()) of the taker, 0 while the lock is free. A snapshot.
    std::uint32_t owner() const;
    // How many takes are not yet given back. A snapshot.
    std::uint32_t depth() const;

    void lock() { take(); }
    bool try_lock() { return try_take(); }
    void unlock() { give(); }

private:
    // Takes the lock for thread `me` when it is free or already `me`'s.
    bool take_as(std::uint32_t me);

    // The owner's thread id in the upper half, the nesting count in the lower: a take and a
    // give nobody waits beside are one atomic exchange each.
    std::atomic<std::uint64_t> state_{0};
    std::atomic<std::uint32_t> waiters_{0};  // threads in the slow path of take()
    std::mutex m_;                           // for the condition only
    std::condition_variable free_;
};

}  // namespace ifx::host
