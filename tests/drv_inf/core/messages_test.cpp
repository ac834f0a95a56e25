// Server messages and their mapping to agent result codes, as DRV_GetMessages hands them over.
#include "agent_fixture.h"
#include "seam/driver_errors.h"

namespace agent_test {
namespace {

// One server error with the agent result and SQLSTATE it must turn into. Several errors may share
// a result: -908 and -25588 both give 50, and -999 gives the 15 and S1000 that -107 also gets.
struct MapCase {
    int32_t sqlcode;
    int32_t code;
    const char *sqlstate;
};

// ANSI databases always send COMMIT WORK, so a failing commit shows how a server error maps.
TEST_F(AgentTest, ServerErrorsMapToAgentCodesAndStates) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    const MapCase cases[] = {
        {-908, 50, "08001"},  {-25588, 50, "08001"}, {-25580, 54, "08S01"}, {-1262, 60, "22008"},
        {-217, 14, "42S22"},  {-206, 10, "42S02"},   {-201, 68, "37000"},   {-999, 15, "S1000"},
    };
    for (const MapCase &mc : cases) {
        SCOPED_TRACE(mc.sqlcode);
        // The ISAM code is 0 here, so the failing commit queues one message; a non-zero ISAM code
        // would add a second.
        esqlctl_fault(ESQLCTL_COMMIT, 1, mc.sqlcode, 0, "x");
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), mc.code);
        const std::vector<std::string> msgs = Messages(c);
        ASSERT_EQ(msgs.size(), 1u);
        // Just the end of the message is compared, because the text before it differs for each
        // error. For -206 the tail is " (-206)[SQLSTATE:42S02]".
        const std::string tail = " (" + std::to_string(mc.sqlcode) + ")[SQLSTATE:" + mc.sqlstate + "]";
        // Without this check a message shorter than the tail would make the subtraction below wrap
        // around, and substr would throw instead of reporting a failed comparison.
        ASSERT_GE(msgs[0].size(), tail.size());
        EXPECT_EQ(msgs[0].substr(msgs[0].size() - tail.size()), tail);
    }
}

TEST_F(AgentTest, FailureWithIsamCodeQueuesTwoMessagesTakenOnce) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    // The token "customer" is placed into the text of the first message, and the ISAM code -111
    // becomes a second message with its own SQLSTATE.
    esqlctl_fault(ESQLCTL_COMMIT, 1, -206, -111, "customer");
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 10);
    int32_t native = 0;
    const std::vector<std::string> msgs = Messages(c, &native);
    const std::vector<std::string> expected = {
        "[Informix Server]The specified table (customer) is not in the database. (-206)[SQLSTATE:42S02]",
        "[Informix Server]ISAM error:  no record found. (-111)[SQLSTATE:S1000]"};
    EXPECT_EQ(msgs, expected);
    // The native code belongs to the first message, the SQL error, and not to the ISAM error that
    // follows it.
    EXPECT_EQ(native, -206);
    // Reading the messages takes them off the queue, so a second read finds none.
    EXPECT_TRUE(Messages(c).empty());
    EXPECT_EQ(CountLog("** The specified table (customer) is not in the database. (-206)"), 1);
}

TEST_F(AgentTest, MessageWithoutPeriodIsKeptWhole) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    esqlctl_fault(ESQLCTL_COMMIT, 1, -107, -154, "t1");
    // The result comes from the SQL code -107, not from the ISAM code -154 that accompanies it.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 15);
    const std::vector<std::string> msgs = Messages(c);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "[Informix Server]ISAM error:  record is locked. (-107)[SQLSTATE:S1000]");
    // This text has no closing period, yet the code still follows after one space, just as it does
    // behind the period in the message above.
    EXPECT_EQ(msgs[1], "[Informix Server]ISAM error:  Lock Timeout Expired (-154)[SQLSTATE:S1000]");
}

TEST_F(AgentTest, UnreadableMessageFileGivesTheTokenAlone) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    // The two passes lose the text in different ways: first there is no message file, then reading
    // a message fails with -1230. Both must end in the same message.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how);
        if (how == 0)
            esqlctl_set_switch(ESQLCTL_SW_NO_MESSAGE_FILE, 1);
        else
            esqlctl_fault(ESQLCTL_MESSAGE, 0, -1230, 0, nullptr);
        esqlctl_fault(ESQLCTL_COMMIT, 1, -206, 0, "customer");
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 10);
        const std::vector<std::string> msgs = Messages(c);
        ASSERT_EQ(msgs.size(), 1u);
        // The token takes the place of the text, while the code and the SQLSTATE stay. The mapping
        // to 10 and 42S02 therefore does not depend on the message file.
        EXPECT_EQ(msgs[0], "[Informix Server]customer (-206)[SQLSTATE:42S02]");
        // Put back before the next pass; otherwise the second pass would still run without a file
        // and would not reach the failing read.
        esqlctl_set_switch(ESQLCTL_SW_NO_MESSAGE_FILE, 0);
    }
}

// The agent's own messages carry the driver error table's text and SQLSTATE and native code 0.
TEST_F(AgentTest, AgentMessageCarriesTheTableRowAndNoNativeCode) {
    const AgentHandle c = MustConnect("logdb@srv1");
    AgentHandle k = 0;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_AllocCursor>(ops, c, &k), 152);  // the agent is not ready yet
    EXPECT_EQ(k, 0u);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t native = -1;
    // The table is indexed by the agent's result code, so row 152 belongs to the refusal above.
    // The message has no number in parentheses, since no server error lies behind it.
    const DriverErrorRow &row = kDriverErrorTable[152];
    EXPECT_EQ(Messages(c, &native),
              (std::vector<std::string>{std::string("[Informix Server]") + row.message + "[SQLSTATE:" + row.sqlstate + "]"}));
    EXPECT_EQ(native, 0);
}

TEST_F(AgentTest, MessagesOfAnUnknownHandleAreRefused) {
    AgentMessageList list{};
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetMessages>(ops, 0xBBBB7777u, &list), 21);
    // The environment has a message queue of its own, so a server handle is accepted here where
    // the unknown handle gets 21.
    EXPECT_TRUE(Messages(server).empty());  // an empty queue gives no texts
}

}  // namespace
}  // namespace agent_test
