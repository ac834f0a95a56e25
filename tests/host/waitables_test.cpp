// Events, semaphores, the wait on several objects and threads.
#include "host/waitables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/process.h"
#include "host/threads.h"

namespace {

using namespace std::chrono_literals;
using ifx::host::AutoResetEvent;
using ifx::host::ManualResetEvent;
using ifx::host::Semaphore;
using ifx::host::Thread;
using ifx::host::wait_any;
using ifx::host::Waitable;

int WaitAny(std::vector<Waitable *> objects, uint32_t timeout_ms) {
    return wait_any(std::span<Waitable *const>(objects.data(), objects.size()), timeout_ms);
}

TEST(Waitables, AutoResetEventReleasesOneWaitPerSet) {
    AutoResetEvent e;
    EXPECT_FALSE(e.wait(0));
    e.set();
    e.set();  // a second set before any wait is not counted
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(10));
    AutoResetEvent initially(true);
    initially.reset();
    EXPECT_FALSE(initially.wait(0));
}

TEST(Waitables, ManualResetEventStaysSetUntilReset) {
    ManualResetEvent e;
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.is_set());
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Waitables, SemaphoreCountsBetweenZeroAndItsMaximum) {
    Semaphore s(1, 2);
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.release());  // past the maximum: nothing changes
    EXPECT_FALSE(s.release(5));
    EXPECT_EQ(s.count(), 2u);
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    EXPECT_TRUE(s.release(2));
    EXPECT_EQ(s.count(), 2u);
}

TEST(Waitables, WaitAnyTakesExactlyOneSignalTheFirstOfSeveral) {
    AutoResetEvent a, b;
    Semaphore s(0, 3);
    EXPECT_EQ(WaitAny({&a, &b, &s}, 0), -1);
    EXPECT_EQ(WaitAny({}, 0), -1);
    b.set();
    ASSERT_TRUE(s.release(2));
    EXPECT_EQ(WaitAny({&a, &b, &s}, 0), 1);  // b before s: the first signalled in the list
    EXPECT_EQ(s.count(), 2u);                // and s kept both of its signals
    EXPECT_EQ(WaitAny({&a, &b, &s}, 0), 2);
    EXPECT_EQ(s.count(), 1u);
    a.set();
    EXPECT_EQ(WaitAny({&a, &s}, 0), 0);
    EXPECT_FALSE(a.wait(0));
}

TEST(Waitables, WaitAnyWakesOnASignalFromAnotherThread) {
    AutoResetEvent a, b;
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        b.set();
    });
    EXPECT_EQ(WaitAny({&a, &b}, ifx::host::kWaitForever), 1);
    t.join();
    EXPECT_FALSE(b.wait(0));
}

// Many waiters on one semaphore, each with an event of its own it never sees set: every
// release lets exactly one of them through, so the counts add up.
TEST(Waitables, ConcurrentWaitersShareTheSignalsWithoutLosingOrDoublingAny) {
    constexpr int kThreads = 8, kEach = 200;
    Semaphore s(0, kThreads * kEach);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kThreads; ++i)
        waiters.emplace_back([&] {
            AutoResetEvent never;
            for (int k = 0; k < kEach; ++k)
                if (WaitAny({&never, &s}, ifx::host::kWaitForever) == 1) passed.fetch_add(1);
        });
    for (int k = 0; k < kThreads * kEach; ++k) {
        ASSERT_TRUE(s.release());
        if (k % 50 == 0) std::this_thread::yield();
    }
    for (auto &t : waiters) t.join();
    EXPECT_EQ(passed.load(), kThreads * kEach);
    EXPECT_EQ(s.count(), 0u);
}

TEST(HostThreads, RunningUntilTheBodyReturnsAndItsEndCanBeWaitedFor) {
    Thread t;
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.id(), 0u);
    AutoResetEvent go;
    std::atomic<uint32_t> inside{0};
    ASSERT_TRUE(t.start([&] {
        inside = ifx::host::thread_id();
        go.wait();
    }));
    EXPECT_FALSE(t.start([] {}));  // one body per thread
    EXPECT_TRUE(t.running());
    EXPECT_NE(t.id(), 0u);
    EXPECT_NE(t.id(), ifx::host::thread_id());
    EXPECT_FALSE(t.ended().wait(10));
    go.set();
    EXPECT_TRUE(t.ended().wait(5000));
    EXPECT_FALSE(t.running());
    EXPECT_EQ(inside.load(), t.id());
    t.join();
}

TEST(HostThreads, ADetachedThreadStillShowsItsEnd) {
    AutoResetEvent go;
    auto t = std::make_unique<Thread>();
    ASSERT_TRUE(t->start([&] { go.wait(); }));
    t->detach();
    go.set();
    EXPECT_TRUE(t->ended().wait(5000));
    EXPECT_FALSE(t->running());
    t.reset();  // nothing to join
}

// The body may hold the last reference to the record that holds its thread (a worker let go
// by its stop): the record then goes on the thread itself, which must not wait for itself.
TEST(HostThreads, ABodyHoldingTheLastReferenceToItsThreadEndsCleanly) {
    struct Owner {
        Thread thread;
        ManualResetEvent *gone;
        ~Owner() { gone->set(); }
    };
    ManualResetEvent gone;
    AutoResetEvent go;
    auto owner = std::make_shared<Owner>();
    owner->gone = &gone;
    ASSERT_TRUE(owner->thread.start([keep = owner, &go] { go.wait(); }));
    owner.reset();  // the body's copy is the last
    EXPECT_FALSE(gone.wait(10));
    go.set();
    EXPECT_TRUE(gone.wait(5000));
}

}  // namespace
