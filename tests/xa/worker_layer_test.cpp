// The worker layer over a scripted table below it: real agent connections and cursors give the
// handles, the scripted slots record the thread they run on and answer what the test asks.
#include "xa/worker_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drv_inf/core/agent_fixture.h"
#include "host/process.h"
#include "seam/xopen_xa.h"

namespace {

using namespace std::chrono_literals;

// ---- the scripted layer below

struct Script {
    std::mutex mu;
    std::map<int, uint32_t> threadOf;  // slot -> thread of its last call
    int32_t keepWorker = 0;
    int32_t terminate = 0;
    ifx::host::ManualResetEvent release{true};  // a blocking statement waits for it
    std::atomic<int> blocked{0};

    void Record(int slot) {
        std::lock_guard<std::mutex> g(mu);
        threadOf[slot] = ifx::host::thread_id();
    }
    uint32_t ThreadOf(int slot) {
        std::lock_guard<std::mutex> g(mu);
        auto it = threadOf.find(slot);
        return it == threadOf.end() ? 0 : it->second;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu);
        threadOf.clear();
    }
};
Script g_script;

// The statement answers the number its text holds; "block" waits for the test's release.
int32_t ScriptPrepare(AgentHandle, const char *sql) {
    g_script.Record(11);
    if (strcmp(sql, "block") == 0) {
        g_script.blocked.fetch_add(1);
        g_script.release.wait();
        return 0;
    }
    return atoi(sql);
}
int32_t ScriptFetch(AgentHandle, uint16_t, Dataset *) {
    g_script.Record(19);
    return 0;
}
int32_t ScriptCancel(AgentHandle) {
    g_script.Record(53);
    return 0;
}
int32_t ScriptDescribe(AgentHandle, uint16_t *, ColumnInfo **) {
    g_script.Record(15);
    return 0;
}
int32_t ScriptGetInfo(AgentHandle h, InfoCode code, void *out, int32_t size, int16_t *length) {
    if (code == Info::kXaWorkerKept || code == Info::kXaWorkerTerminated) {
        *static_cast<int32_t *>(out) = code == Info::kXaWorkerKept ? g_script.keepWorker : g_script.terminate;
        return 0;
    }
    if (Info::Level(code) == Info::kLevelConnection) g_script.Record(0);
    return INF_GetInfo(h, code, out, size, length);
}
int ScriptXaOpen(AgentHandle c, int32_t, const char *, int, long) {
    g_script.Record(60);
    TP_SessionSetXaActive(tp_SessionOf(c), 1);
    return 0;
}
int ScriptXaClose(AgentHandle c, const char *, int, long) {
    g_script.Record(55);
    TP_SessionSetXaActive(tp_SessionOf(c), 0);
    return 0;
}
// Answers its rmid, so that each caller can tell its own result.
int ScriptXaCommit(AgentHandle, xid_t *, int rmid, long) {
    g_script.Record(56);
    return rmid;
}

AgentOps ScriptedTable() {
    AgentOps t = InfOpTable;
    t.DRV_Prepare = ScriptPrepare;
    t.DRV_Fetch = ScriptFetch;
    t.DRV_Cancel = ScriptCancel;
    t.DRV_DescribeCols = ScriptDescribe;
    t.DRV_GetInfo = ScriptGetInfo;
    t.DRV_XaOpen = ScriptXaOpen;
    t.DRV_XaClose = ScriptXaClose;
    t.DRV_XaCommit = ScriptXaCommit;
    return t;
}
AgentOps g_below = ScriptedTable();

class WorkerLayer : public agent_test::AgentTest {
protected:
    AgentHandle conn = 0, cursor = 0;
    uint32_t me = ifx::host::thread_id();

    void SetUp() override {
        agent_test::AgentTest::SetUp();
        g_script.Clear();
        g_script.keepWorker = g_script.terminate = 0;
        g_script.release.set();
        AgentBinding b{kBindingThreadSafe, &g_below};
        TP_InstallTable(&b);
        ops = b.ops;  // connections, cursors and their ends go through the layer
        MakeReady();
        conn = MustConnect("logdb@srv1");
        ASSERT_EQ(AllocCursor(conn, &cursor), 0);
    }
    void TearDown() override {
        g_script.release.set();
        if (tp_SessionOf(conn)) Close();
        agent_test::AgentTest::TearDown();
    }

    int Open(AgentHandle c = 0) { return AgentCall<&AgentOps::DRV_XaOpen>(ops, c ? c : conn, 1, "", 1, 0L); }
    int Close() { return AgentCall<&AgentOps::DRV_XaClose>(ops, conn, "", 1, 0L); }
    int Commit(int rmid = 1, AgentHandle c = 0) {
        XID x{};
        return AgentCall<&AgentOps::DRV_XaCommit>(ops, c ? c : conn, &x, rmid, 0L);
    }
    int32_t Prepare(const char *sql, AgentHandle k = 0) {
        return AgentCall<&AgentOps::DRV_Prepare>(ops, k ? k : cursor, sql);
    }
    uint32_t WorkerId() {
        WorkerSession *s = tp_SessionOf(conn);
        return s && s->worker ? s->worker->thread.id() : 0;
    }
};

TEST_F(WorkerLayer, TheTableReplacesWhatReachesTheServerAndKeepsEmptySlotsEmpty) {
    const AgentOps *top = TP_OpTable();
    EXPECT_EQ(ops, top);
    EXPECT_EQ(TP_LowerBinding().ops, &g_below);
    // Left as they are below: messages, the server handle's slots, the conversion table, the
    // cancel of a running statement; slots empty below stay empty.
    for (unsigned slot : {2u, 3u, 4u, 5u, 23u, 53u}) {
        EXPECT_TRUE(AgentOpsSlotFilled(top, slot));
    }
    EXPECT_EQ(top->DRV_GetMessages, g_below.DRV_GetMessages);
    EXPECT_EQ(top->DRV_Connect, g_below.DRV_Connect);
    EXPECT_EQ(top->GetOpTable, g_below.GetOpTable);
    EXPECT_EQ(top->DRV_Cancel, g_below.DRV_Cancel);
    for (unsigned slot = 0; slot < kAgentOpsSlots; ++slot) {
        if (!AgentOpsSlotFilled(&g_below, slot)) {
            EXPECT_FALSE(AgentOpsSlotFilled(top, slot)) << "slot " << slot;
        }
    }
    // The 22 slots of the layer, and the other server-reaching ones.
    EXPECT_NE(top->DRV_EndConnect, g_below.DRV_EndConnect);
    EXPECT_NE(top->DRV_Prepare, g_below.DRV_Prepare);
    EXPECT_NE(top->DRV_XaOpen, g_below.DRV_XaOpen);
    EXPECT_NE(top->DRV_DescribeCols, g_below.DRV_DescribeCols);
    EXPECT_NE(top->DRV_DDTables, g_below.DRV_DDTables);
    EXPECT_NE(top->DRV_SetInfo, g_below.DRV_SetInfo);
    // A binding without flags is refused and left alone; a second install changes nothing.
    AgentBinding none{0, &g_below};
    EXPECT_EQ(TP_Install(&none), AgentRc::kNotCapable);
    EXPECT_EQ(none.ops, &g_below);
    AgentBinding again{kBindingThreadSafe, &g_below};
    EXPECT_EQ(TP_Install(&again), 0);
    EXPECT_EQ(again.ops, top);
}

TEST_F(WorkerLayer, WithoutASessionOperationsRunOnTheCallersThread) {
    EXPECT_EQ(Prepare("5"), 5);
    EXPECT_EQ(g_script.ThreadOf(11), me);
    EXPECT_EQ(Commit(), XaRc::kInvalid);  // XA before any open
    EXPECT_EQ(g_script.ThreadOf(56), 0u);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_XaCommit>(ops, AgentHandle{0x12345}, nullptr, 1, 0L), XaRc::kInvalid);
}

TEST_F(WorkerLayer, WhileXaIsActiveStatementsRunOnTheWorkerAndAfterCloseOnTheCaller) {
    ASSERT_EQ(Open(), 0);
    const uint32_t worker = WorkerId();
    ASSERT_NE(worker, 0u);
    EXPECT_NE(worker, me);
    EXPECT_EQ(g_script.ThreadOf(60), worker);  // the open itself ran there
    EXPECT_EQ(Prepare("42"), 42);               // and its result reaches the caller
    EXPECT_EQ(g_script.ThreadOf(11), worker);
    uint16_t n = 0;
    ColumnInfo *cols = nullptr;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_DescribeCols>(ops, cursor, &n, &cols), 0);
    EXPECT_EQ(g_script.ThreadOf(15), worker);
    int32_t v = 0;
    int16_t len = 0;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, conn, Info::kConnOptionIntBase + Info::kOptAutocommit, &v, 4, &len), 0);
    EXPECT_EQ(g_script.ThreadOf(0), worker);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Cancel>(ops, cursor), 0);
    EXPECT_EQ(g_script.ThreadOf(53), me);  // cancel reaches a running statement from here
    EXPECT_EQ(Commit(7), 7);
    EXPECT_EQ(g_script.ThreadOf(56), worker);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Prepare>(ops, AgentHandle{0xCCCC7777}, "1"), AgentRc::kInvalidArgument);

    ASSERT_EQ(Close(), 0);
    EXPECT_EQ(g_script.ThreadOf(55), worker);
    EXPECT_EQ(Prepare("3"), 3);
    EXPECT_EQ(g_script.ThreadOf(11), me);       // XA no longer active
    EXPECT_EQ(Commit(8), 8);
    EXPECT_EQ(g_script.ThreadOf(56), worker);   // XA operations still go to the worker
}

TEST_F(WorkerLayer, ASecondOpenStopsTheFirstWorkerUnlessTheAgentKeepsIt) {
    ASSERT_EQ(Open(), 0);
    WorkerSession *first = tp_SessionOf(conn);
    std::shared_ptr<WorkerThread> old = first->worker;
    ASSERT_EQ(Open(), 0);
    EXPECT_FALSE(old->thread.running());
    EXPECT_NE(WorkerId(), old->thread.id());
    EXPECT_EQ(g_script.ThreadOf(60), WorkerId());
    ASSERT_EQ(Close(), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, cursor), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
    EXPECT_EQ(tp_SessionOf(conn), nullptr);  // the session went with the connection

    // With the keep property the worker stays; the terminate property is kept on the worker
    // (and it stops like any other).
    g_script.keepWorker = 1;
    g_script.terminate = 1;
    conn = MustConnect("logdb@srv1");
    ASSERT_EQ(Open(), 0);
    const uint32_t kept = WorkerId();
    EXPECT_EQ(tp_SessionOf(conn)->keepWorker.load(), 1);
    EXPECT_EQ(tp_SessionOf(conn)->worker->terminate.load(), 1);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(WorkerId(), kept);
}

TEST_F(WorkerLayer, APostToAWorkerThatEndedFailsAndRunsNothing) {
    ASSERT_EQ(Open(), 0);
    tp_WorkerStop(tp_SessionOf(conn)->worker.get());
    g_script.Clear();
    Dataset ds{};
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Fetch>(ops, cursor, uint16_t{1}, &ds), kTpTaskAssignmentFailed);
    EXPECT_EQ(Commit(), XaRc::kRmError);
    EXPECT_EQ(g_script.ThreadOf(19), 0u);
    EXPECT_EQ(g_script.ThreadOf(56), 0u);
    // A worker whose thread never started refuses posts the same way.
    WorkerTask task{[](void *) {}, nullptr, false};
    WorkerThread never;
    EXPECT_FALSE(tp_WorkerPost(&never, &task));
    TP_SessionSetXaActive(tp_SessionOf(conn), 0);  // so that the connection can end
}

TEST_F(WorkerLayer, DisconnectDuringActiveXaIsRefusedAndTheWorkerRunsOn) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), AgentRc::kInvalidTxnState);
    ASSERT_NE(tp_SessionOf(conn), nullptr);
    EXPECT_TRUE(tp_SessionOf(conn)->worker->thread.running());
    EXPECT_EQ(Prepare("9"), 9);
    ASSERT_EQ(Close(), 0);
}

TEST_F(WorkerLayer, ATaskThatCallsTheTopTableAgainRunsAtOnce) {
    ASSERT_EQ(Open(), 0);
    struct Nested {
        const AgentOps *ops;
        AgentHandle cursor;
        int32_t result;
    } n{ops, cursor, -1};
    WorkerTask task{[](void *p) {
                        auto *x = static_cast<Nested *>(p);
                        x->result = AgentCall<&AgentOps::DRV_Prepare>(x->ops, x->cursor, "11");
                    },
                    &n, false};
    ASSERT_TRUE(tp_WorkerPost(tp_SessionOf(conn)->worker.get(), &task));
    EXPECT_TRUE(task.completed);
    EXPECT_EQ(n.result, 11);
    EXPECT_EQ(g_script.ThreadOf(11), WorkerId());
}

// ---- threads

TEST_F(WorkerLayer, EightCallersOfOneWorkerEachGetTheirOwnResult) {
    ASSERT_EQ(Open(), 0);
    const uint32_t worker = WorkerId();
    std::vector<AgentHandle> cursors(8);
    for (auto &k : cursors) ASSERT_EQ(AllocCursor(conn, &k), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                const int want = i * 1000 + round;
                if (Prepare(std::to_string(want).c_str(), cursors[static_cast<size_t>(i)]) != want) ++wrong;
                if (Commit(want) != want) ++wrong;
            }
        });
    for (auto &t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(g_script.ThreadOf(11), worker);
    EXPECT_EQ(g_script.ThreadOf(56), worker);
}

TEST_F(WorkerLayer, AnXaCallFromAnotherThreadWaitsForTheRunningStatement) {
    ASSERT_EQ(Open(), 0);
    g_script.release.reset();
    auto statement = std::async(std::launch::async, [&] { return Prepare("block"); });
    while (g_script.blocked.load() == 0) std::this_thread::sleep_for(1ms);
    auto commit = std::async(std::launch::async, [&] { return Commit(5); });
    EXPECT_EQ(commit.wait_for(50ms), std::future_status::timeout);  // the worker is busy
    g_script.release.set();
    EXPECT_EQ(statement.get(), 0);
    EXPECT_EQ(commit.get(), 5);
    EXPECT_EQ(g_script.ThreadOf(56), WorkerId());
}

// Callers keep posting while the session is replaced and finally ended: every post answers
// (its result, -3 for a worker gone meanwhile, -5 once no session is left) and none hangs.
TEST_F(WorkerLayer, StopsRacingPostsEndWithinTheWatchdog) {
    ASSERT_EQ(Open(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0}, answered{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 6; ++i)
        posters.emplace_back([&, i] {
            while (!stop.load()) {
                const int rc = Commit(100 + i);
                if (rc != 100 + i && rc != XaRc::kRmError && rc != XaRc::kInvalid) ++odd;
                ++answered;
            }
        });
    auto churn = std::async(std::launch::async, [&] {
        for (int k = 0; k < 40; ++k) {
            EXPECT_EQ(Open(), 0);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(Close(), 0);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, cursor), 0);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
    });
    ASSERT_EQ(churn.wait_for(30s), std::future_status::ready) << "a stop hung";
    churn.get();
    stop = true;
    auto joined = std::async(std::launch::async, [&] {
        for (auto &t : posters) t.join();
    });
    ASSERT_EQ(joined.wait_for(30s), std::future_status::ready) << "a post hung";
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GT(answered.load(), 0);
    conn = 0;  // ended above
}

}  // namespace
