// Prepare: the two automatic rewrites, read-only connections, and the server's refusals.
#include <fstream>

#include "stmt_fixture.h"

namespace agent_test {
namespace {

class PrepareTest : public StmtTest {
protected:
    void SetUp() override {
        StmtTest::SetUp();
        if (HasFatalFailure()) return;
        MustRun(conn, {"create table t (a integer, b integer, notes text, id integer)",
                       "create table u (c integer, d integer)", "create table t2 (ab integer)",
                       "insert into t2 values (5)", "insert into t (a, b, id) values (2, 1, 7)",
                       "insert into t (a, b, id) values (1, 2, 8)"});
    }
};

struct OrderByCase {
    const char *sql;
    const char *prepared;  // what the server finally accepted; null when the -309 stands
    uint16_t visible;
    uint32_t rows;
};

TEST_F(PrepareTest, AnOrderByColumnMissingFromTheSelectListIsAddedAndHidden) {
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 1);
    const OrderByCase cases[] = {
        {"SELECT a FROM t ORDER BY t.b", "SELECT a, t.b FROM t ORDER BY t.b", 1, 2},
        {"SELECT a FROM t AS x ORDER BY b", "SELECT a, x.b FROM t AS x ORDER BY b", 1, 2},
        {"SELECT a FROM t x, u ORDER BY b", "SELECT a, x.b FROM t x, u ORDER BY b", 1, 0},
        {"SELECT a FROM t ORDER BY b, id", "SELECT a, t.b, t.id FROM t ORDER BY b, id", 1, 2},
        // A qualified item names the column only when the name after its last "." is the column.
        {"SELECT t.a FROM t, t2 ORDER BY b, t2.ab", "SELECT t.a, t.b, t2.ab FROM t, t2 ORDER BY b, t2.ab", 1, 2},
        {"SELECT p.a FROM t p, t q ORDER BY p.b, q.b", nullptr, 0, 0},  // ambiguous qualifier
    };
    for (const OrderByCase &oc : cases) {
        SCOPED_TRACE(oc.sql);
        const AgentHandle k = NewCursor(conn);
        const int32_t rc = Prepare(k, oc.sql);
        if (!oc.prepared) {
            EXPECT_EQ(rc, 68);
            int32_t native = 0;
            Messages(k, &native);
            EXPECT_EQ(native, -309);
            EXPECT_EQ(Execute(k), 22);  // left un-prepared
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(LastPrepared(), oc.prepared);
        EXPECT_EQ(Columns(k).size(), oc.visible);
        ASSERT_EQ(Execute(k), 0);
        Rows rows;
        ASSERT_EQ(Fetch(k, 10, rows), 0);
        EXPECT_EQ(rows.ds.columnCount, oc.visible);  // the added columns are fetched, not handed out
        EXPECT_EQ(rows.ds.rowsFilled, oc.rows);
    }
}

// An alias followed by no comma is not taken for one: the table's own name qualifies the added
// column, which the stand-in server (like SQLite) refuses once the table has an alias.
TEST_F(PrepareTest, AnAliasBeforeTheOrderByIsPassedOverForTheTableName) {
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 1);
    const AgentHandle k = NewCursor(conn);
    EXPECT_EQ(Prepare(k, "SELECT a FROM t x ORDER BY b"), 14);
    EXPECT_EQ(LastPrepared(), "SELECT a, t.b FROM t x ORDER BY b");
}

TEST_F(PrepareTest, TheAddedColumnIsQuotedWithDelimitedIdentifiers) {
    // Delimited identifiers are read when the agent environment is made: make it again.
    std::ofstream(root / "home" / ".informix") << "DELIMIDENT y\n";
    setenv("DELIMIDENT", "y", 1);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, server), 0);
    AllocServerRecord rec{};
    ASSERT_EQ(AgentCall<&AgentOps::DRV_AllocServer>(ops, &rec, &server), 0);
    MakeReady();
    const AgentHandle c2 = Open();
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 1);
    const AgentHandle k = NewCursor(c2);
    EXPECT_EQ(Prepare(k, "SELECT a FROM t x, u ORDER BY b"), 0);
    EXPECT_EQ(LastPrepared(), "SELECT a, x.\"b\" FROM t x, u ORDER BY b");
    unsetenv("DELIMIDENT");
}

TEST_F(PrepareTest, TheOrderByRewriteStopsWhenTheServerNamesAColumnAgain) {
    esqlctl_set_switch(ESQLCTL_SW_STRICT_ORDER_BY, 1);
    // The server keeps naming b whatever the select list holds.
    esqlctl_fault(ESQLCTL_PREPARE, 0, -309, 0, "b");
    const AgentHandle k = NewCursor(conn);
    const int32_t before = esqlctl_call_count(ESQLCTL_PREPARE);
    EXPECT_EQ(Prepare(k, "SELECT a FROM t ORDER BY b, id, a"), 68);
    esqlctl_clear_faults();
    EXPECT_EQ(esqlctl_call_count(ESQLCTL_PREPARE) - before, 2);  // the text, then the text with b
}

struct LongLiteralCase {
    const char *sql;
    const char *prepared;
    int32_t paramPosition;
    const char *literal;
    bool injected = false;  // the stand-in accepts this form: its refusal is injected
};

TEST_F(PrepareTest, TextAndByteLiteralsTheServerRefusesBecomeParameters) {
    esqlctl_set_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL, 1);
    const LongLiteralCase cases[] = {
        {"INSERT INTO t (id, notes) VALUES (1, 'it''s long')", "INSERT INTO t (id, notes) VALUES (1, ?)", 0, "it's long"},
        {"INSERT INTO t (a, notes, id) VALUES (?, 'x', ?)", "INSERT INTO t (a, notes, id) VALUES (?, ?, ?)", 1, "x"},
        {"INSERT INTO t VALUES (1, 2, 'whole', 3)", "INSERT INTO t VALUES (1, 2, ?, 3)", 0, "whole"},
        {"UPDATE t SET notes = 'x', id = ? WHERE id = 'y'", "UPDATE t SET notes = ?, id = ? WHERE id = 'y'", 0, "x"},
        {"UPDATE t SET a = ?, \"notes\" = 'n' WHERE id = 7", "UPDATE t SET a = ?, \"notes\" = ? WHERE id = 7", 1, "n", true},
    };
    for (const LongLiteralCase &lc : cases) {
        SCOPED_TRACE(lc.sql);
        const AgentHandle k = NewCursor(conn);
        if (lc.injected) esqlctl_fault(ESQLCTL_PREPARE, 1, -617, 0, nullptr);
        ASSERT_EQ(Prepare(k, lc.sql), 0);
        EXPECT_EQ(LastPrepared(), lc.prepared);
        ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
        ASSERT_EQ(c->literalCount, 1u);
        EXPECT_EQ(c->literals[0].paramPosition, lc.paramPosition);
        EXPECT_STREQ(c->literals[0].text, lc.literal);
    }
    // Only INSERT and UPDATE are rewritten; any other statement keeps the server's refusal.
    const AgentHandle k = NewCursor(conn);
    esqlctl_fault(ESQLCTL_PREPARE, 1, -617, 0, nullptr);
    EXPECT_EQ(Prepare(k, "DELETE FROM t WHERE notes = 'x'"), 68);
    int32_t native = 0;
    Messages(k, &native);
    EXPECT_EQ(native, -617);
}

TEST_F(PrepareTest, AnInsertWithALiftedLiteralRunsTwiceAndStoresTheText) {
    esqlctl_set_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL, 1);
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "INSERT INTO t (id, notes) VALUES (?, 'it''s long')"), 0);
    // The application sees its own marker only.
    Described params;
    ASSERT_EQ(DescribeParams(k, params), 0);
    EXPECT_EQ(params.n, 1u);
    for (int32_t id : {20, 21}) {
        Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, 1);
        Put(ds, 0, 0, id);
        ASSERT_EQ(SetParams(k, ds), 0);
        ASSERT_EQ(SetDescs(k, {{4, 4, 10, 0, 1}}), 0);
        ASSERT_EQ(Execute(k), 0) << id;
    }
    EXPECT_EQ(Query(conn, "select id, notes from t where id >= 20 order by id"),
              (std::vector<std::string>{"20|it's long", "21|it's long"}));
    // An UPDATE with a lifted literal and no markers of its own.
    ASSERT_EQ(Run(k, "UPDATE t SET notes = 'new' WHERE id = 20"), 0);
    EXPECT_EQ(Query(conn, "select notes from t where id = 20"), std::vector<std::string>{"new"});
}

TEST_F(PrepareTest, AReadOnlyConnectionPreparesQueriesOnly) {
    AgentHandle ro = 0;
    ASSERT_EQ(Connect("logdb@srv1", &ro, nullptr, nullptr, "", 1), 0);
    const AgentHandle k = NewCursor(ro);
    EXPECT_EQ(Prepare(k, "select a from t"), 0);
    EXPECT_EQ(Prepare(k, "update t set a = 1"), 71);
    const std::vector<std::string> msgs = Messages(k);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("Only SELECT statements are allowed during a read-only connection."), std::string::npos);
    EXPECT_EQ(CountLog("Non SELECT in r/o connection"), 1);
    EXPECT_EQ(Execute(k), 22);
}

TEST_F(PrepareTest, ExpressionsAreNamedByPositionAndCountIsAnInteger) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "select a, a+1, count(*) from t group by a"), 0);
    Described cols;
    ASSERT_EQ(DescribeCols(k, cols), 0);
    ASSERT_EQ(cols.n, 3u);
    EXPECT_STREQ(cols[0].name, "a");
    EXPECT_STREQ(cols[0].fullName, "a");
    EXPECT_STREQ(cols[1].name, "Expr:1");
    EXPECT_EQ(cols[1].fullName, nullptr);
    EXPECT_STREQ(cols[2].name, "(count(*))");
    EXPECT_EQ(cols[2].informixType, ESQL_SQLDECIMAL);
    EXPECT_EQ(cols[2].sqlType, 4);
    EXPECT_EQ(cols[2].valueType, CVT_INTEGER);
    EXPECT_EQ(cols[2].columnSize, 10);
    EXPECT_EQ(cols[2].valueLength, 4u);
    // Expressions are named by their own position.
    ASSERT_EQ(Prepare(k, "select a*2 from t"), 0);
    ASSERT_EQ(DescribeCols(k, cols), 0);
    EXPECT_STREQ(cols[0].name, "Expr:0");
    ASSERT_EQ(Run(k, "select a, a+1, count(*) from t group by a"), 0);
    Rows rows;
    ASSERT_EQ(Fetch(k, 5, rows), 0);
    EXPECT_EQ(Column(rows.ds, 2), (std::vector<std::string>{"1", "1"}));
}

struct FaultCase {
    esqlctl_service service;
    int32_t sqlcode;
    int32_t code;
    bool atExecute;
};

// Each failing service maps to its code, and the cursor prepares and runs again afterwards.
TEST_F(PrepareTest, RuntimeFailuresMapToTheirCodesAndLeaveTheCursorReusable) {
    const FaultCase cases[] = {
        {ESQLCTL_PREPARE, -206, 10, false}, {ESQLCTL_PREPARE, -217, 14, false},
        {ESQLCTL_DESCRIBE, -201, 68, false}, {ESQLCTL_DECLARE, -908, 50, false},
        {ESQLCTL_OPEN, -1262, 60, true},      {ESQLCTL_OPEN, -999, 68, true},
    };
    const AgentHandle k = NewCursor(conn);
    for (const FaultCase &fc : cases) {
        SCOPED_TRACE(fc.service * 10000 + fc.sqlcode);
        esqlctl_fault(fc.service, 1, fc.sqlcode, 0, nullptr);
        int32_t rc = Prepare(k, "select a from t order by a");
        if (fc.atExecute) {
            ASSERT_EQ(rc, 0);
            rc = Execute(k);
        }
        EXPECT_EQ(rc, fc.code);
        int32_t native = 0;
        EXPECT_FALSE(Messages(k, &native).empty());
        EXPECT_EQ(native, fc.sqlcode);
        ASSERT_EQ(Run(k, "select a from t order by a"), 0);
        Rows rows;
        ASSERT_EQ(Fetch(k, 5, rows), 0);
        EXPECT_EQ(rows.ds.rowsFilled, 2u);
    }
    // A statement the translator refuses never reaches the server.
    const int32_t before = esqlctl_call_count(ESQLCTL_PREPARE);
    EXPECT_EQ(Prepare(k, "select a t"), 68);
    EXPECT_EQ(esqlctl_call_count(ESQLCTL_PREPARE), before);
    EXPECT_EQ(CountLog("Request prepare failed: select a t"), 1);
}

}  // namespace
}  // namespace agent_test
