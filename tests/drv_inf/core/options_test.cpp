// Data-source options the agent takes at connect (no autocommit, force dormant, force OnLine,
// cursor sensitivity, limits, DBMS name) and the initial-SQL file.
#include <fstream>

#include "agent_fixture.h"
#include "seam/connect_options.h"

namespace agent_test {
namespace {

// Tests fill a process-wide option block and then connect. Some options are taken when the
// environment is made, so they need RenewServer between the change and the connect; others, such
// as noAutocommit, are picked up by the next connect itself.
class OptionsTest : public AgentTest {
protected:
    ConnectOptions &Block() { return ConnectOptionsBlock(); }

    void TearDown() override {
        // The block outlives a test, so it is reset here to keep options from reaching the next
        // one. The clear has to come before the assignment, which overwrites any string pointers
        // still in the block.
        ClearConnectOptionsBlock();
        Block() = ConnectOptions{};
        AgentTest::TearDown();
    }

    // The process-wide settings are read when the environment is made: make it again.
    void RenewServer() {
        // The environment is counted and is built anew only after the count has fallen to 0, so
        // the fixture's handle must be the last one given back. A failing ASSERT leaves this
        // helper alone, not the test that called it.
        ASSERT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, server), 0);
        AllocServerRecord rec{};
        ASSERT_EQ(AgentCall<&AgentOps::DRV_AllocServer>(ops, &rec, &server), 0);
    }

    // Reduces the server log to one word per event, in the order logged: a "set connection" line
    // becomes "dormant" if it contains that word and "current" if not, and "commit work" becomes
    // "commit". It needs an ANSI database, where a commit is sent even with nothing open.
    std::vector<std::string> CallsAround(AgentHandle h, int commits) {
        esqlctl_log_clear();
        for (int i = 0; i < commits; ++i) EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, h), 0);
        std::vector<std::string> out;
        for (const std::string &l : ServerLog())
            if (l.rfind("set connection", 0) == 0 || l == "commit work")
                out.push_back(l.rfind("set connection", 0) == 0 ? (l.find(" dormant") != std::string::npos ? "dormant" : "current")
                                                                 : "commit");
        return out;
    }

    std::vector<std::string> Immediate() {
        std::vector<std::string> out;
        // The prefix "execute immediate " is 18 characters long with its trailing space, so the
        // statement text alone remains.
        for (const std::string &l : ServerLog("execute immediate ")) out.push_back(l.substr(18));
        return out;
    }
};

TEST_F(OptionsTest, ForceDormantMakesEveryCallActivateAndReleaseItsConnection) {
    const AgentHandle plain = MustConnect("ansidb@srv1");
    // The connect leaves its connection dormant, so the first commit has to make it current. It
    // then stays current, and the second commit goes out without a switch.
    EXPECT_EQ(CallsAround(plain, 2), (std::vector<std::string>{"current", "commit", "commit"}));
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, plain), 0);

    Block().forceDormant = 1;
    RenewServer();
    const AgentHandle forced = MustConnect("ansidb@srv1");
    // With the option each call is enclosed by its own pair of switches, so two commits give six
    // events instead of three.
    EXPECT_EQ(CallsAround(forced, 2),
              (std::vector<std::string>{"current", "commit", "dormant", "current", "commit", "dormant"}));
    // Taken when the environment was made: a later connect without the option keeps it.
    Block().forceDormant = 0;
    const AgentHandle later = MustConnect("ansidb@srv1");
    EXPECT_EQ(CallsAround(later, 1), (std::vector<std::string>{"current", "commit", "dormant"}));
    for (AgentHandle h : {forced, later}) EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, h), 0);
}

TEST_F(OptionsTest, DelimitedIdentifiersFollowTheInformixFile) {
    struct Case {
        const char *value;
        const char *quote;
    };
    // One letter, y or Y, turns delimited identifiers on. "YES" does not count and gives the same
    // blank quote character as "n".
    for (const Case &tc : {Case{"y", "\""}, Case{"Y", "\""}, Case{"YES", " "}, Case{"n", " "}}) {
        SCOPED_TRACE(tc.value);
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before RenewServer makes an environment that reads it. Opening it also drops the line of
        // the previous case.
        std::ofstream(root / "home" / ".informix") << "DELIMIDENT " << tc.value << "\n";
        RenewServer();
        const AgentHandle c = MustConnect("logdb@srv1");
        EXPECT_EQ(Text(c, Info::kConnGetInfoTextBase + 29), tc.quote);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
}

TEST_F(OptionsTest, ForceOnlineOverridesTheServer) {
    // The server itself reports that it is not OnLine. If the option did not win, item 72 would be
    // 2 for this database rather than 15.
    esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, 1);
    Block().forceOnlineDb = 1;
    RenewServer();
    const AgentHandle c = MustConnect("logdb@srv1");
    EXPECT_EQ(Text(c, Info::kConnGetInfoTextBase + 13), "Informix 2000 Online");
    EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 72), 15);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(OptionsTest, NoAutocommitOnEachKindOfDatabase) {
    struct Case {
        const char *db;
        int32_t autocommit;
        uint32_t capabilities;
    };
    // The word 0x34BF is the usual 0x35BF without the bit 0x100, and it is the same on all three
    // kinds of database.
    const Case cases[] = {{"logdb@srv1", 0, 0x34BF}, {"nolog@srv1", 0, 0x34BF}, {"ansidb@srv1", 0, 0x34BF}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.db);
        Block().noAutocommit = 1;
        const AgentHandle c = MustConnect(tc.db);
        EXPECT_EQ(Int(c, Info::kConnOptionIntBase + Info::kOptAutocommit), tc.autocommit);
        EXPECT_EQ(static_cast<uint32_t>(Int(c, Info::kCapabilityWord)), tc.capabilities);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
    // No RenewServer is needed: this option is read at each connect, so the next connection has
    // autocommit and the bit 0x100 again.
    Block().noAutocommit = 0;
    const AgentHandle on = MustConnect("logdb@srv1");
    EXPECT_EQ(Int(on, Info::kConnOptionIntBase + Info::kOptAutocommit), 1);
    EXPECT_EQ(static_cast<uint32_t>(Int(on, Info::kCapabilityWord)), 0x35BFu);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, on), 0);
}

// ROLLBACK WORK, sent at connect on an ANSI database with no autocommit, fails: the connect is
// refused, the server's message waits on the environment and nothing of the connection stays.
TEST_F(OptionsTest, FailedInitialTransactionModeRefusesTheConnect) {
    Block().noAutocommit = 1;
    esqlctl_fault(ESQLCTL_ROLLBACK, 1, -201, 0, nullptr);
    AgentHandle c = 0;
    EXPECT_EQ(Connect("ansidb@srv1", &c), 53);
    // No connection handle comes out of a refused connect, which is why the message is looked for
    // on the server handle below.
    EXPECT_EQ(c, 0u);
    int32_t native = 0;
    EXPECT_FALSE(Messages(server, &native).empty());
    EXPECT_EQ(native, -201);
    // The session had been opened before ROLLBACK WORK failed, so exactly one disconnect must show
    // that it was closed again.
    EXPECT_EQ(ServerLog("disconnect").size(), 1u);
}

TEST_F(OptionsTest, CursorLimitsAndSensitivityComeFromTheDataSource) {
    MakeReady();
    Block().dynCursSensitivity = 2;
    Block().maxRows = 50;
    Block().noRowsetSizeLimit = 1;
    // The name has to be a heap copy because the connection takes the pointer over and leaves null
    // in the block.
    Block().dbmsName = strdup("Stand-in DBMS");
    const AgentHandle c = MustConnect("logdb@srv1");
    EXPECT_EQ(Block().dbmsName, nullptr);  // the connection owns it now
    EXPECT_EQ(Text(c, Info::kConnGetInfoTextBase + 17), "Stand-in DBMS");
    // Without the option item 44 is 31; 17 is 16 + 1, so the bits 2, 4 and 8 are no longer
    // offered.
    EXPECT_EQ(Int(c, Info::kConnGetInfoIntBase + 44), 17);
    EXPECT_EQ(Int(c, Info::kPropRowVersions), 0);
    EXPECT_EQ(Int(c, Info::kCapDynMixCursors), 1);  // also marks the capabilities as read
    AgentHandle k = 0;
    ASSERT_EQ(AllocCursor(c, &k), 0);
    const InfoCode maxRows = Info::kCursorOptionBase + 1;
    // A new cursor starts with the row limit of the data source and not with 0.
    EXPECT_EQ(Int(k, maxRows), 50);
    struct Case {
        uint32_t option;
        int32_t given, rc, stored;
    };
    // The limit of 50 is a ceiling: 0, which asks for no limit, and 80 are both brought back to
    // 50, while 20 is accepted. Option 6 turns 2 and 1 into 3 but takes 0. Option 9 keeps 500
    // because noRowsetSizeLimit is set; without it 100 is stored.
    const Case cases[] = {{1, 0, 75, 50}, {1, 80, 75, 50}, {1, 20, 0, 20}, {6, 2, 75, 3},
                          {6, 1, 75, 3},  {6, 0, 0, 0},    {9, 500, 0, 500}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(::testing::Message() << tc.option << " := " << tc.given);
        EXPECT_EQ(SetInt(k, Info::kCursorOptionBase + tc.option, tc.given), tc.rc);
        EXPECT_EQ(Int(k, Info::kCursorOptionBase + tc.option), tc.stored);
    }
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);

    // Sensitivity 1 gives row versions and the full 31 of item 44. It takes effect on the next
    // connect, with the same environment.
    Block().dynCursSensitivity = 1;
    const AgentHandle high = MustConnect("logdb@srv1");
    EXPECT_EQ(Int(high, Info::kPropRowVersions), 1);
    EXPECT_EQ(Int(high, Info::kConnGetInfoIntBase + 44), 31);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, high), 0);
}

TEST_F(OptionsTest, InitialSqlFileRunsItsStatementsAndSurvivesAFailingOne) {
    const std::filesystem::path file = root / "init";
    // The option names "init" but the file is "init.sql", so this also covers the extension added
    // to a name that has none. Lines starting with #, indented or not, and blank lines are
    // skipped. The lines of a statement are joined by one space and the space before the semicolon
    // goes, so the first one runs as "set lock mode to wait".
    std::ofstream(root / "init.sql") << "# session set-up\n"
                                        "set lock mode to\n"
                                        "    wait ;\n"
                                        "   # an indented comment\n"
                                        "\n"
                                        "create table t1 (a integer);\n"
                                        "select * from nosuch;\n"
                                        "insert into t1\n"
                                        "  values (1);";  // no line end after the last statement
    Block().initialSqlFile = strdup(file.c_str());
    const AgentHandle c = MustConnect("logdb@srv1");
    // The first lock-mode statement is the connect's own and the second comes from the file, hence
    // the same text twice. The insert after the failing select shows that the file is read on to
    // its end.
    const std::vector<std::string> expected = {"set lock mode to wait", "set lock mode to wait",
                                               "create table t1 (a integer)", "select * from nosuch",
                                               "insert into t1 values (1)"};
    EXPECT_EQ(Immediate(), expected);
    EXPECT_EQ(CountLog("** The specified table (nosuch) is not in the database. (-206)"), 1);
    EXPECT_EQ(CountLog("execute [create table t1 (a integer)]"), 1);
    // The connect still ends with its connection dormant.
    EXPECT_NE(ServerLog().back().find(" dormant"), std::string::npos);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(OptionsTest, InitialSqlFileProblemsNeverFailTheConnect) {
    std::ofstream(root / "init.txt") << "create table t2 (a integer);\n"
                                        "create table t3\n"
                                        "  (a integer)\n";
    // The option value, the statements the file must have run, and the one line the agent must log
    // about the problem.
    struct Case {
        std::string name;
        std::vector<std::string> run;
        std::string logged;
    };
    const Case cases[] = {
        {(root / "init.txt").string(), {"create table t2 (a integer)"}, "Unterminated SQL request (line 3)"},
        {(root / "missing").string(), {}, "unable to read from initial SQL file " + (root / "missing.sql").string()},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        // Both logs carry over from one case to the next, so they are emptied before the connect;
        // the checks below count what this case alone produced.
        esqlctl_log_clear();
        CapturedLog().clear();
        Block().initialSqlFile = strdup(tc.name.c_str());
        const AgentHandle c = MustConnect("nolog@srv1");
        std::vector<std::string> run = Immediate();
        // Guards the erase below, which must not be given the begin iterator of an empty vector.
        ASSERT_FALSE(run.empty());
        run.erase(run.begin());  // the connect's own lock-mode statement
        EXPECT_EQ(run, tc.run);
        EXPECT_EQ(CountLog(tc.logged), 1);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
}

}  // namespace
}  // namespace agent_test
