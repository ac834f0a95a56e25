// Injected faults, the call log and the server-condition switches.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Checks how the embedded server fails: tests arm faults on single services, read the call log and
// flip server switches, then compare return codes with what the sqlca holds. The Faults tests
// share an open cursor "cu" on a one-row table; the Storage tests share one committed row whose
// survival they count. Both build on EsqlTest, whose server and login must exist before a database
// is opened. Faults and switches stay on until cleared, so the order of steps within a test
// matters.
class Faults : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        ASSERT_EQ(run("create table t (a integer, b text)"), 0);
        ASSERT_EQ(run("insert into t values (1, 'x')"), 0);
        ASSERT_EQ(esql_prepare(1, "st", "select a from t", 0, 0, -1, 0, 0), 0);
        // The same name is looked up in different modes: NEWCURSOR to declare it, CURSOR to use it
        // once declared. The cursor is left open before its first row.
        ASSERT_EQ(esql_declare(esql_find(1, "cu", ESQL_FIND_NEWCURSOR), esql_find(1, "st", ESQL_FIND_DECLSTMT), 0), 0);
        ASSERT_EQ(esql_open(esql_find(1, "cu", ESQL_FIND_CURSOR), nullptr), 0);
    }
};

// The table is a script, not a set of independent cases. Each armed row calls its service twice,
// once to fail and once to succeed, and the success sets up later rows: PREPARE makes the "p2"
// that EXECUTE and FREE use, and CONNECT makes the "c2" that DISCONNECT drops.
TEST_F(Faults, EachServiceFailsOnItsArmedCallAndThenWorksAgain) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db2", ESQLCTL_DB_LOG), 0);
    // Start, end, prepare and rollback must all name this same branch, so the lambdas capture it
    // by reference.
    esql_xid xid{};
    xid.formatID = 1;
    xid.gtrid_length = 1;
    xid.data[0] = 'g';
    const esql_xa_switch *xa = esql_xa_switch_get();
    char open_info[] = "DB=db1@srv1;CON=xac;";
    // Service 0 marks a plain step that keeps the script going, such as the BEGIN WORK that
    // ROLLBACK needs. A call must yield a code; esql_find returns a handle, so its row reads the
    // SQLCODE instead when the handle is null.
    struct Case {
        int service;
        std::function<int32_t()> call;
        bool xa;
    } cases[] = {
        {ESQLCTL_CONNECT, [] { return connect("db2", "c2"); }, false},
        {ESQLCTL_SET_CONNECTION, [] { return esql_set_connection(0, "c1", 0); }, false},
        {ESQLCTL_BEGIN, [] { return esql_begin_work(1); }, false},
        {ESQLCTL_COMMIT, [] { return esql_commit_work(); }, false},
        {ESQLCTL_PREPARE, [] { return esql_prepare(1, "p2", "select * from t", 0, 0, -1, 0, 0); }, false},
        {ESQLCTL_FIND, [] { return esql_find(1, "st", ESQL_FIND_STMT) ? 0 : sqlcode(); }, false},
        {ESQLCTL_DESCRIBE,
         [] {
             // Starts null so that the release never gets an uninitialised pointer; the result is
             // saved first because the row judges the describe, not the release.
             esql_sqlda *d = nullptr;
             int32_t rc = esql_describe(esql_find(1, "st", ESQL_FIND_STMT), &d);
             esql_release(d, ESQL_RELEASE_SQLDA);
             return rc;
         },
         false},
        {ESQLCTL_OPEN, [] { return esql_open(esql_find(1, "cu", ESQL_FIND_CURSOR), nullptr); }, false},
        {ESQLCTL_FETCH, [] { return esql_fetch(esql_find(1, "cu", ESQL_FIND_CURSOR), nullptr); }, false},
        {ESQLCTL_CLOSE, [] { return esql_close("cu"); }, false},
        {ESQLCTL_EXECUTE_IMMEDIATE, [] { return run("insert into t (a) values (2)"); }, false},
        {ESQLCTL_STATIC,
         [] {
             // Local to the lambda, so the faulted call and the repeat each start from a newly
             // initialised statement.
             esql_static_stmt r;
             esql_static_init(&r);
             return esql_static_exec(&r, "set lock mode to wait");
         },
         false},
        {ESQLCTL_EXECUTE, [] { return esql_execute(esql_find(1, "p2", ESQL_FIND_STMT), nullptr); }, false},
        {0, [] { return esql_begin_work(1); }, false},
        {ESQLCTL_ROLLBACK, [] { return esql_rollback_work(); }, false},
        {ESQLCTL_MESSAGE,
         [] {
             char b[300];
             return esql_message_text(-201, b, sizeof b, nullptr);
         },
         false},
        {ESQLCTL_FREE, [] { return esql_free("p2"); }, false},
        {ESQLCTL_DISCONNECT, [] { return esql_disconnect(0, "c2", 0, 0); }, false},
        {ESQLCTL_XA_OPEN, [&] { return xa->xa_open_entry(open_info, 1, 0); }, true},
        {ESQLCTL_XA_START, [&] { return xa->xa_start_entry(&xid, 1, 0); }, true},
        {0, [] { return run("insert into t (a) values (3)"); }, false},
        {ESQLCTL_XA_END, [&] { return xa->xa_end_entry(&xid, 1, ESQL_TMSUCCESS); }, true},
        {ESQLCTL_XA_PREPARE, [&] { return xa->xa_prepare_entry(&xid, 1, 0); }, true},
        {ESQLCTL_XA_ROLLBACK, [&] { return xa->xa_rollback_entry(&xid, 1, 0); }, true},
        {ESQLCTL_XA_RECOVER,
         [&] {
             // xa_recover returns the number of prepared branches, so the repeat gives 0 only
             // because the row before has rolled the branch back. Placed ahead of that row it
             // would find one.
             esql_xid out[2];
             return xa->xa_recover_entry(out, 2, 1, ESQL_TMSTARTRSCAN);
         },
         true},
        {ESQLCTL_XA_CLOSE, [&] { return xa->xa_close_entry(open_info, 1, 0); }, true},
    };
    for (auto &c : cases) {
        if (c.service == 0) {  // a step without a fault
            ASSERT_EQ(c.call(), 0);
            continue;
        }
        // Each SQL service gets its own code (number 3 would give -25583), so an answer from the
        // wrong service shows up. XA entries answer with XA codes instead.
        int32_t code = c.xa ? ESQL_XAER_RMFAIL : -25580 - c.service;
        // Faulted calls count too, hence the "+ 2" below. A row may call other services, but its
        // own just once per call.
        int before = esqlctl_call_count(c.service);
        esqlctl_fault(c.service, 1, code, c.xa ? 0 : -111, "tok");
        EXPECT_EQ(c.call(), code) << "service " << c.service;
        // For XA entries and the message lookup the return code alone is checked, not the sqlca.
        if (!c.xa && c.service != ESQLCTL_MESSAGE) {
            EXPECT_EQ(isam(), -111) << c.service;
            EXPECT_EQ(token(), "tok") << c.service;
        }
        int32_t again = c.call();
        // A fetch that finds no more rows has worked as well, so 100 passes for that service
        // alone.
        EXPECT_TRUE(again == 0 || (c.service == ESQLCTL_FETCH && again == 100)) << "service " << c.service << ": "
                                                                                << again;
        EXPECT_EQ(esqlctl_call_count(c.service), before + 2) << c.service;
        // "st", "cu" and table t belong to "c1", so the script goes back there. This extra call
        // comes before the SET_CONNECTION row reads its count and does not disturb it.
        if (c.service == ESQLCTL_CONNECT) {
            ASSERT_EQ(esql_set_connection(0, "c1", 0), 0);
        }
    }
}

TEST_F(Faults, NthCallAndEveryCall) {
    esql_stmt *cu = esql_find(1, "cu", ESQL_FIND_CURSOR);
    ASSERT_EQ(run("insert into t (a) values (2)"), 0);
    // Opening again puts the cursor before the first of what are now two rows.
    ASSERT_EQ(esql_open(cu, nullptr), 0);
    // Armed for the second fetch from here: row 1, the fault, row 2, then 100. Had the fault used
    // up a row, the third fetch would already give 100.
    esqlctl_fault(ESQLCTL_FETCH, 2, -244, -107, nullptr);
    EXPECT_EQ(esql_fetch(cu, nullptr), 0);
    EXPECT_EQ(esql_fetch(cu, nullptr), -244);
    EXPECT_EQ(isam(), -107);
    EXPECT_EQ(esql_fetch(cu, nullptr), 0);  // the faulted call did not move the cursor
    EXPECT_EQ(esql_fetch(cu, nullptr), 100);
    // Call number 0 fails every call until the faults are cleared, hence the two failures in a
    // row.
    esqlctl_fault(ESQLCTL_BEGIN, 0, -1800, 0, nullptr);
    EXPECT_EQ(esql_begin_work(1), -1800);
    EXPECT_EQ(esql_begin_work(1), -1800);
    esqlctl_clear_faults();
    // Success also shows that neither failed call began a transaction, as BEGIN WORK inside one is
    // an error.
    EXPECT_EQ(esql_begin_work(1), 0);
}

TEST_F(Faults, LogHoldsServiceCallsAndSqlTexts) {
    esqlctl_log_clear();
    ASSERT_EQ(run("insert into t (a) values (42)"), 0);
    ASSERT_EQ(esql_fetch(esql_find(1, "cu", ESQL_FIND_CURSOR), nullptr), 0);
    EXPECT_TRUE(logged("execute immediate insert into t (a) values (42)"));
    EXPECT_TRUE(logged("fetch cu -> 0"));
    EXPECT_GE(esqlctl_log_count(), 2);
    char small[8];
    // The return value is the line's full length, not what was copied: 8 bytes take 7 characters
    // and the NUL, so a result above 7 reveals the cut.
    int32_t full = esqlctl_log_line(0, small, sizeof small);
    EXPECT_GT(full, 7);
    EXPECT_EQ(std::strlen(small), 7u);
    // Indexes run from 0 to count - 1, so the count itself is the first one out of range.
    EXPECT_EQ(esqlctl_log_line(esqlctl_log_count(), small, sizeof small), -1);
    // Logging goes off before the clearing, so a line found afterwards could only come from the
    // insert.
    esqlctl_log_enable(0);
    esqlctl_log_clear();
    ASSERT_EQ(run("insert into t (a) values (43)"), 0);
    EXPECT_EQ(esqlctl_log_count(), 0);
}

TEST_F(Faults, StrictOrderByNamesTheMissingColumn) {
    ASSERT_EQ(run("create table o (a integer, b integer, c integer)"), 0);
    // An ORDER BY column passes if it is selected, by name, qualified name, alias or position. The
    // token is the bare column even when the text says x.c, and a successful prepare must leave it
    // empty, not holding the "c" of the case before.
    struct Case {
        const char *sql;
        int32_t code;
        const char *tok;
    } cases[] = {{"select a from o order by b", -309, "b"},
                 {"select a from o x order by x.c desc", -309, "c"},
                 {"select a, b from o order by b, a", 0, ""},
                 {"select a from o order by 1", 0, ""},
                 {"select a as z from o order by z", 0, ""},
                 {"select a, o.b from o order by o.b", 0, ""}};
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 1);
    for (const auto &c : cases) {
        EXPECT_EQ(esql_prepare(1, "ob", c.sql, 0, 0, -1, 0, 0), c.code) << c.sql;
        EXPECT_EQ(token(), c.tok) << c.sql;
    }
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 0);
    EXPECT_EQ(esql_prepare(1, "ob", cases[0].sql, 0, 0, -1, 0, 0), 0);
}

TEST_F(Faults, LongLiteralsAreRefusedWhenSwitchedOn) {
    // A literal is refused only where it would be stored in the text column b; the one in a WHERE
    // clause passes. The second case has no column list, so position decides, and the last
    // reverses the list, so that 5 goes to the integer a.
    struct Case {
        const char *sql;
        int32_t code;
    } cases[] = {{"insert into t (a, b) values (1, 'it''s long')", -617},
                 {"insert into t values (1, 'long')", -617},
                 {"update t set b = 'x', a = ? where a = 1", -617},
                 {"update t set a = 2 where b = 'x'", 0},
                 {"insert into t (a, b) values (1, ?)", 0},
                 {"insert into t (b, a) values (?, 5)", 0}};
    esqlctl_set_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL, 1);
    for (const auto &c : cases)
        EXPECT_EQ(esql_prepare(1, "ll", c.sql, 0, 0, -1, 0, 0), c.code) << c.sql;
    esqlctl_set_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL, 0);
    EXPECT_EQ(esql_prepare(1, "ll", cases[0].sql, 0, 0, -1, 0, 0), 0);
}

// Storage failures under SQLite: each answers the statement's Informix error with an ISAM code
// that says what happened, and the transaction state follows what SQLite did.
class Storage : public EsqlTest {
protected:
    // The row 'kept' is committed before any failure, so a later count of 1 means that nothing
    // else got in.
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        ASSERT_EQ(run("create table t (a integer, b text)"), 0);
        ASSERT_EQ(run("insert into t values (1, 'kept')"), 0);
    }
    // A value too large for SQLite's page cache, so that writing it reaches the disk at once.
    static std::string big_insert() { return "insert into t values (2, '" + std::string(4 << 20, 'x') + "')"; }
    // The buffer starts empty, so a lookup that writes nothing compares as "".
    static std::string message(int32_t number) {
        char text[300] = "";
        esql_message_text(number, text, sizeof text, nullptr);
        return text;
    }
};

TEST_F(Storage, AFullDiskEndsTheTransactionAndTheNextStatementSaysSo) {
    // the disk fills while a statement writes: SQLite rolls the whole transaction back
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (3, 'lost')"), 0);
    // Switched on only after the small insert, so that row 3 is already part of the transaction
    // that is lost.
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    EXPECT_EQ(run(big_insert()), -271);
    EXPECT_EQ(isam(), -131);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    // There is space again, yet the statement is refused: until the program ends the lost
    // transaction, running it would store row 4 outside the transaction it was meant for.
    EXPECT_EQ(run("insert into t values (4, 'after')"), -458);
    EXPECT_EQ(isam(), -131);
    EXPECT_EQ(esql_begin_work(1), -458);
    EXPECT_EQ(esql_rollback_work(), 0);  // ends what SQLite already rolled back
    // -255 means no transaction is open, which proves that the first rollback closed it.
    EXPECT_EQ(esql_rollback_work(), -255);
    EXPECT_EQ(value("select count(*) from t"), "1");
    // the disk is full when the transaction commits
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (5, 'lost')"), 0);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    EXPECT_EQ(esql_commit_work(), -458);
    EXPECT_EQ(isam(), -131);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    // Here the failing COMMIT has itself ended the transaction, so no rollback is needed, unlike
    // after the failed insert above.
    EXPECT_EQ(esql_commit_work(), -255);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (6, 'kept')"), 0);
    ASSERT_EQ(esql_commit_work(), 0);
    EXPECT_EQ(value("select count(*) from t where b = 'kept'"), "2");
    // Both counts are 2, the first row and row 6, so no 'lost' or 'after' row slipped in.
    EXPECT_EQ(value("select count(*) from t"), "2");
    EXPECT_EQ(message(-131), "ISAM error:  no free disk space.");
    EXPECT_EQ(message(-458), "Long transaction aborted.");
}

TEST_F(Storage, ALostTransactionCommitsNothingAndTheCommitSaysSo) {
    ASSERT_EQ(esql_begin_work(1), 0);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    EXPECT_EQ(run(big_insert()), -271);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    EXPECT_EQ(esql_commit_work(), -458);
    EXPECT_EQ(esql_begin_work(1), 0);  // the commit ended the lost transaction
    EXPECT_EQ(esql_commit_work(), 0);
    EXPECT_EQ(value("select count(*) from t"), "1");
}

TEST_F(Storage, AReadOnlyDatabaseFileServesReadsAndRefusesEveryChange) {
    // The switch is set while "c1" is closed, so that the connection under test is opened with it
    // on.
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);
    esqlctl_set_switch(ESQLCTL_SW_READ_ONLY, 1);
    ASSERT_EQ(connect("db1", "ro"), 0);
    EXPECT_EQ(value("select b from t"), "kept");
    // The SQLCODE depends on the kind of statement; the ISAM code is the same for all, the negated
    // errno.
    struct Case {
        const char *sql;
        int32_t code;
    } cases[] = {{"insert into t values (2, 'x')", -271},
                 {"update t set b = 'x'", -346},
                 {"delete from t", -240},
                 {"create table u (a int)", -271}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.sql), c.code) << c.sql;
        EXPECT_EQ(isam(), -EACCES) << c.sql;
    }
    EXPECT_EQ(message(-EACCES), "Permission denied");
    EXPECT_EQ(value("select count(*) from t"), "1");
}

TEST_F(Storage, ADamagedDatabaseIsReportedAndNeverTakesAChange) {
    ASSERT_EQ(esql_begin_work(1), 0);
    // 2000 rows of over 200 bytes fill about a hundred pages of 4096 bytes, so t takes up nearly
    // the whole file and the page hit below is one of its own.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(run("insert into t values (" + std::to_string(i) + ", '" + std::string(200, 'r') + "')"), 0);
    ASSERT_EQ(esql_commit_work(), 0);
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);  // the last connection folds the log into the file
    // garbage over a page three quarters into the file: one of t's leaves
    std::string file = dir + "/data/srv1/db1.ifxdb";
    struct stat sb;
    ASSERT_EQ(stat(file.c_str(), &sb), 0);
    // Integer division keeps the offset on a page boundary: 450560 bytes are 110 pages, 110 * 3 /
    // 4 is 82, and 82 * 4096 is 335872.
    off_t page = 4096, at = (sb.st_size / page) * 3 / 4 * page;
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string junk(static_cast<size_t>(page), '\xff');
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), at), static_cast<ssize_t>(junk.size()));
    close(fd);

    // Connecting still works, as the start of the file is intact; the damage shows once the count
    // reads through the table.
    ASSERT_EQ(connect("db1", "c2"), 0);
    EXPECT_EQ(run("select count(*) from t"), -244);
    EXPECT_EQ(isam(), -105);
    EXPECT_EQ(run("insert into t values (1, 'x')"), -271);
    EXPECT_EQ(isam(), -105);
    ASSERT_EQ(connect("db1", "c3"), 0);  // every connection of the process knows it
    // "c3" has read nothing itself, yet its first change is refused.
    EXPECT_EQ(run("update t set b = 'x' where a = 1"), -346);
    EXPECT_EQ(isam(), -105);
    EXPECT_EQ(message(-105), "ISAM error:  bad isam file format.");
}

TEST_F(Storage, AConnectSaysWhyTheDatabaseFileCannotBeOpened) {
    std::string data = dir + "/data/srv1/";
    ASSERT_EQ(mkdir((data + "adir.ifxdb").c_str(), 0700), 0);
    int fd = open((data + "text.ifxdb").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string junk(8192, 'j');
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
    // The SQLCODE is -329 throughout and the ISAM code tells the causes apart: a directory, a file
    // that is no database, an I/O error and a missing file. A sw of 0 sets no switch.
    struct Case {
        const char *db;
        int sw;
        int32_t isam;
    } cases[] = {{"adir", 0, -EISDIR}, {"text", 0, -105}, {"db1", ESQLCTL_SW_IO_ERROR, -EIO}, {"nosuch", 0, -111}};
    // Gives each attempt its own connection name, x0 to x3.
    int n = 0;
    for (const auto &c : cases) {
        if (c.sw)
            esqlctl_set_switch(c.sw, 1);
        EXPECT_EQ(connect(c.db, ("x" + std::to_string(n++)).c_str()), -329) << c.db;
        EXPECT_EQ(isam(), c.isam) << c.db;
        // Switched off at once, or "nosuch" would be tried with the I/O error still on.
        if (c.sw)
            esqlctl_set_switch(c.sw, 0);
    }
}

TEST_F(Storage, AnXaBranchWhoseWorkSQLiteRolledBackCanOnlyRollBack) {
    const esql_xa_switch *xa = esql_xa_switch_get();
    char info[] = "DB=db1@srv1;CON=xac;";
    esql_xid xid{};
    xid.formatID = 1;
    xid.gtrid_length = 1;
    xid.data[0] = 'g';
    ASSERT_EQ(xa->xa_open_entry(info, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(xa->xa_start_entry(&xid, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(run("insert into t values (7, 'branch')"), 0);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    EXPECT_EQ(run(big_insert()), -271);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    EXPECT_EQ(run("insert into t values (8, 'branch')"), -458);
    // The branch's work is already gone, so xa_end reports the rollback instead of success, and
    // xa_prepare must refuse as well, or a transaction manager could go on to commit an empty
    // branch.
    EXPECT_EQ(xa->xa_end_entry(&xid, 1, ESQL_TMSUCCESS), ESQL_XA_RBROLLBACK);
    EXPECT_EQ(xa->xa_prepare_entry(&xid, 1, 0), ESQL_XA_RBROLLBACK);
    // Rows 7 and 8 are both absent, though the test never calls xa_rollback.
    EXPECT_EQ(value("select count(*) from t"), "1");
    EXPECT_EQ(xa->xa_close_entry(info, 1, 0), ESQL_XA_OK);
}

} // namespace
