// Key blocks of mixed and dynamic cursors: the seek predicate continuing the result's order from a
// boundary key (NULLs where the server sorts them), block reads by orientation and offset over
// the embedded server, and the dynamic engine's answers at the ends of the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/library_fixture.h"
#include "scrs/scroll_engines.h"
#include "scrs/sql_analysis.h"

namespace library_test {
namespace {

constexpr InfoCode kKeysetSize = Info::kCursorOptionBase + 8;
constexpr InfoCode kRowsetSize = Info::kCursorOptionBase + 9;

// A cursor over "t" with key id and ORDER BY name, as a prepare for a dynamic cursor leaves it,
// and a boundary block of two rows (id, name).
class SeekPredicateTest : public ::testing::Test {
protected:
    ScrollCursor c{};
    SqlAnalysis analysis{};

    void SetUp() override {
        ASSERT_EQ(SS_KeysetInit(&c.keyset), 0);
        c.keyset->tableCount = 1;
        c.keyset->keyColumns = elem_array_new(sizeof(ColumnDescriptor));
        c.orderBy = elem_array_new(sizeof(OrderByItem));
        ColumnDescriptor id{};
        snprintf(id.columnName, sizeof id.columnName, "id");
        id.sqlType = 4;
        id.columnSize = 10;
        ASSERT_TRUE(elem_array_append(c.keyset->keyColumns, &id));
        SCR_AnalysisInit(&analysis);
    }
    void TearDown() override {
        SCR_AnalysisFree(&analysis);
        if (c.keysetBounds) DatasetDelete(c.keysetBounds);
        free(c.paramDescs);
        elem_array_free(&c.orderBy, nullptr);
        KS_FreeKeysetObject(&c.keyset);
    }

    void OrderBy(bool descending) {
        OrderByItem name{};
        snprintf(name.itemText, sizeof name.itemText, "name");
        snprintf(name.columnName, sizeof name.columnName, "name");
        name.descending = descending ? 1 : 0;
        name.sqlType = 12;
        name.columnSize = 20;
        ASSERT_TRUE(elem_array_append(c.orderBy, &name));
        c.analysisFlags = SQF_OrderBy;
        c.keysetColumnCount = 2;
    }

    // Boundary rows (first, last); an empty name is NULL.
    void Bounds(int32_t firstId, const char *firstName, int32_t lastId, const char *lastName) {
        ColumnInfo info[2]{};
        info[0].valueType = CVT_INTEGER;
        info[0].valueLength = 4;
        info[1].valueType = CVT_SZ;
        info[1].valueLength = 20;
        c.keysetBounds = DatasetNew();
        ASSERT_EQ(DatasetFromColumnInfo(info, 2, 2, c.keysetBounds), 0);
        c.keysetBounds->rowsFilled = 2;
        const int32_t ids[2] = {firstId, lastId};
        const char *names[2] = {firstName, lastName};
        for (uint32_t r = 0; r < 2; ++r) {
            memcpy(DatasetCell(c.keysetBounds, 0, r), &ids[r], 4);
            c.keysetBounds->columns[0].indicators[r] = 0;
            if (*names[r]) {
                snprintf(reinterpret_cast<char *>(DatasetCell(c.keysetBounds, 1, r)), 21, "%s", names[r]);
                c.keysetBounds->columns[1].indicators[r] = 0;
            }
        }
    }

    // The seek predicate added to sql and its parameters as texts.
    std::string Seek(const char *sql, int32_t direction, int32_t kind, std::vector<std::string> *params) {
        EXPECT_EQ(SCR_AnalyseSQL(&analysis, sql, false, true), 0);
        Dataset *p = nullptr;
        EXPECT_EQ(KS_KeySeekWhere(&c, &analysis, direction, kind, &p), 0);
        params->clear();
        for (uint16_t col = 0; p && col < p->columnCount; ++col) {
            const uint8_t *cell = DatasetCell(p, col, 0);
            int32_t v = 0;
            if (p->columns[col].valueType == CVT_INTEGER) memcpy(&v, cell, 4);
            params->push_back(p->columns[col].valueType == CVT_INTEGER ? std::to_string(v)
                                                                       : std::string(reinterpret_cast<const char *>(cell)));
        }
        if (p) DatasetDelete(p);
        return analysis.outputText ? analysis.outputText : "";
    }
};

TEST_F(SeekPredicateTest, ConjunctsFollowTheNullCollationDirectionAndKind) {
    struct Case {
        int16_t collation;
        bool descending;
        int32_t direction, kind;
        bool nullBoundary;
        const char *where;
        std::vector<std::string> params;
    };
    const char *sql = "select id, name from t order by name, id";
    const Case cases[] = {
        // NULLs high, forward from (x, 5): NULL names still follow.
        {0, false, 1, 0, false, "(  (name > ? OR name IS NULL)  OR name = ? AND id > ?  )", {"x", "x", "5"}},
        // NULLs low (the server's order): no NULL follows x, every name follows a NULL.
        {1, false, 1, 0, false, "( name > ?  OR name = ? AND id > ?  )", {"x", "x", "5"}},
        {1, false, 1, 0, true, "( name IS NOT NULL  OR name IS NULL AND id > ?  )", {"5"}},
        // Backward: NULLs come before x, nothing comes before a NULL but other NULLs.
        {1, false, 4, 0, false, "(  (name < ? OR name IS NULL)  OR name = ? AND id < ?  )", {"x", "x", "5"}},
        {1, false, 4, 0, true, "( name IS NULL AND id < ?  )", {"5"}},
        // Descending: NULLs low come last.
        {1, true, 1, 0, false, "(  (name < ? OR name IS NULL)  OR name = ? AND id > ?  )", {"x", "x", "5"}},
        // From the boundary key itself: only the key compares inclusively.
        {1, false, 1, 3, false, "( name > ?  OR name = ? AND id >= ?  )", {"x", "x", "5"}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.where);
        elem_array_free(&c.orderBy, nullptr);
        c.orderBy = elem_array_new(sizeof(OrderByItem));
        OrderBy(t.descending);
        c.nullCollation = t.collation;
        if (c.keysetBounds) DatasetDelete(c.keysetBounds);
        // Forward kind 0 continues from the last key, the others from the first.
        const bool fromLast = t.direction == 1 && t.kind == 0;
        Bounds(fromLast ? 1 : 5, fromLast ? "a" : (t.nullBoundary ? "" : "x"), fromLast ? 5 : 9,
               fromLast ? (t.nullBoundary ? "" : "x") : "z");
        std::vector<std::string> params;
        const std::string text = Seek(sql, t.direction, t.kind, &params);
        EXPECT_NE(text.find(std::string("FROM t  WHERE ") + t.where + " "), std::string::npos) << text;
        EXPECT_EQ(params, t.params);
    }
}

TEST_F(SeekPredicateTest, TheStatementsOwnConditionStaysAndOtherDirectionsAreRefused) {
    OrderBy(false);
    c.nullCollation = 1;
    Bounds(1, "a", 5, "x");
    std::vector<std::string> params;
    const std::string text = Seek("select id, name from t where id > 0 order by name, id", 1, 0, &params);
    EXPECT_NE(text.find("WHERE ( name > ?  OR name = ? AND id > ?  ) AND (id > 0)"), std::string::npos) << text;
    Dataset *p = nullptr;
    EXPECT_EQ(KS_KeySeekWhere(&c, &analysis, 2, 0, &p), 15);
    EXPECT_EQ(p, nullptr);
}

// Block reads and the dynamic engine over the embedded server: ten rows ordered by name, two of
// them with NULL names, which the server sorts first.
class KeyBlocksTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Int(conn, Info::kCapDynMixCursors), 1);
        MustRun(conn, {"create table kb (id integer primary key, name varchar(20))",
                       "insert into kb values (1, 'c')", "insert into kb values (2, null)",
                       "insert into kb values (3, 'a')", "insert into kb values (4, 'b')",
                       "insert into kb values (5, null)", "insert into kb values (6, 'b')",
                       "insert into kb values (7, 'e')", "insert into kb values (8, 'd')",
                       "insert into kb values (9, 'a')", "insert into kb values (10, 'f')"});
    }
    // In the result's order (NULLs first, then by name, then by id).
    const std::vector<std::string> order = {"2", "5", "3", "9", "4", "6", "1", "8", "7", "10"};

    AgentHandle Opened(int32_t type, int32_t keyset, int32_t rowset, const char *sql) {
        const AgentHandle k = TypedCursor(type);
        EXPECT_EQ(SetInt(k, kKeysetSize, keyset), 0);
        EXPECT_EQ(SetInt(k, kRowsetSize, rowset), 0);
        EXPECT_EQ(Prepare(k, sql), 0);
        EXPECT_EQ(Execute(k), 0);
        EXPECT_EQ(CursorType(k), type);
        return k;
    }

    std::vector<std::string> Keys(AgentHandle k) {
        const Dataset *rows = Scroll(k)->keyset->keyRows;
        return rows->columnCount ? Column(*rows, 0) : std::vector<std::string>{};
    }
    std::vector<std::string> Slice(size_t from, size_t n) {
        std::vector<std::string> out;
        for (size_t i = from; i < from + n && i < order.size(); ++i) out.push_back(order[i]);
        return out;
    }

    struct Fetched {
        int32_t rc;
        std::vector<std::string> ids;
    };
    Fetched FetchScroll(AgentHandle k, uint16_t orientation, int32_t offset) {
        RowStatusBlock *block = nullptr;
        uint32_t n = 0;
        int32_t count = 0;
        Fetched f{AgentCall<&AgentOps::DRV_FetchScroll>(ops, k, &block, offset, &n, &count, orientation), {}};
        if (block && block->rows && block->rows->columnCount) f.ids = Column(*block->rows, 0);
        if (block) {
            RowStatusBlockClear(block);
            free(block);
        }
        return f;
    }

    // One fetch or block read, the rows it gives (the first one's place in the result's order)
    // and, when not 0, the window state it leaves.
    struct Step {
        uint16_t orientation;
        int32_t offset;
        int32_t rc;
        size_t first, count;
        int32_t state = 0;
    };
    void Scrolls(AgentHandle k, std::initializer_list<Step> steps) {
        for (const Step &t : steps) {
            SCOPED_TRACE(testing::Message() << t.orientation << " " << t.offset);
            const Fetched f = FetchScroll(k, t.orientation, t.offset);
            EXPECT_EQ(f.rc, t.rc);
            if (t.rc == 0) {
                EXPECT_EQ(f.ids, Slice(t.first, t.count));
            }
            if (t.state != 0) {
                EXPECT_EQ(Scroll(k)->keysetWindowState, t.state);
            }
        }
    }
};

TEST_F(KeyBlocksTest, BlockReadsMoveByOrientationAndOffset) {
    const AgentHandle k = Opened(SCK_Keyset, 3, 1, "select id, name from kb order by name");
    ScrollCursor *s = Scroll(k);
    const Step steps[] = {
        {2, 0, 0, 0, 3},   // first: 2 5 3, both NULL names
        {1, 0, 0, 3, 3},   // next, from the last key of the block
        {6, 0, 0, 3, 3},   // relative 0 reads the current block again
        {6, 3, 0, 6, 3},   // relative keysetSize: the following block
        {6, 2, 0, 8, 2},   // into the end: what is left
        {6, -7, 0, 1, 3},  // back further than a block
        {6, -1, 0, 0, 3},  // back by one row, over the NULLs
        {4, 0, 82, 0, 0},  // prior from the first block: no key
    };
    for (const Step &t : steps) {
        SCOPED_TRACE(testing::Message() << t.orientation << " " << t.offset);
        EXPECT_EQ(KS_FetchKeysetBlock(s, t.orientation, t.offset), t.rc);
        EXPECT_EQ(s->keysetSize, 3);
        EXPECT_EQ(Keys(k), Slice(t.first, t.count));
    }
    EXPECT_EQ(KS_FetchKeysetBlock(s, 3, 0), 0);
    EXPECT_EQ(Keys(k), Slice(7, 3));
    EXPECT_EQ(KS_FetchKeysetBlock(s, 4, 0), 0);
    EXPECT_EQ(Keys(k), Slice(4, 3));
    EXPECT_EQ(KS_FetchKeysetBlock(s, 6, 20), 82);  // no key there: the size stays as set
    EXPECT_EQ(s->keysetSize, 3);
}

TEST_F(KeyBlocksTest, DynamicCursorsAnswerAtTheEndsOfTheResult) {
    const AgentHandle k = Opened(SCK_Dynamic, 0, 4, "select id, name from kb order by name");
    Scrolls(k, {
        {2, 0, 0, 0, 4}, {1, 0, 0, 4, 4}, {1, 0, 0, 8, 2},
        {1, 0, 86, 0, 0},  // next at the end
        {3, 0, 0, 6, 4},   // last
        {6, -3, 0, 3, 4},  // relative back
        {4, 0, 0, 0, 4},   // prior with 3 rows before: the first rowset
        {5, 1, 38, 0, 0}, {0, 1, 43, 0, 0},
    });
}

TEST_F(KeyBlocksTest, OtherUsersChangesShowOnTheNextDynamicFetch) {
    const AgentHandle k = Opened(SCK_Dynamic, 0, 3, "select id, name from kb order by name");
    EXPECT_EQ(FetchScroll(k, 2, 0).ids, Slice(0, 3));
    const AgentHandle other = Open();
    MustRun(other, {"insert into kb values (11, null)", "delete from kb where id = 3",
                    "update kb set name = 'z' where id = 9"});
    using Ids = std::vector<std::string>;
    EXPECT_EQ(FetchScroll(k, 2, 0).ids, (Ids{"2", "5", "11"}));
    EXPECT_EQ(FetchScroll(k, 1, 0).ids, (Ids{"4", "6", "1"}));
    EXPECT_EQ(FetchScroll(k, 1, 0).ids, (Ids{"8", "7", "10"}));
    EXPECT_EQ(FetchScroll(k, 1, 0).ids, (Ids{"9"}));
}

TEST_F(KeyBlocksTest, MixedCursorsMoveTheirWindowThroughTheResult) {
    const AgentHandle k = Opened(SCK_Keyset, 4, 2, "select id, name from kb order by name");
    Scrolls(k, {
        {2, 0, 0, 0, 2, -2},   // first: the first block
        {1, 0, 0, 2, 2, -2},   // next inside the window
        {1, 0, 0, 4, 2, -1},   // next beyond it: a new block
        {6, 3, 0, 7, 2, -1},   // relative out of the window
        {4, 0, 0, 5, 2, -1},   // prior
        {6, -4, 0, 1, 2, -1},
        {4, 0, 0, 0, 2, -2},   // prior over a partial start: the first rowset
        {3, 0, 0, 8, 2, -3},   // last
        {1, 0, 86, 0, 0, -5},  // next past the end
        {5, 1, 38, 0, 0, -5}, {0, 1, 43, 0, 0, -5},
    });
}

// A layer below whose fetches on one cursor lose their last row, as when other users delete
// rows between the key block and the rows read by key.
const AgentOps *g_agentOps = nullptr;
AgentHandle g_lossyCursor = 0;
int32_t LossyFetch(AgentHandle cursor, uint16_t maxRows, Dataset *out) {
    const int32_t rc = AgentCall<&AgentOps::DRV_Fetch>(g_agentOps, cursor, maxRows, out);
    if (rc == 0 && cursor == g_lossyCursor && out->rowsFilled > 0) --out->rowsFilled;
    return rc;
}

TEST_F(KeyBlocksTest, RowsThatKeepVanishingEndTheFetchAfterThreeAttempts) {
    const AgentHandle k = Opened(SCK_Dynamic, 0, 3, "select id, name from kb order by name");
    ScrollCursor *s = Scroll(k);
    AgentOps lossy = *s->lower->ops;
    g_agentOps = s->lower->ops;
    g_lossyCursor = k;
    lossy.DRV_Fetch = LossyFetch;
    const AgentBinding binding{s->lower->flags, &lossy};
    const AgentBinding *kept = s->lower;
    s->lower = &binding;
    EXPECT_EQ(FetchScroll(k, 2, 0).rc, 101);
    s->lower = kept;
    EXPECT_EQ(FetchScroll(k, 2, 0).ids, Slice(0, 3));
}

}  // namespace
}  // namespace library_test
