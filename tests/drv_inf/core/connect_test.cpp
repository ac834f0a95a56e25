// Agent environments, connect and disconnect, runtime names, the default server and the
// dormant-connection rule, through the agent's operation table.
#include <cctype>
#include <fstream>
#include <thread>

#include "agent_fixture.h"

namespace agent_test {
namespace {

// The runtime name in a "connect db@server as NAME user U" line; "" when there is none.
std::string RuntimeName(const std::string &line) {
    const std::size_t as = line.find(" as ");
    if (as == std::string::npos) return "";
    const std::size_t end = line.find(' ', as + 4);
    return line.substr(as + 4, end == std::string::npos ? std::string::npos : end - as - 4);
}

// "DB" + eight hex digits of the count + "_" + eight hex digits.
bool IsRuntimeName(const std::string &name, const char *count) {
    if (name.size() != 19 || name.compare(0, 10, std::string("DB") + count) != 0 || name[10] != '_') return false;
    for (std::size_t i = 11; i < 19; ++i)
        if (!isxdigit(static_cast<unsigned char>(name[i])) || islower(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

TEST_F(AgentTest, ServerHandleIsSharedAndGoesWithItsLastFree) {
    AllocServerRecord rec{};
    AgentHandle second = 0;
    ASSERT_EQ(AgentCall<&AgentOps::DRV_AllocServer>(ops, &rec, &second), 0);
    EXPECT_EQ(second, server);
    EXPECT_EQ(server >> 16, 0xAAAAu);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, second), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, server), 0);
    AgentHandle conn = 0;
    EXPECT_EQ(Connect("logdb@srv1", &conn), 21);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, server), 21);
    server = 0;
}

TEST_F(AgentTest, RuntimeNamesCountSuccessfulConnectsOnly) {
    AgentHandle bad = 0;
    EXPECT_EQ(Connect("nosuchdb@srv1", &bad), 53);
    EXPECT_EQ(bad, 0u);
    int32_t native = 0;
    const std::vector<std::string> msgs = Messages(server, &native);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(native, -329);

    const AgentHandle a = MustConnect("logdb@srv1");
    const AgentHandle b = MustConnect("logdb@srv1");
    EXPECT_NE(a, b);
    const std::vector<std::string> connects = ServerLog("connect logdb@srv1 as ");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_TRUE(IsRuntimeName(RuntimeName(connects[0]), "00000001")) << connects[0];
    EXPECT_TRUE(IsRuntimeName(RuntimeName(connects[1]), "00000002")) << connects[1];
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, a), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, b), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, b), 21);
}

TEST_F(AgentTest, DatabasePathServerWinsOverOptionWordsAndUnknownLettersAreLogged) {
    ASSERT_EQ(esqlctl_create_server("srv2", 1), 0);
    const AgentHandle a = MustConnect("logdb@srv1", "-S srv2");
    EXPECT_EQ(ServerLog("connect logdb@srv1 as ").size(), 1u);
    EXPECT_EQ(CountLog("invalid connect option specified"), 0);

    ASSERT_EQ(esqlctl_create_database("srv2", "logdb", ESQLCTL_DB_LOG), 0);
    const AgentHandle b = MustConnect("logdb", "-V 1526 -X -P onsoctcp -S srv2 -S srv1");
    EXPECT_EQ(ServerLog("connect logdb@srv2 as ").size(), 1u);
    EXPECT_EQ(CountLog("invalid connect option specified"), 1);

    const AgentHandle c = MustConnect("", "-S srv1");
    EXPECT_EQ(ServerLog("connect @srv1 as ").size(), 1u);  // "default": the server alone
    EXPECT_EQ(Text(c, Info::kConnGetInfoTextBase + 16), "default");
    for (AgentHandle h : {a, b, c}) EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, h), 0);
}

TEST_F(AgentTest, DatabaseNamesThatCouldLeaveTheServerAreRefused) {
    const std::string longName(129, 'a');
    for (const std::string &path : {std::string("../logdb@srv1"), std::string("a/b@srv1"), std::string("a\\b@srv1"),
                                    longName + "@srv1"}) {
        AgentHandle conn = 0;
        EXPECT_EQ(Connect(path.c_str(), &conn), 53) << path;
        int32_t native = -1;
        const std::vector<std::string> msgs = Messages(server, &native);
        ASSERT_EQ(msgs.size(), 1u) << path;
        EXPECT_EQ(native, 0);  // the agent's own message
        EXPECT_NE(msgs[0].find("Invalid catalog name"), std::string::npos);
        EXPECT_NE(msgs[0].find("[SQLSTATE:3D000]"), std::string::npos);
    }
    EXPECT_TRUE(ServerLog("connect").empty());
}

TEST_F(AgentTest, LoginFieldsReachTheRuntimeCutTo18Characters) {
    AgentHandle c = 0;
    EXPECT_EQ(Connect("logdb@abcdefghijklmnopqrstuvwxy", &c, nullptr, nullptr, "u234567890123456789012"), 53);
    EXPECT_EQ(ServerLog("connect logdb@abcdefghijklmnopqr as ").size(), 1u);
    EXPECT_EQ(ServerLog(" user u23456789012345678").size(), 1u);
    EXPECT_EQ(ServerLog(" user u234567890123456789").size(), 0u);
}

TEST_F(AgentTest, DefaultServerComesFromTheEnvironmentFirst) {
    setenv("INFORMIXSERVER", "srv1", 1);
    std::ofstream(root / "home" / ".informix") << "INFORMIXSERVER nosuchsrv\n";
    const AgentHandle c = MustConnect("logdb");
    EXPECT_EQ(ServerLog("connect logdb@srv1 as ").size(), 1u);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(AgentTest, DefaultServerComesFromTheInformixFileWithoutTheEnvironment) {
    std::ofstream(root / "home" / ".informix") << "# settings\nINFORMIXSERVER srv1\n";
    const AgentHandle c = MustConnect("logdb");
    EXPECT_EQ(ServerLog("connect logdb@srv1 as ").size(), 1u);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(AgentTest, DefaultServerIsEmptyWithoutEitherSource) {
    AgentHandle c = 0;
    EXPECT_EQ(Connect("logdb", &c), 53);
    EXPECT_EQ(ServerLog("connect logdb@ as ").size(), 1u);
    EXPECT_FALSE(Messages(server).empty());
}

TEST_F(AgentTest, ConnectLeavesTheConnectionDormantAndDisconnectFallsBackOnNameInUse) {
    const AgentHandle c = MustConnect("logdb@srv1");
    const std::vector<std::string> log = ServerLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(" dormant"), std::string::npos) << log.back();

    esqlctl_log_clear();
    esqlctl_fault(ESQLCTL_DISCONNECT, 1, -1802, 0, nullptr);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    EXPECT_EQ(esqlctl_call_count(ESQLCTL_DISCONNECT), 2);
    EXPECT_EQ(ServerLog("disconnect 3").size(), 1u);
}

// Two connections used in turn on one thread must each run on their own connection: every
// call on a connection that is not this thread's current one makes it current first.
TEST_F(AgentTest, ConnectionsUsedInTurnOnOneThreadAreEachMadeCurrent) {
    const AgentHandle a = MustConnect("ansidb@srv1");
    const AgentHandle b = MustConnect("ansidb@srv1");
    const std::vector<std::string> connects = ServerLog("connect ansidb@srv1 as ");
    ASSERT_EQ(connects.size(), 2u);
    const std::string nameA = RuntimeName(connects[0]);
    const std::string nameB = RuntimeName(connects[1]);
    ASSERT_NE(nameA, nameB);
    esqlctl_log_clear();
    for (AgentHandle h : {a, a, b, a})
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, h), 0);
    std::vector<std::string> calls;
    for (const std::string &l : ServerLog())
        if (l.rfind("set connection", 0) == 0 || l == "commit work") calls.push_back(l);
    const std::vector<std::string> expected = {"set connection " + nameA, "commit work", "commit work",
                                               "set connection " + nameB, "commit work",
                                               "set connection " + nameA, "commit work"};
    EXPECT_EQ(calls, expected);
    for (AgentHandle h : {a, b}) EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, h), 0);
}

// A connection used by another thread in between is made current again on this one.
TEST_F(AgentTest, ConnectionUsedOnAnotherThreadIsMadeCurrentAgainHere) {
    const AgentHandle c = MustConnect("ansidb@srv1");
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 0);
    int32_t other = -1;
    std::thread([&] { other = AgentCall<&AgentOps::DRV_Commit>(ops, c); }).join();
    EXPECT_EQ(other, 0);
    esqlctl_log_clear();
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, c), 0);
    const std::vector<std::string> log = ServerLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("set connection DB", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "commit work");
}

}  // namespace
}  // namespace agent_test
