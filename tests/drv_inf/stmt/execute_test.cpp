// Parameters and execute: parameter arrays, queries with further results, the host types each
// value type travels as, rows affected, transactions and autocommit.
#include <array>
#include <functional>

#include "stmt_fixture.h"

namespace agent_test {
namespace {

// Codes handed to Int and SetInt. kAutocommit, an option number on top of a base, goes with a
// connection handle; kRowsAffected goes with a cursor handle.
constexpr InfoCode kAutocommit = Info::kConnOptionIntBase + Info::kOptAutocommit;
constexpr InfoCode kRowsAffected = Info::kRowsAffected;

// Each test starts with an empty t on conn. The table has no unique key, and tests depend on that:
// they store id 2 twice and run the same parameter block twice.
class ExecuteTest : public StmtTest {
protected:
    void SetUp() override {
        StmtTest::SetUp();
        // A fatal assertion inside the base SetUp merely returns from that function. Without this
        // check the create table would go on to use a connection that may not have been opened.
        if (HasFatalFailure()) return;
        MustRun(conn, {"create table t (id integer, name varchar(20))"});
    }

    // id and name parameters for rows ids[0..]: names "n<id>".
    static Dataset *IdNameRows(std::initializer_list<int32_t> ids) {
        // Column 0 holds the id and column 1 the name, in the order of t's columns. Callers pass
        // the block on to SetParams or DRV_Execute2 and do not free it themselves.
        Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_SZ, 20}}, static_cast<uint32_t>(ids.size()));
        uint32_t r = 0;
        for (int32_t id : ids) {
            Put(ds, 0, r, id);
            // r moves on in the second of the two writes, so that id and name land in the same
            // row: {7, 8} gives (7, n7) in row 0 and (8, n8) in row 1.
            PutText(ds, 1, r++, "n" + std::to_string(id));
        }
        return ds;
    }
};

TEST_F(ExecuteTest, AParameterArrayRunsAnInsertOncePerRow) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    ASSERT_EQ(SetParams(k, IdNameRows({1, 2, 3, 4, 5})), 0);
    // Cleared after Prepare and SetParams, so that the entries counted below come from Execute
    // alone.
    esqlctl_log_clear();
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(ServerLog("execute ST").size(), 5u);
    EXPECT_EQ(Int(k, kRowsAffected), 1);  // the fifth execution's
    EXPECT_EQ(Query(conn, "select id, name from t order by id"),
              (std::vector<std::string>{"1|n1", "2|n2", "3|n3", "4|n4", "5|n5"}));
    // The same parameters run again: nothing in the row block was changed by the first run.
    ASSERT_EQ(Execute(k), 0);
    // Five rows from each run; without a unique key the repeated ids are accepted.
    EXPECT_EQ(Query(conn, "select count(*) from t"), std::vector<std::string>{"10"});
}

TEST_F(ExecuteTest, RowsAffectedAreTheLastRowsAndAFailingRowStopsTheArray) {
    MustRun(conn, {"insert into t values (1, 'a')", "insert into t values (2, 'b')", "insert into t values (2, 'c')"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "update t set name = 'z' where id = ?"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, 3);
    // The ids come out as 2, 1, 9. They match two rows, one row and none, so a count of 2 would be
    // the first row's and 3 the sum; 0 can come from the last row alone.
    for (uint32_t r = 0; r < 3; ++r) Put(ds, 0, r, int32_t{r == 2 ? 9 : 2 - static_cast<int32_t>(r)});
    ASSERT_EQ(SetParams(k, ds), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(Int(k, kRowsAffected), 0);  // the third row matched nothing
    ASSERT_EQ(Execute(k), 0);
    // This text has no marker and no where clause, so one execution touches all three rows of t.
    ASSERT_EQ(Prepare(k, "update t set name = 'y'"), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(Int(k, kRowsAffected), 3);
    // A query answers -1.
    ASSERT_EQ(Run(k, "select id from t"), 0);
    EXPECT_EQ(Int(k, kRowsAffected), -1);

    // The second row's execution fails: the first row's work stands, the rows count says one row ran.
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    ASSERT_EQ(SetParams(k, IdNameRows({7, 8, 9})), 0);
    // The 2 selects the second execute call from here on: id 7 is inserted, id 8 gets -239, and id
    // 9 must not be tried after it.
    esqlctl_fault(ESQLCTL_EXECUTE, 2, -239, -100, nullptr);
    EXPECT_EQ(Execute(k), 68);
    int32_t native = 0;
    EXPECT_FALSE(Messages(k, &native).empty());
    EXPECT_EQ(native, -239);
    // The handle is resolved to the agent's own cursor object, because the count of parameter rows
    // that ran is read from its field here.
    ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    EXPECT_EQ(c->rowsCount, 1u);
    EXPECT_EQ(Query(conn, "select id from t where id >= 7"), std::vector<std::string>{"7"});
    // The cursor runs again.
    ASSERT_EQ(Execute(k), 0);
    // The fault applied to one call, so the second run inserts 7, 8 and 9 next to the 7 that
    // stood: 1 + 3 = 4.
    EXPECT_EQ(Query(conn, "select count(*) from t where id >= 7"), std::vector<std::string>{"4"});
}

TEST_F(ExecuteTest, AQueryWithThreeParameterRowsHasThreeResults) {
    MustRun(conn, {"insert into t values (1, 'a')", "insert into t values (2, 'b')", "insert into t values (2, 'bb')",
                   "insert into t values (3, 'c')"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "select name from t where id = ? order by name"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, 3);
    // Parameter rows 1, 2 and 3 each produce a result of their own.
    for (uint32_t r = 0; r < 3; ++r) Put(ds, 0, r, static_cast<int32_t>(r + 1));
    ASSERT_EQ(SetParams(k, ds), 0);
    ASSERT_EQ(Execute(k), 0);
    // The middle result has two rows, so a driver that takes one row per parameter row, or runs
    // results together, fails the comparison.
    const std::vector<std::vector<std::string>> results = {{"a"}, {"b", "bb"}, {"c"}};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        // Execute leaves the first result open for fetching. DRV_MoreResults is what moves on to
        // the next parameter row, so calling it before the first fetch would skip {"a"}.
        if (i > 0) {
            ASSERT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, k), 0);
        }
        Rows rows;
        // Ten is more than any of the three results holds, so each fetch reaches the end of its
        // result and must stop there.
        ASSERT_EQ(Fetch(k, 10, rows), 0);
        EXPECT_EQ(Column(rows.ds, 0), results[i]);
    }
    // 73 is the answer when no parameter row is left to run; 0 means another result is open.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, k), 73);
    // Statements without results have none further.
    ASSERT_EQ(Run(k, "delete from t where id = 3"), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, k), 73);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, 0xCCCC0077u), 21);
}

TEST_F(ExecuteTest, ExecuteNeedsAPreparedStatementAndItsParameters) {
    const AgentHandle k = NewCursor(conn);
    // The two missing pieces have separate codes: 22 without a prepared text, 48 with a text whose
    // markers have no parameters yet. Each also leaves its own line in the log.
    EXPECT_EQ(Execute(k), 22);
    EXPECT_EQ(CountLog("execute without prior prepare"), 1);
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    EXPECT_EQ(Execute(k), 48);
    EXPECT_EQ(CountLog("execute without prior parameters set"), 1);
    EXPECT_EQ(Execute(0xCCCC0077u), 21);
    // Text, parameters and descriptions in one call.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Execute2>(ops, k, "insert into t values (?, ?)", IdNameRows({4}), 0, nullptr), 0);
    EXPECT_EQ(Query(conn, "select name from t"), std::vector<std::string>{"n4"});
    // A text the server refuses gives its prepare code, here 10, through the combined call as
    // well.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Execute2>(ops, k, "insert into nosuch values (?)", IdNameRows({5}), 0, nullptr), 10);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Reserved14>(ops, k, nullptr, nullptr, nullptr), 43);
    // Cancel on a cursor with nothing running succeeds; an unknown handle still gets 21.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Cancel>(ops, k), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Cancel>(ops, 0xCCCC0077u), 21);
}

// One value on its way into a one-column table: ddl is the column's type, column the type and
// length it is bound with, put fills row 0, and stored is the text Query must read back, "<null>"
// for a null.
struct BindCase {
    const char *ddl;
    ParamColumn column;
    std::function<void(Dataset *)> put;
    // Left empty, SetDescs is not called and the value travels without a description from the
    // application.
    std::vector<ParamDescriptor> descs;
    const char *stored;
};

// Each value type reaches the server as the host type the runtime reads it as.
TEST_F(ExecuteTest, EveryValueTypeIsSentAsItsHostType) {
    // Some rows test a boundary. A bit of 7 is stored as 1. 40000 is beyond a signed 16-bit
    // integer (32767) while 30000 fits, so the unsigned smallint is tried on both sides. 30
    // February is no date: the execution succeeds and stores null. An empty put leaves the cell as
    // ParamBlock made it, which is null.
    const BindCase cases[] = {
        {"smallint", {CVT_BIT, 1}, [](Dataset *d) { Put(d, 0, 0, uint8_t{7}); }, {}, "1"},
        {"smallint", {CVT_TINYINT, 1}, [](Dataset *d) { Put(d, 0, 0, int8_t{-5}); }, {}, "-5"},
        {"smallint", {CVT_UTINYINT, 1}, [](Dataset *d) { Put(d, 0, 0, uint8_t{200}); }, {}, "200"},
        {"smallint", {CVT_SMALLINT, 2}, [](Dataset *d) { Put(d, 0, 0, int16_t{-300}); }, {}, "-300"},
        {"integer", {CVT_USMALLINT, 2}, [](Dataset *d) { Put(d, 0, 0, uint16_t{40000}); }, {}, "40000"},
        {"integer", {CVT_USMALLINT, 2}, [](Dataset *d) { Put(d, 0, 0, uint16_t{30000}); }, {}, "30000"},
        {"integer", {CVT_UINTEGER, 4}, [](Dataset *d) { Put(d, 0, 0, uint32_t{123456}); }, {}, "123456"},
        {"smallfloat", {CVT_REAL, 4}, [](Dataset *d) { Put(d, 0, 0, 0.5f); }, {}, "0.5"},
        {"float", {CVT_DOUBLE, 8}, [](Dataset *d) { Put(d, 0, 0, -2.25); }, {}, "-2.25"},
        {"decimal(10,2)", {CVT_DOUBLE, 8}, [](Dataset *d) { Put(d, 0, 0, 3.5); }, {{3, 8, 10, 2, 1}}, "3.50"},
        {"date", {CVT_DATE, 0}, [](Dataset *d) { Put(d, 0, 0, DatasetDate{2003, 4, 5}); }, {}, "2003-04-05"},
        {"date", {CVT_DATE, 0}, [](Dataset *d) { Put(d, 0, 0, DatasetDate{2003, 2, 30}); }, {}, "<null>"},
        {"varchar(20)", {CVT_TIME, 0}, [](Dataset *d) { Put(d, 0, 0, DatasetTime{10, 11, 12}); }, {}, "10:11:12"},
        {"datetime year to fraction(3)", {CVT_TIMESTAMP, 0},
         [](Dataset *d) { Put(d, 0, 0, DatasetTimestamp{2003, 4, 5, 10, 11, 12, 123456789}); }, {},
         "2003-04-05 10:11:12.123000000"},
        {"varchar(10)", {CVT_CHAR, 6}, [](Dataset *d) { PutText(d, 0, 0, "fixed"); }, {}, "fixed"},
        {"varchar(10)", {CVT_SZ, 9}, [](Dataset *d) { PutText(d, 0, 0, "sz"); }, {}, "sz"},
        {"varchar(10)", {CVT_CHAR_PTR, 0}, [](Dataset *d) { PutLong(d, 0, 0, "ptr"); }, {}, "ptr"},
        {"text", {CVT_CHAR_PTR, 0}, [](Dataset *d) { PutLong(d, 0, 0, "long text"); }, {{-1, 1, 0, 0, 1}}, "long text"},
        {"varchar(10)", {CVT_SZ, 9}, [](Dataset *d) { PutText(d, 0, 0, "asvc"); }, {{-1, 1, 0, 0, 1}}, "asvc"},
        {"text", {CVT_INTEGER, 4}, [](Dataset *d) { Put(d, 0, 0, int32_t{42}); }, {{-1, 4, 0, 0, 1}}, "42"},
        {"byte", {CVT_BINARY, 3}, [](Dataset *d) { memcpy(DatasetCell(d, 0, 0), "\x01\x02\x03", 3), d->columns[0].indicators[0] = 0; },
         {}, "\x01\x02\x03"},
        {"byte", {CVT_BINARY_LEN32, 8}, [](Dataset *d) { Put(d, 0, 0, uint32_t{2}), memcpy(DatasetCell(d, 0, 0) + 4, "ab", 2); },
         {}, "ab"},
        {"integer", {CVT_INTEGER, 4}, [](Dataset *) {}, {}, "<null>"},
#if IFX_WIDE
        {"varchar(10)", {CVT_WSZ, 8}, [](Dataset *d) { Put(d, 0, 0, std::array<SQLWCHAR, 4>{'h', 0xE9, 'i', 0}); }, {}, "h\xC3\xA9i"},
        {"varchar(10)", {CVT_WCHAR_PTR, 0},
         [](Dataset *d) {
             // Room for two 2-byte characters and no terminator, so the length 2 in the cell,
             // counted in characters, is what ends the text.
             auto *w = static_cast<SQLWCHAR *>(malloc(4));
             w[0] = 'o';
             w[1] = 'k';
             Put(d, 0, 0, DatasetLongCell{2, w});
         },
         {}, "ok"},
#endif
    };
    int n = 0;
    for (const BindCase &bc : cases) {
        // A table per case, b0, b1 and so on, so that the select below finds exactly one row.
        const std::string t = "b" + std::to_string(n++);
        SCOPED_TRACE(t + " " + bc.ddl);
        MustRun(conn, {("create table " + t + " (v " + bc.ddl + ")").c_str()});
        // A new cursor per case keeps the descriptions set for one value from applying to the
        // next.
        const AgentHandle k = NewCursor(conn);
        ASSERT_EQ(Prepare(k, "insert into " + t + " values (?)"), 0);
        Dataset *ds = ParamBlock({bc.column}, 1);
        bc.put(ds);
        ASSERT_EQ(SetParams(k, ds), 0);
        if (!bc.descs.empty()) {
            ASSERT_EQ(SetDescs(k, bc.descs), 0);
        }
        ASSERT_EQ(Execute(k), 0);
        EXPECT_EQ(Query(conn, "select v from " + t), std::vector<std::string>{bc.stored});
    }
    // One entry for the whole table of cases: 2003-02-30 is logged and the valid date is not.
    EXPECT_EQ(CountLog("date conversion failed (2003/02/30)"), 1);
    // A value type no host type takes.
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "insert into t (name) values (?)"), 0);
    ASSERT_EQ(SetParams(k, ParamBlock({{CVT_CHAR_LEN16, 8}}, 1)), 0);
    // SetParams left the block reachable through the cursor. Cells start out null and an indicator
    // of 0 marks a value, so Execute has a real value of this type to bind.
    ifx::agent::LookupCursor(k)->params->columns[0].indicators[0] = 0;
    EXPECT_EQ(Execute(k), 15);
    EXPECT_EQ(CountLog("unknown bind type in parameters"), 1);
}

TEST_F(ExecuteTest, LongTypesBoundForShortColumnsOfAnInsertTravelAsTheShortType) {
    MustRun(conn, {"create table l (v varchar(10), w text)"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "insert into l values (?, ?)"), 0);
    // Both parameters are described as -1, the long character type; what each becomes depends on
    // the column it is inserted into.
    ASSERT_EQ(SetDescs(k, {{-1, 1, 0, 0, 1}, {-1, 1, 0, 0, 1}}), 0);
    ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    EXPECT_EQ(c->descs[0].sqlType, 12);  // VARCHAR column
    EXPECT_EQ(c->descs[1].sqlType, -1);  // TEXT column: a locator at execute
    // One parameter that stays long is enough to set the flag.
    EXPECT_TRUE(c->flags & ifx::agent::kCursLongParams);
    // The long binary type -4 becomes its short form -2 for the varchar column, and the second
    // parameter is already short. With no long one left the flag must go, so each SetDescs has to
    // work it out anew.
    ASSERT_EQ(SetDescs(k, {{-4, -2, 0, 0, 1}, {12, 1, 10, 0, 1}}), 0);
    EXPECT_EQ(c->descs[0].sqlType, -2);
    EXPECT_FALSE(c->flags & ifx::agent::kCursLongParams);
}

TEST_F(ExecuteTest, TransactionStatementsChangeTheAgentsStateInsteadOfReachingTheServer) {
    EXPECT_EQ(Int(conn, kAutocommit), 1);
    MustRun(conn, {"insert into t values (1, 'a')"});
    const AgentHandle k = NewCursor(conn);
    // The insert above ran in autocommit, which sends a begin work of its own; left in the log, it
    // would spoil the count of one below.
    esqlctl_log_clear();
    ASSERT_EQ(Run(k, "BEGIN WORK"), 0);
    EXPECT_EQ(Int(conn, kAutocommit), 0);
    EXPECT_EQ(ServerLog("begin work").size(), 1u);
    EXPECT_TRUE(ServerLog("execute ST").empty());  // prepared to learn its type, never executed
    ASSERT_EQ(Run(k, "insert into t values (2, 'b')"), 0);
    ASSERT_EQ(Run(k, "ROLLBACK WORK"), 0);
    EXPECT_EQ(Query(conn, "select id from t"), std::vector<std::string>{"1"});
    // BEGIN WORK inside a transaction rolls it back and opens a new one.
    ASSERT_EQ(Run(k, "BEGIN WORK"), 0);
    ASSERT_EQ(Run(k, "insert into t values (3, 'c')"), 0);
    ASSERT_EQ(Run(k, "BEGIN WORK"), 0);
    ASSERT_EQ(Run(k, "insert into t values (4, 'd')"), 0);
    ASSERT_EQ(Run(k, "COMMIT WORK"), 0);
    // COMMIT WORK ends the transaction but does not bring autocommit back; the connection stays in
    // manual mode after the first BEGIN WORK.
    EXPECT_EQ(Int(conn, kAutocommit), 0);
    // Row 2 went with the ROLLBACK, row 3 with the second BEGIN WORK; row 4 was committed.
    EXPECT_EQ(Query(conn, "select id from t order by id"), (std::vector<std::string>{"1", "4"}));
}

TEST_F(ExecuteTest, AutocommitCommitsEachStatementAndRollsBackOneThatFailed) {
    const AgentHandle k = NewCursor(conn);
    esqlctl_log_clear();
    ASSERT_EQ(Run(k, "insert into t values (1, 'a')"), 0);
    // In autocommit the agent itself puts begin work and commit work around the single insert.
    EXPECT_EQ(ServerLog("begin work").size(), 1u);
    EXPECT_EQ(ServerLog("commit work").size(), 1u);
    esqlctl_fault(ESQLCTL_EXECUTE, 1, -271, -131, nullptr);
    EXPECT_EQ(Run(k, "insert into t values (2, 'b')"), 68);
    // The log was last cleared before the successful insert, which caused no rollback, so this one
    // belongs to the failed statement.
    EXPECT_EQ(ServerLog("rollback work").size(), 1u);
    // Nothing was left open for another writer to wait on, or for the next statement to commit.
    const AgentHandle other = Open();
    MustRun(other, {"insert into t values (3, 'c')"});
    EXPECT_EQ(Query(conn, "select id from t order by id"), (std::vector<std::string>{"1", "3"}));
}

TEST_F(ExecuteTest, AutocommitCommitsOnceWhenAResultEnds) {
    const AgentHandle ansi = Open("ansidb@srv1");
    MustRun(ansi, {"create table a (n integer)", "insert into a values (1)", "insert into a values (2)",
                   "insert into a values (3)"});
    const AgentHandle k = NewCursor(ansi);
    ASSERT_EQ(Run(k, "select n from a"), 0);
    // The inserts above committed too; clearing here leaves the commits caused by fetching.
    esqlctl_log_clear();
    Rows rows;
    ASSERT_EQ(Fetch(k, 2, rows), 0);
    EXPECT_EQ(ServerLog("commit work").size(), 0u);  // not after each value
    // Three rows in blocks of two: the first fetch fills its block, this one gets the third row,
    // meets the end and commits. The fetch after it finds nothing and must not commit a second
    // time.
    ASSERT_EQ(Fetch(k, 2, rows), 0);
    EXPECT_EQ(rows.ds.rowsFilled, 1u);
    EXPECT_EQ(ServerLog("commit work").size(), 1u);
    ASSERT_EQ(Fetch(k, 2, rows), 0);
    EXPECT_EQ(ServerLog("commit work").size(), 1u);
}

TEST_F(ExecuteTest, TheLastSerialAndRowIdOfAnInsertAreKept) {
    MustRun(conn, {"create table s (id serial, v integer)", "insert into s values (0, 1)"});
    const AgentHandle k = NewCursor(conn);
    // A 0 for a serial column asks the server for the next number. The row from the setup took 1,
    // so this one gets 2.
    ASSERT_EQ(Run(k, "insert into s values (0, 2)"), 0);
    EXPECT_EQ(Int(k, Info::kCursorOptionBase + 1049), 2);
    // The row id is the server's choice, so it is only checked to be positive.
    EXPECT_GT(Int(k, Info::kCursorOptionBase + 1048), 0);
}

TEST_F(ExecuteTest, AProcedureReturnsRowsForItsParametersAndCommitsWhenItsResultEnds) {
    MustRun(conn, {"create table made (k integer)",
                   "create procedure evens(lo int, hi int) returning int, varchar(10);\n"
                   "  define i int;\n"
                   "  for i = lo to hi step 2 insert into made values (i); return i, 'e' || i with resume; end for\n"
                   "end procedure",
                   "create procedure addrow(k int)\n  insert into made values (k);\nend procedure"});
    const AgentHandle k = NewCursor(conn);
    // The call escape must be recognised as a procedure at prepare: type, name and the two
    // returned columns are known before any parameter is set.
    ASSERT_EQ(Prepare(k, "{call evens(?, ?)}"), 0);
    ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    EXPECT_EQ(c->statementType, ifx::agent::kStmtTypeExecProcedure);
    EXPECT_STREQ(c->procName, "evens");
    EXPECT_EQ(Columns(k).size(), 2u);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_INTEGER, 4}}, 1);
    Put(ds, 0, 0, int32_t{2});
    Put(ds, 1, 0, int32_t{6});
    ASSERT_EQ(SetParams(k, ds), 0);
    ASSERT_EQ(Execute(k), 0);
    // The call evens(2, 6) yields 2, 4 and 6, each inserted into made as its row is returned.
    // Committing before the last row would cut the procedure's work in two, so commits are counted
    // from the first fetch.
    esqlctl_log_clear();
    Rows rows;
    ASSERT_EQ(Fetch(k, 2, rows), 0);
    EXPECT_EQ(Column(rows.ds, 1), (std::vector<std::string>{"e2", "e4"}));
    EXPECT_TRUE(ServerLog("commit work").empty());
    ASSERT_EQ(Fetch(k, 2, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"6"});
    EXPECT_EQ(ServerLog("commit work").size(), 1u);  // once, at the end of the rows
    // Closed before its end, the result ends there.
    ASSERT_EQ(Execute(k), 0);
    ASSERT_EQ(Fetch(k, 1, rows), 0);
    esqlctl_log_clear();
    ASSERT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    EXPECT_EQ(ServerLog("commit work").size(), 1u);
    // Three rows from the full run and one from the run closed after its first row: 2, 4, 6 and 2.
    // A new connection does the counting, so uncommitted work would not pass for stored.
    EXPECT_EQ(Query(Open(), "select count(*) from made"), std::vector<std::string>{"4"});
    // A procedure without rows commits its work in autocommit: another connection sees it.
    ASSERT_EQ(Prepare(k, "execute procedure addrow(?)"), 0);
    // addrow has no returning clause, so there is no result whose end could trigger the commit;
    // Execute has to do it.
    EXPECT_TRUE(Columns(k).empty());
    Dataset *one = ParamBlock({{CVT_INTEGER, 4}}, 1);
    Put(one, 0, 0, int32_t{99});
    ASSERT_EQ(SetParams(k, one), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(Query(Open(), "select k from made order by k"), (std::vector<std::string>{"2", "2", "4", "6", "99"}));
}

// A COMMIT the server answers with -458 has ended the transaction: the next ROLLBACK must not
// find a flag that says one is open (the server would answer -255).
TEST_F(ExecuteTest, TheTransactionFlagFollowsTheServerAfterAFailedCommit) {
    // With autocommit off the insert leaves its transaction open, so the commit below has
    // something to fail on.
    ASSERT_EQ(SetInt(conn, kAutocommit, 0), 0);
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Run(k, "insert into t values (1, 'lost')"), 0);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 15);
    int32_t native = 0;
    // The commit was called on the connection, so its error is read from there and not from the
    // cursor.
    Messages(conn, &native);
    EXPECT_EQ(native, -458);
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), 0);
    // The rollback succeeds without being sent, because the agent already knows that no
    // transaction is open.
    EXPECT_TRUE(ServerLog("rollback work").empty());
    ASSERT_EQ(Run(k, "insert into t values (2, 'kept')"), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 0);
    // The row 'lost' is gone, and 'kept' shows that the next statement began a transaction that
    // could be committed.
    EXPECT_EQ(Query(conn, "select name from t"), std::vector<std::string>{"kept"});
    // A COMMIT that fails otherwise leaves the transaction open: the application rolls it back.
    ASSERT_EQ(Run(k, "insert into t values (3, 'undone')"), 0);
    esqlctl_fault(ESQLCTL_COMMIT, 1, -243, -107, nullptr);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 15);
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), 0);
    // Unlike after -458, the flag still says open after -243, so this rollback has to reach the
    // server and remove 'undone'.
    EXPECT_EQ(ServerLog("rollback work").size(), 1u);
    EXPECT_EQ(Query(conn, "select name from t"), std::vector<std::string>{"kept"});
    // A failed ROLLBACK that reached the server leaves no transaction to end.
    ASSERT_EQ(Run(k, "insert into t values (4, 'gone')"), 0);
    // The rollback itself is made to fail here. The next one must answer 0 without sending
    // anything, or the application would be stuck repeating the same error.
    esqlctl_fault(ESQLCTL_ROLLBACK, 1, -255, 0, nullptr);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), 15);
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), 0);
    EXPECT_TRUE(ServerLog("rollback work").empty());
}

}  // namespace
}  // namespace agent_test
