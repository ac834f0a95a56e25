// The XA switch as a transaction manager drives it: sessions per thread and rmid over the
// driver's own ODBC connections, two resource managers in one transaction, recovery after a
// thread's end, faults of the runtime, and the XA trace.
#include "xa/xa_switch.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dtc/coordinator.h"
#include "esql/esql_control.h"
#include "seam/xa_odbc_services.h"
#include "xa/worker_layer.h"
#include "xa/two_databases_fixture.h"
#include "xa/xa_test_sql.h"

namespace {

using xa_test::FileText;
using xa_test::kPassword;
using xa_test::kTraceFile;

// Puts gtrid and bqual back to back in data with no terminator, so only the two lengths tell where
// one stops and the other starts. MakeXid("crash", "1") gives lengths 5 and 1 and the bytes
// crash1. Both parts together must fit in data; the bytes after them stay zero from the
// initializer.
XID MakeXid(const char *gtrid, const char *bqual) {
    XID x{};
    x.formatID = 0x4A4B;
    x.gtrid_length = static_cast<long>(strlen(gtrid));
    x.bqual_length = static_cast<long>(strlen(bqual));
    memcpy(x.data, gtrid, strlen(gtrid));
    memcpy(x.data + x.gtrid_length, bqual, strlen(bqual));
    return x;
}

// The string carries the password, which lets the trace test search for a leak. Its exact text
// also matters later: a close has to pass the same string as the open did.
std::string Info(const char *dsn) { return std::string("DSN=") + dsn + ";UID=alice;PWD=" + kPassword; }

// Drives the switch through its record of entry points, the way a transaction manager would. The
// tests pair stores and accounts with rmids of their choice, do work through Insert, and judge the
// outcome by the row counts that a separate look at each database gives.
class XaSwitch : public xa_test::TwoDatabases {
protected:
    const xa_switch_t *sw = nullptr;
    std::string stores = Info("stores"), accounts = Info("accounts");

    void SetUp() override {
        TwoDatabases::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure()) return;
        sw = zel_xa_switch();
        ASSERT_NE(sw, nullptr);
    }

    // The entry takes a non-const char pointer, hence the cast. The result is the bare XA code, so
    // tests can expect failures as well as success.
    int Open(const std::string &info, int rmid) { return sw->xa_open_entry(const_cast<char *>(info.c_str()), rmid, 0); }
    int Close(const std::string &info, int rmid) {
        return sw->xa_close_entry(const_cast<char *>(info.c_str()), rmid, 0);
    }
    // An INSERT on the connection SQLGetXaConnect answers (the latest open of this thread).
    int32_t Insert(int value) {
        SQLHDBC dbc = SQL_NULL_HDBC;
        // -1 means this thread has no current XA connection, -2 that no agent connection was found
        // for the handle. RunOnAgentConnection can answer -1 as well, when it finds no physical
        // connection. 0 is the one result that means the row was inserted.
        if (SQLGetXaConnect(&dbc) != SQL_SUCCESS) return -1;
        XaConnectionAgent agent{};
        if (!XaConnectionAgentOf(dbc, &agent)) return -2;
        return xa_test::RunOnAgentConnection(agent.agentConnection, "insert into t values (" + std::to_string(value) + ")");
    }
    std::string Trace() { return XaTrace(); }

    // One branch of rmid through its work: start, insert, end with TMSUCCESS.
    void Work(const std::string &info, int rmid, XID x, int value) {
        // Opening an rmid that is already open succeeds and makes it the thread's latest, which
        // Insert depends on. In the second round of the two-phase test accounts was the last one
        // opened; without this call the insert meant for stores would go to the accounts
        // connection.
        ASSERT_EQ(Open(info, rmid), XaRc::kOk);
        // Assertions here leave Work only, not the calling test, so a failed step shows up in the
        // caller as further failures.
        ASSERT_EQ(sw->xa_start_entry(&x, rmid, XaFlag::kNoFlags), XaRc::kOk);
        ASSERT_EQ(Insert(value), 0);
        ASSERT_EQ(sw->xa_end_entry(&x, rmid, XaFlag::kSuccess), XaRc::kOk);
    }
};

TEST_F(XaSwitch, TheRecordAndTheTraceOfAnOpenShowTheDsnNeverThePassword) {
    EXPECT_STREQ(sw->name, "QUORVANE");
    EXPECT_EQ(sw->flags, 0);
    EXPECT_EQ(sw->version, 0);
    EXPECT_EQ(sw->xa_open_entry, &xa_switch_open);
    EXPECT_EQ(sw->xa_complete_entry, &xa_switch_complete);
    // The DSN is traced without its trailing blank (the connect itself takes the string as it
    // is, and finds no such data source).
    Open("DSN=stores ;UID=alice;PWD=" + std::string(kPassword), 3);
    ASSERT_EQ(Open(stores, 1), XaRc::kOk);
    ASSERT_EQ(Close(stores, 1), XaRc::kOk);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("** Quorvane XA Trace File **"), std::string::npos);
    // The open with the blank uses rmid 3 and the good one rmid 1, so each has a trace line of its
    // own to look for.
    EXPECT_NE(trace.find("] xa_switch_open(stores, 3, 0)"), std::string::npos);
    EXPECT_NE(trace.find("] xa_switch_open(stores, 1, 0)"), std::string::npos);
    EXPECT_NE(trace.find("] Call returned: XA_OK(0)"), std::string::npos);
    EXPECT_NE(trace.find("] xa_switch_close(stores, 1, 0)"), std::string::npos);
    // Searched after a failed open, a successful open and a close, so the check covers the lines
    // of all three.
    EXPECT_EQ(trace.find(kPassword), std::string::npos);
    // The ODBC trace is a second file that could show the password, since the switch hands the
    // connection string to SQLDriverConnect.
    const std::string odbc = FileText(kTraceFile);
    EXPECT_NE(odbc.find("SQLDriverConnect"), std::string::npos);  // the switch's own connect
    EXPECT_EQ(odbc.find(kPassword), std::string::npos);
}

TEST_F(XaSwitch, InformationStringsWithoutADsnOrTooLongAreRefused) {
    struct Case {
        std::string info;
        int rc;
        const char *line;
    };
    // The first two strings lack an upper-case DSN= and give kRmError. The other two do have it
    // but are too long, at 265 and 304 characters, and give kInvalid; their trace line shows ***
    // in place of the DSN.
    const Case cases[] = {
        {"UID=alice;PWD=x", XaRc::kRmError, "xa_switch_open: invalid xaInfo string format"},
        {"dsn=stores", XaRc::kRmError, "xa_switch_open: invalid xaInfo string format"},
        {"DSN=stores;PWD=" + std::string(250, 'p'), XaRc::kInvalid, "xa_switch_open(***, 1, 0)"},
        {"DSN=" + std::string(300, 's'), XaRc::kInvalid, "xa_switch_open(***, 1, 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info.substr(0, 20));
        EXPECT_EQ(Open(c.info, 1), c.rc);
        EXPECT_NE(Trace().find(c.line), std::string::npos);
    }
    EXPECT_EQ(Close("PWD=x", 1), XaRc::kRmError);
    EXPECT_NE(Trace().find("xa_switch_close: invalid xaInfo string format"), std::string::npos);
    // Starts as a non-null value, so the null seen below proves that the failing call cleared it.
    SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(SQLGetXaConnect(&dbc), SQL_ERROR);
    EXPECT_EQ(dbc, nullptr);
}

TEST_F(XaSwitch, ASessionBelongsToItsThreadAndItsExactInformationString) {
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(SQLGetXaEnv(&env), SQL_ERROR);  // before any open
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(SQLGetXaEnv(nullptr), SQL_ERROR);
    // The results start at values that no check expects, so a call that never ran in the other
    // thread cannot pass for a good one.
    int other_open = -99;
    std::thread([&] {
        other_open = Open(stores, 5);
        EXPECT_EQ(Close(stores, 5), XaRc::kOk);
    }).join();
    EXPECT_EQ(other_open, XaRc::kOk);

    ASSERT_EQ(Open(stores, 1), XaRc::kOk);
    SQLHDBC mine = SQL_NULL_HDBC;
    ASSERT_EQ(SQLGetXaConnect(&mine), SQL_SUCCESS);
    EXPECT_NE(mine, nullptr);
    ASSERT_EQ(SQLGetXaEnv(&env), SQL_SUCCESS);
    EXPECT_NE(env, nullptr);
    XID x = MakeXid("t1", "b");
    int start_elsewhere = -99;
    SQLRETURN connect_elsewhere = 99;
    SQLHDBC elsewhere = reinterpret_cast<SQLHDBC>(1);
    // Uses rmid 1 while this thread has it open. The other thread still gets kRmError and no
    // connection, because sessions are looked up per thread. The join right after keeps the
    // captured locals alive for as long as the thread uses them.
    std::thread([&] {
        start_elsewhere = sw->xa_start_entry(&x, 1, 0);
        connect_elsewhere = SQLGetXaConnect(&elsewhere);
    }).join();
    EXPECT_EQ(start_elsewhere, XaRc::kRmError);
    EXPECT_EQ(connect_elsewhere, SQL_ERROR);
    EXPECT_EQ(elsewhere, nullptr);
    // The same rmid with another string does not close it.
    EXPECT_EQ(Close(stores + ";X=1", 1), XaRc::kRmError);
    // That start succeeds shows the refused close left the session open and usable.
    EXPECT_EQ(sw->xa_start_entry(&x, 1, 0), XaRc::kOk);
    EXPECT_EQ(sw->xa_end_entry(&x, 1, XaFlag::kSuccess), XaRc::kOk);
    // The branch is ended and rolled back before the close, so no work is pending when the session
    // goes away.
    EXPECT_EQ(sw->xa_rollback_entry(&x, 1, 0), XaRc::kOk);
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    EXPECT_EQ(SQLGetXaConnect(&mine), SQL_ERROR);
    // The same XID and rmid worked a moment ago; what is missing now is the session, and the
    // answer is the same as in a thread that never opened it.
    EXPECT_EQ(sw->xa_start_entry(&x, 1, 0), XaRc::kRmError);
}

// Follows which session counts as the latest: stores, then accounts, then stores again by a
// repeated open. Closing stores falls back to accounts, which is still open, rather than to
// nothing.
TEST_F(XaSwitch, OneThreadHoldsSeveralResourceManagersEachOnce) {
    ASSERT_EQ(Open(stores, 1), XaRc::kOk);
    SQLHDBC first = SQL_NULL_HDBC, second = SQL_NULL_HDBC, again = SQL_NULL_HDBC;
    ASSERT_EQ(SQLGetXaConnect(&first), SQL_SUCCESS);
    ASSERT_EQ(Open(accounts, 2), XaRc::kOk);
    ASSERT_EQ(SQLGetXaConnect(&second), SQL_SUCCESS);
    EXPECT_NE(first, second);  // the latest open's
    EXPECT_EQ(Open(stores, 1), XaRc::kOk);  // open already: the same session, now the latest
    ASSERT_EQ(SQLGetXaConnect(&again), SQL_SUCCESS);
    EXPECT_EQ(again, first);
    // One close is enough although stores was opened twice, because the second open added no
    // session. The lookup that follows already answers accounts.
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    ASSERT_EQ(SQLGetXaConnect(&again), SQL_SUCCESS);
    EXPECT_EQ(again, second);
    EXPECT_EQ(Open(stores, 1), XaRc::kOk);
    ASSERT_EQ(SQLGetXaConnect(&again), SQL_SUCCESS);
    // Compared with the accounts handle only. A newly opened session may or may not get the handle
    // value that first had, so nothing is expected about that.
    EXPECT_NE(again, second);
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    EXPECT_EQ(Close(accounts, 2), XaRc::kOk);
}

TEST_F(XaSwitch, AFailedConnectAnswersRmErrAndLeavesNothingBehind) {
    const std::string wrong = "DSN=stores;UID=alice;PWD=wrong";
    EXPECT_EQ(Open(wrong, 1), XaRc::kRmError);
    // An unknown data source and a wrong password end in the same code, -3 in the trace.
    EXPECT_EQ(Open("DSN=nosuch;UID=alice;PWD=x", 1), XaRc::kRmError);
    EXPECT_NE(Trace().find("Call returned: XAER_RMERR(-3)"), std::string::npos);
    ASSERT_EQ(Open(stores, 1), XaRc::kOk);  // the environment is still usable
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
}

TEST_F(XaSwitch, ResultLinesNameTheCodes) {
    Work(stores, 1, MakeXid("rb", "1"), 1);
    // Built anew with the same bytes as the XID given to Work, since a branch is known by its
    // content and not by the address of the structure.
    XID x = MakeXid("rb", "1");
    // Arms the next commit to answer this code instead of doing its work. The fault is used up by
    // that one call, and the branch stays as it was, which is why the third commit below still
    // succeeds and the row appears.
    esqlctl_fault(ESQLCTL_XA_COMMIT, 1, XaRc::kRbRollback, 0, nullptr);
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, XaFlag::kOnePhase), XaRc::kRbRollback);
    // 104 is passed back to the caller unchanged, while the trace, having no name for it, writes
    // Unknown(104).
    esqlctl_fault(ESQLCTL_XA_COMMIT, 1, 104, 0, nullptr);
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, XaFlag::kOnePhase), 104);
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, XaFlag::kOnePhase), XaRc::kOk);
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Call returned: XA_RBROLLBACK(100)"), std::string::npos);
    EXPECT_NE(trace.find("Call returned: Unknown(104)"), std::string::npos);
    EXPECT_NE(trace.find("xa_switch_commit(0x"), std::string::npos);
    EXPECT_EQ(Rows("stores"), "1");
}

// ---- a transaction manager with two resource managers on one thread

// As a transaction manager runs it: prepare both branches (one XID names a branch in each
// database), commit both when both prepared, else roll both back. Never one without the other.
TEST_F(XaSwitch, TwoPhaseOverTwoDatabasesCommitsBothOrNeither) {
    struct Case {
        const char *gtrid;
        int failing_prepare;  // the nth prepare from here fails; 0 none
        bool abort;           // the manager decides to roll back although both prepared
        const char *rows;
    };
    const Case cases[] = {
        {"both-prepared", 0, false, "1"},
        {"aborted", 0, true, "0"},
        {"second-fails", 2, false, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gtrid);
        // Empties both tables first, so the expected count of 1 or 0 belongs to this round alone
        // and not to a row committed earlier.
        for (const char *db : {"stores", "accounts"}) Plain(db, "delete from t");
        XID x = MakeXid(c.gtrid, "b");
        Work(stores, 1, x, 10);
        Work(accounts, 2, x, 20);
        // The insert has ended but is not committed, so a reader outside the branch must still see
        // no row.
        EXPECT_EQ(Rows("stores"), "0");
        // The count runs from this point. With 2, the prepare of rmid 1 succeeds and that of rmid
        // 2 fails, leaving one branch prepared and the other only ended.
        if (c.failing_prepare) esqlctl_fault(ESQLCTL_XA_PREPARE, c.failing_prepare, XaRc::kRmError, 0, nullptr);
        // The two declarators are evaluated left to right, so rmid 1 is prepared first. Both calls
        // are made whatever the first answers, which keeps the fault count predictable.
        const int first = sw->xa_prepare_entry(&x, 1, 0), second = sw->xa_prepare_entry(&x, 2, 0);
        const bool prepared = first == XaRc::kOk && second == XaRc::kOk;
        EXPECT_EQ(prepared, c.failing_prepare == 0);
        EXPECT_EQ(Rows("accounts"), "0");
        for (int rmid : {1, 2}) {
            if (prepared && !c.abort) {
                EXPECT_EQ(sw->xa_commit_entry(&x, rmid, 0), XaRc::kOk);
            } else {
                EXPECT_EQ(sw->xa_rollback_entry(&x, rmid, 0), XaRc::kOk);  // prepared or only ended
            }
        }
        EXPECT_EQ(Rows("stores"), c.rows);
        EXPECT_EQ(Rows("accounts"), c.rows);
        // Keeps a fault that was armed but not reached from striking in the next round.
        esqlctl_clear_faults();
    }
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    EXPECT_EQ(Close(accounts, 2), XaRc::kOk);
}

TEST_F(XaSwitch, OnePhaseCommitAndAReadOnlyBranch) {
    XID one = MakeXid("g-one", "b");
    Work(stores, 1, one, 1);
    // Commits straight after the end, without a prepare. The flag tells the switch that this is
    // the whole commit and not the second phase.
    EXPECT_EQ(sw->xa_commit_entry(&one, 1, XaFlag::kOnePhase), XaRc::kOk);
    EXPECT_EQ(Rows("stores"), "1");
    XID ro = MakeXid("g-ro", "b");
    ASSERT_EQ(sw->xa_start_entry(&ro, 1, 0), XaRc::kOk);
    ASSERT_EQ(sw->xa_end_entry(&ro, 1, XaFlag::kSuccess), XaRc::kOk);
    // Nothing was inserted between start and end, so prepare answers read-only and the branch is
    // finished there. A manager leaves such a branch out of phase two; the commit below shows that
    // its XID is no longer known.
    EXPECT_EQ(sw->xa_prepare_entry(&ro, 1, 0), XaRc::kReadOnly);
    EXPECT_EQ(sw->xa_commit_entry(&ro, 1, 0), XaRc::kNoSuchXid);  // nothing left to commit
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
}

// ---- threads that end without closing

// The stand-in has one writer per database, so the thread's two prepared branches are in two.
TEST_F(XaSwitch, PreparedBranchesOfAThreadThatEndedAreRecoveredAndCommitted) {
    // Same gtrid, different bqual: two branches of one transaction, which recovery can tell apart
    // as crash1 and crash2.
    XID a = MakeXid("crash", "1"), b = MakeXid("crash", "2");
    std::thread([&] {
        Work(stores, 1, a, 1);
        Work(accounts, 2, b, 2);
        ASSERT_EQ(sw->xa_prepare_entry(&a, 1, 0), XaRc::kOk);
        ASSERT_EQ(sw->xa_prepare_entry(&b, 2, 0), XaRc::kOk);
        // ends with neither commit nor close
    }).join();
    EXPECT_EQ(Rows("stores"), "0");
    EXPECT_EQ(Rows("accounts"), "0");
    // The join has returned, so the thread's exit, including the destruction of its thread-local
    // objects, is complete before the trace is read.
    EXPECT_NE(Trace().find("thread ends with rmid 1 open"), std::string::npos);
    struct Recovery {
        const std::string &info;
        int rmid;
        const char *db;
        const char *xid;
    };
    // Opens under rmids 7 and 8, not the 1 and 2 that prepared the branches. A prepared branch
    // belongs to the database, so any later session on it can finish the work.
    for (const Recovery r : {Recovery{stores, 7, "stores", "crash1"}, Recovery{accounts, 8, "accounts", "crash2"}}) {
        SCOPED_TRACE(r.db);
        ASSERT_EQ(Open(r.info, r.rmid), XaRc::kOk);
        XID found[8];
        // Both flags together start and end the scan in one call. The result is the number of XIDs
        // written to found, here exactly the one prepared branch of this database.
        ASSERT_EQ(sw->xa_recover_entry(found, 8, r.rmid, XaFlag::kStartRScan | XaFlag::kEndRScan), 1);
        // data has no terminator, so the length is given: 5 bytes of gtrid and 1 of bqual.
        EXPECT_EQ(std::string(found[0].data, 6), r.xid);
        EXPECT_EQ(sw->xa_commit_entry(&found[0], r.rmid, 0), XaRc::kOk);
        EXPECT_EQ(Rows(r.db), "1");
        EXPECT_EQ(Close(r.info, r.rmid), XaRc::kOk);
    }
}

// Covers the two states before prepare: the branch in stores is still started when the thread
// ends, the one in accounts has been ended. Neither was promised to a manager, so both are undone.
TEST_F(XaSwitch, TheWorkOfAThreadThatEndedBeforePrepareIsRolledBack) {
    std::thread([&] {
        XID active = MakeXid("lost", "1");
        ASSERT_EQ(Open(stores, 1), XaRc::kOk);
        ASSERT_EQ(sw->xa_start_entry(&active, 1, 0), XaRc::kOk);
        ASSERT_EQ(Insert(1), 0);  // still associated when the thread ends
        // Has to come after the first Insert, because from here on Insert works on the accounts
        // connection.
        ASSERT_EQ(Open(accounts, 2), XaRc::kOk);
        XID ended = MakeXid("lost", "2");
        ASSERT_EQ(sw->xa_start_entry(&ended, 2, 0), XaRc::kOk);
        ASSERT_EQ(Insert(2), 0);
        ASSERT_EQ(sw->xa_end_entry(&ended, 2, XaFlag::kSuccess), XaRc::kOk);
    }).join();
    EXPECT_EQ(Rows("stores"), "0");
    EXPECT_EQ(Rows("accounts"), "0");
    // Neither database holds a write lock any more, and nothing is left to recover.
    EXPECT_EQ(Plain("stores", "insert into t values (5)"), "0");
    EXPECT_EQ(Plain("accounts", "insert into t values (5)"), "0");
    ASSERT_EQ(Open(stores, 1), XaRc::kOk);
    XID found[4];
    // Recovery lists prepared branches, and this work never got that far, so an empty scan is
    // expected along with the released locks.
    EXPECT_EQ(sw->xa_recover_entry(found, 4, 1, XaFlag::kStartRScan | XaFlag::kEndRScan), 0);
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
}

// ---- faults of the runtime

TEST_F(XaSwitch, ACommitThatFailsOnceStaysRecoverableAndTheRetryCommitsIt) {
    XID x = MakeXid("g-retry", "b");
    Work(stores, 1, x, 1);
    Work(accounts, 2, x, 2);
    ASSERT_EQ(sw->xa_prepare_entry(&x, 1, 0), XaRc::kOk);
    ASSERT_EQ(sw->xa_prepare_entry(&x, 2, 0), XaRc::kOk);
    ASSERT_EQ(sw->xa_commit_entry(&x, 1, 0), XaRc::kOk);
    // Armed after stores has committed, so it hits the accounts commit. The transaction is then
    // half done, and since stores cannot be undone the only way forward is to commit accounts
    // again.
    esqlctl_fault(ESQLCTL_XA_COMMIT, 1, XaRc::kRmError, 0, nullptr);
    EXPECT_EQ(sw->xa_commit_entry(&x, 2, 0), XaRc::kRmError);
    EXPECT_EQ(Rows("stores"), "1");
    EXPECT_EQ(Rows("accounts"), "0");
    XID found[4];
    // The failed branch is still listed for rmid 2, while the committed one is gone for rmid 1,
    // though both had the same XID. Each scan covers the database of its own rmid.
    ASSERT_EQ(sw->xa_recover_entry(found, 4, 2, XaFlag::kStartRScan | XaFlag::kEndRScan), 1);
    EXPECT_EQ(sw->xa_recover_entry(found, 4, 1, XaFlag::kStartRScan | XaFlag::kEndRScan), 0);
    // The retry takes the XID from the scan, as a manager would that kept no copy of its own.
    EXPECT_EQ(sw->xa_commit_entry(&found[0], 2, 0), XaRc::kOk);
    EXPECT_EQ(Rows("accounts"), "1");
    EXPECT_EQ(Close(stores, 1), XaRc::kOk);
    EXPECT_EQ(Close(accounts, 2), XaRc::kOk);
}

TEST_F(XaSwitch, GetXaSwitchGivesTheRecordOnceDtcSupportStarts) {
    // Makes one call of the DTC start-up fail. The first GetXaSwitch then reports failure and
    // leaves out null; the second succeeds with nothing reset in between, so a failed start is not
    // remembered.
    dtc::FailCall(dtc::Call::kGetMalloc, dtc::kE_FAIL);
    xa_switch_t *out = nullptr;
    EXPECT_EQ(GetXaSwitch(0, &out), kHresultFail);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GetXaSwitch(0, &out), kHresultOk);
    // The caller gets the address of the one shared record, not a copy that it would have to free.
    EXPECT_EQ(out, &XaSwitchRecord);
    EXPECT_NE(Trace().find("] GetXaSwitch()"), std::string::npos);
}

}  // namespace
