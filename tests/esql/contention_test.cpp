// Writers of several processes and threads on one database, and a writer killed mid-work.
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Both tests rest on these numbers only through the first one: two processes of 4 threads with 40
// transactions each should leave 2 * 4 * 40 = 320 rows.
constexpr int kThreads = 4;       // per process
constexpr int kTransactions = 40; // per thread

// Creates the shared table over a connection that is closed again before a test starts its child
// or threads, so each writer opens a connection of its own.
class Contention : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db(ESQLCTL_DB_LOG, "db1", "setup");
        ASSERT_EQ(run("create table w (proc int, thr int, i int, note varchar(200))"), 0);
        ASSERT_EQ(esql_disconnect(0, "setup", 0, 0), 0);
    }
};

// What one process's writers did: rows committed, and any answer other than success.
struct Outcome {
    // The child sends this struct to the parent as raw bytes, so its fields must stay plain
    // values; a string or pointer would mean nothing in the other process.
    int32_t committed = 0;
    int32_t unexpected = 0;  // failures; a writer with a 30-second wait meets none here
    // Stays 0 when a writer fails to connect or to set its lock mode, which counts only in
    // unexpected; -1 can mean a wrong row count.
    int32_t last_error = 0;
};

// kThreads writers, each running kTransactions transactions that read, then insert and update.
Outcome write_concurrently(int proc) {
    std::atomic<int32_t> committed{0}, unexpected{0}, last_error{0};
    auto writer = [&](int thr) {
        set_login("srv1");
        std::string name = "w" + std::to_string(proc) + "_" + std::to_string(thr);
        if (connect("db1", name.c_str()) != 0 || run("set lock mode to wait 30") != 0) {
            ++unexpected;
            return;
        }
        std::string mine = " where proc = " + std::to_string(proc) + " and thr = " + std::to_string(thr);
        for (int i = 0; i < kTransactions; ++i) {
            int32_t rc = esql_begin_work(1);
            // Rows carry proc and thr, so each writer counts its own: at i = 5 it must find
            // exactly the five rows 0 to 4.
            if (rc == 0 && value("select count(*) from w" + mine) != std::to_string(i))
                rc = -1;  // a committed row of this writer went missing
            if (rc == 0)
                rc = run("insert into w values (" + std::to_string(proc) + ", " + std::to_string(thr) + ", " +
                         std::to_string(i) + ", 'new')");
            if (rc == 0)
                rc = run("update w set note = 'done'" + mine + " and i = " + std::to_string(i));
            if (rc == 0)
                rc = esql_commit_work();
            if (rc == 0) {
                ++committed;
                continue;
            }
            // The first failure ends the writer. Going on would only fail again: a rollback at i =
            // 5 leaves five rows, while the check at i = 6 wants six.
            ++unexpected;
            last_error = rc;
            esql_rollback_work();
            break;
        }
        esql_disconnect(3, nullptr, 0, 0);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(writer, t);
    // The threads hold references to the counters and to the lambda, so all must finish before the
    // totals are read and the locals go away.
    for (auto &t : threads)
        t.join();
    return {committed.load(), unexpected.load(), last_error.load()};
}

TEST_F(Contention, TwoProcessesAndEightThreadsLoseNoCommittedRow) {
    Child child = spawn([](int to_parent, int) {
        Outcome o = write_concurrently(1);
        return write(to_parent, &o, sizeof o) == static_cast<ssize_t>(sizeof o) ? 0 : 1;
    });
    ASSERT_GT(child.pid, 0);
    Outcome mine = write_concurrently(0);
    Outcome theirs;
    // Blocks until the child has reported. The length is checked after wait, so a child that
    // failed shows up by its exit status first.
    ssize_t got = read(child.from, &theirs, sizeof theirs);
    ASSERT_EQ(child.wait(), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof theirs));
    EXPECT_EQ(mine.unexpected, 0) << mine.last_error;
    EXPECT_EQ(theirs.unexpected, 0) << theirs.last_error;
    ASSERT_EQ(connect("db1", "check"), 0);
    // A lost row breaks this comparison with the commits reported; a writer that stopped early
    // breaks the next one, which wants 320.
    EXPECT_EQ(value("select count(*) from w"), std::to_string(mine.committed + theirs.committed));
    EXPECT_EQ(mine.committed + theirs.committed, 2 * kThreads * kTransactions);
    EXPECT_EQ(value("select count(*) from w where note <> 'done'"), "0");
}

TEST_F(Contention, AKilledWriterLeavesEveryCommittedRowAndAnIntactFile) {
    // commits transactions of three rows until killed, telling each commit to the parent
    Child child = spawn([](int to_parent, int) {
        if (connect("db1", "victim") != 0 || run("set lock mode to wait 30") != 0)
            return 1;
        std::string filler(150, 'x');
        for (int32_t k = 0;; ++k) {
            if (esql_begin_work(1) != 0)
                return 1;
            for (int r = 0; r < 3; ++r)
                if (run("insert into w values (9, " + std::to_string(r) + ", " + std::to_string(k) + ", '" + filler +
                        "')") != 0)
                    return 1;
            // The commit comes before the message, so a number that arrives proves a commit. A
            // kill between the two leaves a commit the parent never hears of.
            if (esql_commit_work() != 0 || write(to_parent, &k, sizeof k) != static_cast<ssize_t>(sizeof k))
                return 1;
        }
    });
    ASSERT_GT(child.pid, 0);
    std::set<int32_t> committed;
    int32_t k;
    while (committed.size() < 25 && read(child.from, &k, sizeof k) == static_cast<ssize_t>(sizeof k))
        committed.insert(k);
    ASSERT_EQ(committed.size(), 25u);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // into the middle of a transaction
    kill(child.pid, SIGKILL);
    while (read(child.from, &k, sizeof k) == static_cast<ssize_t>(sizeof k))  // commits told before the kill
        committed.insert(k);
    // The negative signal number shows that the kill ended the child, not one of its own return 1
    // paths.
    ASSERT_EQ(child.wait(), -SIGKILL);

    ASSERT_EQ(connect("db1", "after"), 0);
    // If 0 to 30 were told, 31 numbers want 93 rows. A commit finished but not told has a higher
    // i, and the bound leaves it out.
    EXPECT_EQ(value("select count(*) from w where i <= " + std::to_string(*committed.rbegin())),
              std::to_string(3 * committed.size()));
    // a transaction is there whole or not at all
    EXPECT_EQ(value("select count(*) from (select i from w group by i having count(*) <> 3)"), "0");
    // the database takes writes again at once
    ASSERT_EQ(run("insert into w values (0, 0, -1, 'after')"), 0);
    ASSERT_EQ(esql_disconnect(0, "after", 0, 0), 0);

    // Opens the database file directly with SQLite, read-only so that the check changes nothing;
    // integrity_check answers with the single row "ok" when it finds no damage.
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir + "/data/srv1/db1.ifxdb").c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(h);
}

} // namespace
