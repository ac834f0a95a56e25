// Agent cursors: names, close, release, and the dormant physical connection.
#include "stmt_fixture.h"

namespace agent_test {
namespace {

// Both handles share the fixture's connection. Releasing the first must send no connection
// statement to the server, because the second still uses it. Releasing the last one logs exactly
// one dormant statement, and the released handle is unknown from then on (21).
TEST_F(StmtTest, CursorsHaveNamesOfTheirOwnAndTheLastReleaseMakesTheConnectionDormant) {
    const AgentHandle a = NewCursor(conn), b = NewCursor(conn);
    char na[64], nb[64];
    int16_t len = 0;
    ASSERT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, a, na, 64, &len), 0);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, b, nb, 64, &len), 0);
    EXPECT_STRNE(na, nb);
    EXPECT_EQ(std::string(na).rfind("CN", 0), 0u);
    // Prepared statements go by the statement names, which differ too.
    ASSERT_EQ(Prepare(a, "select tabname from systables"), 0);
    ASSERT_EQ(Prepare(b, "select tabname from systables"), 0);
    const std::vector<std::string> prepares = ServerLog("prepare ST");
    ASSERT_EQ(prepares.size(), 2u);
    // The text "prepare " is eight characters long, so the search from position 8 finds the space
    // after the statement name. What is compared is "prepare ST..." with its name, not the SQL
    // text, which is the same in both.
    EXPECT_NE(prepares[0].substr(0, prepares[0].find(' ', 8)), prepares[1].substr(0, prepares[1].find(' ', 8)));
    // Cleared so that the counts below cover the two releases and not the setup above.
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, a), 0);
    EXPECT_EQ(ServerLog("set connection").size(), 0u);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, b), 0);
    EXPECT_EQ(ServerLog("dormant").size(), 1u);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, b), 21);
}

TEST_F(StmtTest, CursorNameCopiesReportTheFullLengthAndSayWhenCut) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_SetCursorName>(ops, k, "ninechars"), 0);
    char buf[4] = "xxx";
    int16_t len = 0;
    // A buffer of four holds three characters and the terminator: "ninechars" becomes "nin". The
    // length still reports all nine, so a caller can allocate ten and ask again.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, k, buf, 4, &len), 19);
    EXPECT_STREQ(buf, "nin");
    EXPECT_EQ(len, 9);
    len = 0;
    // A null buffer of size 0 is a pure length query: it succeeds instead of reporting a cut.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, k, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, 0xCCCC0077u, buf, 4, &len), 21);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_SetCursorName>(ops, k, nullptr), 21);
}

TEST_F(StmtTest, ANameSetAfterPrepareTakesEffectAtTheNextPrepare) {
    MustRun(conn, {"create table t (a integer)", "insert into t values (1)"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "select a from t"), 0);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_SetCursorName>(ops, k, "mycur"), 0);
    char name[16];
    int16_t len = 0;
    ASSERT_EQ(AgentCall<&AgentOps::DRV_GetCursorName>(ops, k, name, 16, &len), 0);
    EXPECT_STREQ(name, "mycur");
    // The declared server cursor keeps its name until the next prepare, and still works.
    ASSERT_EQ(Execute(k), 0);
    Rows rows;
    ASSERT_EQ(Fetch(k, 5, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"1"});
    EXPECT_TRUE(ServerLog("declare mycur").empty());
    // Run prepares again, so the new name now reaches the server in exactly one declare.
    ASSERT_EQ(Run(k, "select a from t"), 0);
    EXPECT_EQ(ServerLog("declare mycur").size(), 1u);
    ASSERT_EQ(Fetch(k, 5, rows), 0);
    EXPECT_EQ(rows.ds.rowsFilled, 1u);
}

TEST_F(StmtTest, ClosingACursorKeepsItsStatementForTheNextExecute) {
    MustRun(conn, {"create table t (a integer)", "insert into t values (1)", "insert into t values (2)"});
    const AgentHandle k = NewCursor(conn);
    // Never executed: nothing to close.
    ASSERT_EQ(Prepare(k, "select a from t order by a"), 0);
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    EXPECT_TRUE(ServerLog("close").empty());
    // The second pass executes with no prepare in between, so the statement must have outlived the
    // close. One of two rows is read per pass, and getting "1" again shows that the execute starts
    // from the first row.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(Execute(k), 0);
        Rows rows;
        ASSERT_EQ(Fetch(k, 1, rows), 0);
        EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"1"});
        EXPECT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
        EXPECT_EQ(Fetch(k, 1, rows), 22);  // closed: not executed
    }
    EXPECT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, 0xCCCC0077u), 21);
}

TEST_F(StmtTest, ACloseTheServerRefusesKeepsTheCursorOpenAndReleaseStillFreesIt) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Run(k, "select tabname from systables"), 0);
    // One close fails, with server error -400. The agent reports 15 and must still regard the
    // cursor as open, since the prepare below has to close it.
    esqlctl_fault(ESQLCTL_CLOSE, 1, -400, 0, nullptr);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 15);
    EXPECT_EQ(Prepare(k, "select tabid from systables"), 0);  // the next close goes through
    // Released while every close fails: the names are freed on the server, the record here.
    ASSERT_EQ(Execute(k), 0);
    esqlctl_fault(ESQLCTL_CLOSE, 0, -400, 0, nullptr);
    esqlctl_log_clear();
    // Release succeeds although the close inside it fails. The failure shows up in the log alone,
    // as checked at the end.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
    esqlctl_clear_faults();
    EXPECT_EQ(ServerLog("free").size(), 2u);  // the cursor, then the statement
    EXPECT_EQ(CountLog("INF_EndCursor: UnPrepareCursor failed (15)"), 1);
}

}  // namespace
}  // namespace agent_test
