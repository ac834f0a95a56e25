// Objects a thread can wait for: auto-reset and manual-reset events and counting semaphores
// with a maximum, each waitable alone or together with others in one wait that returns when
// any one of them is signalled and takes exactly that one signal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace ifx::host {

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

struct WaitAnyWaiter;

class Waitable {
public:
    Waitable(const Waitable &) = delete;
    Waitable &operator=(const Waitable &) = delete;

    // Waits until the object is signalled and takes the signal (an auto-reset event resets,
    // a semaphore counts down one, a manual-reset event stays set). False on time-out.
    bool wait(std::uint32_t timeout_ms = kWaitForever);

protected:
    Waitable() = default;
    ~Waitable() = default;

    // Called with mu_ held: takes one signal when there is one.
    virtual bool take_locked() = 0;
    // Called with mu_ held after the object became signalled: wakes every waiter, single or
    // several-object, so that each tries to take the signal again.
    void signalled_locked();

    std::mutex mu_;

private:
    friend int wait_any(std::span<Waitable *const> objects, std::uint32_t timeout_ms);

    std::condition_variable cv_;
    std::vector<WaitAnyWaiter *> waiters_;
};

// An event: set() signals it, reset() clears it.
class Event : public Waitable {
public:
    void set();
    void reset();

protected:
    explicit Event(bool initially_set) : set_(initially_set) {}
    ~Event() = default;
    bool set_;
};

// A wait takes the signal, so each set() releases one waiter.
class AutoResetEvent final : public Event {
public:
    explicit AutoResetEvent(bool initially_set = false) : Event(initially_set) {}

private:
    bool take_locked() override;
};

// Signalled from set() until reset(); every waiter passes while it is set.
class ManualResetEvent final : public Event {
public:
    explicit ManualResetEvent(bool initially_set = false) : Event(initially_set) {}
    bool is_set();

private:
    bool take_locked() override;
};

// A count between 0 and a maximum; a wait takes one, release() gives some back.
class Semaphore final : public Waitable {
public:
    Semaphore(std::uint32_t initial, std::uint32_t maximum) : count_(initial), max_(maximum) {}
    // Adds n; false, and nothing changes, when the count would pass the maximum.
    bool release(std::uint32_t n = 1);
    std::uint32_t count();

private:
    bool take_locked() override;
    std::uint32_t count_;
    const std::uint32_t max_;
};

// Waits until any of the objects is signalled and takes the signal of exactly one of them
// (the first in the list when several are signalled). Returns its index, or -1 on time-out or
// for an empty list. The objects must outlive the call.
int wait_any(std::span<Waitable *const> objects, std::uint32_t timeout_ms = kWaitForever);

}  // namespace ifx::host
