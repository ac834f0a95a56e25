// Positioned update, delete and add through the library's slot 37 over the real agent and the
// embedded server: statuses, results, rows affected, the statements the server saw and what
// the table holds afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scrs/generated_statements.h"
#include "scrs/positioned_fixture.h"
#include "scrs/row_versions.h"
#include "scrs/values_cache.h"

namespace library_test {
namespace {

// Runs positioned changes and bookmark operations through the agent's function table and compares
// return codes, row statuses, counts and the table left behind. A typical test opens a cursor,
// sets the state a fetch would leave on it, applies a change and reads the table with a separate
// query. Under values concurrency the old values must be cached before the change, because they
// become conditions of the generated statement. In the expectations status 0 is ignored or
// unchanged, 1 deleted, 2 updated, 3 no row, 4 added and 5 failed.
constexpr int32_t kWhole = kFetchAppPositioned;

class PositionedStatementsTest : public PositionedTest {
protected:
    // Cases that run in one loop change the table, so each starts by putting the five rows back.
    void ResetTable() {
        MustRun(conn, {"delete from t", "insert into t values (1, 'r1', 10)", "insert into t values (2, 'r2', 20)",
                       "insert into t values (3, 'r3', null)", "insert into t values (4, 'r4', 40)",
                       "insert into t values (5, 'r5', 50)"});
    }

    // A cursor over t as a fetch of the rowset from currentRow on leaves it: its keyset of the
    // five keys and, under values concurrency, the rowset's old values.
    AgentHandle Fetched(int32_t type, int32_t concurrency, int32_t currentRow, int32_t rowsetSize) {
        const AgentHandle k = Opened(type, concurrency, "select id, name, n from t");
        ScrollCursor *c = Scroll(k);
        c->concurrency = concurrency;  // lock concurrency as a data source that keeps it would
        SetKeys(c, {1, 2, 3, 4, 5});
        // A dynamic cursor gets no row number, and its rowset begins at the first key held. For
        // the other types currentRow is the rowset's first row, counted from 1.
        c->currentRow = type == SCK_Dynamic ? -1 : currentRow;
        c->rowsetSize = rowsetSize;
        // A static cursor's old values are read for the whole result, hence no range; a keyset
        // cursor's are read for the rowset only.
        if (concurrency == 4 && type == SCK_Static) {
            EXPECT_EQ(scs_p_GetOptConcColVals(c, nullptr, 0, 0, 0, 0), 0);
        } else if (concurrency == 4) {
            // One key condition is needed for each row of the rowset: size 2 gives id = ? OR id =
            // ?. Ordering by id returns the values in the order of the keys.
            std::string where;
            for (int32_t i = 0; i < rowsetSize; ++i) where += i ? " OR id = ?" : "id = ?";
            free(c->analysis->outputText);
            c->analysis->outputText = strdup(("select id, name, n from t where ( " + where + " ) order by id").c_str());
            EXPECT_EQ(scs_p_GetOptConcColVals(c, nullptr, currentRow - 1, 1, rowsetSize, rowsetSize), 0);
        }
        return k;
    }

    // A block of new names for lower column 2, one row per name; "-" marks an ignored row.
    static Dataset *Names(const std::vector<std::string> &names) {
        Dataset *ds = ParamBlock({{CVT_SZ, 10}}, static_cast<uint32_t>(names.size()));
        for (uint32_t r = 0; r < names.size(); ++r) {
            if (names[r] == "-") ds->columns[0].indicators[r] = kIndIgnoreRow;
            else PutText(ds, 0, r, names[r]);
        }
        return ds;
    }
    // The same for an add: id and name.
    static Dataset *NewRows(const std::vector<int32_t> &ids) {
        Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_SZ, 10}}, static_cast<uint32_t>(ids.size()));
        for (uint32_t r = 0; r < ids.size(); ++r) {
            // A negative id stands for an ignored row. Only the first column's indicator carries
            // the mark, and the row's name stays unset.
            if (ids[r] < 0) {
                ds->columns[0].indicators[r] = kIndIgnoreRow;
                continue;
            }
            Put(ds, 0, r, ids[r]);
            PutText(ds, 1, r, "n" + std::to_string(ids[r]));
        }
        return ds;
    }
    // A delete takes no new values, so this block serves only to carry the ignore indicators; its
    // integer cells are not filled here.
    static Dataset *Marks(const std::vector<bool> &ignored) {
        Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, static_cast<uint32_t>(ignored.size()));
        for (uint32_t r = 0; r < ignored.size(); ++r) ds->columns[0].indicators[r] = ignored[r] ? kIndIgnoreRow : 0;
        return ds;
    }
    // Copies the numbers into malloc storage, since the vector passed by value is gone once this
    // returns.
    static uint16_t *Columns(std::vector<uint16_t> numbers) {
        auto *p = static_cast<uint16_t *>(malloc(numbers.size() * sizeof(uint16_t)));
        for (size_t i = 0; i < numbers.size(); ++i) p[i] = numbers[i];
        return p;
    }

    // The case table fills these members by position, so their order matters. The -1 defaults are
    // values that no expectation uses.
    struct Outcome {
        int32_t rc = -1;
        std::vector<uint16_t> statuses;
        int32_t rowsAffected = -1;
    };
    // Calls the slot and gathers its results. When no status array is handed out, statuses stays
    // empty, as the read-only case expects.
    Outcome SetPos(AgentHandle k, int32_t row, uint16_t operation, Dataset *block, uint16_t *columns) {
        Outcome o;
        uint16_t *statuses = nullptr;
        uint32_t count = 0;
        o.rc = AgentCall<&AgentOps::DRV_SetPos>(ops, k, row, operation, uint16_t{0}, &statuses, &count, block, columns,
                                                uint16_t{0});
        if (statuses) o.statuses.assign(statuses, statuses + count);
        free(statuses);
        // The slot has no output for the rows affected; the count is read from the cursor.
        o.rowsAffected = Scroll(k)->rowsAffected;
        return o;
    }
    std::vector<std::string> Table() { return Query(conn, "select id, name, n from t order by id"); }
};

// In these cases 0 means that every row asked for was changed, 92 that only part of the rowset
// was, and 91 that the single row asked for was not. An add with an ignored row gives 81.
TEST_F(PositionedStatementsTest, UpdateDeleteAndAddGiveTheirStatusesResultsAndRows) {
    struct Case {
        const char *what;
        int32_t type, concurrency, currentRow, rowsetSize;
        uint16_t operation;
        int32_t row;
        std::vector<std::string> names;  // update: new names; add: "" per row, "-" ignored
        std::vector<bool> ignored;       // delete marks
        const char *before;              // another session's change after the fetch
        Outcome expected;
        std::vector<std::string> table;
    };
    const std::vector<std::string> untouched = {"1|r1|10", "2|r2|20", "3|r3|<null>", "4|r4|40", "5|r5|50"};
    // In the first case a rowset of 5 starts at row 3 of 5, so keys 3, 4 and 5 take a, b and c and
    // the last two slots get status 3. In the second, id 2 is already deleted, so the update finds
    // no row and gives status 5.
    const Case cases[] = {
        {"the last rowset of 3 rows in a rowset of 5", SCK_Keyset, 2, 3, 5, 2, kWhole, {"a", "b", "c"}, {}, nullptr,
         {92, {2, 2, 2, 3, 3}, 3}, {"1|r1|10", "2|r2|20", "3|a|<null>", "4|b|40", "5|c|50"}},
        {"one row that is gone", SCK_Keyset, 2, 1, 3, 2, 2, {"x"}, {}, "delete from t where id = 2", {91, {5}, 0},
         {"1|r1|10", "3|r3|<null>", "4|r4|40", "5|r5|50"}},
        {"a static cursor's row", SCK_Static, 2, 2, 2, 2, 1, {"s"}, {}, nullptr, {0, {2}, 1},
         {"1|r1|10", "2|s|20", "3|r3|<null>", "4|r4|40", "5|r5|50"}},
        {"a whole rowset with row 2 ignored", SCK_Keyset, 2, 1, 3, 3, kWhole, {}, {false, true, false}, nullptr,
         {92, {1, 0, 1}, 2}, {"2|r2|20", "4|r4|40", "5|r5|50"}},
        {"a dynamic cursor's second row", SCK_Dynamic, 2, 1, 2, 3, 2, {}, {false}, nullptr, {0, {1}, 1},
         {"1|r1|10", "3|r3|<null>", "4|r4|40", "5|r5|50"}},
        {"rows with and without NULL old values", SCK_Keyset, 4, 2, 3, 3, kWhole, {}, {false, false, false}, nullptr,
         {0, {1, 1, 1}, 3}, {"1|r1|10", "5|r5|50"}},
        {"a row another session changed", SCK_Keyset, 4, 1, 2, 2, 1, {"mine"}, {}, "update t set name = 'theirs' where id = 1",
         {91, {5}, 0}, {"1|theirs|10", "2|r2|20", "3|r3|<null>", "4|r4|40", "5|r5|50"}},
        {"a row whose old value is NULL", SCK_Static, 4, 3, 1, 2, 1, {"z"}, {}, nullptr, {0, {2}, 1},
         {"1|r1|10", "2|r2|20", "3|z|<null>", "4|r4|40", "5|r5|50"}},
        {"a read-only cursor", SCK_Keyset, 1, 1, 2, 3, 1, {}, {false}, nullptr, {21, {}, 0}, untouched},
        {"an add of 5 rows with row 2 ignored", SCK_Keyset, 2, 1, 5, 4, kWhole, {"", "-", "", "", ""}, {}, nullptr,
         {81, {4, 0, 4, 4, 4}, 4}, {"1|r1|10", "2|r2|20", "3|r3|<null>", "4|r4|40", "5|r5|50", "11|n11|<null>",
                                    "13|n13|<null>", "14|n14|<null>", "15|n15|<null>"}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        ResetTable();
        const AgentHandle k = Fetched(cs.type, cs.concurrency, cs.currentRow, cs.rowsetSize);
        // The change comes after Fetched, so the cursor already holds the keys and old values from
        // before it.
        if (cs.before) MustRun(conn, {cs.before});
        Dataset *block = nullptr;
        uint16_t *columns = nullptr;
        if (cs.operation == 2) {
            block = Names(cs.names);
            columns = Columns({2});
        } else if (cs.operation == 4) {
            std::vector<int32_t> ids;
            // An ignored row uses up its number: the add case gives the ids 11, -1, 13, 14 and 15.
            for (size_t i = 0; i < cs.names.size(); ++i) ids.push_back(cs.names[i] == "-" ? -1 : 11 + int32_t(i));
            block = NewRows(ids);
            columns = Columns({1, 2});
        } else {
            block = Marks(cs.ignored);
        }
        const Outcome o = SetPos(k, cs.row, cs.operation, block, columns);
        EXPECT_EQ(o.rc, cs.expected.rc);
        EXPECT_EQ(o.statuses, cs.expected.statuses);
        EXPECT_EQ(o.rowsAffected, cs.expected.rowsAffected);
        EXPECT_EQ(Table(), cs.table);
        // An add concerns no key row the cursor holds, and a refused call has no status to
        // compare.
        if (cs.operation != 4 && !cs.expected.statuses.empty()) {
            // The keyset keeps each row's status for the next fetch to report.
            const ScrollCursor *c = Scroll(k);
            const int32_t first = cs.type == SCK_Dynamic ? 0 : cs.currentRow - 1;
            // A single row is counted from 1 within the rowset: currentRow 2 and row 1 give first
            // 1 and index 1. For a whole rowset, statuses[0] belongs to its first row.
            const int32_t at = cs.row == kWhole ? first : first + cs.row - 1;
            EXPECT_EQ(c->keyset->rowStatuses[at], static_cast<int16_t>(cs.expected.statuses[0]));
        }
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }
}

TEST_F(PositionedStatementsTest, UnderValuesConcurrencyANullPatternPreparesItsOwnStatement) {
    // Rows 2, 3 (n NULL), 4 and 5: one statement for row 2, one for row 3, one for row 4 that
    // row 5 reuses.
    const AgentHandle k = Fetched(SCK_Keyset, 4, 2, 4);
    // Taken after the set-up, so that the cursor's own statement is not counted.
    const size_t mark = PrepareMark();
    const Outcome o = SetPos(k, kWhole, 3, Marks({false, false, false, false}), nullptr);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.statuses, (std::vector<uint16_t>{1, 1, 1, 1}));
    // The column id appears twice, as the key and as an old value. An equals sign cannot match
    // NULL, so row 3 needs IS NULL and has one marker fewer.
    const std::string base = "DELETE FROM root.t WHERE id = ? AND id = ? AND name = ?";
    // Row 4 needs the same text as row 2 but is prepared again, because row 3 came between them; a
    // statement is reused only while the pattern stays the same from row to row.
    EXPECT_EQ(PreparedSince(mark),
              (std::vector<std::string>{base + " AND n = ?", base + " AND n IS NULL", base + " AND n = ?"}));
    EXPECT_EQ(Table(), std::vector<std::string>{"1|r1|10"});
}

// The cached old values must follow each change. If the cache still held r2 after the first
// update, the second update's condition would match no row; the delete depends on the name twice
// in the same way.
TEST_F(PositionedStatementsTest, AnUpdatedRowCanBeChangedAgainBeforeTheNextFetch) {
    for (int32_t type : {SCK_Keyset, SCK_Static}) {
        SCOPED_TRACE(type);
        ResetTable();
        const AgentHandle k = Fetched(type, 4, 1, 2);
        EXPECT_EQ(SetPos(k, 2, 2, Names({"once"}), Columns({2})).rc, 0);
        EXPECT_EQ(SetPos(k, 2, 2, Names({"twice"}), Columns({2})).rc, 0);
        EXPECT_EQ(SetPos(k, 2, 3, Marks({false}), nullptr).rc, 0);
        EXPECT_EQ(Table(), (std::vector<std::string>{"1|r1|10", "3|r3|<null>", "4|r4|40", "5|r5|50"}));
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }
}

TEST_F(PositionedStatementsTest, RefusalsLeaveTheTableAndHandOverTheWorkCursorsMessages) {
    // Not prepared or executed through the library.
    const AgentHandle fresh = TypedCursor(SCK_Keyset, 2);
    EXPECT_EQ(SetPos(fresh, 1, 3, Marks({false}), nullptr).rc, 64);

    // A join: refused before any statement, the user's old messages replaced.
    const AgentHandle join = Opened(SCK_Static, 2, "select t.name, pair.v from t, pair where t.id = pair.a");
    // A message is planted so that the empty queue afterwards proves the refused call cleared it;
    // 87 arrives only as the return code.
    scs_p_PostCode(scs_p_CursorQueue(join), 15);
    EXPECT_EQ(SetPos(join, 1, 2, Names({"j"}), Columns({1})).rc, 87);
    EXPECT_EQ(scs_p_CursorQueue(join)->head, nullptr);

    // Position and refresh move the fetch position; the library does not refresh.
    const AgentHandle k = Fetched(SCK_Keyset, 2, 1, 3);
    EXPECT_EQ(SetPos(k, kWhole, 0, nullptr, nullptr).rc, 0);
    EXPECT_EQ(Scroll(k)->fetchPosition, kFetchAppPositioned);
    // Refresh is refused with 43, yet the fetch position has still moved to row 2.
    EXPECT_EQ(SetPos(k, 2, 1, nullptr, nullptr).rc, 43);
    EXPECT_EQ(Scroll(k)->fetchPosition, 2);
    EXPECT_EQ(Table().size(), 5u);
}

// Drives the bulk slot, where a row is named by its bookmark, its number among the keys held
// counted from 1, and not by its place in the rowset.
class BulkByBookmarkTest : public PositionedStatementsTest {
protected:
    struct Bulk {
        int32_t rc = -1;
        std::vector<uint16_t> statuses;
        uint32_t rows = 0;
        std::vector<std::string> fetched;  // fetch: the rows handed out, in order
        std::vector<uint16_t> blockStatuses;
    };
    // This name hides the inherited Run that takes SQL text, so inside this class that one must be
    // called by its class name.
    Bulk Run(AgentHandle k, uint16_t operation, std::vector<uint32_t> bookmarks, Dataset *block = nullptr,
             uint16_t *columns = nullptr) {
        Bulk b;
        uint16_t *statuses = nullptr;
        RowStatusBlock *rows = nullptr;
        b.rc = AgentCall<&AgentOps::DRV_BulkOperations>(ops, k, operation, bookmarks.data(),
                                                        static_cast<uint32_t>(bookmarks.size()), block, columns,
                                                        uint16_t{0}, &statuses, &b.rows, &rows);
        if (statuses) b.statuses.assign(statuses, statuses + bookmarks.size());
        free(statuses);
        if (rows) {
            b.fetched = Lines(rows->rows);
            b.blockStatuses.assign(rows->statuses, rows->statuses + bookmarks.size());
            RowStatusBlockFree(&rows);
        }
        return b;
    }
};

TEST_F(BulkByBookmarkTest, DeletesAndUpdatesByBookmarkReportEachRowInBookmarkOrder) {
    struct Case {
        const char *what;
        int32_t type;
        uint16_t operation;
        std::vector<uint32_t> bookmarks;
        const char *before;
        int32_t rc;
        std::vector<uint16_t> statuses;
        std::vector<std::string> table;
    };
    // With bookmarks 4, 2, 1 and row 2 gone, the statuses are 1, 5, 1 and rows 3 and 5 remain.
    // Updating bookmarks 5 and 1 gives u0 to row 5 and u1 to row 1. Bookmark 99 has no key behind
    // it and fails without undoing the delete of row 2.
    const Case cases[] = {
        {"three rows, one gone", SCK_Keyset, 6, {4, 2, 1}, "delete from t where id = 2", 92, {1, 5, 1},
         {"3|r3|<null>", "5|r5|50"}},
        {"one row that is gone", SCK_Static, 6, {3}, "delete from t where id = 3", 91, {5},
         {"1|r1|10", "2|r2|20", "4|r4|40", "5|r5|50"}},
        {"a bookmark beyond the keys held", SCK_Static, 6, {2, 99}, nullptr, 92, {1, 5},
         {"1|r1|10", "3|r3|<null>", "4|r4|40", "5|r5|50"}},
        {"updates of two rows", SCK_Keyset, 5, {5, 1}, nullptr, 0, {2, 2},
         {"1|u1|10", "2|r2|20", "3|r3|<null>", "4|r4|40", "5|u0|50"}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        ResetTable();
        const AgentHandle k = Fetched(cs.type, 2, 1, 5);
        if (cs.before) MustRun(conn, {cs.before});
        Dataset *block = nullptr;
        uint16_t *columns = nullptr;
        if (cs.operation == 5) {
            std::vector<std::string> names;
            for (size_t i = 0; i < cs.bookmarks.size(); ++i) names.push_back("u" + std::to_string(i));
            block = Names(names);
            columns = Columns({2});
        }
        const Bulk b = Run(k, cs.operation, cs.bookmarks, block, columns);
        EXPECT_EQ(b.rc, cs.rc);
        EXPECT_EQ(b.statuses, cs.statuses);
        EXPECT_EQ(Table(), cs.table);
        // The keyset keeps what happened to each row, as a positioned change does.
        const ScrollCursor *c = Scroll(k);
        for (size_t i = 0; i < cs.bookmarks.size(); ++i) {
            // Bookmark 99 has no place among the five statuses, and reading it would run past the
            // array.
            if (cs.bookmarks[i] <= 5) {
                EXPECT_EQ(c->keyset->rowStatuses[cs.bookmarks[i] - 1], cs.statuses[i]) << i;
            }
        }
        EXPECT_EQ(static_cast<int64_t>(b.rows), c->rowsAffected);
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }
}

TEST_F(BulkByBookmarkTest, UnderValuesConcurrencyANullOldValueIsTestedWithIsNull) {
    const AgentHandle k = Fetched(SCK_Static, 4, 1, 5);
    const size_t mark = PrepareMark();
    // Row 3 has a NULL n and row 4 has 40, so the two deletes need different texts and two
    // statements are prepared.
    const Bulk b = Run(k, 6, {3, 4});
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.statuses, (std::vector<uint16_t>{1, 1}));
    const std::string base = "DELETE FROM root.t WHERE id = ? AND id = ? AND name = ?";
    EXPECT_EQ(PreparedSince(mark), (std::vector<std::string>{base + " AND n IS NULL", base + " AND n = ?"}));
}

TEST_F(BulkByBookmarkTest, AFetchGivesTheRowsInBookmarkOrderEachRepeatAndAMarkForEachGoneOrUnknownRow) {
    MustRun(conn, {"insert into t values (6, 'r6', 60)", "insert into t values (7, 'r7', 70)"});
    const AgentHandle k = Fetched(SCK_Keyset, 2, 1, 7);
    // Fetched sets five keys only; they are replaced so that bookmarks 6 and 7 are known.
    SetKeys(Scroll(k), {1, 2, 3, 4, 5, 6, 7});
    Bulk b = Run(k, 7, {7, 3, 5});
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.fetched, (std::vector<std::string>{"7|r7|70", "3|r3|<null>", "5|r5|50"}));
    EXPECT_EQ(b.statuses, (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(b.blockStatuses, b.statuses);
    EXPECT_EQ(b.rows, 3u);

    // The key of row 5 is still held after this delete, which is what separates a gone row (status
    // 1) from an unknown bookmark (status 5).
    MustRun(conn, {"delete from t where id = 5"});
    // Bookmarks 5 and 40 keep their places as rows of NULLs, row 2 comes twice, and the count of 3
    // covers only rows with data. Unlike a delete that misses a row, the fetch still returns 0.
    b = Run(k, 7, {5, 2, 2, 40, 6});
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.fetched,
              (std::vector<std::string>{"<null>|<null>|<null>", "2|r2|20", "2|r2|20", "<null>|<null>|<null>", "6|r6|60"}));
    EXPECT_EQ(b.statuses, (std::vector<uint16_t>{1, 0, 0, 5, 0}));
    EXPECT_EQ(b.rows, 3u);
}

TEST_F(BulkByBookmarkTest, AnAddOrAMissingArgumentIsRefused) {
    const AgentHandle k = Fetched(SCK_Keyset, 2, 1, 5);
    // An add is refused here even with a full block and columns; an update is refused when it has
    // neither.
    EXPECT_EQ(Run(k, 4, {1}, NewRows({9}), Columns({1, 2})).rc, 15);
    EXPECT_EQ(Run(k, 5, {1}).rc, 15);
    EXPECT_EQ(Table().size(), 5u);
}

TEST_F(PositionedStatementsTest, AnUpdatableStaticCursorsFirstFetchKeepsEveryRowsValues) {
    const AgentHandle k = Opened(SCK_Static, 4, "select name from t order by name desc");
    RowStatusBlock *block = nullptr;
    uint32_t fetched = 0;
    int32_t rowCount = -1;
    // The select list has only name, yet the cache must hold id, name and n of all five rows, in
    // the cursor's order.
    ASSERT_EQ(AgentCall<&AgentOps::DRV_FetchRowset>(ops, k, &block, 1, &fetched, &rowCount), 0);
    RowStatusBlockFree(&block);
    EXPECT_EQ(Lines(Scroll(k)->valuesCache),
              (std::vector<std::string>{"5|r5|50", "4|r4|40", "3|r3|<null>", "2|r2|20", "1|r1|10"}));
}

TEST_F(PositionedStatementsTest, ADynamicCursorWithRowVersionsNeedsTheirTableAndLeavesNoRowsBehind) {
    AgentHandle k = TypedCursor(SCK_Dynamic, 4);
    // Set before Prepare, since it is Prepare that fails with 151 when the table is missing.
    Scroll(k)->useRowVersions = 1;
    EXPECT_EQ(Prepare(k, "select id, name from t"), 151);
    MustRun(conn, {"create table ZELRVC (HCONN char(8), HCURS char(8), KEYVER char(32), ROWVER char(32))"});
    k = TypedCursor(SCK_Dynamic, 4);
    Scroll(k)->useRowVersions = 1;
    ASSERT_EQ(Prepare(k, "select id, name from t"), 0);
    ASSERT_NE(Scroll(k)->rowVersion, nullptr);
    char hconn[9], hcurs[9];
    RVC_HandleDigits(Scroll(k)->rowVersion, hconn, hcurs);
    // Nothing was fetched, so a row is planted under the cursor's own identifiers; ending the
    // cursor has to delete it.
    const std::string row = std::string("insert into ZELRVC values ('") + hconn + "', '" + hcurs + "', 'k', 'r')";
    MustRun(conn, {row.c_str()});
    ASSERT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
    EXPECT_EQ(Query(conn, "select count(*) from ZELRVC"), std::vector<std::string>{"0"});
}

TEST(ChangedColumnText, AQuoteInsideANameIsDoubled) {
    // A zeroed cursor has no quote character, so the name passes through unchanged until one is
    // set.
    ScrollCursor c{};
    EXPECT_EQ(scs_p_ChangedColumnText(&c, "plain"), "plain");
    c.quoteChar = '"';
    EXPECT_EQ(scs_p_ChangedColumnText(&c, "plain"), "\"plain\"");
    EXPECT_EQ(scs_p_ChangedColumnText(&c, "a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace library_test
