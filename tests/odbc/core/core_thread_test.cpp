// Calls from a second thread: a busy connection refuses other calls at once (S1010), the
// running statement asking again gets SQL_STILL_EXECUTING, and SQLCancel reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core_fixture.h"

using namespace ifx::odbc;

namespace {

// Keeps a call running on `stmt` in another thread (a row-count read that the scripted
// agent holds) until Release().
class RunningCall {
public:
    RunningCall(fake::Script &script, SQLHSTMT stmt) : script_(script) {
        script_.block_get_info = true;
        thread_ = std::thread([this, stmt] {
            rc_ = SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &rows_, 0, nullptr);
        });
        script_.WaitInside();
    }
    SQLRETURN Finish() {
        script_.Release();
        thread_.join();
        return rc_;
    }
    SQLLEN rows() const { return rows_; }

private:
    fake::Script &script_;
    std::thread thread_;
    SQLRETURN rc_ = -99;
    SQLLEN rows_ = 0;
};

}  // namespace

TEST_F(CoreHandles, ABusyConnectionRefusesOtherCallsAndTheRunningStatementIsStillExecuting) {
    RunningCall call(script, stmt);
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt2, &n), SQL_ERROR);
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_STILL_EXECUTING);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_ERROR);
    ASSERT_EQ(call.Finish(), SQL_SUCCESS);
    EXPECT_EQ(call.rows(), script.rows);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt2), "HY010");
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY010");
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "no data") << "the still-executing answer leaves no diagnostic";
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(stmt2, &rows), SQL_SUCCESS) << "idle again: the call runs";
    EXPECT_EQ(rows, script.rows);
}

TEST_F(CoreHandles, Odbc2ApplicationsSeeS1010) {
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
    RunningCall call(script, stmt);
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt2, &n), SQL_ERROR);
    ASSERT_EQ(call.Finish(), SQL_SUCCESS);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt2), "S1010");
}

TEST_F(CoreHandles, CancelReachesARunningStatement) {
    struct Case {
        int32_t state;    // 2: its cursor is open
        int32_t agent_rc; // the agent's answer to the cancel
        SQLRETURN want;
        int cancels;
    };
    const Case cases[] = {{1, 0, SQL_SUCCESS, 0}, {2, 0, SQL_SUCCESS, 1}, {2, 15, SQL_ERROR, 1}};
    for (const Case &c : cases) {
        script.cancel = 0;
        script.cancel_rc = c.agent_rc;
        script.release = false;
        script.inside_get_info = false;
        fake::Stmt(stmt)->state = c.state;
        RunningCall call(script, stmt);
        EXPECT_EQ(SQLCancel(stmt), c.want) << c.state << "/" << c.agent_rc;
        EXPECT_EQ(script.cancel.load(), c.cancels);
        EXPECT_EQ(script.close_cursor.load(), 0) << "a running statement keeps its cursor";
        ASSERT_EQ(call.Finish(), SQL_SUCCESS);
    }
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY000") << "the agent's failed cancel stays on the statement";
}

// Cancelling an idle statement closes its cursor on the agent connection; while another
// statement's call runs there, it is refused rather than run beside that call.
TEST_F(CoreHandles, CancelOfAnIdleStatementNeverRunsBesideAnotherCallOnItsConnection) {
    fake::Stmt(stmt2)->state = 2;
    {
        RunningCall call(script, stmt);
        EXPECT_EQ(SQLCancel(stmt2), SQL_ERROR);
        EXPECT_EQ(script.close_cursor.load(), 0) << "no close beside the running call";
        ASSERT_EQ(call.Finish(), SQL_SUCCESS);
    }
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt2), "HY010");
    EXPECT_EQ(SQLCancel(stmt2), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(script.close_cursor.load(), 1);
    EXPECT_EQ(fake::Stmt(stmt2)->state.load(), 1);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt2), "01S05");
    EXPECT_EQ(fake::Conn(dbc)->busy.load(), nullptr) << "the cancel gave the connection back";
}

TEST_F(CoreHandles, FreeingADescriptorLeavesOtherConnectionsStatementsAlone) {
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    fake::Open(other);
    AgentThreadSafeCheck(&fake::Conn(other)->binding);  // as its open records it: no agent lock
    // A statement is made on another connection and its call is not ordered before ours by any
    // lock we take: a look at the statement table without its lock is a race on its slots.
    StmtRecord *s = fake::Stmt(stmt);
    std::atomic<bool> made{false};
    std::promise<void> finished;
    std::thread theirs([&] {
        SQLHSTMT h = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &h), SQL_SUCCESS);
        made.store(true, std::memory_order_relaxed);
        finished.get_future().wait();
    });
    while (!made.load(std::memory_order_relaxed)) std::this_thread::yield();
    SQLHDESC user = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    s->ard = fake::Record<DescRecord>(&g_desc_table, user);  // as SQL_ATTR_APP_ROW_DESC sets it
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    EXPECT_EQ(s->ard, s->implicit_ard);
    finished.set_value();
    theirs.join();
}

// Closing a connection walks the descriptor table for its own descriptors while another
// connection's SQLAllocStmt adds four implicit descriptors to the same table.
TEST_F(CoreHandles, DisconnectingWhileAnotherConnectionAllocatesStatementsIsRaceFree) {
    SQLHDBC other = SQL_NULL_HDBC, mine = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &mine), SQL_SUCCESS);
    fake::Open(other);
    fake::Open(mine);
    AgentThreadSafeCheck(&fake::Conn(other)->binding);
    std::atomic<bool> made{false};
    std::promise<void> finished;
    std::thread theirs([&] {
        SQLHSTMT h = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &h), SQL_SUCCESS);
        made.store(true, std::memory_order_relaxed);  // no ordering on purpose: the table's lock must give it
        finished.get_future().wait();
    });
    while (!made.load(std::memory_order_relaxed)) std::this_thread::yield();
    EXPECT_EQ(SQLFreeConnect(mine), SQL_SUCCESS);
    finished.set_value();
    theirs.join();
}

// Statements (on one connection) and application descriptors (on another) are allocated and
// freed over and over while other threads call on the newest of each. A call that meets a
// free must get SQL_INVALID_HANDLE or run before it; it must never read a freed record.
TEST_F(CoreHandles, CallsRacingFreesNeverTouchAFreedRecord) {
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    fake::Open(other);
    AgentThreadSafeCheck(&fake::Conn(other)->binding);
    fake::Stmt(stmt)->state = 2;  // the newest statements start closed; this one keeps an open cursor

    std::atomic<SQLHANDLE> newest_stmt{stmt}, newest_desc{SQL_NULL_HANDLE};
    std::atomic<bool> done{false};
    constexpr int kRounds = 3000;

    // Frees retry while a caller's call runs on the record (SQLSTATE HY010 or still executing).
    auto free_until_gone = [](SQLSMALLINT type, SQLHANDLE h) {
        SQLRETURN rc;
        while ((rc = SQLFreeHandle(type, h)) == SQL_STILL_EXECUTING || rc == SQL_ERROR) std::this_thread::yield();
        EXPECT_EQ(rc, SQL_SUCCESS);
    };
    // Allocation fails with HY010 while a caller's call runs on the connection.
    auto alloc = [](SQLSMALLINT type, SQLHDBC dbc) {
        SQLHANDLE h = SQL_NULL_HANDLE;
        while (SQLAllocHandle(type, dbc, &h) != SQL_SUCCESS) std::this_thread::yield();
        return h;
    };
    auto churn = [&](SQLSMALLINT type, SQLHDBC on, std::atomic<SQLHANDLE> &newest) {
        for (int i = 0; i < kRounds; ++i) {
            SQLHANDLE h = alloc(type, on);
            newest.store(h);
            std::this_thread::yield();
            free_until_gone(type, h);
        }
    };
    std::thread statements(churn, SQL_HANDLE_STMT, dbc, std::ref(newest_stmt));
    std::thread descriptors(churn, SQL_HANDLE_DESC, other, std::ref(newest_desc));

    const SQLRETURN allowed[] = {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_STILL_EXECUTING,
                                 SQL_INVALID_HANDLE, SQL_NO_DATA};
    auto expect_allowed = [&](SQLRETURN rc, const char *call) {
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), rc), std::end(allowed)) << call << " " << rc;
    };
    std::vector<std::thread> callers;
    callers.emplace_back([&] {
        while (!done.load()) expect_allowed(SQLCancel(newest_stmt.load()), "SQLCancel");
    });
    callers.emplace_back([&] {
        SQLSMALLINT n = 0;
        while (!done.load()) expect_allowed(SQLNumResultCols(newest_stmt.load(), &n), "SQLNumResultCols");
    });
    callers.emplace_back([&] {
        SQLINTEGER n = 0;
        while (!done.load()) {
            expect_allowed(SQLGetDiagField(SQL_HANDLE_STMT, newest_stmt.load(), 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
                           "SQLGetDiagField (statement)");
            expect_allowed(SQLGetDiagField(SQL_HANDLE_DESC, newest_desc.load(), 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
                           "SQLGetDiagField (descriptor)");
        }
    });
    statements.join();
    descriptors.join();
    done.store(true);
    for (std::thread &t : callers) t.join();

    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(newest_stmt.load(), &n), SQL_INVALID_HANDLE) << "the last statement is gone";
    EXPECT_EQ(SQLCancel(newest_stmt.load()), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DESC, newest_desc.load(), 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(script.end_cursor.load(), kRounds) << "every freed statement ended its agent cursor once";
}
