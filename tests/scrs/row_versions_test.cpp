// The row-version table over the real agent and the embedded server: the digests, the values
// the rows are stored under, registering helpers, checking, updating and forgetting versions,
// a missing table, and a helper meeting the user's own open write transaction.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../drv_inf/stmt/stmt_fixture.h"
#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "host/process.h"
#include "scrs/row_versions.h"

namespace agent_test {
namespace {

// Checks the row-version store against a live server, with the test supplying the callbacks that
// connect it to connections, message queues and the helper list. SetUp fills the shared globals,
// installs the callbacks and makes a user cursor. Registering then creates a helper cursor and
// puts it on the list, a check compares row digests with the stored ones, and releasing unlinks
// the helper. The globals outlive a single test, so they must be reset before anything registers.
constinit ifx::host::ProcessLock gLock;
ConnectInfo gSaved{};
AgentHandle gServer = 0;
RowVersionHelperList gList{};

// The cursor library's part, played by the test over the agent's records.
const RowVersionServices kServices = {
    &gLock,
    [](AgentHandle, AgentHandle *server) -> const ConnectInfo * {
        *server = gServer;
        // Without a database path there are no saved parameters; the null result makes registering
        // fail, which a later test relies on.
        return gSaved.databasePath != nullptr ? &gSaved : nullptr;
    },
    [](AgentHandle connection) -> RowVersionHelperList * {
        return ifx::agent::LookupConn(connection) != nullptr ? &gList : nullptr;
    },
    [](AgentHandle cursor) -> AgentMessageQueue * {
        ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(cursor);
        return c != nullptr ? &c->queue : nullptr;
    },
    [](AgentHandle connection) -> AgentMessageQueue * {
        ifx::agent::AgentConnection *c = ifx::agent::LookupConn(connection);
        return c != nullptr ? &c->queue : nullptr;
    },
    ifx::agent::PostAgentCode,
};

// A row block of integer keys, or of (integer, short text, long text) values.
struct Block {
    Dataset ds{};
    explicit Block(std::vector<int32_t> types) {
        EXPECT_EQ(DatasetInit(&ds, static_cast<uint16_t>(types.size())), 0);
        for (uint16_t c = 0; c < types.size(); ++c)
            EXPECT_EQ(DatasetInsertColumn(&ds, c, types[c], DatasetElementSize(types[c], 10)), 0);
        // There is room for 8 rows, so row numbers given to the setters must stay below 8.
        EXPECT_EQ(DatasetAllocRows(&ds, 8), 0);
    }
    ~Block() { DatasetFree(&ds); }
    void Int(uint16_t c, uint32_t r, int32_t v) {
        memcpy(DatasetCell(&ds, c, r), &v, sizeof v);
        Mark(c, r);
    }
    // The cell holds a 16-bit length and then the bytes without a terminator: ab is stored as 2,
    // a, b. The text must fit the length of 10 given to the constructor's columns.
    void Text(uint16_t c, uint32_t r, const char *text) {
        const uint16_t n = static_cast<uint16_t>(strlen(text));
        memcpy(DatasetCell(&ds, c, r), &n, sizeof n);
        memcpy(DatasetCell(&ds, c, r) + 2, text, n);
        Mark(c, r);
    }
    void Long(uint16_t c, uint32_t r, const char *text) {
        auto *cell = reinterpret_cast<DatasetLongCell *>(DatasetCell(&ds, c, r));
        // The cell owns its text, so an earlier one is freed before it is replaced, as when a test
        // gives the same row a second long value.
        free(cell->p);
        cell->p = strdup(text);
        cell->len = static_cast<uint32_t>(strlen(text));
        Mark(c, r);
    }
    // This does not raise rowsFilled; the row counts as filled only once another of its cells, or
    // a later row, is set.
    void Null(uint16_t c, uint32_t r) { ds.columns[c].indicators[r] = kIndNull; }
    void Mark(uint16_t c, uint32_t r) {
        ds.columns[c].indicators[r] = 0;
        // The count becomes the highest row set plus one, so rows may be set in any order, but a
        // skipped row counts as filled.
        if (r >= ds.rowsFilled) ds.rowsFilled = r + 1;
    }
    std::string Digest(uint32_t r) const {
        RowDigestText t;
        RVC_RowDigestText(&ds, r, &t);
        return t.hex;
    }
};

class RowVersionTest : public StmtTest {
protected:
    const AgentBinding lower{kBindingThreadSafe, &InfOpTable};
    AgentHandle user = 0;  // the cursor whose rows are versioned

    void SetUp() override {
        StmtTest::SetUp();
        if (HasFatalFailure()) return;
        gSaved = ConnectInfo{};
        gSaved.databasePath = "logdb@srv1";
        gSaved.userName = gSaved.password = "";
        gServer = server;
        gList = RowVersionHelperList{};
        RVC_SetServices(&kServices);
        user = NewCursor(conn);
    }
    void TearDown() override {
        // The callbacks are removed first, so the store no longer holds them while the base class
        // tears down.
        RVC_SetServices(nullptr);
        StmtTest::TearDown();
    }

    void MakeTable() {
        MustRun(conn, {"create table ZELRVC (HCONN char(8), HCURS char(8), KEYVER char(32), ROWVER char(32))"});
    }

    // Gives one column, or a count, of the rows stored under the link's identifiers, joined by
    // commas. With no rows a column gives an empty string, while the default count gives 0.
    std::string Stored(const RowVersionLink &link, const char *what = "count(*)") {
        char h[9], c[9];
        RVC_HandleDigits(&link, h, c);
        const auto rows = Query(conn, std::string("select ") + what + " from ZELRVC where HCONN = '" + h +
                                          "' and HCURS = '" + c + "'");
        std::string out;
        for (const std::string &r : rows) out += (out.empty() ? "" : ",") + r;
        return out;
    }

    std::vector<std::string> UserMessages() {
        std::vector<std::string> out;
        for (AgentError *e = ifx::agent::LookupCursor(user)->queue.head; e != nullptr; e = e->next) out.emplace_back(e->text);
        return out;
    }
};

TEST(RowVersionDigest, EachCellCountsWithItsIndicatorAndLengthButLongValuesDoNot) {
    Block a({CVT_CHAR_LEN16, CVT_CHAR_LEN16, CVT_CHAR_PTR});
    a.Text(0, 0, "x"), a.Null(1, 0), a.Long(2, 0, "long");   // (x, NULL)
    a.Null(0, 1), a.Text(1, 1, "x"), a.Long(2, 1, "long");   // (NULL, x)
    a.Text(0, 2, "ab"), a.Text(1, 2, "c"), a.Long(2, 2, "l"); // (ab, c)
    a.Text(0, 3, "a"), a.Text(1, 3, "bc"), a.Long(2, 3, "l"); // (a, bc)
    a.Text(0, 4, "x"), a.Null(1, 4), a.Long(2, 4, "other");   // row 0 with another long value
    // Rows 0 and 1 hold the same values in swapped places, so the position of the NULL must count.
    // Rows 2 and 3 both read abc when joined, so the length of each cell must count too.
    EXPECT_NE(a.Digest(0), a.Digest(1));
    EXPECT_NE(a.Digest(2), a.Digest(3));
    // Only the long value differs between these two rows, and it must not change the digest.
    EXPECT_EQ(a.Digest(0), a.Digest(4));
    // This is the width of the KEYVER and ROWVER columns that hold the digests.
    EXPECT_EQ(a.Digest(0).size(), 32u);
    EXPECT_EQ(a.Digest(0).find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(RowVersionDigest, RowsAreStoredUnderTheProcessIdAndTheirSlots) {
    // The low 16 bits of each handle are kept, 0003 and 0105, and joined they give 00030105.
    const RowVersionLink link{nullptr, 0xBBBB0003u, 0xCCCC0105u, 0};
    char h[9], c[9];
    RVC_HandleDigits(&link, h, c);
    char pid[9];
    snprintf(pid, sizeof pid, "%08X", ifx::host::process_id());
    EXPECT_STREQ(h, pid);
    EXPECT_STREQ(c, "00030105");
}

TEST_F(RowVersionTest, VersionsAreRecordedComparedUpdatedAndForgotten) {
    MakeTable();
    RowVersionLink link{};
    ASSERT_EQ(RVC_Register(&link, &lower, conn, user, 1), 0);
    EXPECT_EQ(link.list, &gList);
    EXPECT_EQ(gList.first->cursor, link.helperCursor);
    ASSERT_EQ(RVC_Forget(&link), 0);

    Block keys({CVT_INTEGER}), values({CVT_INTEGER, CVT_CHAR_LEN16, CVT_CHAR_PTR});
    for (uint32_t r = 0; r < 3; ++r) {
        keys.Int(0, r, static_cast<int32_t>(r + 1));
        values.Int(0, r, static_cast<int32_t>(r + 1));
        values.Text(1, r, "v");
        values.Long(2, r, "long");
    }
    KeysetObject keyset{};
    keyset.keyRows = &keys.ds;
    // No check is expected to give 9, so the zeros afterwards show that the statuses were written.
    uint16_t st[3] = {9, 9, 9};
    ASSERT_EQ(RVC_Check(&link, &keyset, &values.ds, st), 0);  // shown for the first time: recorded
    EXPECT_EQ(std::vector<uint16_t>(st, st + 3), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(Stored(link), "3");
    ASSERT_EQ(RVC_Check(&link, &keyset, &values.ds, st), 0);
    EXPECT_EQ(std::vector<uint16_t>(st, st + 3), (std::vector<uint16_t>{0, 0, 0}));
    // Row 1 changes in a column that counts and gets status 2; row 2 changes only in its long
    // value and stays 0.
    values.Text(1, 1, "changed");
    values.Long(2, 2, "a long value alone does not count");
    ASSERT_EQ(RVC_Check(&link, &keyset, &values.ds, st), 0);
    EXPECT_EQ(std::vector<uint16_t>(st, st + 3), (std::vector<uint16_t>{0, 2, 0}));
    ASSERT_EQ(RVC_Check(&link, &keyset, &values.ds, st), 0);  // reported once
    EXPECT_EQ(std::vector<uint16_t>(st, st + 3), (std::vector<uint16_t>{0, 0, 0}));
    // The check stored the new digest when it reported the change, which is why the next check
    // found none.
    EXPECT_NE(Stored(link, "ROWVER").find(values.Digest(1)), std::string::npos);

    // A block of no rows touches neither the statuses nor the table.
    Block none({CVT_INTEGER});
    uint16_t untouched = 7;
    EXPECT_EQ(RVC_Check(&link, &keyset, &none.ds, &untouched), 0);
    EXPECT_EQ(untouched, 7);
    // A version that cannot be stored marks its row only.
    RowDigestText missingKey, digest;
    // The digest of a row that was not filled stands for a key with no stored version.
    RVC_RowDigestText(&none.ds, 0, &missingKey);
    RVC_RowDigestText(&values.ds, 0, &digest);
    // Only a row marked 2 is updated: the first fails and turns to 5, while the second has the
    // same missing key but keeps its 0.
    uint16_t two[2] = {2, 0};
    const RowDigestText ks[2] = {missingKey, missingKey}, ds[2] = {digest, digest};
    EXPECT_EQ(RVC_Update(&link, ks, ds, two, 2), 0);
    EXPECT_EQ(two[0], 5);
    EXPECT_EQ(two[1], 0);

    // Another cursor keeps rows of its own; forgetting deletes only the cursor's rows.
    const AgentHandle second = NewCursor(conn);
    RowVersionLink other{};
    ASSERT_EQ(RVC_Register(&other, &lower, conn, second, 1), 0);
    ASSERT_EQ(RVC_Check(&other, &keyset, &values.ds, st), 0);
    EXPECT_EQ(Stored(other), "3");
    ASSERT_EQ(RVC_Forget(&link), 0);
    EXPECT_EQ(Stored(link), "0");
    EXPECT_EQ(Stored(other), "3");
    // Two stored rows for one key fail the check.
    MustRun(conn, {"insert into ZELRVC select HCONN, HCURS, KEYVER, ROWVER from ZELRVC"});
    EXPECT_EQ(RVC_Check(&other, &keyset, &values.ds, st), 15);

    // Releasing ends the helper (its cursor is gone) and unlinks it.
    const AgentHandle helper = link.helperCursor;
    EXPECT_EQ(RVC_Release(&link), 0);
    EXPECT_EQ(ifx::agent::LookupCursor(helper), nullptr);
    EXPECT_EQ(gList.first->cursor, other.helperCursor);
    EXPECT_EQ(gList.first->next, nullptr);
    EXPECT_EQ(RVC_Release(&other), 0);
    EXPECT_EQ(gList.first, nullptr);
}

TEST_F(RowVersionTest, AMissingTableGivesTheServersMessageAnd151) {
    RowVersionLink link{};
    ASSERT_EQ(RVC_Register(&link, &lower, conn, user, 0), 0);
    // Registering succeeds without the table; the first statement that uses it fails.
    EXPECT_NE(RVC_Forget(&link), 0);
    const std::vector<std::string> messages = UserMessages();
    // The server's own message comes first and the hint about the table last, so the user sees the
    // cause as well.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(ifx::agent::LookupCursor(user)->queue.head->nativeCode, 0) << messages.front();  // the server's
    EXPECT_EQ(messages.back(), "Check that the table ZELRVC exists");
    EXPECT_EQ(ifx::agent::LookupCursor(user)->queue.keep, 0);
    EXPECT_EQ(RVC_Release(&link), 0);
}

TEST_F(RowVersionTest, RegisteringNeedsTheConnectionsSavedParameters) {
    RowVersionLink link{};
    // An empty record makes the callback return null, so registering gives 15 and leaves no helper
    // on the list. Having no services at all gives the same code.
    gSaved = ConnectInfo{};
    EXPECT_EQ(RVC_Register(&link, &lower, conn, user, 0), 15);
    EXPECT_EQ(gList.first, nullptr);
    RVC_SetServices(nullptr);
    EXPECT_EQ(RVC_Register(&link, &lower, conn, user, 0), 15);
}

// The helper is a second connection of the process: meeting the user's own uncommitted
// writes it fails at once (it would wait on its own process for ever), and the fetch fails.
TEST_F(RowVersionTest, AHelperMeetingTheUsersOpenWriteTransactionFailsAtOnce) {
    MakeTable();
    MustRun(conn, {"create table t (a integer)"});
    RowVersionLink link{};
    ASSERT_EQ(RVC_Register(&link, &lower, conn, user, 1), 0);
    const AgentHandle k = NewCursor(conn);
    // Without autocommit the insert below stays uncommitted and keeps its transaction open.
    ASSERT_EQ(SetInt(conn, Info::kConnOptionIntBase + Info::kOptAutocommit, 0), 0);
    ASSERT_EQ(Run(k, "set lock mode to wait"), 0);
    ASSERT_EQ(Run(k, "insert into t values (1)"), 0);
    Block keys({CVT_INTEGER});
    keys.Int(0, 0, 1);
    KeysetObject keyset{};
    keyset.keyRows = &keys.ds;
    uint16_t st[1] = {9};
    const auto start = std::chrono::steady_clock::now();
    // One block serves as both keys and values, which is enough to have a row to record.
    EXPECT_NE(RVC_Check(&link, &keyset, &keys.ds, st), 0);
    // The user's session was told to wait for locks; the time limit shows that the helper does not
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(st[0], 5);
    EXPECT_FALSE(UserMessages().empty());  // the helper's messages reach the user's cursor
    // This ends the user's transaction. The same helper then records the row, so the earlier
    // failure left it usable.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), 0);
    ASSERT_EQ(RVC_Check(&link, &keyset, &keys.ds, st), 0);
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(RVC_Release(&link), 0);
}

}  // namespace
}  // namespace agent_test
