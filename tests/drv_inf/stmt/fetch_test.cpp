// Fetch: row blocks from the server cursor, the maximum-rows limit, failures part-way, the
// per-row callback of catalog results and in-memory results.
#include "stmt_fixture.h"

namespace agent_test {
namespace {

class FetchTest : public StmtTest {
protected:
    void SetUp() override {
        StmtTest::SetUp();
        if (HasFatalFailure()) return;
        const AgentHandle k = NewCursor(conn);
        ASSERT_EQ(Run(k, "create table t (n integer, s char(4))"), 0);
        ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
        Dataset *ds = ParamBlock({{CVT_INTEGER, 4}, {CVT_SZ, 4}}, 25);
        for (uint32_t r = 0; r < 25; ++r) {
            Put(ds, 0, r, static_cast<int32_t>(r + 1));
            PutText(ds, 1, r, "r" + std::to_string(r + 1));
        }
        ASSERT_EQ(SetParams(k, ds), 0);
        ASSERT_EQ(Execute(k), 0);
    }

    uint32_t FetchCount(AgentHandle k, uint16_t n) {
        Rows rows;
        EXPECT_EQ(Fetch(k, n, rows), 0);
        return rows.ds.rowsFilled;
    }
};

TEST_F(FetchTest, TheMaximumRowsLimitCutsTheResult) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 1, 10), 0);
    ASSERT_EQ(Run(k, "select n from t order by n"), 0);
    EXPECT_EQ(FetchCount(k, 60), 10u);
    EXPECT_EQ(FetchCount(k, 60), 0u);
    // The limit counts from the close: a new execution gets ten rows again, in pieces.
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(FetchCount(k, 4), 4u);
    EXPECT_EQ(FetchCount(k, 4), 4u);
    EXPECT_EQ(FetchCount(k, 4), 2u);
    EXPECT_EQ(FetchCount(k, 4), 0u);
    // Without a limit the end of the rows gives an empty block, and so does every fetch after it.
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 1, 0), 0);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(FetchCount(k, 20), 20u);
    EXPECT_EQ(FetchCount(k, 20), 5u);
    EXPECT_EQ(FetchCount(k, 20), 0u);
    EXPECT_EQ(FetchCount(k, 20), 0u);
    Rows rows;
    EXPECT_EQ(Fetch(0xCCCC0077u, 1, rows), 21);
    ASSERT_EQ(Prepare(k, "select n from t"), 0);
    EXPECT_EQ(Fetch(k, 1, rows), 22);
}

TEST_F(FetchTest, AFailingFetchKeepsTheRowsBeforeItAndTheCursorRunsAgain) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Run(k, "select n, s from t order by n"), 0);
    esqlctl_fault(ESQLCTL_FETCH, 3, -244, -113, nullptr);
    Rows rows;
    EXPECT_EQ(Fetch(k, 10, rows), 68);
    EXPECT_EQ(Column(rows.ds, 1), (std::vector<std::string>{"r1", "r2"}));
    int32_t native = 0;
    EXPECT_FALSE(Messages(k, &native).empty());
    EXPECT_EQ(native, -244);
    ASSERT_EQ(Execute(k), 0);
    EXPECT_EQ(FetchCount(k, 30), 25u);
}

// A catalog operation's callback sees each row through the output description, and may end
// the result.
TEST_F(FetchTest, ThePerRowCallbackRewritesRowsAndCanEndTheResult) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Run(k, "select n, s from t order by n"), 0);
    ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    c->rowCallback = [](ifx::agent::AgentCursor *cur) {
        int32_t n = 0;
        memcpy(&n, cur->output->sqlvar[0].sqldata, sizeof n);
        n *= 100;
        memcpy(cur->output->sqlvar[0].sqldata, &n, sizeof n);
        if (n == 400) esql_sqlca_get()->sqlcode = 100;
    };
    Rows rows;
    ASSERT_EQ(Fetch(k, 10, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), (std::vector<std::string>{"100", "200", "300"}));
    // A new prepare drops the callback.
    ASSERT_EQ(Run(k, "select n from t where n = 4"), 0);
    ASSERT_EQ(Fetch(k, 10, rows), 0);
    EXPECT_EQ(Column(rows.ds, 0), std::vector<std::string>{"4"});
}

TEST_F(FetchTest, AnInMemoryResultIsHandedOutFromItsReadPosition) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Run(k, "select n from t where n <= 3 order by n"), 0);
    Rows all;
    ASSERT_EQ(Fetch(k, 10, all), 0);
    ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    ASSERT_EQ(DatasetClone(&c->memResult, &all.ds), 0);
    c->resultSource = ifx::agent::kResultDataset;
    c->flags &= static_cast<uint16_t>(~ifx::agent::kCursNoMoreRows);
    std::vector<uint32_t> counts;
    for (int i = 0; i < 3; ++i) counts.push_back(FetchCount(k, 2));
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(AgentCall<&AgentOps::DRV_MoreResults>(ops, k), 73);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
    EXPECT_EQ(c->memResult, nullptr);
}

}  // namespace
}  // namespace agent_test
