// Local transactions on each kind of database, the isolation statements sent to the server and
// the database switch, through the agent's operation table.
#include "agent_fixture.h"

namespace agent_test {
namespace {

constexpr InfoCode kAutocommit = Info::kConnOptionIntBase + Info::kOptAutocommit;
constexpr InfoCode kIsolation = Info::kConnOptionIntBase + Info::kOptIsolation;
// Writing this text option moves the connection to another database; the name is read back through
// item 16 and the current catalog.
constexpr InfoCode kQualifier = Info::kConnOptionTextBase + Info::kOptCurrentQualifier;

// The expected behaviour of one kind of database. The counts are statements seen by the server,
// because the calls return 0 whether or not anything was sent.
struct TxnCase {
    const char *db;
    int32_t autocommitAfterConnect;
    int32_t transactionCapable;  // SQLGetInfo 46
    size_t commitsSent;          // by one DRV_Commit
    size_t rollbacksSent;        // by one DRV_Rollback
};

TEST_F(AgentTest, LocalTransactionsFollowTheKindOfDatabase) {
    const TxnCase cases[] = {
        {"logdb@srv1", 1, 1, 0, 0},  // nothing open, nothing sent
        {"nolog@srv1", 0, 0, 0, 0},  // no logging: the flags never change
        {"ansidb@srv1", 1, 1, 1, 1}, // always inside a transaction
    };
    for (const TxnCase &tc : cases) {
        SCOPED_TRACE(tc.db);
        const AgentHandle c = MustConnect(tc.db);
        EXPECT_EQ(Int(c, kAutocommit), tc.autocommitAfterConnect);
        EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 46), tc.transactionCapable);
        // Drops what the connect sent, so that the counts below cover just the one commit and the
        // one rollback.
        esqlctl_log_clear();
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 0);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, c), 0);
        EXPECT_EQ(ServerLog("commit work").size(), tc.commitsSent);
        EXPECT_EQ(ServerLog("rollback work").size(), tc.rollbacksSent);
        // Autocommit on and off again; on a database without logging it stays off.
        EXPECT_EQ(SetInt(c, kAutocommit, 1), 0);
        // The transaction flag doubles as the expected value: where there is logging the option
        // reads 1, and on nolog the set succeeds but the option still reads 0.
        EXPECT_EQ(Int(c, kAutocommit), tc.transactionCapable);
        EXPECT_EQ(SetInt(c, kAutocommit, 0), 0);
        EXPECT_EQ(Int(c, kAutocommit), 0);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
    // A server handle is not taken as a request for all its connections; it is refused with 21.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, server), 21);
}

TEST_F(AgentTest, CommitFailureKeepsTheServerMessagesOnTheConnection) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    esqlctl_fault(ESQLCTL_COMMIT, 1, -255, 0, nullptr);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 15);
    int32_t native = 0;
    const std::vector<std::string> msgs = Messages(c, &native);
    // The text is indexed below, so the test must stop here if the queue is empty.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(native, -255);
    EXPECT_EQ(msgs[0], "[Informix Server]Not in transaction. (-255)[SQLSTATE:S1000]");
}

TEST_F(AgentTest, OnlineLoggedDatabaseStartsAtReadUncommittedAndSendsTheLevelsAsked) {
    const AgentHandle c = MustConnect("logdb@srv1");
    // OnLine with logging starts at level 1, which the server knows as dirty read, and the
    // statement is sent once during the connect.
    EXPECT_EQ(ServerLog("static set isolation to dirty read").size(), 1u);
    EXPECT_EQ(Int(c, kIsolation), 1);
    EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 26), 1);
    EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 72), 15);

    esqlctl_log_clear();
    // The option keeps the level asked for, 8, although the server is told committed read while
    // autocommit is on.
    EXPECT_EQ(SetInt(c, kIsolation, 8), 0);  // autocommit on: run as committed read
    EXPECT_EQ(Int(c, kIsolation), 8);
    EXPECT_EQ(SetInt(c, kIsolation, 8), 0);  // unchanged: nothing sent
    // Turning autocommit off sends the postponed level: 8 goes out as repeatable read, the second
    // of the three statements expected.
    EXPECT_EQ(SetInt(c, kAutocommit, 0), 0); // the level asked for now holds at the server
    // Level 4 also goes out as repeatable read. It is sent although the statement equals the one
    // before, because the level asked for has changed from 8 to 4.
    EXPECT_EQ(SetInt(c, kIsolation, 4), 0);
    // The levels are single bits, so 3 is none of them; it is refused and adds nothing to the log.
    EXPECT_EQ(SetInt(c, kIsolation, 3), 43);
    const std::vector<std::string> sent = ServerLog("static set isolation");
    const std::vector<std::string> expected = {"static set isolation to committed read",
                                               "static set isolation to repeatable read",
                                               "static set isolation to repeatable read"};
    EXPECT_EQ(sent, expected);
}

// A server that is not OnLine gives each database one fixed level, so the current level and the
// supported mask are equal in each row.
struct IsolationCase {
    const char *db;
    int32_t current;  // after connect
    int32_t supported;
    int32_t refused;  // a level the database cannot give
};

TEST_F(AgentTest, ServerThatIsNotOnlineKeepsTheDatabaseLevel) {
    esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, 1);
    const IsolationCase cases[] = {
        {"logdb@srv1", 2, 2, 4},
        {"ansidb@srv1", 8, 8, 2},
        {"nolog@srv1", 1, 1, 2},
    };
    for (const IsolationCase &tc : cases) {
        SCOPED_TRACE(tc.db);
        esqlctl_log_clear();
        const AgentHandle c = MustConnect(tc.db);
        EXPECT_TRUE(ServerLog("set isolation").empty());
        EXPECT_EQ(Int(c, kIsolation), tc.current);
        EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 72), tc.supported);
        // A level outside the mask is refused with 43, and the read that follows makes sure the
        // refusal left the old level in place.
        EXPECT_EQ(SetInt(c, kIsolation, tc.refused), 43);
        EXPECT_EQ(Int(c, kIsolation), tc.current);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
}

TEST_F(AgentTest, DatabaseSwitchReconnectsOrStaysOnTheOldDatabase) {
    const AgentHandle c = MustConnect("logdb@srv1");
    constexpr InfoCode kDatabaseName = Info::kConnGetInfoTextBase + 16;
    // The names are writable arrays because DRV_SetInfo takes its value through a pointer to
    // non-const data.
    char other[] = "other";
    EXPECT_EQ(AgentCall<&AgentOps::DRV_SetInfo>(ops, c, kQualifier, other), 0);
    EXPECT_EQ(Text(c, kDatabaseName), "other");
    EXPECT_EQ(Text(c, Info::kCurrentCatalog), "other");

    char missing[] = "nosuchdb";
    // The server reports -329 for the missing database, the agent answers 127, and the connection
    // stays usable on "other".
    EXPECT_EQ(AgentCall<&AgentOps::DRV_SetInfo>(ops, c, kQualifier, missing), 127);
    int32_t native = 0;
    EXPECT_EQ(Messages(c, &native).size(), 1u);
    EXPECT_EQ(native, -329);
    EXPECT_EQ(Text(c, kDatabaseName), "other");

    // Emptied so that the connects of the two earlier switches are not counted in the check that
    // follows.
    esqlctl_log_clear();
    char escape[] = "../logdb";
    // This name gets the same 127 as a missing database, but it is turned down before a connect
    // reaches the server, as the empty log shows.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_SetInfo>(ops, c, kQualifier, escape), 127);
    EXPECT_TRUE(ServerLog("connect").empty());
    // A null name is an invalid argument, 21, and not a database that could not be opened, 127.
    // The connection keeps its database here too.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_SetInfo>(ops, c, kQualifier, nullptr), 21);
    EXPECT_EQ(Text(c, kDatabaseName), "other");
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

}  // namespace
}  // namespace agent_test
