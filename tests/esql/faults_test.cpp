// Injected faults, the call log and the server-condition switches.
#include <functional>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

class Faults : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        ASSERT_EQ(run("create table t (a integer, b text)"), 0);
        ASSERT_EQ(run("insert into t values (1, 'x')"), 0);
        ASSERT_EQ(esql_prepare(1, "st", "select a from t", 0, 0, -1, 0, 0), 0);
        ASSERT_EQ(esql_declare(esql_find(1, "cu", ESQL_FIND_NEWCURSOR), esql_find(1, "st", ESQL_FIND_DECLSTMT), 0), 0);
        ASSERT_EQ(esql_open(esql_find(1, "cu", ESQL_FIND_CURSOR), nullptr), 0);
    }
};

TEST_F(Faults, EachServiceFailsOnItsArmedCallAndThenWorksAgain) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db2", ESQLCTL_DB_LOG), 0);
    esql_xid xid{};
    xid.formatID = 1;
    xid.gtrid_length = 1;
    xid.data[0] = 'g';
    const esql_xa_switch *xa = esql_xa_switch_get();
    char open_info[] = "DB=db1@srv1;CON=xac;";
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
        int32_t code = c.xa ? ESQL_XAER_RMFAIL : -25580 - c.service;
        int before = esqlctl_call_count(c.service);
        esqlctl_fault(c.service, 1, code, c.xa ? 0 : -111, "tok");
        EXPECT_EQ(c.call(), code) << "service " << c.service;
        if (!c.xa && c.service != ESQLCTL_MESSAGE) {
            EXPECT_EQ(isam(), -111) << c.service;
            EXPECT_EQ(token(), "tok") << c.service;
        }
        int32_t again = c.call();
        EXPECT_TRUE(again == 0 || (c.service == ESQLCTL_FETCH && again == 100)) << "service " << c.service << ": "
                                                                                << again;
        EXPECT_EQ(esqlctl_call_count(c.service), before + 2) << c.service;
        if (c.service == ESQLCTL_CONNECT) {
            ASSERT_EQ(esql_set_connection(0, "c1", 0), 0);
        }
    }
}

TEST_F(Faults, NthCallAndEveryCall) {
    esql_stmt *cu = esql_find(1, "cu", ESQL_FIND_CURSOR);
    ASSERT_EQ(run("insert into t (a) values (2)"), 0);
    ASSERT_EQ(esql_open(cu, nullptr), 0);
    esqlctl_fault(ESQLCTL_FETCH, 2, -244, -107, nullptr);
    EXPECT_EQ(esql_fetch(cu, nullptr), 0);
    EXPECT_EQ(esql_fetch(cu, nullptr), -244);
    EXPECT_EQ(isam(), -107);
    EXPECT_EQ(esql_fetch(cu, nullptr), 0);  // the faulted call did not move the cursor
    EXPECT_EQ(esql_fetch(cu, nullptr), 100);
    esqlctl_fault(ESQLCTL_BEGIN, 0, -1800, 0, nullptr);
    EXPECT_EQ(esql_begin_work(1), -1800);
    EXPECT_EQ(esql_begin_work(1), -1800);
    esqlctl_clear_faults();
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
    int32_t full = esqlctl_log_line(0, small, sizeof small);
    EXPECT_GT(full, 7);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(esqlctl_log_line(esqlctl_log_count(), small, sizeof small), -1);
    esqlctl_log_enable(0);
    esqlctl_log_clear();
    ASSERT_EQ(run("insert into t (a) values (43)"), 0);
    EXPECT_EQ(esqlctl_log_count(), 0);
}

TEST_F(Faults, StrictOrderByNamesTheMissingColumn) {
    ASSERT_EQ(run("create table o (a integer, b integer, c integer)"), 0);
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

} // namespace
