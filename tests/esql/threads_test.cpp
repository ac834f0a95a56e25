// Connections and sqlca per thread, a connection handed between threads, lock waits.
#include <atomic>
#include <chrono>
#include <thread>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Drives the embedded server from several threads and checks that connections, error state and
// locks behave per thread or pass between threads as asked. The fixture makes two logged databases
// on srv1 before each test, and a worker thread calls set_login before it connects. Workers store
// plain return codes, which the main thread compares only after join. Atomics order the steps that
// must overlap, such as a lock held while another thread tries to write.
class Threads : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "db2", ESQLCTL_DB_LOG), 0);
    }
};

TEST_F(Threads, EachThreadHasItsOwnCurrentConnectionAndSqlca) {
    // Counts workers that have connected and created their table; neither starts its loop until it
    // reads 2.
    std::atomic<int> ready{0};
    auto worker = [&](const char *db, const char *name, const char *table, int32_t *failures) {
        set_login("srv1");
        if (connect(db, name) != 0 || run(std::string("create table ") + table + " (a int)") != 0) {
            ++*failures;
            return;
        }
        ++ready;
        // Holds both workers here so that their 50 rounds overlap; run one after the other, they
        // would not show state leaking between threads.
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
            if (run(std::string("insert into ") + table + " values (" + std::to_string(i) + ")") != 0)
                ++*failures;
            // the other thread's table is not in this thread's database
            const char *other = std::string(table) == "ta" ? "tb" : "ta";
            // Checks the code and the token together: the token must name the table this thread
            // just asked for, so error details written by the other thread would be noticed.
            if (run(std::string("insert into ") + other + " values (1)") != -206 || token() != other)
                ++*failures;
        }
        if (value(std::string("select count(*) from ") + table) != "50")
            ++*failures;
    };
    int32_t fa = 0, fb = 0;
    std::thread a(worker, "db1", "conn_a", "ta", &fa), b(worker, "db2", "conn_b", "tb", &fb);
    a.join();
    b.join();
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 0);
    // this thread has no current connection of its own
    EXPECT_EQ(run("select * from ta"), -1803);
}

TEST_F(Threads, ProceduresRunOnTwoConnectionsAtOnce) {
    ASSERT_EQ(connect("db1", "maker"), 0);
    ASSERT_EQ(run("create function sq(x int) returning int; return x * x; end function"), 0);
    // WITH RESUME hands back one row per pass and continues the loop, so squares(n) yields n rows,
    // each needing two nested calls to sq.
    ASSERT_EQ(run("create procedure squares(n int) returning int; define i int;\n"
                  "  for i = 1 to n return sq(i) + sq(n) with resume; end for end procedure"),
              0);
    ASSERT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
    // each call's nested calls run on its own thread's frames
    auto worker = [](const char *name, int n, int32_t *failures) {
        // The two workers use different n so that mixed-up frames change the numbers: row 1 is 1 +
        // 49 = 50 for n = 7, but 1 + 121 = 122 for n = 11.
        set_login("srv1");
        if (connect("db1", name) != 0) {
            ++*failures;
            return;
        }
        for (int round = 0; round < 20; ++round) {
            Result r = query("execute procedure squares(" + std::to_string(n) + ")");
            bool ok = r.rc == 0 && r.rows.size() == static_cast<size_t>(n);
            // The row count is checked first and the loop stops at the first mismatch, so no
            // missing row is indexed.
            for (int i = 1; ok && i <= n; ++i)
                ok = r.rows[static_cast<size_t>(i - 1)][0] == std::to_string(i * i + n * n);
            *failures += !ok;
        }
    };
    int32_t fa = 0, fb = 0;
    std::thread a(worker, "conn_a", 7, &fa), b(worker, "conn_b", 11, &fb);
    a.join();
    b.join();
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 0);
}

TEST_F(Threads, AConnectionServesTwoThreadsInTurn) {
    ASSERT_EQ(connect("db1", "shared"), 0);
    ASSERT_EQ(run("create table t (a int)"), 0);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(run("insert into t values (" + std::to_string(i) + ")"), 0);
    // The statement and cursor are created here but opened and fetched on other threads, which
    // find them by name once they hold the connection.
    ASSERT_EQ(esql_prepare(1, "s", "select a from t order by a", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_declare(esql_find(1, "c", ESQL_FIND_NEWCURSOR), esql_find(1, "s", ESQL_FIND_DECLSTMT),
                           ESQL_CURSOR_HOLD),
              0);
    ASSERT_EQ(esql_set_connection(0, "shared", 1), 0);
    auto fetch_one = [](int32_t *out, int32_t *rc) {
        // Takes the connection over before looking up the cursor. If that fails, its code is
        // returned in rc and out keeps its old value.
        if ((*rc = esql_set_connection(0, "shared", 0)) != 0)
            return;
        esql_sqlvar v{};
        // Describes one 4-byte integer whose buffer is the caller's own variable, so the fetch
        // writes straight into it.
        v.sqltype = ESQL_CLONGTYPE;
        v.sqllen = 4;
        v.sqldata = reinterpret_cast<char *>(out);
        esql_sqlda da{};
        da.sqld = 1;
        da.sqlvar = &v;
        *rc = esql_fetch(esql_find(1, "c", ESQL_FIND_CURSOR), &da);
    };
    int32_t rc = 0, got = 0;
    std::thread([&] {
        // A failed ASSERT leaves only this lambda, not the test; got would then still be 0 and
        // fail the check for 1 below.
        ASSERT_EQ(esql_set_connection(0, "shared", 0), 0);
        ASSERT_EQ(esql_open(esql_find(1, "c", ESQL_FIND_CURSOR), nullptr), 0);
        fetch_one(&got, &rc);  // left current on this thread
    }).join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, 1);
    std::thread(fetch_one, &got, &rc).join();  // taken over by a second thread
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, 2);
    // The main thread takes its turn last. The cursor position went along with the connection, so
    // the three threads read 1, 2 and 3 from a single open.
    fetch_one(&got, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, 3);
    fetch_one(&got, &rc);
    // The fourth fetch finds no row left, which is reported as 100.
    EXPECT_EQ(rc, 100);
}

TEST_F(Threads, AConnectionTakenAndClosedByAnotherThreadIsNoLongerCurrentHere) {
    std::atomic<bool> connected{false}, closed{false};
    // Plain integers suffice because the user thread alone writes them and the main thread reads
    // them after join.
    int32_t unexpected = 0, after = 0;
    std::thread user([&] {
        set_login("srv1");
        if (connect("db1", "taken") != 0) {
            unexpected = -1;
            // Set on failure too, since the main thread spins on this flag.
            connected = true;
            return;
        }
        connected = true;
        // keeps calling while the connection is taken over and disconnected elsewhere
        while (!closed) {
            int32_t rc = run("set lock mode to wait");
            // Both codes are valid while the takeover is under way: 0 before the connection is
            // lost, -1803 once this thread has no current one.
            if (rc != 0 && rc != -1803)
                ++unexpected;
        }
        // Runs after closed is seen, so here only -1803 is right.
        after = run("set lock mode to wait");
    });
    while (!connected)
        std::this_thread::yield();
    EXPECT_EQ(esql_set_connection(0, "taken", 0), 0);
    EXPECT_EQ(run("create table t (a int)"), 0);
    EXPECT_EQ(esql_disconnect(0, "taken", 0, 0), 0);
    closed = true;
    user.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(after, -1803);
}

TEST_F(Threads, LockModeDecidesWhetherAWriterWaits) {
    ASSERT_EQ(connect("db1", "holder"), 0);
    ASSERT_EQ(run("create table t (a int)"), 0);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (1)"), 0);
    // The starting values differ from the expected results, so a step that never ran cannot pass.
    int32_t nowait = 0, wait = 1, isam_code = 0;
    std::atomic<bool> waiting{false};
    std::thread other([&] {
        set_login("srv1");
        if (connect("db1", "waiter") != 0)
            return;
        run("set lock mode to not wait");
        nowait = run("insert into t values (2)");
        // Read straight after the refused insert, before another statement can replace the ISAM
        // code.
        isam_code = isam();
        run("set lock mode to wait 10");
        waiting = true;
        wait = run("insert into t values (3)");
    });
    while (!waiting)
        std::this_thread::yield();
    // The flag is raised just before the insert, not during it; the pause gives the insert time to
    // reach the lock before the commit releases it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(esql_commit_work(), 0);
    other.join();
    EXPECT_EQ(nowait, -243);
    EXPECT_EQ(isam_code, -107);
    EXPECT_EQ(wait, 0);
    // Rows 1 and 3 remain; the refused insert of 2 left nothing.
    EXPECT_EQ(value("select count(*) from t"), "2");
}

// A writer inside a transaction that has already read waits for the lock as SET LOCK MODE says,
// however long the wait is written.
TEST_F(Threads, WritersInTransactionsWaitForTheLock) {
    ASSERT_EQ(connect("db1", "holder"), 0);
    ASSERT_EQ(run("create table t (a int)"), 0);
    // Covers a short wait, one whose length in milliseconds passes the 32-bit range (3000000 *
    // 1000), one too big for 64 bits, and a wait without limit.
    const char *waits[] = {"wait 10", "wait 3000000", "wait 99999999999999999999", "wait"};
    int n = 0;
    for (const char *w : waits) {
        ASSERT_EQ(esql_set_connection(0, "holder", 0), 0);
        ASSERT_EQ(esql_begin_work(1), 0);
        ASSERT_EQ(run("insert into t values (0)"), 0);
        int32_t set = 1, begin = 1, read = 1, write = 1;
        std::atomic<bool> waiting{false};
        std::string name = "waiter" + std::to_string(n++);
        std::thread other([&] {
            set_login("srv1");
            if (connect("db1", name.c_str()) != 0)
                return;
            set = run(std::string("set lock mode to ") + w);
            begin = esql_begin_work(1);
            // Reads before writing, so the transaction already exists as a reader when it asks for
            // the write lock.
            read = value("select count(*) from t").empty() ? -1 : 0;
            waiting = true;
            write = run("insert into t values (1)");
            // Commits only after a successful insert, so write holds the first failing code of the
            // two steps.
            if (write == 0)
                write = esql_commit_work();
            esql_disconnect(3, nullptr, 0, 0);
        });
        while (!waiting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(esql_commit_work(), 0);
        other.join();
        EXPECT_EQ(set, 0) << w;
        EXPECT_EQ(begin, 0) << w;
        EXPECT_EQ(read, 0) << w;
        EXPECT_EQ(write, 0) << w;
    }
    // Four rounds each commit one row from the holder and one from the waiter.
    EXPECT_EQ(value("select count(*) from t"), "8");
}

} // namespace
