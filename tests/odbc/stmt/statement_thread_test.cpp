// Statements allocated, set and freed from four threads on one connection of the real agent:
// the connection takes one call at a time (the others are told it is busy and try again), and
// the disconnect frees what is left.
#include <thread>
#include <vector>

#include "odbc/conn/connect_fixture.h"
#include "odbc/stmt/statement.h"

namespace {

// Runs a call until the connection is free for it. Reading the diagnostic would itself be a
// call on the busy connection, so every failure counts as "busy", for a bounded time.
template <typename Call>
SQLRETURN WhileBusy(Call call) {
    SQLRETURN rc = SQL_ERROR;
    for (int attempt = 0; attempt < 1000000 && (rc = call()) == SQL_ERROR; ++attempt) std::this_thread::yield();
    return rc;
}

TEST_F(ConnectWorld, FourThreadsAllocateAndFreeStatementsOnOneConnection) {
    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                SQLHSTMT h = SQL_NULL_HSTMT;
                if (WhileBusy([&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h); }) !=
                    SQL_SUCCESS) {
                    ++failures[t];
                    continue;
                }
                const SQLULEN size = 2 + t;
                if (WhileBusy([&] {
                        return SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
                    }) != SQL_SUCCESS)
                    ++failures[t];
                SQLULEN back = 0;
                if (WhileBusy([&] {
                        return SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &back, 0, nullptr);
                    }) != SQL_SUCCESS ||
                    back != size)
                    ++failures[t];
                // Every other statement is left for the disconnect to free.
                if (i % 2 == 0 &&
                    WhileBusy([&] { return SQLFreeHandle(SQL_HANDLE_STMT, h); }) != SQL_SUCCESS)
                    ++failures[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    int open = 0;
    for (auto *s = ConnOf(dbc)->statements; s; s = s->next) ++open;
    EXPECT_EQ(open, kThreads * kRounds / 2);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(ConnOf(dbc)->statements, nullptr);
}

}  // namespace
