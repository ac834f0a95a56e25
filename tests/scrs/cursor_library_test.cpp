// The cursor library as a layer over the agent: its installation, the saved connections, the
// capability summary, the overrides that change what a call does on its way down, compound
// execution, statement batches, long values in pieces and the batch sizes of keyed re-reads.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "drv_inf/agent_op_table.h"
#include "scrs/library_fixture.h"
#include "scrs/analysis_records.h"
#include "scrs/keyset_object.h"
#include "scrs/saved_connections.h"

namespace library_test {
namespace {

using agent_test::ParamColumn;
using agent_test::Rows;

// Adds one helper to the shared fixture: a hand-built block of long values. The test for pieces
// can then hold sizes right at the threshold without storing such values on the server.
class CursorLibraryTest : public LibraryTest {
protected:
    // A fetched block of two long text columns holding values of the given sizes.
    static Dataset *LongBlock(std::initializer_list<uint32_t> sizes) {
        // The caller owns the returned block and gives it back with DatasetDelete.
        Dataset *ds = DatasetNew();
        ColumnInfo info[2]{};
        info[0].valueType = CVT_CHAR_PTR;
        info[1].valueType = CVT_CHAR_PTR;
        // The row capacity comes from the number of sizes, one row for each, so the loop below
        // fills the block exactly.
        EXPECT_EQ(DatasetFromColumnInfo(info, 2, static_cast<uint32_t>(sizes.size()), ds), 0);
        uint32_t r = 0;
        for (uint32_t n : sizes) {
            for (uint16_t col = 0; col < 2; ++col) {
                std::string bytes(n, static_cast<char>('a' + col));
                // Every thousandth byte is a digit telling its offset: byte 12000 holds (12000 /
                // 1000) % 10 = '2'. A reader taking 1000 bytes at a time can tell from a piece's
                // first byte whether it continues where the last one ended. The other bytes name
                // the column, 'a' or 'b'.
                for (uint32_t i = 0; i < n; i += 1000) bytes[i] = static_cast<char>('0' + (i / 1000) % 10);
                PutLong(ds, col, r, bytes);
            }
            ++r;
        }
        // Set once all rows are written, so the count covers only rows that hold values.
        ds->rowsFilled = r;
        return ds;
    }
};

// Compares three tables slot by slot: the agent's own, the library's, and the top table that the
// tests call through.
TEST_F(CursorLibraryTest, TheBindingCarriesEveryOperationButSlot50AndTheLibraryKeepsTheAgentBelow) {
    // Another installation is pointed at the library table and copies nothing of its own.
    static const AgentOps other{};
    // The binding starts on an empty table, so whatever its slots hold after the installation was
    // put there by the library.
    AgentBinding second{kBindingThreadSafe, &other};
    InstallCursorLibrary(&second);
    const AgentOps *library = second.ops;
    EXPECT_NE(library, &other);
    EXPECT_NE(library, &InfOpTable);
    // Slots that the agent's table leaves empty. The loop checks that they are filled in the
    // library's table and empty in the agent's, so these operations exist only with the library
    // installed.
    const std::set<unsigned> own = {36, 37, 41, 42, 44, 45, 46, 47, 48, 49, 52, 54, 65};
    for (unsigned slot = 0; slot < kAgentOpsSlots; ++slot) {
        SCOPED_TRACE(AgentOpsSlotName(slot));
        EXPECT_EQ(AgentOpsSlotFilled(library, slot), slot != 50);
        EXPECT_EQ(AgentOpsSlotFilled(ops, slot), slot != 50);  // the top table, over the library's
        if (own.count(slot)) {
            EXPECT_FALSE(AgentOpsSlotFilled(&InfOpTable, slot));
        }
    }
    EXPECT_NE(ops, &InfOpTable);
    // Still the agent, although the second installation started from another table: a later
    // installation must not replace the layer that the library calls down to.
    EXPECT_EQ(scs_p_LowerBinding()->ops, &InfOpTable);
    // An operation the library does not override keeps the agent's own function pointer, with no
    // wrapper between.
    EXPECT_EQ(library->DRV_GetMessages, InfOpTable.DRV_GetMessages);
}

// Each open connection has a node in a linked list that hangs off the environment, and closing
// must unlink the right one wherever it stands.
TEST_F(CursorLibraryTest, SavedConnectionsLeaveTheListInAnyCloseOrder) {
    const AgentRecordAccess *a = AgentRecordAccessGet();
    ASSERT_NE(a, nullptr);
    // The first order closes the newest connection, then the oldest, then the one between; the
    // second closes them in the order they were opened. Together they remove nodes from different
    // places in the list.
    for (const std::array<int, 3> order : {std::array<int, 3>{2, 0, 1}, std::array<int, 3>{0, 1, 2}}) {
        std::array<AgentHandle, 3> c{};
        for (int i = 0; i < 3; ++i) c[i] = Open();
        for (AgentHandle h : c) {
            const SavedConnectInfo *s = scs_p_FindSavedConnectInfo(server, h);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->databasePath, "logdb@srv1");
            EXPECT_NE(scs_p_KeyColumnCache(h), nullptr);
        }
        for (int i : order) {
            ASSERT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c[i]), 0);
            // The lookup must miss straight after the close, while other connections are still
            // listed.
            EXPECT_EQ(scs_p_FindSavedConnectInfo(server, c[i]), nullptr);
        }
    }
    // What remains is the fixture's own connection.
    auto *head = static_cast<SavedConnectionNode *>(a->environmentLibraryWords(server)[0]);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->connection, conn);
    // A null link here shows that none of the six closed connections is still chained behind the
    // fixture's own.
    EXPECT_EQ(head->next, nullptr);
}

TEST_F(CursorLibraryTest, TheCapabilitySummaryIsAnsweredWholeOrCut) {
    EXPECT_EQ(Text(conn, Info::kCapabilitySummary), "001.005:111101200110");
    // Ten bytes hold nine characters and the terminator, so the 20-character summary is cut to
    // "001.005:1". The call still answers 0.
    char small[10] = {};
    int16_t len = 0;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, conn, Info::kCapabilitySummary, small, 10, &len), 0);
    EXPECT_STREQ(small, "001.005:1");
    // A handle that stands for no connection is refused with 21, before any text matters.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, 0xBBBB0777u, Info::kCapabilitySummary, small, 10, &len), 21);
}

TEST_F(CursorLibraryTest, ACatalogCallMakesAKeysetCursorStaticAndReadOnly) {
    const AgentHandle keyset = TypedCursor(SCK_Keyset, 2);
    ASSERT_EQ(CursorType(keyset), SCK_Keyset);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_DDTypeInfo>(ops, keyset, int16_t{0}), 0);
    EXPECT_EQ(CursorType(keyset), SCK_Static);
    EXPECT_EQ(Concurrency(keyset), 1);
    // The counterpart: a forward-only cursor is left as it is and not turned into a static one.
    const AgentHandle forward = NewCursor(conn);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_DDTypeInfo>(ops, forward, int16_t{0}), 0);
    EXPECT_EQ(CursorType(forward), SCK_ForwardOnly);
}

TEST_F(CursorLibraryTest, OnlyReadOnlyForwardOrStaticCursorsHaveMoreResults) {
    MustRun(conn, {"create table t (id integer, name char(4))", "insert into t values (1, 'a')",
                   "insert into t values (2, 'b')"});
    const AgentHandle forward = NewCursor(conn);
    ASSERT_EQ(Prepare(forward, "select name from t where id = ?"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, 2);
    // Row r carries the id r + 1, so the two parameter sets select 'a' and then 'b'.
    for (uint32_t r = 0; r < 2; ++r) Put(ds, 0, r, static_cast<int32_t>(r + 1));
    ASSERT_EQ(SetParams(forward, ds), 0);
    ASSERT_EQ(Execute(forward), 0);
    // Moves from the first parameter set's result to the second's without fetching the first,
    // which is why the next fetch sees only 'b'.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, forward), 0);
    Rows rows;
    ASSERT_EQ(Fetch(forward, 10, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"b"});

    const AgentHandle keyset = TypedCursor(SCK_Keyset);
    ASSERT_EQ(Run(keyset, "select name from t"), 0);
    ScrollCursor *s = Scroll(keyset);
    // Values a used cursor could hold, planted so that the reset shows: the refused call still
    // puts the position back to 0 and the row count to -1.
    s->fetchPosition = 2;
    s->rowCount = 2;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, keyset), 73);
    EXPECT_EQ(s->fetchPosition, 0);
    EXPECT_EQ(s->rowCount, -1);
}

TEST_F(CursorLibraryTest, ABatchRunsDdlAndDmlAndProcedureCallsWithoutResultColumns) {
    MustRun(conn, {"create table t (id integer)", "create procedure addrow(k int)\n  insert into t values (k);\nend procedure"});
    struct Case {
        const char *second;
        int32_t rc;
        uint32_t done;
    };
    // The SELECT stops the batch at the second entry, so one statement is done and the third never
    // runs. With the procedure call all three run.
    for (const Case &tc : {Case{"select id from t", 162, 1}, Case{"{call addrow(5)}", 0, 3}}) {
        SCOPED_TRACE(tc.second);
        const AgentHandle k = NewCursor(conn);
        const ExecBatchEntry batch[3] = {{"insert into t values (1)", 0, nullptr, nullptr},
                                         {tc.second, 0, nullptr, nullptr},
                                         {"insert into t values (2)", 0, nullptr, nullptr}};
        // A start value that no outcome gives, so a count left unwritten would fail the check.
        uint32_t done = 99;
        int32_t *counts = nullptr;
        EXPECT_EQ(AgentCall<&AgentOps::DRV_ExecBatch>(ops, k, 3u, batch, &done, &counts), tc.rc);
        EXPECT_EQ(done, tc.done);
        // The array of counts is handed out even when the batch stops early, and the caller frees
        // it in both cases.
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(counts[0], 1);
        free(counts);
    }
    // Both cases write to the same table: the stopped batch leaves 1, the full one 1, 5 and 2. A
    // second 2 would mean that the first batch went on past its SELECT.
    EXPECT_EQ(Query(conn, "select id from t order by id"),
              (std::vector<std::string>{"1", "1", "2", "5"}));
    // A call whose procedure returns rows is no DDL or DML.
    MustRun(conn, {"create procedure ids() returning int; define i int; foreach select id into i from t return i with resume; end foreach end procedure"});
    const AgentHandle k = NewCursor(conn);
    const ExecBatchEntry call[1] = {{"{call ids()}", 0, nullptr, nullptr}};
    uint32_t done = 0;
    int32_t *counts = nullptr;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_ExecBatch>(ops, k, 1u, call, &done, &counts), 162);
    free(counts);
}

TEST_F(CursorLibraryTest, ExecDescribeRunsAndDescribesInOneCall) {
    MustRun(conn, {"create table t (id integer, name char(4))"});
    const AgentHandle k = NewCursor(conn);
    uint32_t rowset = 1;
    // Nonzero starts make the zero column count of the INSERT a value the call has written, not
    // one left over.
    uint16_t nCols = 9, nParams = 9;
    ColumnInfo *cols = nullptr, *params = nullptr;
    int32_t affected = -7;
    ASSERT_EQ(AgentCall<&AgentOps::DRV_ExecDescribe>(ops, k, "insert into t values (3, 'c')", nullptr, uint16_t{0},
                                                     nullptr, &rowset, &nCols, &cols, &nParams, &params, &affected),
              0);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(nCols, 0);
    ColumnInfoFree(cols, nCols);
    ColumnInfoFree(params, nParams);
    // The same cursor is used again without being closed, so the second call must replace the
    // first one's results, including the affected count of 1.
    ASSERT_EQ(AgentCall<&AgentOps::DRV_ExecDescribe>(ops, k, "select id, name from t", nullptr, uint16_t{0}, nullptr,
                                                     &rowset, &nCols, &cols, &nParams, &params, &affected),
              0);
    EXPECT_EQ(nCols, 2);
    EXPECT_EQ(affected, 0);
    ColumnInfoFree(cols, nCols);
    ColumnInfoFree(params, nParams);
}

TEST_F(CursorLibraryTest, AFailedAllocPrepareLeavesItsMessagesOnTheConnection) {
    AgentHandle k = 0;
    EXPECT_NE(AgentCall<&AgentOps::DRV_AllocPrepare>(ops, conn, "select * from nosuch", 1, 0, &k), 0);
    // No cursor comes back from the failure, so the connection is the only handle left to read the
    // messages from.
    EXPECT_EQ(k, 0u);
    int32_t native = 0;
    EXPECT_FALSE(Messages(conn, &native).empty());
    // The server's own code for a table it cannot find, passed through unchanged.
    EXPECT_EQ(native, -206);
    ASSERT_EQ(AgentCall<&AgentOps::DRV_AllocPrepare>(ops, conn, "select tabname from systables", 1, SCK_Static, &k),
              0);
    EXPECT_EQ(CursorType(k), SCK_Static);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
}

TEST_F(CursorLibraryTest, AMaximumLengthCutsFetchedText) {
    MustRun(conn, {"create table t (v varchar(20))", "insert into t values ('abcdefgh')"});
    const AgentHandle k = NewCursor(conn);
    // The first 3 picks the option, the second is the limit in characters. It is set before the
    // statement runs, and the cut from "abcdefgh" to "abc" is no error for the fetch.
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 3, 3), 0);
    ASSERT_EQ(Run(k, "select v from t"), 0);
    Rows rows;
    ASSERT_EQ(Fetch(k, 10, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"abc"});
}

TEST_F(CursorLibraryTest, LongValuesAboveTheThresholdAreReadInPieces) {
    // The sizes sit on both sides of the threshold: 60000 bytes stay in the block, 60001 are taken
    // out.
    Dataset *fetched = LongBlock({60000, 60001, 150000});
    const AgentHandle k = TypedCursor(SCK_Static);
    ScrollCursor *s = Scroll(k);
    // Called directly on the hand-made block, in place of a fetch, so the cursor holds the long
    // values without having run a statement.
    ASSERT_EQ(scs_p_MoveLongColumns(fetched, s->longPieces), 0);
    const std::vector<int16_t> kept = {0, kIndLongApart, kIndLongApart};
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(fetched->columns[0].indicators[r], kept[r]) << r;

    auto piece = [&](uint16_t col, uint16_t row, uint32_t size, int32_t *remaining) {
        void *data = nullptr;
        uint32_t len = 0;
        int32_t type = 0;
        const int32_t rc = AgentCall<&AgentOps::DRV_GetLongPiece>(ops, k, col, row, size, &data, &len, &type, remaining);
        std::string out = data ? std::string(static_cast<char *>(data), len) : "<none>";
        free(data);
        EXPECT_EQ(rc, 0);
        if (data) {
            EXPECT_EQ(type, 1);
        }
        return out;
    };
    int32_t remaining = 0;
    // The remaining length counts the piece being returned: 150000 with the first piece and 1000
    // with the last, the 150th.
    for (int32_t expected = 150000; expected > 0; expected -= 1000) {
        const std::string p = piece(1, 3, 1000, &remaining);
        ASSERT_EQ(remaining, expected);
        ASSERT_EQ(p.size(), 1000u);
        // With 147000 remaining, the piece starts at byte 3000 and must begin with '3'; a repeated
        // or skipped piece would show another digit.
        ASSERT_EQ(p[0], static_cast<char>('0' + ((150000 - expected) / 1000) % 10));
    }
    // Reading past the end is not an error: the call answers 0 with no data and nothing remaining.
    EXPECT_EQ(piece(1, 3, 1000, &remaining), "<none>");
    EXPECT_EQ(remaining, 0);
    // Another value starts at its first byte.
    EXPECT_EQ(piece(2, 3, 3, &remaining), "0bb");
    // The full length again, although only three bytes were asked for.
    EXPECT_EQ(remaining, 150000);
    // A value that stayed in the block has no pieces; a cell outside the block is refused.
    void *data = nullptr;
    uint32_t len = 0;
    int32_t type = 0;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetLongPiece>(ops, k, uint16_t{1}, uint16_t{1}, 10u, &data, &len, &type,
                                                     &remaining),
              82);
    // The block has two columns, so column 3 is outside it and gets a different code from a value
    // that has no pieces.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetLongPiece>(ops, k, uint16_t{3}, uint16_t{1}, 10u, &data, &len, &type,
                                                     &remaining),
              21);
    DatasetDelete(fetched);
}

TEST_F(CursorLibraryTest, TheNullCollationAnsweredIsTheOrderTheServerSorts) {
    MustRun(conn, {"create table t (n integer)", "insert into t values (2)", "insert into t values (null)",
                   "insert into t values (1)"});
    // NULLs come first ascending and last descending: they sort low.
    EXPECT_EQ(Query(conn, "select n from t order by n"), (std::vector<std::string>{"<null>", "1", "2"}));
    EXPECT_EQ(Query(conn, "select n from t order by n desc"), (std::vector<std::string>{"2", "1", "<null>"}));
    EXPECT_EQ(Int(conn, Info::kConnGetInfoIntBase + SQL_NULL_COLLATION), SQL_NC_LOW);
    // The cursor carries the same answer before any statement is prepared on it.
    EXPECT_EQ(Scroll(TypedCursor(SCK_Static))->nullCollation, SQL_NC_LOW);
}

// Needs no server: the sizes are worked out from a cursor record filled in by hand.
TEST(RefetchBatchSizes, KeysShareTheMarkersTheApplicationLeaves) {
    struct Case {
        int32_t maxParams, appParams, keys, rowset;
        int32_t rc, batches, last, perBatch;
    };
    // Markers left for keys are maxParams less appParams, and a batch holds as many whole key sets
    // as fit, never more than the rowset. With 255 markers and two key columns that is 127 rows,
    // so 300 rows need 127 + 127 + 46. A rowset of 254 divides evenly, and its last batch is a
    // full 127, not 0. With 254 markers taken, the single one left cannot hold a two-column key.
    const Case cases[] = {
        {255, 0, 2, 300, 0, 3, 46, 127},
        {255, 0, 2, 254, 0, 2, 127, 127},
        {255, 0, 2, 100, 0, 1, 100, 100},
        {255, 5, 1, 500, 0, 2, 250, 250},
        {255, 254, 2, 10, 15, 0, 0, 0},  // no room for one key set
    };
    for (const Case &tc : cases) {
        ScrollCursor c{};
        c.maxParams = tc.maxParams;
        c.appParamDescCount = static_cast<uint16_t>(tc.appParams);
        c.rowsetSize = tc.rowset;
        ASSERT_EQ(SS_KeysetInit(&c.keyset), 0);
        c.keyset->keyColumns = elem_array_new(sizeof(ColumnDescriptor));
        const ColumnDescriptor key{};
        // Blank descriptors are enough, since the expected figures depend on how many key columns
        // there are and not on what they describe.
        for (int32_t k = 0; k < tc.keys; ++k) ASSERT_TRUE(elem_array_append(c.keyset->keyColumns, &key));
        int32_t batches = 0, last = 0, per = 0;
        ASSERT_EQ(scs_p_RefetchBatchSizes(&c, &batches, &last, &per), tc.rc) << tc.rowset;
        EXPECT_EQ(batches, tc.batches);
        EXPECT_EQ(last, tc.last);
        EXPECT_EQ(per, tc.perBatch);
        KS_FreeKeysetObject(&c.keyset);
    }
}

}  // namespace
}  // namespace library_test
