// Waitable objects over a mutex and condition each. A wait on several objects registers one
// waiter record with all of them before it first looks, so a signal that comes between its
// look and its sleep still wakes it; it then takes at most one signal.
#include "host/waitables.h"

#include <algorithm>
#include <chrono>

namespace ifx::host {

// A signal changes an object's state under its own mutex, then wakes plain waiters through the
// object's condition and multi-object waiters through their records. Waking grants nothing: each
// waiter must still win take_locked(), which runs with the object's mutex held. Locks nest from
// object to record only, and wait_any() never holds both, so the two sides cannot deadlock.
struct WaitAnyWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(std::uint32_t timeout_ms) {
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

// The caller holds mu_, which keeps the list and the records in it alive during the loop.
void Waitable::signalled_locked() {
    cv_.notify_all();
    for (WaitAnyWaiter *w : waiters_) {
        std::lock_guard<std::mutex> g(w->m);
        w->woken = true;
        w->cv.notify_one();
    }
}

bool Waitable::wait(std::uint32_t timeout_ms) {
    std::unique_lock<std::mutex> g(mu_);
    auto taken = [this] { return take_locked(); };
    if (timeout_ms == kWaitForever) {
        cv_.wait(g, taken);
        return true;
    }
    return cv_.wait_until(g, DeadlineAfter(timeout_ms), taken);
}

int wait_any(std::span<Waitable *const> objects, std::uint32_t timeout_ms) {
    if (objects.empty()) return -1;
    WaitAnyWaiter waiter;
    for (Waitable *o : objects) {
        std::lock_guard<std::mutex> g(o->mu_);
        o->waiters_.push_back(&waiter);
    }
    // For an endless wait the deadline is a placeholder that is never read.
    const Clock::time_point deadline = DeadlineAfter(timeout_ms == kWaitForever ? 0 : timeout_ms);
    int got = -1;
    for (;;) {
        // Scanning from index 0 makes the earliest listed object win when several are signalled.
        for (std::size_t i = 0; i < objects.size() && got < 0; ++i) {
            std::lock_guard<std::mutex> g(objects[i]->mu_);
            if (objects[i]->take_locked()) got = static_cast<int>(i);
        }
        if (got >= 0) break;
        std::unique_lock<std::mutex> g(waiter.m);
        auto woken = [&] { return waiter.woken; };
        // A timeout of 0 still gets the full scan above before this gives up.
        if (timeout_ms == kWaitForever)
            waiter.cv.wait(g, woken);
        else if (!waiter.cv.wait_until(g, deadline, woken))
            break;
        // Cleared before the rescan, so a signal arriving during the scan sets it again and
        // prevents a sleep.
        waiter.woken = false;
    }
    // The record is on this stack, so it must leave every list before returning; remove also drops
    // duplicates from an object listed twice.
    for (Waitable *o : objects) {
        std::lock_guard<std::mutex> g(o->mu_);
        auto &list = o->waiters_;
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    return got;
}

void Event::set() {
    std::lock_guard<std::mutex> g(mu_);
    set_ = true;
    signalled_locked();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(mu_);
    set_ = false;
}

bool AutoResetEvent::take_locked() {
    if (!set_) return false;
    set_ = false;
    return true;
}

bool ManualResetEvent::is_set() {
    std::lock_guard<std::mutex> g(mu_);
    return set_;
}

bool ManualResetEvent::take_locked() { return set_; }

bool Semaphore::release(std::uint32_t n) {
    std::lock_guard<std::mutex> g(mu_);
    // Testing n first keeps max_ - n from wrapping. With max_ 5 and count_ 4, releasing 2 fails
    // because 4 > 3, and the count stays 4.
    if (n > max_ || count_ > max_ - n) return false;
    count_ += n;
    if (n != 0) signalled_locked();
    return true;
}

std::uint32_t Semaphore::count() {
    std::lock_guard<std::mutex> g(mu_);
    return count_;
}

bool Semaphore::take_locked() {
    if (count_ == 0) return false;
    --count_;
    return true;
}

}  // namespace ifx::host
