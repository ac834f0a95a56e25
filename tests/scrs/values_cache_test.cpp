// The values cache over the real agent and the embedded server: the values statement, the
// whole-result fill of static cursors, keyed fills in batches, refreshing chosen rows, and row
// locks by keyed updates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/generated_statements.h"
#include "scrs/positioned_fixture.h"
#include "scrs/values_cache.h"

namespace library_test {
namespace {

class ValuesCacheTest : public PositionedTest {
protected:
    // Makes text the statement the engine fetched last (the keyed re-read).
    static void SetFetched(ScrollCursor *c, const char *text) {
        free(c->analysis->outputText);
        c->analysis->outputText = strdup(text);
    }
};

const std::vector<std::string> kAllRows = {"1|r1|10", "2|r2|20", "3|r3|<null>", "4|r4|40", "5|r5|50"};

TEST_F(ValuesCacheTest, AStaticCursorKeepsEveryRowsTableValuesInItsResultsOrderAndPreparesOnce) {
    const AgentHandle k = Opened(SCK_Static, 4, "select name from t order by name desc");
    ScrollCursor *c = Scroll(k);
    const size_t mark = PrepareMark();
    ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Lines(c->valuesCache), std::vector<std::string>(kAllRows.rbegin(), kAllRows.rend()));
    EXPECT_EQ(c->refetchPrepared, kRefetchValuesPrepared);
    EXPECT_EQ(c->firstValuesRow, 0);
    EXPECT_EQ(PreparedSince(mark), std::vector<std::string>{"SELECT id, name, n FROM t ORDER BY name DESC, id"});

    // A second fill reads the rows again through the statement already prepared.
    MustRun(conn, {"update t set n = 11 where id = 1"});
    const size_t again = PrepareMark();
    ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Lines(c->valuesCache).back(), "1|r1|11");
    EXPECT_TRUE(PreparedSince(again).empty());
}

TEST_F(ValuesCacheTest, TheValuesStatementReplacesTheSelectList) {
    const AgentHandle k = Opened(SCK_Static, 4, "select name from t");
    ScrollCursor *c = Scroll(k);
    struct Case {
        const char *text;
        bool twoTables;
        int32_t rc;
        const char *values;
    };
    const Case cases[] = {
        {"select name from t where id > ? order by id", false, 0, "SELECT id, name, n FROM t WHERE id > ? ORDER BY id"},
        // With several tables every column names its table.
        {"select name from t, pair where t.id = pair.a", true, 0,
         "SELECT root.t.id, root.t.name, root.t.n FROM t, pair WHERE t.id = pair.a"},
        {"select name from", false, 68, nullptr},
    };
    SqlAnalysis a{};
    SCR_AnalysisInit(&a);
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.text);
        TableRef second{nullptr, nullptr, strdup("pair"), nullptr};
        if (cs.twoTables) {
            ASSERT_TRUE(elem_array_append(c->tables, &second));
        }
        EXPECT_EQ(scs_p_PrepareValuesSelect(c, cs.text, &a), cs.rc);
        if (cs.values) {
            EXPECT_EQ(Squeezed(a.outputText), cs.values);
        }
        if (cs.twoTables) {
            ASSERT_TRUE(elem_array_remove(c->tables, 1, scr_p_FreeNameSet));
        } else {
            free(second.table);
        }
    }
    SCR_AnalysisFree(&a);
}

TEST_F(ValuesCacheTest, AKeyedFillReadsTheRowsetsRowsInBatchesOfKeys) {
    const AgentHandle k = Opened(SCK_Keyset, 4, "select name from t");
    ScrollCursor *c = Scroll(k);
    SetKeys(c, {1, 2, 3, 4, 5});
    c->currentRow = 2;
    c->rowsetSize = 3;
    SetFetched(c, "select name from t where ( id = ? OR id = ? ) order by id");
    // Two keys per statement: rows 2 and 3, then row 4 with its key repeated.
    const size_t mark = PrepareMark();
    ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 1, 2, 2, 1), 0);
    EXPECT_EQ(Lines(c->valuesCache), (std::vector<std::string>{"2|r2|20", "3|r3|<null>", "4|r4|40"}));
    EXPECT_EQ(PreparedSince(mark),
              std::vector<std::string>{"SELECT id, name, n FROM t WHERE ( id = ? OR id = ? ) ORDER BY id"});
    // The next fill replaces every row.
    c->currentRow = 4;
    c->rowsetSize = 2;
    ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 3, 1, 2, 2), 0);
    EXPECT_EQ(Lines(c->valuesCache), (std::vector<std::string>{"4|r4|40", "5|r5|50"}));
    // A row gone since the keyset was read leaves an empty row in its place, marked deleted.
    MustRun(conn, {"delete from t where id = 4"});
    ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 3, 1, 2, 2), 0);
    EXPECT_EQ(Lines(c->valuesCache), (std::vector<std::string>{"<null>|<null>|<null>", "5|r5|50"}));
    EXPECT_EQ(c->keyset->rowStatuses[3], kRowDeleted);
    EXPECT_EQ(c->keyset->rowStatuses[4], kRowSuccess);
}

TEST_F(ValuesCacheTest, ARefreshReplacesOnlyTheListedRows) {
    struct Case {
        int32_t type;
        int32_t currentRow;
        std::vector<std::string> expected;
    };
    // Rows 2 and 3 changed elsewhere; the refresh asks for rowset row 1 only (row 3).
    const Case cases[] = {
        {SCK_Keyset, 2, {"2|r2|20", "3|new|<null>", "4|r4|40"}},
        {SCK_Static, 2, {"1|r1|10", "2|r2|20", "3|new|<null>", "4|r4|40", "5|r5|50"}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.type);
        MustRun(conn, {"update t set name = 'r2' where id = 2", "update t set name = 'r3' where id = 3"});
        const AgentHandle k = Opened(cs.type, 4, "select name from t");
        ScrollCursor *c = Scroll(k);
        SetKeys(c, {1, 2, 3, 4, 5});
        c->currentRow = cs.currentRow;
        c->rowsetSize = 3;
        if (cs.type == SCK_Keyset) {
            SetFetched(c, "select name from t where ( id = ? OR id = ? OR id = ? ) order by id");
            ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 1, 1, 3, 3), 0);
        } else {
            ASSERT_EQ(scs_p_GetOptConcColVals(c, nullptr, 0, 0, 0, 0), 0);
        }
        MustRun(conn, {"update t set name = 'other' where id = 2", "update t set name = 'new' where id = 3"});
        const uint32_t rows[] = {1};
        ASSERT_EQ(scs_p_RefreshOptConcColVals(c, rows, 1), 0);
        EXPECT_EQ(Lines(c->valuesCache), cs.expected);
        // The refetch cursor no longer holds the fill's own statement.
        EXPECT_EQ(c->refetchPrepared, 0);
    }
}

TEST_F(ValuesCacheTest, LocksSetEveryKeyColumnToItselfForRowsNotDeleted) {
    const AgentHandle k = Opened(SCK_Keyset, 4, "select v from pair");
    ScrollCursor *c = Scroll(k);
    SetKeys(c, {1, 1, 2}, {"x", "y", "x"});
    int16_t *status = c->keyset->rowStatuses;

    status[0] = status[1] = status[2] = kRowDeleted;
    size_t mark = PrepareMark();
    EXPECT_EQ(scs_p_LockRows(c, 0, 3), 0);
    EXPECT_TRUE(PreparedSince(mark).empty());

    status[0] = kRowSuccess;
    status[1] = kRowUpdated;
    mark = PrepareMark();
    EXPECT_EQ(scs_p_LockRows(c, 0, 5), 0);  // cut to the rows held
    EXPECT_EQ(PreparedSince(mark), std::vector<std::string>{"UPDATE root.pair SET a = ?, b = ? WHERE a = ? AND b = ?"});
    EXPECT_EQ(Query(conn, "select a, b, v from pair order by a, b"),
              (std::vector<std::string>{"1|x|1", "1|y|2", "2|x|3"}));

    // A row gone since the fetch locks nothing: the lock fails as a whole.
    MustRun(conn, {"delete from pair where a = 1 and b = 'y'"});
    EXPECT_EQ(scs_p_LockRows(c, 0, 3), ScsRc::kErrorInRow);
}

}  // namespace
}  // namespace library_test
