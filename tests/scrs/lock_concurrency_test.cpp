// Lock concurrency set on the cursor record, as a data source that keeps it would set it (this
// agent answers lock with values): a keyset-driven cursor's fetch locks its rowset, by reading it
// FOR UPDATE and keeping that result open, or by keyed updates of the rows inside the user's
// transaction, so that another connection's change of a fetched row fails instead of being lost
// under the cursor's own, and goes through once the lock ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scrs/positioned_fixture.h"

namespace library_test {
namespace {

class LockConcurrencyTest : public PositionedTest {};

TEST_F(LockConcurrencyTest, AFetchedRowsetStaysLockedUntilTheLockEnds) {
    struct Case {
        const char *what;
        int32_t lockByUpdate;  // 0: the re-read FOR UPDATE, ended by closing the cursor; 1: keyed
                               // updates in a transaction, ended by its commit
    };
    for (const Case &cs : {Case{"read for update", 0}, Case{"locked by updates", 1}}) {
        SCOPED_TRACE(cs.what);
        MustRun(conn, {"update t set name = 'r2' where id = 2"});
        if (cs.lockByUpdate) ASSERT_EQ(SetInt(conn, Info::kConnOptionIntBase + Info::kOptAutocommit, 0), 0);
        const AgentHandle k = TypedCursor(SCK_Keyset);
        ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 9, 5), 0);
        ASSERT_EQ(Run(k, "select id, name, n from t"), 0);
        ScrollCursor *c = Scroll(k);
        ASSERT_EQ(c->cursorType, SCK_Keyset);
        c->concurrency = 2;
        c->lockByUpdate = cs.lockByUpdate;
        RowStatusBlock *block = nullptr;
        uint32_t fetched = 0;
        int32_t rowCount = 0;
        ASSERT_EQ(AgentCall<&AgentOps::DRV_FetchRowset>(ops, k, &block, 1, &fetched, &rowCount), 0);
        RowStatusBlockFree(&block);
        ASSERT_EQ(fetched, 5u);

        // Another session's change of a fetched row meets the lock (waiting, it would wait for it).
        const AgentHandle other = Open();
        const AgentHandle w = NewCursor(other);
        ASSERT_EQ(Run(w, "set lock mode to not wait"), 0);
        EXPECT_NE(Run(w, "update t set name = 'theirs' where id = 2"), 0);
        int32_t native = 0;
        Messages(w, &native);
        EXPECT_EQ(native, -243);

        // The cursor's own change goes through under its lock.
        Dataset *names = ParamBlock({{CVT_SZ, 10}}, 1);
        PutText(names, 0, 0, "mine");
        auto *columns = static_cast<uint16_t *>(malloc(sizeof(uint16_t)));
        columns[0] = 2;
        uint16_t *statuses = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(AgentCall<&AgentOps::DRV_SetPos>(ops, k, 2, uint16_t{2}, uint16_t{0}, &statuses, &count, names,
                                                   columns, uint16_t{0}),
                  0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(statuses[0], kRowUpdated);
        free(statuses);

        // Once the lock ends the other session's change follows the cursor's: nothing lost.
        ASSERT_EQ(AgentCall<&AgentOps::DRV_CloseCursor>(ops, k), 0);
        if (cs.lockByUpdate) {
            EXPECT_NE(Run(w, "update t set name = 'theirs' where id = 2"), 0) << "held until the commit";
            ASSERT_EQ(AgentCall<&AgentOps::DRV_Commit>(ops, conn), 0);
            ASSERT_EQ(SetInt(conn, Info::kConnOptionIntBase + Info::kOptAutocommit, 1), 0);
        }
        EXPECT_EQ(Query(other, "select name from t where id = 2"), (std::vector<std::string>{"mine"}));
        EXPECT_EQ(Run(w, "update t set name = 'theirs' where id = 2"), 0);
        EXPECT_EQ(Query(conn, "select name from t order by id"),
                  (std::vector<std::string>{"r1", "theirs", "r3", "r4", "r5"}));
        AgentCall<&AgentOps::DRV_EndCursor>(ops, w);
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }
}

}  // namespace
}  // namespace library_test
