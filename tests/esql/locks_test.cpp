// The write lock of a cursor FOR UPDATE: held from OPEN until the cursor closes or its
// transaction ends, met by other connections and processes as SET LOCK MODE says.
#include <atomic>
#include <chrono>
#include <thread>

#include "esql_fixture.h"

using namespace esqltest;
using Clock = std::chrono::steady_clock;

namespace {

long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

class Locks : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db(ESQLCTL_DB_LOG, "db1", "holder");
        ASSERT_EQ(run("create table t (k int, v int)"), 0);
        ASSERT_EQ(run("insert into t values (1, 10)"), 0);
        ASSERT_EQ(run("insert into t values (2, 20)"), 0);
    }
    // Opens cursor cur FOR UPDATE on the current connection and fetches its first row.
    static int32_t open_for_update(const char *cur, const char *sql = "select k, v from t for update") {
        std::string st = std::string(cur) + "_st";
        if (int32_t rc = esql_prepare(1, st.c_str(), sql, 0, 0, -1, 0, 0))
            return rc;
        if (int32_t rc = esql_declare(esql_find(1, cur, ESQL_FIND_NEWCURSOR),
                                      esql_find(1, st.c_str(), ESQL_FIND_DECLSTMT), 0))
            return rc;
        esql_stmt *c = esql_find(1, cur, ESQL_FIND_CURSOR);
        if (int32_t rc = esql_open(c, nullptr))
            return rc;
        return esql_fetch(c, nullptr);
    }
    // A second connection of this thread with a lock mode; the holder stays open, dormant.
    static int32_t other(const char *name, const std::string &mode) {
        if (int32_t rc = connect("db1", name))
            return rc;
        return run("set lock mode to " + mode);
    }
};

// The other writer meets the lock as its lock mode says, whether the holder is inside a
// transaction or not; a waiter gets its turn when the cursor closes (outside a transaction)
// or when the transaction ends, and neither change is lost.
TEST_F(Locks, AnotherWriterMeetsTheCursorsLockAsItsLockModeSays) {
    struct Case {
        bool in_tx;
        const char *mode;
        int32_t rc;      // the other writer's UPDATE
        long hold_ms;    // the cursor stays open so long
        long min_ms;     // the other writer's least and most time spent
        long max_ms;
    };
    const Case cases[] = {
        {false, "not wait", -243, 300, 0, 250},   {true, "not wait", -243, 300, 0, 250},
        {false, "wait 1", -243, 1500, 900, 1450}, {true, "wait 1", -243, 1500, 900, 1450},
        {false, "wait", 0, 300, 250, 10000},      {true, "wait", 0, 300, 450, 10000},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.in_tx ? "in a transaction, " : "outside a transaction, ") + k.mode);
        ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
        ASSERT_EQ(run("update t set v = 10 where k = 1"), 0);
        if (k.in_tx) {
            ASSERT_EQ(esql_begin_work(1), 0);
        }
        ASSERT_EQ(open_for_update("c1"), 0);
        ASSERT_EQ(run("update t set v = v + 1 where current of c1"), 0);
        std::atomic<bool> started{false};
        int32_t rc = 1, isam_code = 0;
        long took = -1;
        std::string name = "w" + std::to_string(n++);
        std::thread waiter([&] {
            set_login("srv1");
            if (other(name.c_str(), k.mode) != 0)
                return;
            started = true;
            Clock::time_point t0 = Clock::now();
            rc = run("update t set v = v * 100 where k = 1");
            isam_code = isam();
            took = ms_since(t0);
            esql_disconnect(3, nullptr, 0, 0);
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(k.hold_ms));
        EXPECT_EQ(esql_close("c1"), 0);
        if (k.in_tx) {  // closing lets nothing go inside a transaction: its end does
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(esql_commit_work(), 0);
        }
        waiter.join();
        EXPECT_EQ(rc, k.rc);
        if (k.rc) {
            EXPECT_EQ(isam_code, -107);
        }
        EXPECT_GE(took, k.min_ms);
        EXPECT_LE(took, k.max_ms);
        EXPECT_EQ(value("select v from t where k = 1"), k.rc ? "11" : "1100");
        EXPECT_EQ(esql_free("c1"), 0);
    }
}

// However the lock ends, the holder's changes stay (but for a rollback) and another writer
// gets in at once; while any cursor FOR UPDATE is still open it keeps the lock.
TEST_F(Locks, TheLockEndsWithItsLastCursorOrItsTransaction) {
    struct Case {
        const char *end;
        bool in_tx;
        const char *kept;  // k = 1's value afterwards
    };
    const Case cases[] = {
        {"close", false, "11"}, {"free", false, "11"},   {"disconnect", false, "11"},
        {"commit", true, "11"}, {"rollback", true, "10"}, {"redeclare", false, "11"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.end);
        ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
        ASSERT_EQ(run("update t set v = 10 where k = 1"), 0);
        if (k.in_tx) {
            ASSERT_EQ(esql_begin_work(1), 0);
        }
        // a plain cursor part-way through its rows neither takes nor keeps the lock, and the
        // cursors FOR UPDATE opened after it take it all the same
        ASSERT_EQ(esql_prepare(1, "plain_st", "select k from t", 0, 0, -1, 0, 0), 0);
        ASSERT_EQ(esql_declare(esql_find(1, "plain", ESQL_FIND_NEWCURSOR),
                               esql_find(1, "plain_st", ESQL_FIND_DECLSTMT), 0),
                  0);
        ASSERT_EQ(esql_open(esql_find(1, "plain", ESQL_FIND_CURSOR), nullptr), 0);
        ASSERT_EQ(esql_fetch(esql_find(1, "plain", ESQL_FIND_CURSOR), nullptr), 0);
        ASSERT_EQ(open_for_update("c1"), 0);
        ASSERT_EQ(open_for_update("c2", "select k from t where k = 2 for update"), 0);
        ASSERT_EQ(run("update t set v = v + 1 where current of c1"), 0);
        if (!k.in_tx) {
            ASSERT_EQ(esql_close("c2"), 0);
            ASSERT_EQ(connect("db1", "probe"), 0);
            ASSERT_EQ(run("set lock mode to not wait"), 0);
            EXPECT_EQ(run("update t set v = 0 where k = 2"), -243) << "c1 still holds it";
            ASSERT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
            ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
        }
        std::string end = k.end;
        int32_t ended = end == "close"        ? esql_close("c1")
                        : end == "free"       ? esql_free("c1")
                        : end == "disconnect" ? esql_disconnect(0, "holder", 0, 0)
                        : end == "commit"     ? esql_commit_work()
                        : end == "rollback"   ? esql_rollback_work()
                                              : esql_declare(esql_find(1, "c1", ESQL_FIND_CURSOR),
                                                             esql_find(1, "plain_st", ESQL_FIND_DECLSTMT), 0);
        ASSERT_EQ(ended, 0);
        ASSERT_EQ(connect("db1", "probe"), 0);
        ASSERT_EQ(run("set lock mode to not wait"), 0);
        EXPECT_EQ(run("update t set v = v where k = 2"), 0);
        EXPECT_EQ(value("select v from t where k = 1"), k.kept);
        ASSERT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
        if (end == "disconnect") {
            ASSERT_EQ(connect("db1", "holder"), 0);
        }
        ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
        for (const char *name : {"c1", "c2", "plain", "plain_st", "c1_st", "c2_st"})
            esql_free(name);
    }
}

// BEGIN WORK under a cursor's lock: what came before is committed, the transaction keeps the
// lock for the cursor, and its end lets it go.
TEST_F(Locks, BeginWorkTakesOverTheCursorsLock) {
    ASSERT_EQ(open_for_update("c1"), 0);
    ASSERT_EQ(run("update t set v = 11 where current of c1"), 0);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(other("probe", "not wait"), 0);
    EXPECT_EQ(run("update t set v = v where k = 2"), -243);
    ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
    ASSERT_EQ(run("update t set v = 12 where current of c1"), 0);
    ASSERT_EQ(esql_close("c1"), 0);
    ASSERT_EQ(esql_rollback_work(), 0);
    EXPECT_EQ(value("select v from t where k = 1"), "11");
    ASSERT_EQ(esql_set_connection(0, "probe", 0), 0);
    EXPECT_EQ(run("update t set v = v where k = 2"), 0);
}

// A cursor FOR UPDATE cannot open while another connection holds the lock: it waits or fails
// as its own lock mode says, and then holds no lock.
TEST_F(Locks, OpeningWaitsForAnotherWriter) {
    ASSERT_EQ(other("writer", "not wait"), 0);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (3, 30)"), 0);
    ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
    ASSERT_EQ(run("set lock mode to not wait"), 0);
    EXPECT_EQ(open_for_update("c1"), -243);
    EXPECT_EQ(isam(), -107);
    ASSERT_EQ(run("set lock mode to wait 10"), 0);
    std::thread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        set_login("srv1");
        esql_set_connection(0, "writer", 0);
        esql_commit_work();
        esql_set_connection(0, "writer", 1);
    });
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(esql_open(esql_find(1, "c1", ESQL_FIND_CURSOR), nullptr), 0);
    EXPECT_GE(ms_since(t0), 250);
    ender.join();
    EXPECT_EQ(value("select count(*) from t"), "3");
}

// Across processes: a child holds the cursor; the parent's writes fail or wait.
TEST_F(Locks, AnotherProcessMeetsTheLock) {
    ASSERT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
    Child child = spawn([](int up, int down) {
        set_login("srv1");
        if (connect("db1", "child") != 0 || open_for_update("c1") != 0 ||
            run("update t set v = 11 where current of c1") != 0)
            return 1;
        char b = 'L';
        if (write(up, &b, 1) != 1 || read(down, &b, 1) != 1)
            return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return esql_close("c1") == 0 ? 0 : 3;
    });
    ASSERT_GT(child.pid, 0);
    char b = 0;
    ASSERT_EQ(read(child.from, &b, 1), 1);
    ASSERT_EQ(connect("db1", "parent"), 0);
    struct Step {
        const char *mode;
        int32_t rc;
        long min_ms, max_ms;
    };
    const Step steps[] = {{"not wait", -243, 0, 500}, {"wait 1", -243, 900, 5000}, {"wait 10", 0, 250, 8000}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.mode);
        ASSERT_EQ(run(std::string("set lock mode to ") + s.mode), 0);
        if (s.rc == 0) {
            ASSERT_EQ(write(child.to, &b, 1), 1);  // the child closes its cursor 300 ms from now
        }
        Clock::time_point t0 = Clock::now();
        EXPECT_EQ(run("update t set v = v * 100 where k = 1"), s.rc);
        EXPECT_GE(ms_since(t0), s.min_ms);
        EXPECT_LE(ms_since(t0), s.max_ms);
    }
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(value("select v from t where k = 1"), "1100");
}

} // namespace
