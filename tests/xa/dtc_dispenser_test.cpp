// Enlistment in the stand-in coordinator's transactions: the dispenser's answers by branch
// state, its identity and counts, refused enlistments, two-phase commit over two databases on
// the coordinator's threads, a connection waiting while its branch is in doubt, recovery of a
// failed commit, and the trace.
#include <gtest/gtest.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dtc/coordinator.h"
#include "esql/esql_control.h"
#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "xa/dtc_enlist.h"
#include "xa/oletx_trace.h"
#include "xa/two_databases_fixture.h"
#include "xa/xa_switch.h"

namespace {

using dtc::HRESULT;

using xa_test::kPassword;

// Recovery reaches the driver inside this program through its export, as the coordinator
// would through the library's.
HRESULT SwitchOfThisProgram(uint32_t flags, dtc::XaSwitch **out) {
    xa_switch_t *sw = nullptr;
    // sw starts as null, so a call that fails without setting it hands null to the coordinator,
    // not a stray pointer.
    const HRESULT hr = GetXaSwitch(flags, &sw);
    *out = reinterpret_cast<dtc::XaSwitch *>(sw);
    return hr;
}

// A transaction released at the end of the scope.
struct Txn {
    dtc::ITransaction *t = dtc::BeginTransaction();
    ~Txn() {
        if (t) t->Release();
    }
};

// Adds an ODBC environment and the coordinator's hooks to the two databases. Tests reach the
// driver through plain ODBC calls, and look into its connection record for what ODBC does not
// show: the call lock and the branch.
class Dtc : public xa_test::TwoDatabases {
protected:
    SQLHENV env = SQL_NULL_HENV;

    void SetUp() override {
        TwoDatabases::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        // The hooks are not part of the fixture, so they are reset here and again in TearDown,
        // which also covers a test that stopped at an ASSERT with a pause or a failure still set.
        dtc::ResetHooks();
        dtc::UseGetXaSwitch(&SwitchOfThisProgram);
    }
    void TearDown() override {
        dtc::ResetHooks();
        // Null when the test freed the environment itself; such a test must clear env or it would
        // be freed twice.
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
        TwoDatabases::TearDown();
    }

    // Returns the handle even when connecting failed, because ASSERT cannot be used in a function
    // with a result. The message shows only the first 12 characters of the text, "DSN=stores;U"
    // for instance, which keeps the password out of the test's output.
    SQLHDBC Connect(const std::string &text) {
        SQLHDBC dbc = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                              SQL_DRIVER_NOPROMPT);
        EXPECT_EQ(rc, SQL_SUCCESS) << text.substr(0, 12) << ": " << State(dbc);
        return dbc;
    }
    // A string literal picks this overload; a full connection text has to be passed as a
    // std::string to reach the other one.
    SQLHDBC Connect(const char *dsn) {
        return Connect(std::string("DSN=") + dsn + ";UID=alice;PWD=" + kPassword);
    }
    SQLRETURN Exec(SQLHDBC dbc, const std::string &sql) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        // -99 is none of ODBC's return codes, so a failed allocation cannot be taken for the
        // statement's own answer.
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) return -99;
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return rc;
    }
    // The attribute's value is the transaction pointer itself. Null ends the enlistment from the
    // connection's side.
    SQLRETURN Enlist(SQLHDBC dbc, dtc::ITransaction *t) {
        return SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(t), 0);
    }
    // Reads the first diagnostic record, or gives "" when there is none. The next ODBC call on the
    // handle replaces the diagnostics, so ask directly after the call that failed.
    static std::string State(SQLHDBC dbc) {
        SQLCHAR state[6] = "", text[256];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &len);
        return reinterpret_cast<char *>(state);
    }
    // Goes from the ODBC handle through its id to the driver's own record. LockHeld and InBranch
    // use the result unchecked, so they need a handle whose connection still exists.
    static ifx::odbc::ConnRecord *Conn(SQLHDBC dbc) {
        uint32_t id = 0;
        if (!ifx::odbc::HandleIdOf(dbc, &id)) return nullptr;
        return HandleLookupAs<ifx::odbc::ConnRecord>(&ifx::odbc::g_conn_table, id);
    }
    // Only reads the depth and does not take the lock, so a test can ask while a prepared branch
    // holds it.
    static bool LockHeld(SQLHDBC dbc) { return Conn(dbc)->call_lock->depth() != 0; }
    static bool InBranch(SQLHDBC dbc) {
        return ifx::xa::DtcDispenserInBranch(static_cast<ifx::xa::DtcDispenser *>(Conn(dbc)->dtc_dispenser));
    }
};

// Here the test plays the coordinator: it fetches the enlisted resource and sends it the requests
// itself, one at a time, so the lock and the branch can be checked after each answer.
TEST_F(Dtc, RequestsAnswerByTheBranchState) {
    enum class Req { kPrepare, kCommit, kAbort, kDown };
    struct Step {
        Req req;
        HRESULT hr;
        bool lock_held;  // the connection's calls wait
        bool in_branch;
    };
    struct Case {
        const char *name;
        bool write;
        int service, code;  // a runtime XA service that answers code once, or 0
        std::vector<Step> steps;
        int rollbacks;  // runtime rollbacks the steps made
        const char *rows;
    };
    constexpr HRESULT ok = dtc::kS_OK, fail = dtc::kE_FAIL;
    // Take "commit retried": the fault answers 4 to the first commit, which fails but keeps both
    // lock and branch; the second commit meets no fault, reaches the server and leaves one row.
    // With 7 the branch counts as over after the one failing commit, and no row appears because
    // the server never saw it.
    const Case cases[] = {
        {"a read-only branch", false, 0, 0, {{Req::kPrepare, dtc::kXACT_S_READONLY, false, false}}, 0, "0"},
        {"commit retried",
         true,
         ESQLCTL_XA_COMMIT,
         4,
         {{Req::kPrepare, ok, true, true}, {Req::kCommit, fail, true, true}, {Req::kCommit, ok, false, false}},
         0,
         "1"},
        {"heuristic commit",
         true,
         ESQLCTL_XA_COMMIT,
         7,
         {{Req::kPrepare, ok, true, true}, {Req::kCommit, fail, false, false}},
         0,
         "0"},
        // The fault answers for the server, whose branch stays active and refuses the rollback;
        // what counts is that the rollback is asked for.
        {"abort after an end that rolled back", true, ESQLCTL_XA_END, 100, {{Req::kAbort, fail, false, false}}, 1, "0"},
        {"abort of a prepared branch",
         true,
         0,
         0,
         {{Req::kPrepare, ok, true, true}, {Req::kAbort, ok, false, false}},
         1,
         "0"},
        {"failed prepare, then abort",
         true,
         ESQLCTL_XA_PREPARE,
         -3,
         {{Req::kPrepare, fail, false, true}, {Req::kAbort, ok, false, false}},
         1,
         "0"},
        {"coordinator down while started", true, 0, 0, {{Req::kDown, ok, false, false}}, 1, "0"},
        {"coordinator down while prepared, then commit",
         true,
         0,
         0,
         {{Req::kPrepare, ok, true, true}, {Req::kDown, ok, false, true}, {Req::kCommit, ok, false, false}},
         0,
         "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends by inserting a row, and some commit one, so the table has to be emptied
        // for the counts to start at 0.
        Plain("stores", "delete from t");
        SQLHDBC dbc = Connect("stores");
        {
            Txn txn;
            ASSERT_EQ(Enlist(dbc, txn.t), SQL_SUCCESS) << State(dbc);
            EXPECT_TRUE(InBranch(dbc));
            if (c.write) {
                ASSERT_EQ(Exec(dbc, "insert into t values (1)"), SQL_SUCCESS);
            }
            // The pointer is borrowed: no reference is added for the caller. It is good only while
            // the connection or the coordinator holds the dispenser, so it must not be used after
            // this block.
            dtc::ITransactionResourceAsync *r = dtc::EnlistedResource(txn.t, 0);
            ASSERT_NE(r, nullptr);
            // Set only after the enlistment and the insert, so that the fault meets the requests
            // below and not the calls that began the branch.
            if (c.service) esqlctl_fault(c.service, 1, c.code, 0, nullptr);
            // The counter runs on through all cases, so the steps are judged by the difference.
            const int rollbacks = esqlctl_call_count(ESQLCTL_XA_ROLLBACK);
            for (const Step &s : c.steps) {
                HRESULT hr = 0;
                switch (s.req) {
                    case Req::kPrepare: hr = r->PrepareRequest(0, 0, 0, 0); break;
                    case Req::kCommit: hr = r->CommitRequest(0, nullptr); break;
                    case Req::kAbort: hr = r->AbortRequest(nullptr, 0, nullptr); break;
                    case Req::kDown: hr = r->TMDown(); break;
                }
                EXPECT_EQ(static_cast<uint32_t>(hr), static_cast<uint32_t>(s.hr)) << static_cast<int>(s.req);
                // The lock follows the answer to prepare: held after a success with writes, free
                // after a read-only or failed one, then freed by whatever settles the branch.
                // TMDown on a prepared branch frees it too, though the branch stays open for a
                // later commit.
                EXPECT_EQ(LockHeld(dbc), s.lock_held) << static_cast<int>(s.req);
                EXPECT_EQ(InBranch(dbc), s.in_branch) << static_cast<int>(s.req);
            }
            EXPECT_EQ(esqlctl_call_count(ESQLCTL_XA_ROLLBACK) - rollbacks, c.rollbacks);
            EXPECT_EQ(Rows("stores"), c.rows);
            // Drops the connection's reference. Together with the end of txn below, this lets the
            // dispenser go before the disconnect.
            EXPECT_EQ(Enlist(dbc, nullptr), SQL_SUCCESS);
        }  // the coordinator lets go: the dispenser ends and closes its session
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << State(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // A fault answers without doing anything: the server still holds the branch.
        if (c.code == 7 || c.code == 100) esqlctl_reset();
        // The other cases need no reset: after 4 the second commit reached the server, and after
        // -3 the abort did.
        esqlctl_clear_faults();
        EXPECT_EQ(Plain("stores", "insert into t values (9)"), "0") << "the database takes writes again";
    }
}

TEST_F(Dtc, TheCallbackObjectSharesTheDispensersIdentityAndCount) {
    SQLHDBC dbc = Connect("stores");
    Txn txn;
    ASSERT_EQ(Enlist(dbc, txn.t), SQL_SUCCESS) << State(dbc);
    dtc::ITransactionResourceAsync *r = dtc::EnlistedResource(txn.t, 0);
    ASSERT_NE(r, nullptr);
    // other starts out non-null so that the check below proves a refused interface sets the
    // pointer to null.
    void *unknown = nullptr, *async = nullptr, *other = reinterpret_cast<void *>(1);
    ASSERT_EQ(r->QueryInterface(dtc::kIID_IUnknown, &unknown), dtc::kS_OK);
    ASSERT_EQ(r->QueryInterface(dtc::kIID_ITransactionResourceAsync, &async), dtc::kS_OK);
    EXPECT_EQ(async, static_cast<void *>(r));
    EXPECT_NE(unknown, async) << "the dispenser itself";
    EXPECT_EQ(r->QueryInterface(dtc::kIID_IDtcToXaHelperSinglePipe, &other), dtc::kE_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(r->QueryInterface(dtc::kIID_IUnknown, nullptr), dtc::kE_INVALIDARG);
    // The connection, the coordinator and the two interfaces just handed out.
    EXPECT_EQ(r->AddRef(), 5u);
    // Both interfaces share one count, so it falls from 5 to 4 through unknown and on to 3 and 2
    // through r. That undoes the AddRef and the two QueryInterface calls and leaves the connection
    // and the coordinator.
    EXPECT_EQ(static_cast<dtc::IUnknown *>(unknown)->Release(), 4u);
    EXPECT_EQ(r->Release(), 3u);
    EXPECT_EQ(r->Release(), 2u);
    EXPECT_EQ(Enlist(dbc, nullptr), SQL_SUCCESS);  // the connection lets go; the coordinator holds on
    // With the connection gone the coordinator's reference is the only one left: 1 rises to 2 and
    // falls back to 1. Had the count reached 0, r would be dangling here.
    EXPECT_EQ(r->AddRef(), 2u);
    EXPECT_EQ(r->Release(), 1u);
    // Ending the enlistment twice is an error, not a silent success.
    EXPECT_EQ(Enlist(dbc, nullptr), SQL_ERROR);
    EXPECT_EQ(State(dbc), "25000");
}

// Each case breaks one step of enlisting, whether in the coordinator or in the runtime. The same
// connection goes through all of them, so anything a refusal left behind would show up in the next
// case.
TEST_F(Dtc, RefusedEnlistmentsAnswerIM932AndLeaveAnOrdinaryConnection) {
    struct Case {
        const char *name;
        dtc::Call call;  // a coordinator call that fails, or kCount
        int service;     // a runtime XA service that fails, or 0
        bool started;    // the branch had begun: it is rolled back
    };
    const Case cases[] = {
        {"no task allocator", dtc::Call::kGetMalloc, 0, false},  // first: the support starts once
        {"no transaction manager", dtc::Call::kGetTransactionManager, 0, false},
        {"no XA helper", dtc::Call::kQueryHelper, 0, false},
        {"XA open refused", dtc::Call::kCount, ESQLCTL_XA_OPEN, false},
        {"resource manager refused", dtc::Call::kXARMCreate, 0, false},
        {"no XID", dtc::Call::kConvertTridToXID, 0, false},
        {"XA start refused", dtc::Call::kCount, ESQLCTL_XA_START, false},
        {"enlistment refused", dtc::Call::kEnlistWithRM, 0, true},
    };
    SQLHDBC dbc = Connect("stores");
    int rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Txn txn;
        // Nothing in the loop takes this failure back, so it has to be used up by the one Enlist
        // below; later cases need the step to succeed to get as far as their own.
        if (c.call != dtc::Call::kCount) dtc::FailCall(c.call, dtc::kE_FAIL);
        if (c.service) esqlctl_fault(c.service, 1, -3, 0, nullptr);
        const int rollbacks = esqlctl_call_count(ESQLCTL_XA_ROLLBACK);
        EXPECT_EQ(Enlist(dbc, txn.t), SQL_ERROR);
        EXPECT_EQ(State(dbc), "IM932");
        // A rollback is due only when the start had succeeded, which is the last case; before that
        // there is no branch to undo.
        EXPECT_EQ(esqlctl_call_count(ESQLCTL_XA_ROLLBACK) - rollbacks, c.started ? 1 : 0);
        EXPECT_EQ(dtc::EnlistedResource(txn.t, 0), nullptr);
        // Back to an ordinary connection in autocommit.
        EXPECT_EQ(Exec(dbc, "insert into t values (1)"), SQL_SUCCESS);
        // Counted over a separate connection. Nothing is deleted between the cases, so the
        // expected count climbs from 1 to 8.
        EXPECT_EQ(Rows("stores"), std::to_string(++rows));
        esqlctl_clear_faults();
    }
    // Recovery reconnects with this connection's text: a password holding ";" would turn its
    // rest into keywords of their own.
    ASSERT_EQ(esqlctl_set_user("srv", "bob", "pw;DSN=accounts"), 0);
    // The braces quote the password, so the connection itself succeeds and only the enlistment is
    // refused.
    SQLHDBC bare = Connect(std::string("DSN=stores;UID=bob;PWD={pw;DSN=accounts}"));
    Txn txn;
    EXPECT_EQ(Enlist(bare, txn.t), SQL_ERROR);
    EXPECT_EQ(State(bare), "IM932");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(bare), SQL_SUCCESS);
}

TEST_F(Dtc, TwoDatabasesCommitOrAbortTogetherOnTheCoordinatorsThreads) {
    struct Case {
        const char *name;
        bool commit;
        int service;  // a runtime XA service whose second call answers -3, or 0
        HRESULT hr;
        const char *rows;  // in stores and accounts
        bool recovered;
    };
    const Case cases[] = {
        {"commit", true, 0, dtc::kS_OK, "1 1", false},
        {"abort", false, 0, dtc::kS_OK, "0 0", false},
        {"a failing prepare aborts both", true, ESQLCTL_XA_PREPARE, dtc::kXACT_E_ABORTED, "0 0", false},
        {"a failing commit is recovered", true, ESQLCTL_XA_COMMIT, dtc::kS_OK, "1 1", true},
    };
    // The same two connections take part in one transaction after another.
    SQLHDBC a = Connect("stores"), b = Connect("accounts");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Plain("stores", "delete from t");
        Plain("accounts", "delete from t");
        Txn txn;
        ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
        ASSERT_EQ(Enlist(b, txn.t), SQL_SUCCESS) << State(b);
        ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
        ASSERT_EQ(Exec(b, "insert into t values (2)"), SQL_SUCCESS);
        // Set after both enlistments and inserts, the fault hits the second branch to reach that
        // phase, so one has succeeded already. A failing prepare must then undo the first branch,
        // giving "0 0"; a failing commit is too late to undo and must be carried through, giving
        // "1 1".
        if (c.service) esqlctl_fault(c.service, 2, -3, 0, nullptr);
        const HRESULT hr = c.commit ? txn.t->Commit(0, 0, 0) : txn.t->Abort(nullptr, 0, 0);
        EXPECT_EQ(static_cast<uint32_t>(hr), static_cast<uint32_t>(c.hr));
        EXPECT_EQ(Rows("stores") + " " + Rows("accounts"), c.rows);
        EXPECT_EQ(dtc::LastRecoveryAttempts() > 0, c.recovered);
        long prepare_thread = 0, second_thread = 0;
        dtc::LastPhaseThreads(&prepare_thread, &second_thread);
        EXPECT_NE(second_thread, 0);
        // The requests must not arrive on the test's own thread, or the lock's move between
        // threads would go untested.
        EXPECT_NE(second_thread, static_cast<long>(gettid()));
        // An abort has no prepare phase, so the two threads are compared only for commits. The
        // lock is taken on the first and let go on the second, which a lock tied to its owning
        // thread would not allow.
        if (c.commit) {
            EXPECT_NE(prepare_thread, second_thread) << "the call lock changed threads";
        }
        // A lock still held here would block the next round's Enlist on the same connection.
        EXPECT_FALSE(LockHeld(a));
        EXPECT_FALSE(LockHeld(b));
        esqlctl_clear_faults();
    }
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS) << State(a);
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS) << State(b);
}

TEST_F(Dtc, WhilePreparedTheConnectionWaitsAndCannotMoveToAnotherTransaction) {
    SQLHDBC a = Connect("stores"), b = Connect("accounts");
    Txn txn, other;
    ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
    ASSERT_EQ(Enlist(b, txn.t), SQL_SUCCESS) << State(b);
    ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
    ASSERT_EQ(Exec(b, "insert into t values (2)"), SQL_SUCCESS);
    EXPECT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << "the same transaction again changes nothing";
    // Still before any prepare: an active branch alone is enough to refuse another transaction,
    // and the first enlistment must survive the refusal.
    EXPECT_EQ(Enlist(a, other.t), SQL_ERROR);
    EXPECT_EQ(State(a), "25000");
    dtc::PauseBetweenPhases(true);
    // Commit does not return until it is resumed, so it needs a thread of its own. The future is
    // declared after txn and waits in its destructor, so the transaction outlives the thread.
    auto commit = std::async(std::launch::async, [&] { return txn.t->Commit(0, 0, 0); });
    // From here both branches are prepared and neither is committed, which is the state the next
    // checks depend on.
    ASSERT_TRUE(dtc::WaitPaused(10000));
    EXPECT_TRUE(LockHeld(a));
    auto statement = std::async(std::launch::async, [&] { return Exec(a, "select count(*) from t"); });
    EXPECT_EQ(statement.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a call on a connection whose branch is in doubt waits";
    // Must come after the timed wait and before either get(), since both threads are stuck until
    // the commit goes on.
    dtc::ResumeCommit();
    EXPECT_EQ(commit.get(), dtc::kS_OK);
    EXPECT_EQ(statement.get(), SQL_SUCCESS);
    EXPECT_EQ(Rows("stores") + " " + Rows("accounts"), "1 1");
    // The branch is finished: the connection moves on to the next transaction.
    EXPECT_EQ(Enlist(a, other.t), SQL_SUCCESS) << State(a);
    // Ends the new branch, so that the connection is free of any transaction when it disconnects.
    EXPECT_EQ(other.t->Abort(nullptr, 0, 0), dtc::kS_OK);
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS) << State(a);
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS) << State(b);
}

TEST_F(Dtc, TheConnectionsReleaseRacesTheCoordinatorsPhases) {
    SQLHDBC a = Connect("stores");
    // Either side may win in any round, and the outcome must be the same. If the connection lets
    // go first, the coordinator's reference keeps the dispenser alive for the commit. Each round
    // adds one row, so the count equals i.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        Txn txn;
        ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
        ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
        auto commit = std::async(std::launch::async, [&] { return txn.t->Commit(0, 0, 0); });
        // Ends the enlistment now or, while the branch is in doubt, once the commit lets go.
        EXPECT_EQ(Enlist(a, nullptr), SQL_SUCCESS) << State(a);
        // Waiting for the commit comes first; counting rows earlier could miss the new one.
        EXPECT_EQ(commit.get(), dtc::kS_OK);
        EXPECT_EQ(Rows("stores"), std::to_string(i));
    }
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS) << State(a);
}

TEST_F(Dtc, ADisconnectBeforeTheCommitIsRefusedAndTheCommitStillLands) {
    SQLHDBC a = Connect("stores");
    Txn txn;
    ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
    ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
    // The refusal must leave session and branch untouched, since the commit below still runs over
    // them.
    EXPECT_EQ(SQLDisconnect(a), SQL_ERROR);
    EXPECT_EQ(State(a), "25000");
    EXPECT_EQ(txn.t->Commit(0, 0, 0), dtc::kS_OK);
    EXPECT_EQ(Rows("stores"), "1");
}

TEST_F(Dtc, FreeingTheEnvironmentWhilePreparedLeavesTheCommitWhole) {
    SQLHDBC a = Connect("stores"), b = Connect("accounts");
    Txn txn;
    ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
    ASSERT_EQ(Enlist(b, txn.t), SQL_SUCCESS) << State(b);
    ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
    ASSERT_EQ(Exec(b, "insert into t values (2)"), SQL_SUCCESS);
    dtc::PauseBetweenPhases(true);
    auto commit = std::async(std::launch::async, [&] { return txn.t->Commit(0, 0, 0); });
    ASSERT_TRUE(dtc::WaitPaused(10000));
    // Takes a and b along with the environment, so neither handle may be used after this line. The
    // prepared branch now lives on through the coordinator's reference alone.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);  // the connection records go
    // Keeps TearDown from freeing the handle again.
    env = SQL_NULL_HENV;
    dtc::ResumeCommit();
    EXPECT_EQ(commit.get(), dtc::kS_OK);
    EXPECT_EQ(Rows("stores") + " " + Rows("accounts"), "1 1");
}

TEST_F(Dtc, TheTraceHoldsTheOleTxLinesOnceOpenedAndNeverThePassword) {
    // Starting the support twice must succeed both times; the single heading checked below shows
    // that the trace was opened once.
    EXPECT_EQ(ifx::xa::DtcSupportInit(), 0);
    EXPECT_EQ(ifx::xa::DtcSupportInit(), 0);
    SQLHDBC a = Connect("stores");
    {
        // The scope ends before the trace is read, because the destructor's line is written only
        // when the last reference has gone.
        Txn txn;
        ASSERT_EQ(Enlist(a, txn.t), SQL_SUCCESS) << State(a);
        ASSERT_EQ(Exec(a, "insert into t values (1)"), SQL_SUCCESS);
        EXPECT_EQ(txn.t->Commit(0, 0, 0), dtc::kS_OK);
        EXPECT_EQ(Enlist(a, nullptr), SQL_SUCCESS);
    }
    xa_switch_t *sw = nullptr;
    // Called directly as well, which puts its line in the trace without any recovery.
    EXPECT_EQ(GetXaSwitch(0, &sw), 0);
    EXPECT_STREQ(sw->name, "QUORVANE");
    // The coordinator loads the driver's own file for recovery, its name as it is.
    EXPECT_TRUE(std::filesystem::equivalent(dtc::LastRegisteredLibrary(), "/proc/self/exe"));
    const std::string trace = XaTrace();
    const std::string heading = "** Quorvane OLE Transactions Interface: Trace file **";
    ASSERT_NE(trace.find(heading), std::string::npos);
    // First and last match being the same means exactly one heading. The ASSERT above is needed
    // because two failed searches would also compare equal.
    EXPECT_EQ(trace.find(heading), trace.rfind(heading));
    // The texts start at "]" because what stands before it in a trace line is not compared. Only
    // presence is checked, not order.
    for (const char *line : {"] COdbcResourceDispenser::COdbcResourceDispenser()", "] COdbcResourceDispenser::RMConnect()",
                             "] COdbcResourceDispenser::RMEnlist()",
                             "] CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=0)",
                             "] CImpITransactionResourceAsync::CommitRequest()",
                             "] Call success    : Returned HRESULT: 00000000(S_OK)", "] GetXaSwitch()",
                             "] COdbcResourceDispenser::~COdbcResourceDispenser()"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    EXPECT_EQ(trace.find(kPassword), std::string::npos);
    // The value does not fit a positive int32_t, so it is written unsigned and cast to the
    // negative code a failure has. A code without a name gives a fixed text.
    EXPECT_STREQ(HResultName(static_cast<int32_t>(0x8004D019u)), "XACT_E_ABORTED");
    EXPECT_STREQ(HResultName(static_cast<int32_t>(0x80044001u)), "Unknown!");
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
}

}  // namespace
