// Opposite copies between two connections from two threads: each copy holds both connections'
// call locks, taken in one order, so neither waits for the other forever and no field is read
// or written beside another call on its connection.
#include <thread>

#include "desc_fixture.h"

namespace {

TEST_F(Descriptors, OppositeCopiesBetweenTwoConnections) {
    const SQLHDBC other = OpenConnection();
    SQLHDESC theirs = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other, &theirs), SQL_SUCCESS);
    ASSERT_EQ(Set(user, 3, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), SQL_SUCCESS);
    ASSERT_EQ(Set(theirs, 3, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), SQL_SUCCESS);
    constexpr int kRounds = 200;
    auto copies = [](SQLHDESC from, SQLHDESC to, int *failures) {
        for (int i = 0; i < kRounds; ++i)
            if (SQLCopyDesc(from, to) != SQL_SUCCESS) ++*failures;
    };
    int failures[2] = {};
    std::thread a(copies, user, theirs, &failures[0]);
    std::thread b(copies, theirs, user, &failures[1]);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(Number(theirs, 0, SQL_DESC_COUNT), 3);
    EXPECT_EQ(Number(user, 3, SQL_DESC_CONCISE_TYPE), SQL_C_LONG);
}

}  // namespace
