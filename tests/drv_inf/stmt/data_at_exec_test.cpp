// Data at execution in the agent: the cells of a parameter row block (or of a positioned
// update's row block) named one by one, their pieces collected and merged (variable-width
// columns widened to their longest value), then the statement run, against the embedded
// server.
#include <sqlext.h>

#include <cstring>

#include "drv_inf/agent_cursor.h"
#include "stmt_fixture.h"

namespace agent_test {
namespace {

using ifx::agent::AgentCursor;
using ifx::agent::LookupCursor;

// Holds a cursor on the fixture's connection and a two-column table. The helpers cover one
// dialogue: mark cells, execute, let ParamData name a cell, send its pieces with PutData, and call
// ParamData again until it stops returning 102.
class DataAtExecTest : public StmtTest {
protected:
    void SetUp() override {
        StmtTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the table would be created on a connection that may not exist.
        if (HasFatalFailure()) return;
        MustRun(conn, {"create table t (id integer, name varchar(200))"});
        k = NewCursor(conn);
    }

    struct Named {
        int32_t rc, column, row;
    };
    Named ParamData(AgentHandle cursor) {
        // The outputs start at -9, which is neither a cell position nor the -2 of a finished
        // dialogue, so an output left unwritten stands out.
        Named n{0, -9, -9};
        n.rc = AgentCall<&AgentOps::DRV_ParamData>(ops, cursor, &n.column, &n.row, nullptr, nullptr);
        return n;
    }
    int32_t PutData(int32_t value_type, const void *data, uint32_t length, int16_t indicator = 0) {
        return AgentCall<&AgentOps::DRV_PutData>(ops, k, value_type, indicator, data, length);
    }
    // This name hides the fixture's PutText, which stores text in a row block. Tests that need
    // that one must qualify it as StmtTest::PutText.
    int32_t PutText(const std::string &s) { return PutData(CVT_CHAR, s.data(), static_cast<uint32_t>(s.size())); }
    static void Later(Dataset *ds, uint16_t col, uint32_t row) { ds->columns[col].indicators[row] = kIndDataAtExec; }
    // Hands the row block to the prepared cursor and executes up to the first cell named.
    void ExecuteToFirstCell(Dataset *ds) {
        // A failed assertion here leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(SetParams(k, ds), 0);
        // 102 means that the agent waits for data: Execute returns it before anything has run, and
        // ParamData returns it for each cell it names.
        ASSERT_EQ(Execute(k), 102);
        ASSERT_EQ(ParamData(k).rc, 102);
    }

    AgentHandle k = 0;
};

TEST_F(DataAtExecTest, TwoCellsOfOneRowAreNamedInTurnThenTheStatementRuns) {
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_CHAR, 4}}, 1);
    Later(ds, 0, 0);
    Later(ds, 1, 0);
    ASSERT_EQ(SetParams(k, ds), 0);
    EXPECT_EQ(PutText("early"), 22) << "no cell named yet";
    ASSERT_EQ(Execute(k), 102);

    Named n = ParamData(k);
    EXPECT_EQ(n.rc, 102);
    EXPECT_EQ(n.column, 0);
    EXPECT_EQ(n.row, 0);
    const int32_t id = 42;
    ASSERT_EQ(PutData(CVT_INTEGER, &id, 4), 0);
    EXPECT_EQ(PutData(CVT_INTEGER, &id, 4), 22) << "a fixed-size value comes in one piece";

    // Asking for the next cell also ends the one before it, so no separate call finishes a value.
    n = ParamData(k);
    EXPECT_EQ(n.rc, 102);
    EXPECT_EQ(n.column, 1);
    const std::string a(10, 'a'), b(20, 'b'), c(5, 'c');
    // The pieces are joined in the order sent: 10 + 20 + 5 = 35 bytes, far more than the 4 the
    // column was declared with.
    for (const std::string &piece : {a, b, c}) ASSERT_EQ(PutText(piece), 0);

    n = ParamData(k);
    EXPECT_EQ(n.rc, 0) << "merged and executed";
    // With no cell left to name, column and row are both -2.
    EXPECT_EQ(n.column, -2);
    EXPECT_EQ(n.row, -2);
    EXPECT_EQ(ds->columns[1].elementSize, 36u) << "widened from 4 to the 35-byte value and its terminator";
    EXPECT_EQ(Query(conn, "select id, name from t"), std::vector<std::string>{"42|" + a + b + c});
    EXPECT_EQ(ParamData(k).rc, 22) << "nothing pending any more";

    // The same row block runs again as it stands now.
    ASSERT_EQ(Execute(k), 0);
    // Execute returned 0 and not 102, so the merged cells no longer count as pending. The second
    // row has the same name as the first, hence the count of 2.
    EXPECT_EQ(Query(conn, "select count(*) from t where name = '" + a + b + c + "'"), std::vector<std::string>{"2"});
}

TEST_F(DataAtExecTest, CellsOfAParameterArrayComeRowByRowAndANullPieceMakesThatRowNull) {
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_CHAR, 8}}, 3);
    for (uint32_t r = 0; r < 3; ++r) {
        Put(ds, 0, r, static_cast<int32_t>(r + 1));
        Later(ds, 1, r);
    }
    // Row 1 gets a text of its own before it is marked again, so the NULL piece has to win over a
    // value already in the cell.
    StmtTest::PutText(ds, 1, 1, "unused");
    Later(ds, 1, 1);
    ASSERT_EQ(SetParams(k, ds), 0);
    ASSERT_EQ(Execute(k), 102);
    for (int32_t r = 0; r < 3; ++r) {
        const Named n = ParamData(k);
        EXPECT_EQ(n.rc, 102);
        EXPECT_EQ(n.column, 1);
        EXPECT_EQ(n.row, r);
        if (r == 1) {
            // NULL travels in the indicator alone, with no data and length 0.
            ASSERT_EQ(PutData(CVT_CHAR, nullptr, 0, kIndNull), 0);
        } else {
            ASSERT_EQ(PutText("row" + std::to_string(r)), 0);
        }
    }
    ASSERT_EQ(ParamData(k).rc, 0);
    EXPECT_EQ(Query(conn, "select id, name from t order by id"),
              (std::vector<std::string>{"1|row0", "2|<null>", "3|row2"}));
}

TEST_F(DataAtExecTest, AFixedSizeColumnTakesItsPieceWithinTheCell) {
    MustRun(conn, {"create table d (day date)"});
    ASSERT_EQ(Prepare(k, "insert into d values (?)"), 0);
    Dataset *ds = ParamBlock({{CVT_DATE, 6}}, 1);
    Later(ds, 0, 0);
    ASSERT_NO_FATAL_FAILURE(ExecuteToFirstCell(ds));
    // More bytes than a date holds: the cell takes its own six.
    uint8_t bytes[16] = {};
    const DatasetDate day{2001, 2, 3};
    memcpy(bytes, &day, sizeof day);
    // The ten bytes after the date are filler that is not zero, so they could not pass unnoticed
    // as padding if they were taken into the value.
    memset(bytes + 6, 0x7F, 10);
    ASSERT_EQ(PutData(CVT_DATE, bytes, sizeof bytes), 0);
    ASSERT_EQ(ParamData(k).rc, 0);
    EXPECT_EQ(Query(conn, "select day from d"), std::vector<std::string>{"2001-02-03"});
}

TEST_F(DataAtExecTest, APieceOfAnotherTypeFailsTheMergeAndTheDialogueWaits) {
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_CHAR, 8}}, 1);
    Put(ds, 0, 0, int32_t{7});
    Later(ds, 1, 0);
    ASSERT_NO_FATAL_FAILURE(ExecuteToFirstCell(ds));
    const int32_t wrong = 5;
    // The cell belongs to a CHAR column, yet an INTEGER piece is accepted. The first piece sets
    // the type that later pieces are held to, and the column's own type is compared only at the
    // merge.
    ASSERT_EQ(PutData(CVT_INTEGER, &wrong, 4), 0);
    EXPECT_EQ(PutText("x"), 15) << "a piece of another type than the cell's first";
    EXPECT_EQ(ParamData(k).rc, 15);
    EXPECT_EQ(ParamData(k).rc, 15) << "the state stays ready to merge";
    // The failed merge must not have run the insert with half a row.
    EXPECT_TRUE(Query(conn, "select id from t").empty());
    // Executing again starts afresh.
    ASSERT_EQ(Execute(k), 102);
    ASSERT_EQ(ParamData(k).rc, 102);
    // The pieces from the failed dialogue are gone, while the 7 stored in column 0 is still in the
    // row block, so the row reads "7|ok".
    ASSERT_EQ(PutText("ok"), 0);
    ASSERT_EQ(ParamData(k).rc, 0);
    EXPECT_EQ(Query(conn, "select id, name from t"), std::vector<std::string>{"7|ok"});
}

TEST_F(DataAtExecTest, ATextPointerColumnRefusesCollectedValuesAndKeepsItsOwn) {
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_CHAR_PTR, 8}}, 2);
    Put(ds, 0, 0, int32_t{1});
    Put(ds, 0, 1, int32_t{2});
    PutLong(ds, 1, 0, "kept");
    Later(ds, 1, 1);
    ASSERT_NO_FATAL_FAILURE(ExecuteToFirstCell(ds));
    // The piece itself is accepted. The refusal comes at the merge, when the collected value would
    // have to go into a column of text pointers.
    ASSERT_EQ(PutData(CVT_CHAR_PTR, "late", 4), 0);
    EXPECT_EQ(ParamData(k).rc, 15);
    // Row 0 had its text before the merge was tried, so a merge that fails halfway must leave that
    // pointer in place.
    EXPECT_EQ(Column(*ds, 1)[0], "kept") << "nothing moved out of the column";
    EXPECT_TRUE(Query(conn, "select id from t").empty());
}

#if IFX_WIDE
TEST_F(DataAtExecTest, WidePiecesThatSplitASurrogatePairJoinWhole) {
    const AgentHandle wide = Open("logdb@srv1", true);
    const AgentHandle wk = NewCursor(wide);
    ASSERT_EQ(Prepare(wk, "insert into t values (1, ?)"), 0);
    // One cell has room for a single two-byte unit, so the merge must also widen this column to
    // hold four units.
    Dataset *ds = ParamBlock({{CVT_WCHAR, 2}}, 1);
    Later(ds, 0, 0);
    ASSERT_EQ(SetParams(wk, ds), 0);
    ASSERT_EQ(Execute(wk), 102);
    ASSERT_EQ(ParamData(wk).rc, 102);
    const SQLWCHAR first[] = {u'a', 0xD83D};  // U+1F600 split between the pieces
    const SQLWCHAR second[] = {0xDE00, u'b'};
    // Called in full because the PutData helper sends to the fixture's own cursor, not to the wide
    // one.
    ASSERT_EQ(AgentCall<&AgentOps::DRV_PutData>(ops, wk, CVT_WCHAR, int16_t{0}, first, uint32_t{sizeof first}), 0);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_PutData>(ops, wk, CVT_WCHAR, int16_t{0}, second, uint32_t{sizeof second}), 0);
    ASSERT_EQ(ParamData(wk).rc, 0);
    // Read back on the narrow connection, the pair D83D DE00 is the four UTF-8 bytes F0 9F 98 80.
    // Converting each piece alone would break it, as neither half is a character. The literal is
    // split because "\x80b" would read the b as another hex digit.
    EXPECT_EQ(Query(conn, "select name from t"), std::vector<std::string>{"a\xF0\x9F\x98\x80" "b"});
}
#endif

TEST_F(DataAtExecTest, APositionedUpdateCollectsItsCellsAndLetsTheLibraryRunIt) {
    EXPECT_EQ(BeginSetPosDAE(0xCCCCFFFFu), 21);
    AgentCursor *c = LookupCursor(k);
    ASSERT_NE(c, nullptr);
    Dataset *ds = ParamBlock({{CVT_BINARY_PTR, 8}, {CVT_INTEGER, 4}}, 2);
    PutLong(ds, 0, 0, "kept");
    Later(ds, 0, 1);
    Later(ds, 1, 0);
    Put(ds, 1, 1, int32_t{9});
    // The row block and operation are written straight into the cursor record, so BeginSetPosDAE
    // can be tried without a prepared statement or an open result.
    c->scroll.setPosData = ds;
    c->scroll.setPosOperation = SQL_DELETE;
    EXPECT_EQ(BeginSetPosDAE(k), 0) << "only update and add send values";
    c->scroll.setPosOperation = SQL_UPDATE;
    ASSERT_EQ(BeginSetPosDAE(k), 102);
    // Cells are named row by row and not in the order they were marked: column 1 of row 0 comes
    // before column 0 of row 1.
    Named n = ParamData(k);
    EXPECT_EQ(n.column, 1);
    EXPECT_EQ(n.row, 0);
    const int32_t v = 3;
    ASSERT_EQ(PutData(CVT_INTEGER, &v, 4), 0);
    n = ParamData(k);
    EXPECT_EQ(n.column, 0);
    EXPECT_EQ(n.row, 1);
    ASSERT_EQ(PutData(CVT_BINARY_PTR, "abc", 3), 0);
    ASSERT_EQ(PutData(CVT_BINARY_PTR, "def", 3), 0);
    // A pointer that is not null and must not be followed: finding nullptr afterwards proves that
    // ParamData wrote the output.
    uint16_t *statuses = reinterpret_cast<uint16_t *>(1);
    uint32_t count = 7;
    // The merged row block is the library's to run and release: a cursor never executed
    // through the library has no rows to change.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_ParamData>(ops, k, &n.column, &n.row, &statuses, &count),
              AgentRc::kNotCapable);
    EXPECT_EQ(statuses, nullptr);
    // Once the dialogue is over the cursor no longer refers to the row block, even though running
    // the update failed.
    EXPECT_EQ(c->scroll.setPosData, nullptr);
}

}  // namespace
}  // namespace agent_test
