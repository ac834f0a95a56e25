// Threads of the driver on std::thread, with the questions the driver asks of a thread: is it
// still running, what is its id, and an object to wait on (alone or with others) that is
// signalled once it has ended. A thread cannot be terminated from outside here; it ends by
// returning from its body.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "host/waitables.h"

namespace ifx::host {

class Thread {
public:
    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    // Joins a thread that was neither joined nor detached.
    ~Thread();

    // Starts the body on a new thread and returns once the thread runs; false, with nothing
    // started, when no thread could be made (or one was started already).
    bool start(std::function<void()> body);
    // True from a successful start until the body has returned.
    bool running() const;
    // The kernel id of the thread (thread_id() on it); 0 before start.
    std::uint32_t id() const;
    // Signalled, and staying so, once the body has returned. Never signalled before start.
    Waitable &ended();
    // Waits for the end; nothing when the thread was never started or was detached.
    void join();
    // Lets the thread run on alone; its end still shows through running() and ended().
    void detach();

private:
    struct State {
        ManualResetEvent ended;
        AutoResetEvent has_id;   // set by the new thread once id is written
        std::uint32_t id = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
    bool started_ = false;
};

}  // namespace ifx::host
