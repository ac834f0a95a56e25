// The agent's XA operations against the embedded server, through the whole operation-table
// stack (so that xa_open runs on the session's worker thread as in the driver).
#include "drv_inf/agent_xa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_inf/agent_environment.h"
#include "drv_inf/core/agent_fixture.h"
#include "esql/esql_fixture.h"
#include "seam/xopen_xa.h"
#include "xa/worker_layer.h"
#include "xa/xa_test_sql.h"

namespace {

using ifx::agent::BuildXaOpenString;
using ifx::agent::kXaOpenStringSize;
using ifx::agent::PhysicalConnection;

// Tests the builder of the xa_open string by itself, then the XA slots of a connected session, and
// last the entry points when nothing has been opened. The fixture connects as alice, creates table
// t and holds the connection handle that its small wrappers pass to the operation table. Outcomes
// are judged by return codes, by the XA state kept both in the session and in the physical
// connection, by the server log and by the rows a second connection counts. An open must be closed
// before the connection can end.
constexpr char kPassword[] = "s3cret-pw";

// Writes the branch qualifier straight after the global part with no terminator between them,
// since only the two lengths divide the data: "g1" gives lengths 2 and 1 and the bytes g1b. The
// text must stay within the 64 bytes XA allows for a gtrid.
XID MakeXid(const char *gtrid) {
    XID x{};
    x.formatID = 1;
    x.gtrid_length = static_cast<long>(strlen(gtrid));
    x.bqual_length = 1;
    memcpy(x.data, gtrid, strlen(gtrid));
    x.data[x.gtrid_length] = 'b';
    return x;
}

TEST(AgentXaOpenString, PiecesInOrderAndRefusals) {
    char user[] = "alice", password[] = "pw", database[] = "stores", server[] = "ol_srv", name[] = "N";
    PhysicalConnection pc{};
    pc.user = user;
    pc.password = password;
    pc.database = database;
    pc.server = server;
    pc.name = name;
    char out[kXaOpenStringSize];
    // The caller's own keys come first and gain the ';' they lack, while a null text adds no stray
    // separator.
    ASSERT_EQ(BuildXaOpenString("T=1", &pc, out), 0);
    EXPECT_STREQ(out, "T=1;DB=stores@ol_srv;USER=alice;PASSWD=pw;CON=N;");
    ASSERT_EQ(BuildXaOpenString("", &pc, out), 0);
    EXPECT_STREQ(out, "DB=stores@ol_srv;USER=alice;PASSWD=pw;CON=N;");
    ASSERT_EQ(BuildXaOpenString(nullptr, &pc, out), 0);
    EXPECT_STREQ(out, "DB=stores@ol_srv;USER=alice;PASSWD=pw;CON=N;");

    // A ';' in any of the connection's own texts would add keys to the string.
    char *PhysicalConnection::*fields[] = {&PhysicalConnection::user, &PhysicalConnection::password,
                                           &PhysicalConnection::database, &PhysicalConnection::server,
                                           &PhysicalConnection::name};
    for (auto f : fields) {
        // A fresh copy per round leaves one bad field at a time, so no field's check can stand in
        // for another's.
        PhysicalConnection bad = pc;
        char injected[] = "x;DB=other@ol_srv";
        bad.*f = injected;
        ASSERT_EQ(BuildXaOpenString("", &bad, out), XaRc::kInvalid);
        // On the first round the buffer still holds the good string from the calls above, so this
        // shows that a refusal clears it.
        EXPECT_STREQ(out, "");
    }
    // 255 characters fit, 256 do not ("DB=" ... ";" around a long database name).
    const std::string fixed = "DB=@ol_srv;USER=alice;PASSWD=pw;CON=N;";
    // The fixed parts take 38 characters, so the name gets 217 and the total is 255; one more d
    // makes 256.
    std::string longest(255 - fixed.size(), 'd');
    pc.database = longest.data();
    ASSERT_EQ(BuildXaOpenString("", &pc, out), 0);
    EXPECT_EQ(strlen(out), 255u);
    std::string too_long = longest + "d";
    pc.database = too_long.data();
    EXPECT_EQ(BuildXaOpenString("", &pc, out), XaRc::kInvalid);
    EXPECT_STREQ(out, "");
}

class AgentXa : public agent_test::AgentTest {
protected:
    // Stays 0 until DRV_Connect fills it in, so TearDown ends no connection when SetUp stopped
    // early.
    AgentHandle conn = 0;

    void SetUp() override {
        agent_test::AgentTest::SetUp();
        AgentBinding b{};
        ASSERT_EQ(INF_GetBinding(&b), 0);
        ops = b.ops;  // the worker layer on top
        ASSERT_EQ(esqlctl_set_user("srv1", "alice", kPassword), 0);
        ConnectInfo ci{};
        ci.databasePath = "logdb@srv1";
        ci.userName = "alice";
        ci.password = kPassword;
        ASSERT_EQ(AgentCall<&AgentOps::DRV_Connect>(ops, server, &ci, &conn), 0);
        ASSERT_EQ(Run("create table t (a int)"), 0);
    }
    void TearDown() override {
        // A session in XA refuses DRV_EndConnect, so a test that stopped between its open and its
        // close is closed here first.
        if (TP_SessionInXa(tp_SessionOf(conn))) Close();
        if (conn) {
            EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
        }
        agent_test::AgentTest::TearDown();
    }

    ifx::agent::AgentConnection *Conn() { return ifx::agent::LookupConn(conn); }

    int Open(const char *info = "", int rmid = 1) {
        return AgentCall<&AgentOps::DRV_XaOpen>(ops, conn, 1, info, rmid, 0L);
    }
    int Close(int rmid = 1) { return AgentCall<&AgentOps::DRV_XaClose>(ops, conn, "ignored", rmid, 0L); }
    // Serves the slots that take one XID and flags; recover and complete have other arguments and
    // are called directly.
    template <auto Slot>
    int OnXid(const XID &x, long flags = 0) {
        // The slot gets a pointer to a changeable XID, and the copy keeps the caller's the same
        // for the next step of the branch.
        XID copy = x;
        return AgentCall<Slot>(ops, conn, &copy, 1, flags);
    }

    int32_t Run(const std::string &sql) { return xa_test::RunOnAgentConnection(conn, sql); }

    // Rows of t seen through a runtime connection of the test's own.
    std::string Rows() {
        esqltest::set_login("srv1", "alice", kPassword);
        if (esqltest::connect("logdb@srv1", "counter") != 0) return "no connection";
        std::string n = esqltest::value("select count(*) from t");
        esql_disconnect(0, "counter", 0, 0);
        return n;
    }
};

TEST_F(AgentXa, AnOpenSessionRefusesLocalControlAndItsCloseGoesBackToAnOrdinaryDormantConnection) {
    ASSERT_EQ(Open(), XaRc::kOk);
    EXPECT_TRUE(Conn()->phys->inXa);
    EXPECT_EQ(TP_SessionInXa(tp_SessionOf(conn)), 1);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), AgentRc::kInvalidTxnState);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Rollback>(ops, conn), AgentRc::kInvalidTxnState);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), AgentRc::kInvalidTxnState);
    ASSERT_EQ(Close(), XaRc::kOk);
    EXPECT_FALSE(Conn()->phys->inXa);
    EXPECT_EQ(TP_SessionInXa(tp_SessionOf(conn)), 0);
    EXPECT_TRUE(Conn()->phys->dormant);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 0);
    // No commit follows this insert, yet the second connection counts it, so the statement
    // committed by itself.
    EXPECT_EQ(Run("insert into t values (1)"), 0);
    EXPECT_EQ(Rows(), "1");
}

// The reconnect restores the autocommit mode the connection had, not the data source's.
TEST_F(AgentXa, TheCloseKeepsTheApplicationsAutocommitChoice) {
    const InfoCode autocommit = Info::kConnOptionIntBase + Info::kOptAutocommit;
    // Both modes are tried, because one alone could equal the data source's default and pass
    // without being restored.
    ASSERT_EQ(SetInt(conn, autocommit, 0), 0);
    ASSERT_EQ(Open(), XaRc::kOk);
    ASSERT_EQ(Close(), XaRc::kOk);
    EXPECT_EQ(Int(conn, autocommit), 0);
    ASSERT_EQ(SetInt(conn, autocommit, 1), 0);
    ASSERT_EQ(Open(), XaRc::kOk);
    ASSERT_EQ(Close(), XaRc::kOk);
    EXPECT_EQ(Int(conn, autocommit), 1);
}

TEST_F(AgentXa, ABranchCommitsThroughTheRuntimeSwitchAndNoPasswordIsLogged) {
    ASSERT_EQ(Open("T=1"), XaRc::kOk);
    // The worker's login block no longer holds the password once the runtime read it.
    std::string left = "?";
    // The task runs on the session's worker to reach that thread's login block, not the test's.
    // The text starts as "?" so that a task that never ran cannot pass for a cleared password. It
    // is read straight after the post, which must therefore not return before the task is done.
    WorkerTask peek{[](void *p) { *static_cast<std::string *>(p) = esql_login_get()->password; }, &left, false};
    ASSERT_TRUE(tp_WorkerPost(tp_SessionOf(conn)->worker.get(), &peek));
    EXPECT_EQ(left, "");

    const XID x = MakeXid("g1");
    ASSERT_EQ(OnXid<&AgentOps::DRV_XaStart>(x), XaRc::kOk);
    ASSERT_EQ(Run("insert into t values (1)"), 0);
    ASSERT_EQ(OnXid<&AgentOps::DRV_XaEnd>(x, XaFlag::kSuccess), XaRc::kOk);
    ASSERT_EQ(OnXid<&AgentOps::DRV_XaPrepare>(x), XaRc::kOk);
    // A prepared branch is still undecided, so its row must not show to others before the commit
    // below.
    EXPECT_EQ(Rows(), "0");
    XID found[4];
    // Both scan flags together start and end the scan in one call, and a result above zero is the
    // number of XIDs found.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_XaRecover>(ops, conn, found, 4L, 1, XaFlag::kStartRScan | XaFlag::kEndRScan), 1);
    EXPECT_EQ(memcmp(found[0].data, "g1b", 3), 0);
    ASSERT_EQ(OnXid<&AgentOps::DRV_XaCommit>(x), XaRc::kOk);
    EXPECT_EQ(Rows(), "1");
    // The commit ended the branch, so there is nothing left to forget.
    EXPECT_EQ(OnXid<&AgentOps::DRV_XaForget>(x), XaRc::kNoSuchXid);
    int handle = 3, result = -1;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_XaComplete>(ops, conn, &handle, &result, 1, 0L), XaRc::kProtocol);
    ASSERT_EQ(Close(), XaRc::kOk);
    EXPECT_TRUE(agent_test::ServerLog(kPassword).empty());
    // The builder puts PASSWD between USER and CON, so this text shows that the log leaves that
    // key out. It also proves the open was logged, without which the check above could pass on an
    // empty log.
    EXPECT_FALSE(agent_test::ServerLog("xa_open DB=logdb@srv1;USER=alice;CON=").empty());
}

// Refusals before anything changes leave the ordinary connection as it was; a runtime that
// refuses the open leaves it reconnected the ordinary way.
TEST_F(AgentXa, AFailedOpenLeavesAnOrdinaryConnection) {
    struct Case {
        const char *what;
        void (*arrange)(ifx::agent::PhysicalConnection *);
        int rc;
        bool reconnected;
    };
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer. With 240 characters for the user, the DB and USER parts alone come to 260,
    // past the limit of 255.
    static std::string long_name(240, 'x');
    const Case cases[] = {
        {"a ';' in the password", [](ifx::agent::PhysicalConnection *pc) {
             // The connection's texts are heap strings released with free, so a replacement has to
             // come from strdup.
             free(pc->password);
             pc->password = strdup("pw;DB=other@srv1");
         }, XaRc::kInvalid, false},
        {"a string of 256 characters", [](ifx::agent::PhysicalConnection *pc) {
             free(pc->user);
             pc->user = strdup(long_name.c_str());
         }, XaRc::kInvalid, false},
        {"the runtime refusing", [](ifx::agent::PhysicalConnection *) {
             esqlctl_fault(ESQLCTL_XA_OPEN, 1, XaRc::kRmError, 0, nullptr);
         }, XaRc::kRmError, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case looks for a disconnect in the log, so one left by an earlier case must not
        // count.
        esqlctl_log_clear();
        ifx::agent::PhysicalConnection *pc = Conn()->phys;
        // Copied before arrange runs, because it may free the originals.
        const std::string user = pc->user, password = pc->password;
        c.arrange(pc);
        EXPECT_EQ(Open(), c.rc);
        // Both texts are put back whichever one the case changed, before the connection is used
        // again.
        free(pc->user);
        free(pc->password);
        pc->user = strdup(user.c_str());
        pc->password = strdup(password.c_str());
        EXPECT_EQ(TP_SessionInXa(tp_SessionOf(conn)), 0);
        EXPECT_FALSE(Conn()->phys->inXa);
        // A refusal while building the string comes before the ordinary connection is dropped, so
        // no disconnect is logged; a refusal by the runtime comes after it.
        EXPECT_EQ(agent_test::ServerLog("disconnect").empty(), !c.reconnected);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 0);
        EXPECT_EQ(Run("insert into t values (1)"), 0);
        esqlctl_clear_faults();
    }
    // One insert for each of the three cases, so the connection worked after every failed open.
    EXPECT_EQ(Rows(), "3");
}

TEST(AgentXaBeforeOpen, TheOtherOperationsAnswerRmErrWithoutCallingTheRuntime) {
    XID x = MakeXid("early");
    int handle = 0, result = 0;
    EXPECT_EQ(INF_XaStart(0, &x, 1, 0), XaRc::kRmError);
    EXPECT_EQ(INF_XaCommit(0, &x, 1, 0), XaRc::kRmError);
    EXPECT_EQ(INF_XaRecover(0, &x, 1, 1, 0), XaRc::kRmError);
    EXPECT_EQ(INF_XaComplete(0, &handle, &result, 1, 0), XaRc::kRmError);
    EXPECT_EQ(INF_XaOpen(0x1234, 1, "", 1, 0), XaRc::kInvalid);  // unknown connections
    EXPECT_EQ(INF_XaClose(0x1234, "", 1, 0), XaRc::kInvalid);
    EXPECT_EQ(esqlctl_call_count(ESQLCTL_XA_START), 0);
    EXPECT_EQ(esqlctl_call_count(ESQLCTL_XA_COMMIT), 0);
}

}  // namespace
