// Threads on std::thread. The body's thread holds its own reference to the shared state, so a
// detached thread that ends after its Thread object is gone touches nothing freed.
#include "host/threads.h"

#include <system_error>

#include "host/process.h"

namespace ifx::host {

Thread::~Thread() {
    // The last owner may be the thread's own body; a thread cannot wait for itself.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        join();
}

bool Thread::start(std::function<void()> body) {
    if (started_ || !body) return false;
    std::shared_ptr<State> state = state_;
    try {
        thread_ = std::thread([state, body = std::move(body)]() mutable {
            state->id = thread_id();
            state->has_id.set();
            try {
                body();
            } catch (...) {
                // nothing escapes a thread of the driver
            }
            body = nullptr;  // what it holds goes before the end is announced
            state->ended.set();
        });
    } catch (const std::system_error &) {
        return false;
    }
    state_->has_id.wait();
    started_ = true;
    return true;
}

bool Thread::running() const { return started_ && !state_->ended.is_set(); }

std::uint32_t Thread::id() const { return state_->id; }

Waitable &Thread::ended() { return state_->ended; }

void Thread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Thread::detach() {
    if (thread_.joinable()) thread_.detach();
}

}  // namespace ifx::host
