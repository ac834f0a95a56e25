// Keyset-driven cursors over a whole keyset, through the cursor library over the real agent and
// the embedded server: the keyset read at execute, the rows of any start row re-read by key in
// batches, other connections' changes, and the keys of updatable static cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scrs/keyset_object.h"
#include "scrs/library_fixture.h"
#include "scrs/sql_analysis.h"

namespace library_test {
namespace {

using agent_test::ParamColumn;

// Counts the prepares and executions the library makes on one lower cursor.
struct Counted {
    static inline AgentHandle watched = 0;
    static inline int prepares = 0, executions = 0;
    static inline std::string lastText;
    static inline const AgentOps *below = nullptr;
    static int32_t Prepare(AgentHandle k, const char *sql) {
        if (k == watched) {
            ++prepares;
            lastText = sql;
        }
        return below->DRV_Prepare(k, sql);
    }
    static int32_t Execute(AgentHandle k) {
        if (k == watched) ++executions;
        return below->DRV_Execute(k);
    }
};

class KeysetEngineTest : public LibraryTest {
protected:
    AgentOps countingOps{};
    AgentBinding counting{};

    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        MustRun(conn, {"create table keyed (id integer primary key, name varchar(20))"});
        for (int i = 1; i <= 12; ++i) {
            const std::string name = i % 4 == 0 ? "null" : "'n" + std::to_string(100 - i) + "'";
            MustRun(conn, {("insert into keyed values (" + std::to_string(i) + ", " + name + ")").c_str()});
        }
    }

    // The lower binding of the cursor, wrapped so that its prepares and executions are counted.
    void Watch(AgentHandle k) {
        ScrollCursor *c = Scroll(k);
        Counted::below = c->lower->ops;
        countingOps = *c->lower->ops;
        countingOps.DRV_Prepare = &Counted::Prepare;
        countingOps.DRV_Execute = &Counted::Execute;
        counting = {c->lower->flags, &countingOps};
        c->lower = &counting;
        Counted::watched = k;
        Counted::prepares = Counted::executions = 0;
    }

    struct Fetched {
        int32_t rc = 0;
        std::vector<std::string> first, second;
        std::vector<uint16_t> statuses;
    };
    Fetched FetchAt(AgentHandle k, int32_t start) {
        Fetched f;
        RowStatusBlock *block = nullptr;
        uint32_t fetched = 0;
        int32_t rowCount = 0;
        f.rc = AgentCall<&AgentOps::DRV_FetchRowset>(ops, k, &block, start, &fetched, &rowCount);
        if (block == nullptr) return f;
        if (block->rows->columnCount > 0) f.first = Column(*block->rows, 0);
        if (block->rows->columnCount > 1) f.second = Column(*block->rows, 1);
        f.statuses.assign(block->statuses, block->statuses + std::min<uint32_t>(fetched, block->rowCount));
        RowStatusBlockFree(&block);
        return f;
    }
    // The first rowset of a keyset cursor over sql (rowset 5), read once, then again after another
    // connection ran its changes.
    Fetched FirstRowsetAfter(const char *sql, const std::vector<std::string> &before,
                             std::initializer_list<const char *> changes, AgentHandle *cursor) {
        const AgentHandle k = *cursor = KeysetCursor(5);
        EXPECT_EQ(Run(k, sql), 0);
        EXPECT_EQ(FetchAt(k, 1).first, before);
        MustRun(Open(), changes);
        return FetchAt(k, 1);
    }
    AgentHandle KeysetCursor(int32_t rowset) {
        const AgentHandle k = TypedCursor(SCK_Keyset);
        EXPECT_EQ(SetInt(k, Info::kCursorOptionBase + 9, rowset), 0);
        return k;
    }
};

using Ids = std::vector<std::string>;

TEST_F(KeysetEngineTest, TheKeysetIsReadAtExecuteAndServesEveryStartRow) {
    const AgentHandle k = KeysetCursor(5);
    ASSERT_EQ(Run(k, "select id, name from keyed order by id"), 0);
    ASSERT_EQ(CursorType(k), SCK_Keyset);
    const ScrollCursor *c = Scroll(k);
    EXPECT_EQ(c->rowCount, 12);
    EXPECT_EQ(c->keyset->windowStart, 0);
    EXPECT_EQ(c->keyset->keyRows->rowsFilled, 12u);
    struct Case {
        int32_t start, rc;
        Ids ids;
    } cases[] = {{11, 0, {"11", "12"}}, {-2, 0, {"11", "12"}}, {0, 0, {"8", "9", "10", "11", "12"}},
                 {1, 0, {"1", "2", "3", "4", "5"}}, {4, 0, {"4", "5", "6", "7", "8"}}, {13, 86, {}}, {-13, 85, {}}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.start);
        const Fetched f = FetchAt(k, tc.start);
        EXPECT_EQ(f.rc, tc.rc);
        EXPECT_EQ(f.first, tc.ids);
        EXPECT_EQ(f.statuses, std::vector<uint16_t>(tc.ids.size(), kRowSuccess));
    }
}

TEST_F(KeysetEngineTest, AnotherConnectionsUpdateShowsAndItsDeletesAreDeletedRowsInPlace) {
    AgentHandle k = 0;
    const Fetched f = FirstRowsetAfter("select id, name from keyed order by id", {"1", "2", "3", "4", "5"},
                                       {"update keyed set name = 'changed' where id = 2",
                                        "delete from keyed where id = 3", "delete from keyed where id = 5"},
                                       &k);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.first, (Ids{"1", "2", "<null>", "4", "<null>"}));
    EXPECT_EQ(f.second[1], "changed");
    EXPECT_EQ(f.statuses, (std::vector<uint16_t>{kRowSuccess, kRowSuccess, kRowDeleted, kRowSuccess, kRowDeleted}));
    // The keyset keeps the deleted rows' places: the next rowset starts at the sixth key.
    EXPECT_EQ(FetchAt(k, 6).first, (Ids{"6", "7", "8", "9", "10"}));
    EXPECT_EQ(FetchAt(k, 3).statuses.front(), kRowDeleted);
}

TEST_F(KeysetEngineTest, RowsStayWithTheirKeysWhenAnUpdateMovesThemInTheOrder) {
    AgentHandle k = 0;
    // Id 8 now sorts last and id 11 first; id 12 is gone.
    const Fetched f = FirstRowsetAfter("select id, name from keyed order by name", {"4", "8", "12", "11", "10"},
                                       {"update keyed set name = 'zz' where id = 8",
                                        "update keyed set name = null where id = 11", "delete from keyed where id = 12"},
                                       &k);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.first, (Ids{"4", "8", "<null>", "11", "10"}));
    EXPECT_EQ(f.second, (Ids{"<null>", "zz", "<null>", "<null>", "n90"}));
    EXPECT_EQ(f.statuses, (std::vector<uint16_t>{kRowSuccess, kRowSuccess, kRowDeleted, kRowSuccess, kRowSuccess}));
    // A rowset with every row still there, one of them moved.
    ASSERT_EQ(FetchAt(k, 6).first, (Ids{"9", "7", "6", "5", "3"}));
    MustRun(Open(), {"update keyed set name = 'zzz' where id = 9"});
    EXPECT_EQ(FetchAt(k, 6).first, (Ids{"9", "7", "6", "5", "3"}));
}

TEST_F(KeysetEngineTest, AnOrderByColumnHoldingNullsShowsEachRowOnceBothWays) {
    const AgentHandle k = KeysetCursor(5);
    ASSERT_EQ(Run(k, "select id from keyed order by name"), 0);
    ASSERT_EQ(CursorType(k), SCK_Keyset);
    Ids forward, backward;
    for (int32_t start : {1, 6, 11}) {
        const Ids ids = FetchAt(k, start).first;
        forward.insert(forward.end(), ids.begin(), ids.end());
    }
    for (int32_t start : {8, 3, -12}) {
        Ids ids = FetchAt(k, start).first;
        if (start == -12) ids.resize(2);  // rows 1 and 2 are the ones not read yet
        backward.insert(backward.begin(), ids.begin(), ids.end());
    }
    // NULL names first (ids 4, 8, 12 in key order), then the names ascending.
    const Ids expected = {"4", "8", "12", "11", "10", "9", "7", "6", "5", "3", "2", "1"};
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
}

TEST_F(KeysetEngineTest, ReReadsRunInBatchesThatFillTheParameterRoom) {
    MustRun(conn, {"create table pairs (a integer not null, b char(4) not null, v integer, primary key (a, b))"});
    MustRun(conn, {"begin work"});
    for (int i = 0; i < 300; ++i)
        MustRun(conn, {("insert into pairs values (" + std::to_string(i / 2) + ", '" + (i % 2 ? "y" : "x") + "', " +
                        std::to_string(i) + ")").c_str()});
    MustRun(conn, {"commit work"});
    const AgentHandle k = KeysetCursor(5);
    ASSERT_EQ(Run(k, "select v from pairs"), 0);
    ASSERT_EQ(CursorType(k), SCK_Keyset);
    ASSERT_EQ(Scroll(k)->keyset->keyColumns->count, 2);
    Watch(k);
    // Beyond the ODBC layer's limit of 100: the engine takes what the cursor holds.
    Scroll(k)->rowsetSize = 300;
    Scroll(k)->flags |= SCF_RowsetSizeChanged;
    Fetched f = FetchAt(k, 1);
    ASSERT_EQ(f.rc, 0);
    ASSERT_EQ(f.first.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(f.first[i], std::to_string(i)) << i;
    // 255 markers hold 127 key pairs: 127, 127 and 46 keys.
    EXPECT_EQ(Counted::executions, 3);
    EXPECT_EQ(Counted::prepares, 1);
    EXPECT_EQ(std::count(Counted::lastText.begin(), Counted::lastText.end(), '?'), 254);
    // The same rowset size again runs the prepared statement; another size prepares anew.
    f = FetchAt(k, 1);
    EXPECT_EQ(Counted::prepares, 1);
    EXPECT_EQ(Counted::executions, 6);
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 9, 7), 0);
    f = FetchAt(k, 2);
    EXPECT_EQ(f.first, (Ids{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(Counted::prepares, 2);
    EXPECT_EQ(Counted::executions, 7);
    EXPECT_EQ(std::count(Counted::lastText.begin(), Counted::lastText.end(), '?'), 14);
}

TEST_F(KeysetEngineTest, ALargeKeysetSpillsAndASmallOneAfterItStaysInMemory) {
    MustRun(conn, {"create table big (id integer primary key)", "begin work"});
    const AgentHandle insert = NewCursor(conn);
    ASSERT_EQ(Prepare(insert, "insert into big values (?)"), 0);
    for (int32_t i = 1; i <= 6000; ++i) {
        Dataset *p = ParamBlock({{CVT_INTEGER, 4}}, 1);
        Put<int32_t>(p, 0, 0, i);
        ASSERT_EQ(SetParams(insert, p), 0);
        ASSERT_EQ(Execute(insert), 0);
    }
    MustRun(conn, {"commit work"});
    const AgentHandle k = KeysetCursor(4);
    ASSERT_EQ(Run(k, "select id from big"), 0);
    EXPECT_EQ(Scroll(k)->rowCount, 6000);
    EXPECT_EQ(Scroll(k)->keyset->windowStart, -1);
    EXPECT_EQ(FetchAt(k, 5998).first, (Ids{"5998", "5999", "6000"}));
    EXPECT_EQ(FetchAt(k, 2).first, (Ids{"2", "3", "4", "5"}));
    ASSERT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    ASSERT_EQ(Run(k, "select id from keyed"), 0);
    EXPECT_EQ(Scroll(k)->rowCount, 12);
    EXPECT_EQ(Scroll(k)->keyset->windowStart, 0);
    EXPECT_EQ(FetchAt(k, 0).first, (Ids{"9", "10", "11", "12"}));
}

TEST_F(KeysetEngineTest, LockConcurrencyReReadsForUpdate) {
    const AgentHandle k = KeysetCursor(3);
    ASSERT_EQ(Run(k, "select id, name from keyed where id > 2"), 0);
    ASSERT_EQ(CursorType(k), SCK_Keyset);
    // This agent answers lock concurrency with values concurrency; the engine is asked for it.
    Scroll(k)->concurrency = 2;
    Scroll(k)->lockByUpdate = 0;
    Watch(k);
    const Fetched f = FetchAt(k, 1);
    EXPECT_EQ(f.rc, 0) << Counted::lastText;
    EXPECT_EQ(f.first, (Ids{"3", "4", "5"}));
    EXPECT_EQ(Counted::lastText.substr(Counted::lastText.size() - 11), " FOR UPDATE");
}

TEST_F(KeysetEngineTest, ApplicationParametersKeepTheirMarkers) {
    const AgentHandle k = KeysetCursor(3);
    ASSERT_EQ(Prepare(k, "select id, name from keyed where id > ? and id < ? order by id"), 0);
    Dataset *params = ParamBlock({{CVT_INTEGER, 4}, {CVT_INTEGER, 4}}, 1);
    Put<int32_t>(params, 0, 0, 3);
    Put<int32_t>(params, 1, 0, 9);
    ASSERT_EQ(SetParams(k, params), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(Scroll(k)->rowCount, 5);
    EXPECT_EQ(FetchAt(k, 1).first, (Ids{"4", "5", "6"}));
    EXPECT_EQ(FetchAt(k, 0).first, (Ids{"6", "7", "8"}));
}

TEST_F(KeysetEngineTest, AnUpdatableStaticCursorHasItsKeysInTheOrderOfItsRows) {
    // Stored out of key order: the keys and the rows must still pair up.
    MustRun(conn, {"create table late (a integer not null, b char(4) not null, v varchar(10), primary key (a, b))",
                   "insert into late values (2, 'x', 'second')", "insert into late values (1, 'y', 'first')"});
    const AgentHandle k = TypedCursor(SCK_Static, 3);
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 9, 5), 0);
    ASSERT_EQ(Run(k, "select v from late"), 0);
    ASSERT_NE(Concurrency(k), 1);  // row versions or values: either keeps the cursor updatable
    const ScrollCursor *c = Scroll(k);
    ASSERT_EQ(c->keyset->keyRows->rowsFilled, 2u);
    EXPECT_EQ(Column(*c->keyset->keyRows, 0), (Ids{"1", "2"}));
    EXPECT_EQ(FetchAt(k, 1).first, (Ids{"first", "second"}));
    // Under lock concurrency the result is read FOR UPDATE, and executing again reads the keys
    // again by the same statement.
    ASSERT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    Scroll(k)->concurrency = 2;
    Scroll(k)->lockByUpdate = 0;
    Watch(k);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(Counted::lastText.substr(Counted::lastText.size() - 11), " FOR UPDATE");
    ASSERT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(c->keyset->keyRows->rowsFilled, 2u);
    EXPECT_EQ(FetchAt(k, 1).first, (Ids{"first", "second"}));
}

}  // namespace
}  // namespace library_test
