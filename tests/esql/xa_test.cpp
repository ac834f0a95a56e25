// The runtime's XA switch: branches by XID, prepared work invisible until it commits,
// recovery and completion from another thread.
#include <algorithm>
#include <thread>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Puts the global part and the branch part side by side in data, without a terminator; only the
// two lengths tell where one ends. "g1" with the default "b" gives lengths 2 and 1 and the bytes
// g1b. Both parts together must fit in data, as nothing here checks that.
esql_xid make_xid(const char *gtrid, const char *bqual = "b") {
    esql_xid x{};
    x.formatID = 4660;
    x.gtrid_length = static_cast<long>(std::strlen(gtrid));
    x.bqual_length = static_cast<long>(std::strlen(bqual));
    std::memcpy(x.data, gtrid, static_cast<size_t>(x.gtrid_length));
    std::memcpy(x.data + x.gtrid_length, bqual, static_cast<size_t>(x.bqual_length));
    return x;
}

// Each test starts with a table t in db1 and in db2, each reached by an ordinary connection, plain
// and plain2. Branches run on the separate connections xacon and xacon2, so a count through a
// plain connection shows what an outsider to the branch can see.
class Xa : public EsqlTest {
protected:
    const esql_xa_switch *sw = esql_xa_switch_get();
    char info[64] = "T=1;DB=db1@srv1;USER=;PASSWD=hunter2x;CON=xacon;";
    char info2[64] = "DB=db2@srv1;CON=xacon2;";
    // run acts on the connection made last, so each table is created straight after the connect to
    // its own database.
    void SetUp() override {
        EsqlTest::SetUp();
        ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "db2", ESQLCTL_DB_LOG), 0);
        ASSERT_EQ(connect("db2", "plain2"), 0);
        ASSERT_EQ(run("create table t (a int)"), 0);
        ASSERT_EQ(connect("db1", "plain"), 0);
        ASSERT_EQ(run("create table t (a int)"), 0);
        ASSERT_EQ(esql_set_connection(0, "plain", 1), 0);
    }
    // Changes the thread's current connection and does not put the former one back. A test that
    // goes on working in a branch afterwards has to select xacon again.
    std::string count_from_plain(const char *conn = "plain") {
        esql_set_connection(0, conn, 0);
        std::string v = value("select count(*) from t");
        esql_set_connection(0, conn, 1);
        return v;
    }
    // On a worker thread: open, start, insert, end, prepare. SQLite has one writer per
    // database, so branches that write at the same time use different databases.
    int prepared_branch(const esql_xid &x, int value, char *open_info) {
        // Callers compare the result with ESQL_XA_OK. A value of -98 says that open, start, insert
        // or end failed, so prepare was never reached.
        int result = -99;
        std::thread([&] {
            // x is const and the switch takes a plain pointer, so the worker passes a copy of its
            // own.
            esql_xid xid = x;
            // The chain stops at the first failure, so the insert runs only once the branch has
            // started and cannot land outside it.
            if (sw->xa_open_entry(open_info, 1, 0) != ESQL_XA_OK || sw->xa_start_entry(&xid, 1, ESQL_TMNOFLAGS) != 0 ||
                run("insert into t values (" + std::to_string(value) + ")") != 0 ||
                sw->xa_end_entry(&xid, 1, ESQL_TMSUCCESS) != 0) {
                result = -98;
                return;
            }
            result = sw->xa_prepare_entry(&xid, 1, 0);
            // The session is closed while the branch stays prepared, so whoever completes the
            // branch does so without the session that did the work.
            sw->xa_close_entry(open_info, 1, 0);
        }).join();
        return result;
    }
};

// x1 inserts 1 into db1 and x2 inserts 2 into db2, and both stop after prepare. One is then
// committed and the other rolled back, so the final counts are 1 and 0.
TEST_F(Xa, PreparedWorkIsInvisibleUntilCommittedFromAnotherThread) {
    esql_xid x1 = make_xid("g1"), x2 = make_xid("g2");
    ASSERT_EQ(prepared_branch(x1, 1, info), ESQL_XA_OK);
    ASSERT_EQ(prepared_branch(x2, 2, info2), ESQL_XA_OK);
    EXPECT_EQ(count_from_plain(), "0");
    EXPECT_EQ(count_from_plain("plain2"), "0");
    int found = -1, committed = -1, rolled = -1;
    esql_xid got[4] = {};
    std::thread([&] {
        // This thread has opened no session, so the scan reports the branches of both databases.
        // Both flags together start and end the scan in a single call.
        found = sw->xa_recover_entry(got, 4, 1, ESQL_TMSTARTRSCAN | ESQL_TMENDRSCAN);
        esql_xid a = x1, b = x2;
        committed = sw->xa_commit_entry(&a, 1, ESQL_TMNOFLAGS);
        rolled = sw->xa_rollback_entry(&b, 1, ESQL_TMNOFLAGS);
    }).join();
    ASSERT_EQ(found, 2);
    // Three bytes cover both parts of each XID, and the positions also fix the order, g1 before
    // g2.
    EXPECT_EQ(std::memcmp(got[0].data, "g1b", 3) + std::memcmp(got[1].data, "g2b", 3), 0);
    EXPECT_EQ(committed, ESQL_XA_OK);
    EXPECT_EQ(rolled, ESQL_XA_OK);
    EXPECT_EQ(count_from_plain(), "1");
    EXPECT_EQ(count_from_plain("plain2"), "0");
    esql_set_connection(0, "plain", 0);
    EXPECT_EQ(value("select a from t"), "1");
    esql_xid none[1];
    // A finished branch, whether committed or rolled back, must no longer be offered for recovery.
    EXPECT_EQ(sw->xa_recover_entry(none, 1, 1, ESQL_TMSTARTRSCAN), 0);
    // The password stands in the open string of info. The check for xa_open that follows proves
    // that the log did record the call, so the password is not missing merely because nothing was
    // logged.
    EXPECT_FALSE(logged("hunter2x"));
    EXPECT_TRUE(logged("xa_open"));
}

// Three branches have to be prepared at the same time, each with a write, hence a third database
// beside the two from SetUp.
TEST_F(Xa, RecoveryScanHandsOutEachPreparedBranchOnce) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db3", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(connect("db3", "plain3"), 0);
    ASSERT_EQ(run("create table t (a int)"), 0);
    char info3[64] = "DB=db3@srv1;CON=xacon3;";
    esql_xid xs[3] = {make_xid("s1"), make_xid("s2"), make_xid("s3")};
    ASSERT_EQ(prepared_branch(xs[0], 1, info), ESQL_XA_OK);
    ASSERT_EQ(prepared_branch(xs[1], 2, info2), ESQL_XA_OK);
    ASSERT_EQ(prepared_branch(xs[2], 3, info3), ESQL_XA_OK);
    std::vector<int> counts;
    std::vector<std::string> seen;
    int whole = -1, rolled = 0;
    std::thread([&] {
        // two at a time, as a transaction manager reads them until a short answer
        esql_xid got[2];
        const long flags[] = {ESQL_TMSTARTRSCAN, ESQL_TMNOFLAGS, ESQL_TMENDRSCAN};
        // With three branches and room for two, the first call returns 2, the second goes on from
        // there and returns 1, and the last finds nothing left and returns 0.
        for (long f : flags) {
            int n = sw->xa_recover_entry(got, 2, 1, f);
            counts.push_back(n);
            for (int k = 0; k < n; ++k)
                seen.emplace_back(got[k].data, 2);
        }
        // without a scan every call answers from the start
        esql_xid all[4];
        // The flag is the one used in the middle of the loop, but that scan has ended, so this
        // call reports all three branches again instead of going on.
        whole = sw->xa_recover_entry(all, 4, 1, ESQL_TMNOFLAGS);
        for (auto &x : xs)
            rolled += sw->xa_rollback_entry(&x, 1, 0) == ESQL_XA_OK;
    }).join();
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
    // The scan's order is not part of this test, so the names are sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(rolled, 3);
}

// The steps build on each other: resource manager 1 stays open almost throughout, and the XIDs a,
// ro and one carry their state from one block to the next.
TEST_F(Xa, ProtocolResults) {
    // The first string names no database and the second a server that SetUp never created.
    char nodb[] = "DB=@srv1;CON=nodb;", nosrv[] = "DB=db1@nosuch;CON=nosrv;";
    EXPECT_EQ(sw->xa_open_entry(nodb, 2, 0), ESQL_XAER_RMERR);  // and nothing of it is left behind
    EXPECT_EQ(sw->xa_open_entry(nosrv, 2, 0), ESQL_XAER_RMERR);
    ASSERT_EQ(sw->xa_open_entry(info, 1, 0), ESQL_XA_OK);
    esql_xid a = make_xid("pa"), ro = make_xid("ro"), one = make_xid("one"), nosuch = make_xid("zz");
    EXPECT_EQ(sw->xa_commit_entry(&nosuch, 1, 0), ESQL_XAER_NOTA);
    EXPECT_EQ(sw->xa_end_entry(&nosuch, 1, ESQL_TMSUCCESS), ESQL_XAER_NOTA);
    EXPECT_EQ(sw->xa_start_entry(&nosuch, 1, ESQL_TMJOIN), ESQL_XAER_NOTA);
    EXPECT_EQ(sw->xa_start_entry(nullptr, 1, 0), ESQL_XAER_INVAL);
    EXPECT_EQ(sw->xa_recover_entry(nullptr, 3, 1, 0), ESQL_XAER_INVAL);
    ASSERT_EQ(esql_begin_work(1), 0);  // a local transaction is open on the connection
    EXPECT_EQ(sw->xa_start_entry(&a, 1, 0), ESQL_XAER_OUTSIDE);
    // The local transaction has to end here, or the start of a below would be refused as well.
    ASSERT_EQ(esql_rollback_work(), 0);

    ASSERT_EQ(sw->xa_start_entry(&a, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_start_entry(&ro, 1, 0), ESQL_XAER_PROTO);  // the connection already has a branch
    EXPECT_EQ(sw->xa_prepare_entry(&a, 1, 0), ESQL_XAER_PROTO);  // still active
    EXPECT_EQ(sw->xa_rollback_entry(&a, 1, 0), ESQL_XAER_PROTO);
    ASSERT_EQ(run("insert into t values (7)"), 0);
    ASSERT_EQ(sw->xa_end_entry(&a, 1, ESQL_TMSUCCESS), ESQL_XA_OK);
    // The ended branch still exists, so its XID counts as a duplicate unless ESQL_TMJOIN asks to
    // continue it.
    EXPECT_EQ(sw->xa_start_entry(&a, 1, 0), ESQL_XAER_DUPID);
    EXPECT_EQ(sw->xa_commit_entry(&a, 1, 0), ESQL_XAER_PROTO);  // neither prepared nor one-phase
    // Closing is allowed once the branch has ended, and the unfinished branch outlives the
    // session: it can be joined after the next open.
    EXPECT_EQ(sw->xa_close_entry(info, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_open_entry(info, 1, 0), ESQL_XA_OK);
    // joining an ended branch continues its work
    ASSERT_EQ(sw->xa_start_entry(&a, 1, ESQL_TMJOIN), ESQL_XA_OK);
    ASSERT_EQ(run("insert into t values (8)"), 0);
    ASSERT_EQ(sw->xa_end_entry(&a, 1, ESQL_TMSUCCESS), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_commit_entry(&a, 1, ESQL_TMONEPHASE), ESQL_XA_OK);
    // The one-phase commit has already removed the branch, so its XID is unknown now.
    EXPECT_EQ(sw->xa_commit_entry(&a, 1, ESQL_TMONEPHASE), ESQL_XAER_NOTA);
    // The two rows are 7, from before the close, and 8, from after the join.
    EXPECT_EQ(count_from_plain(), "2");

    // a branch that wrote nothing is read-only at prepare and is gone afterwards
    esql_set_connection(0, "xacon", 0);
    ASSERT_EQ(sw->xa_start_entry(&ro, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(value("select count(*) from t"), "2");
    ASSERT_EQ(sw->xa_end_entry(&ro, 1, ESQL_TMSUCCESS), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_prepare_entry(&ro, 1, 0), ESQL_XA_RDONLY);
    EXPECT_EQ(sw->xa_commit_entry(&ro, 1, 0), ESQL_XAER_NOTA);

    // a failed branch only rolls back
    ASSERT_EQ(sw->xa_start_entry(&one, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(run("insert into t values (9)"), 0);
    EXPECT_EQ(sw->xa_end_entry(&one, 1, ESQL_TMFAIL), ESQL_XA_RBROLLBACK);
    // Asked to commit, the failed branch answers that it was rolled back. Row 9 is lost, the count
    // stays at 2, and the XID is free to be started again below.
    EXPECT_EQ(sw->xa_commit_entry(&one, 1, ESQL_TMONEPHASE), ESQL_XA_RBROLLBACK);
    EXPECT_EQ(count_from_plain(), "2");
    // local transaction control is refused while a branch is associated
    esql_set_connection(0, "xacon", 0);
    ASSERT_EQ(sw->xa_start_entry(&one, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(esql_begin_work(1), -1800);
    // An associated branch also blocks closing; after end and rollback the same call succeeds.
    EXPECT_EQ(sw->xa_close_entry(info, 1, 0), ESQL_XAER_PROTO);
    ASSERT_EQ(sw->xa_end_entry(&one, 1, ESQL_TMSUCCESS), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_rollback_entry(&one, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_close_entry(info, 1, 0), ESQL_XA_OK);
}

// Both sessions live on one thread, under resource manager numbers 1 and 2. The number picks the
// session, and the session's database picks which of the two branches with the same XID is meant.
TEST_F(Xa, OneXidNamesABranchInEachDatabaseAndASessionSeesOnlyItsOwn) {
    esql_xid x = make_xid("both");
    ASSERT_EQ(sw->xa_open_entry(info, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_open_entry(info2, 2, 0), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_start_entry(&x, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_start_entry(&x, 2, 0), ESQL_XA_OK);  // the same XID in the other database
    // Here the XID is still active on this very connection, which gives a protocol error and not
    // the duplicate answer that an ended branch gets.
    EXPECT_EQ(sw->xa_start_entry(&x, 1, ESQL_TMNOFLAGS), ESQL_XAER_PROTO);
    // An insert goes to the current connection, so this choice decides which of the two active
    // branches receives the row.
    esql_set_connection(0, "xacon", 0);
    ASSERT_EQ(run("insert into t values (1)"), 0);
    esql_set_connection(0, "xacon2", 0);
    ASSERT_EQ(run("insert into t values (2)"), 0);
    ASSERT_EQ(sw->xa_end_entry(&x, 1, ESQL_TMSUCCESS), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_end_entry(&x, 2, ESQL_TMSUCCESS), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_prepare_entry(&x, 1, 0), ESQL_XA_OK);
    ASSERT_EQ(sw->xa_prepare_entry(&x, 2, 0), ESQL_XA_OK);
    esql_xid got[4];
    EXPECT_EQ(sw->xa_recover_entry(got, 4, 1, ESQL_TMSTARTRSCAN | ESQL_TMENDRSCAN), 1);
    EXPECT_EQ(sw->xa_recover_entry(got, 4, 2, ESQL_TMSTARTRSCAN | ESQL_TMENDRSCAN), 1);
    int unscoped = -1;
    std::thread([&] { unscoped = sw->xa_recover_entry(got, 4, 1, ESQL_TMSTARTRSCAN | ESQL_TMENDRSCAN); }).join();
    EXPECT_EQ(unscoped, 2);  // a thread without a session sees every database's
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(count_from_plain(), "1");
    EXPECT_EQ(count_from_plain("plain2"), "0");  // the other branch is still prepared
    // Number 1 no longer has a branch of this name, although the one in db2 still exists under the
    // same XID.
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, 0), ESQL_XAER_NOTA);
    EXPECT_EQ(sw->xa_rollback_entry(&x, 2, 0), ESQL_XA_OK);
    EXPECT_EQ(count_from_plain("plain2"), "0");
    EXPECT_EQ(sw->xa_close_entry(info, 1, 0), ESQL_XA_OK);
    EXPECT_EQ(sw->xa_close_entry(info2, 2, 0), ESQL_XA_OK);
}

} // namespace
