/*
 * Checks three locks for what they share and for what only CallLock does. The typed tests run the
 * same steps on each type through Holder: nesting on one thread, exclusion of others, and no lost
 * updates. The CallLock tests then take the lock on one thread and give it back on another, which
 * the shared tests never do.
 */
#include "host/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/process.h"

namespace {

using namespace std::chrono_literals;
using ifx::host::CallLock;
using ifx::host::CriticalSection;
using ifx::host::ProcessLock;

// constinit makes the build fail if the lock needs code to run at startup.
constinit ProcessLock g_static_lock;

// Gives every lock type one face: a test fixture holding one lock of the type.
template <class L>
struct Holder {
    L &get() { return own; }
    L own;
};
// Every ProcessLock test gets the same static object instead of a new one, so each test has to
// leave it fully released for the next.
template <>
struct Holder<ProcessLock> {
    ProcessLock &get() { return g_static_lock; }
};

template <class L>
class AnyLockTest : public ::testing::Test {
protected:
    Holder<L> holder;
    L &lock() { return holder.get(); }
    // The attempt needs its own thread because the holder's thread may nest and would succeed. A
    // lock that was obtained is released on that same thread before it ends.
    bool try_from_other_thread() {
        bool got = false;
        std::thread t([&] {
            got = lock().try_lock();
            if (got) lock().unlock();
        });
        t.join();
        return got;
    }
};
using LockTypes = ::testing::Types<CriticalSection, ProcessLock, CallLock>;
TYPED_TEST_SUITE(AnyLockTest, LockTypes);

TYPED_TEST(AnyLockTest, NestsOnItsThreadAndExcludesOthersUntilFullyReleased) {
    auto &l = this->lock();
    ASSERT_TRUE(l.try_lock());
    ASSERT_TRUE(l.try_lock());  // nested on the same thread
    EXPECT_FALSE(this->try_from_other_thread());
    l.unlock();
    EXPECT_FALSE(this->try_from_other_thread()) << "one release of two must keep the lock";
    l.unlock();
    EXPECT_TRUE(this->try_from_other_thread());
}

TYPED_TEST(AnyLockTest, SerialisesThreads) {
    auto &l = this->lock();
    long counter = 0;  // deliberately unsynchronised but for the lock
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                std::lock_guard<TypeParam> g(l);
                const long seen = counter;
                // Yielding between the read and the write invites another thread in. Without
                // exclusion two threads could both read 5 and both write 6; with it the total is 4
                // * 2000 = 8000.
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(CallLockTest, TakenOnOneThreadGivenBackOnAnother) {
    CallLock lock;
    std::uint32_t taker = 0;
    std::thread a([&] {
        lock.take();
        taker = ifx::host::thread_id();
    });
    a.join();
    EXPECT_EQ(lock.owner(), taker);
    EXPECT_EQ(lock.depth(), 1u);
    // The taking thread has already ended, yet the lock stays held in its name until someone gives
    // it back.
    EXPECT_FALSE(lock.try_take()) << "held by another thread: busy";

    std::thread b([&] { EXPECT_TRUE(lock.give()); });
    b.join();
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_EQ(lock.depth(), 0u);
    EXPECT_TRUE(lock.try_take());
    EXPECT_EQ(lock.owner(), ifx::host::thread_id());
    EXPECT_TRUE(lock.give());
    EXPECT_FALSE(lock.give()) << "giving back a free lock changes nothing";
    // The refused give must leave the depth at zero and not count below it.
    EXPECT_EQ(lock.depth(), 0u);
}

TEST(CallLockTest, WaiterProceedsWhenAThirdThreadGivesTheLockBack) {
    CallLock lock;
    lock.take();  // this thread plays the preparing transaction manager
    std::atomic<bool> waiter_in{false};
    std::thread waiter([&] {
        lock.take();
        waiter_in = true;
        lock.give();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waiter_in.load()) << "take must wait while another thread holds the lock";
    std::thread committer([&] { EXPECT_TRUE(lock.give()); });
    committer.join();
    // The join returns only after take has succeeded in the waiter, so this also proves that the
    // give from the third thread woke it.
    waiter.join();
    EXPECT_TRUE(waiter_in.load());
    EXPECT_EQ(lock.depth(), 0u);
}

}  // namespace
