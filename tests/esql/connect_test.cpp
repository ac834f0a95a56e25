// Servers, databases, logins and named connections of the embedded server.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Exercises the way to a session on the embedded server: creating servers and databases, logging
// in, and switching, parking and closing named connections. Administrative calls prepare the
// server's files, set_login chooses the server, user and password for the connects that follow,
// and the result is read from return codes, the warning characters of the sqlca and the log. A
// successful connect makes the new connection the current one, on which later statements run, so
// the order of the connects matters throughout. Some tests also look from outside, through a
// second process, symbolic links or the configuration file.
class Connect : public EsqlTest {};

// sqlwarn[1] tells that the database has a log, [2] that it is ANSI and [3] that the server is
// OnLine. An ANSI database is logged too, so it sets both of the first two.
TEST_F(Connect, WarningCharactersTellTheKindOfDatabaseAndServer) {
    struct Case {
        int kind;
        int online;
        char logged, ansi, onl;
    } cases[] = {{ESQLCTL_DB_NOLOG, 1, 0, 0, 'W'},
                 {ESQLCTL_DB_LOG, 1, 'W', 0, 'W'},
                 {ESQLCTL_DB_ANSI, 1, 'W', 'W', 'W'},
                 {ESQLCTL_DB_LOG, 0, 'W', 0, 0}};
    int n = 0;
    for (const auto &c : cases) {
        // Both names take the same number, as n grows after its second use: k0 with c0, then k1
        // with c1. The check after the loop relies on k1 being there.
        std::string db = "k" + std::to_string(n), name = "c" + std::to_string(n++);
        ASSERT_EQ(esqlctl_set_online("srv1", c.online), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", db.c_str(), c.kind), 0);
        ASSERT_EQ(connect(db.c_str(), name.c_str()), 0);
        const esql_sqlca *ca = esql_sqlca_get();
        EXPECT_EQ(ca->sqlwarn[1], c.logged) << db;
        EXPECT_EQ(ca->sqlwarn[2], c.ansi) << db;
        EXPECT_EQ(ca->sqlwarn[3], c.onl) << db;
        // The first character sums up the others: W as soon as one of them is set.
        EXPECT_EQ(ca->sqlwarn[0], (c.logged || c.ansi || c.onl) ? 'W' : 0) << db;
    }
    // the switch makes every server report not OnLine
    esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, 1);
    // The last case left the server not OnLine, so it is set back first; the missing warning can
    // then come from the switch alone.
    ASSERT_EQ(esqlctl_set_online("srv1", 1), 0);
    ASSERT_EQ(connect("k1", "c9"), 0);
    EXPECT_EQ(esql_sqlca_get()->sqlwarn[3], 0);
}

TEST_F(Connect, DatabaseTextMayNameTheServerAndDefaultMeansNoDatabase) {
    ASSERT_EQ(esqlctl_create_server("other", 1), 0);
    ASSERT_EQ(esqlctl_create_database("other", "stores", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(connect("stores@other", "c1"), 0);
    EXPECT_EQ(run("create table t (a int)"), 0);
    ASSERT_EQ(connect("default", "c2"), 0);
    // The session exists but has no database, so the statement fails with -349 and not with a
    // connection error.
    EXPECT_EQ(run("create table t (a int)"), -349);
    setenv("INFORMIXSERVER", "other", 1);
    // An empty server in the login leaves the choice to INFORMIXSERVER.
    set_login("");
    ASSERT_EQ(connect("stores", "c3"), 0);
    // The table was made over c1, so finding it here, empty, shows that c3 reached the same
    // database.
    EXPECT_EQ(value("select count(*) from t"), "0");
}

// Names with path parts are refused as names: a database gives -354, while a server gives the same
// -908 as one that does not exist. The cases share one connection name, which works because a
// failed connect does not take it.
TEST_F(Connect, FailuresGiveTheInformixErrors) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    struct Case {
        const char *server, *db;
        int32_t code;
    } cases[] = {{"nosuch", "db1", -908}, {"srv1", "nosuch", -329}, {"srv1", "../srv1/db1", -354},
                 {"../x", "db1", -908},   {"srv1", "db1/../db1", -354}};
    for (const auto &c : cases) {
        set_login(c.server);
        EXPECT_EQ(connect(c.db, "cx"), c.code) << c.server << " " << c.db;
        EXPECT_EQ(sqlcode(), c.code);
    }
    set_login("srv1");
    ASSERT_EQ(connect("db1", "c1"), 0);
    EXPECT_EQ(connect("db1", "c1"), -1802);
    EXPECT_EQ(esql_disconnect(0, "nosuch", 0, 0), -1803);
    EXPECT_EQ(esql_set_connection(0, "nosuch", 0), -1803);
}

TEST_F(Connect, ServerWithUsersChecksLoginAndNeverLogsThePassword) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(esqlctl_set_user("srv1", "alice", "s3cret!pw"), 0);
    struct Case {
        const char *user, *password;
        int32_t code;
    } cases[] = {{"alice", "wrong", -951}, {"bob", "s3cret!pw", -951}, {"", "", -951}, {"alice", "s3cret!pw", 0}};
    int n = 0;
    for (const auto &c : cases) {
        set_login("srv1", c.user, c.password);
        std::string name = "c" + std::to_string(n++);
        EXPECT_EQ(connect("db1", name.c_str()), c.code) << c.user << "/" << c.password;
        if (c.code) {
            // A refused login names the user in the error's token, which is empty for the empty
            // user.
            EXPECT_EQ(token(), c.user);
        }
    }
    // The last case is the one that got in, so this runs on alice's session.
    EXPECT_EQ(value("select user from systables where tabid = 1"), "alice");
    EXPECT_FALSE(logged("s3cret"));
    // removing the last user makes the server trust local users again
    ASSERT_EQ(esqlctl_set_user("srv1", "alice", nullptr), 0);
    set_login("srv1", "anyone", "");
    EXPECT_EQ(connect("db1", "c9"), 0);
}

TEST_F(Connect, CreateAndDropDatabaseOnAServerConnection) {
    ASSERT_EQ(connect("", "srvconn"), 0);
    struct Case {
        const char *sql;
        char logged, ansi;
    } cases[] = {{"create database d_nolog", 0, 0},
                 {"create database d_log with log", 'W', 0},
                 {"create database d_buf with buffered log", 'W', 0},
                 {"create database d_ansi with log mode ansi", 'W', 'W'}};
    for (const auto &c : cases) {
        // The first round has no database open and gets -349. CREATE DATABASE makes the new one
        // current, so from the second round on there is one to close. c is a reference, which is
        // what lets its address tell the first round.
        ASSERT_EQ(run("close database"), &c == &cases[0] ? -349 : 0) << c.sql;
        ASSERT_EQ(run(c.sql), 0) << c.sql;
        EXPECT_EQ(esql_sqlca_get()->sqlwarn[1], c.logged) << c.sql;
        EXPECT_EQ(esql_sqlca_get()->sqlwarn[2], c.ansi) << c.sql;
    }
    EXPECT_EQ(esqlctl_database_exists("srv1", "d_ansi"), 1);
    EXPECT_EQ(run("create database d_log"), -330);
    // The loop ended with d_ansi open, and the current database can't be dropped.
    EXPECT_EQ(run("drop database d_ansi"), -359);  // the current one
    EXPECT_EQ(run("drop database d_log"), 0);
    EXPECT_EQ(esqlctl_database_exists("srv1", "d_log"), 0);
    EXPECT_EQ(run("drop database d_log"), -329);
    EXPECT_EQ(run("create database \"../evil\""), -201);
    EXPECT_EQ(run("database d_nolog"), 0);
    EXPECT_EQ(esql_sqlca_get()->sqlwarn[1], 0);
    // the list of databases of an OnLine server
    Result r = query("select name, is_logging, is_ansi from sysmaster:'informix'.sysdatabases order by name");
    ASSERT_EQ(r.rc, 0);
    // Four were created and d_log was dropped again, which leaves three, in order of name.
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"d_ansi", "1", "1"}));
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"d_buf", "1", "0"}));
    EXPECT_EQ(r.rows[2], (std::vector<std::string>{"d_nolog", "0", "0"}));
}

TEST_F(Connect, CurrentDormantAndDisconnect) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(esqlctl_create_database("srv1", "db2", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(connect("db1", "a"), 0);
    ASSERT_EQ(run("create table t1 (x int)"), 0);
    ASSERT_EQ(connect("db2", "b"), 0);  // the new connection is current
    // t1 lives in db1, so -206 shows that the statement went to db2 over the new connection.
    EXPECT_EQ(run("insert into t1 values (1)"), -206);
    ASSERT_EQ(esql_set_connection(0, "a", 0), 0);
    EXPECT_EQ(run("insert into t1 values (1)"), 0);
    // a prepared DATABASE statement moves the connection to another database
    ASSERT_EQ(esql_prepare(1, "dbst", "database db2", 0, 0, -1, 0, 0), 0);
    EXPECT_EQ(esql_execute(esql_find(1, "dbst", ESQL_FIND_STMT), nullptr), 0);
    EXPECT_EQ(run("insert into t1 values (1)"), -206);
    EXPECT_EQ(esql_find(1, "dbst", ESQL_FIND_STMT), nullptr);  // statements stay with the old database
    // Back to db1, where t1 is, so that the next failure is due to the missing connection and not
    // to a missing table.
    ASSERT_EQ(run("database db1"), 0);
    ASSERT_EQ(esql_set_connection(0, "a", 1), 0);  // dormant: no current connection now
    EXPECT_EQ(run("insert into t1 values (1)"), -1803);
    ASSERT_EQ(esql_set_connection(0, "b", 0), 0);
    // Kind 3 takes no name and closes whichever connection is current; the lookup after it
    // confirms that it was b.
    EXPECT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);  // the current one, b
    EXPECT_EQ(esql_set_connection(0, "b", 0), -1803);
    EXPECT_EQ(esql_disconnect(0, "a", 0, 0), 0);
    EXPECT_EQ(esql_disconnect(0, "a", 0, 0), -1803);
    EXPECT_TRUE(logged("connect db1@srv1 as a"));
    EXPECT_TRUE(logged("set connection a dormant"));
}

TEST_F(Connect, AdminNamesAreCheckedAndFolded) {
    const char *bad[] = {"", "../x", "a/b", "a b", "9abc", ".hidden", "x\\y"};
    for (const char *b : bad) {
        EXPECT_EQ(esqlctl_create_server(b, 1), -354) << b;
        EXPECT_EQ(esqlctl_create_database("srv1", b, ESQLCTL_DB_LOG), -354) << b;
    }
    // Names are folded to lower case, so SRV1 and MyDb are found as srv1 and mydb, and connecting
    // with MYDB works as well.
    EXPECT_EQ(esqlctl_create_database("SRV1", "MyDb", ESQLCTL_DB_LOG), 0);
    EXPECT_EQ(esqlctl_database_exists("srv1", "mydb"), 1);
    EXPECT_EQ(connect("MYDB", "c1"), 0);
    EXPECT_EQ(esqlctl_drop_server("srv1"), -425);  // its database is in use
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);
    EXPECT_EQ(esqlctl_drop_server("srv1"), 0);
    EXPECT_EQ(esqlctl_database_exists("srv1", "mydb"), 0);
}

TEST_F(Connect, ADatabaseInUseIsNotDroppedByThisProcessOrAnother) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(connect("db1", "c1"), 0);
    ASSERT_EQ(run("create table t (a int)"), 0);
    // The transaction stays open across the refused drops. The second insert and the commit below,
    // with a count of 2, show that they did not disturb it.
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (1)"), 0);
    ASSERT_EQ(connect("", "srvconn"), 0);
    EXPECT_EQ(run("drop database db1"), -425);
    EXPECT_EQ(isam(), -107);
    EXPECT_EQ(esqlctl_drop_database("srv1", "db1"), -425);
    EXPECT_EQ(esqlctl_drop_server("srv1"), -425);
    ASSERT_EQ(esql_set_connection(0, "c1", 0), 0);
    EXPECT_EQ(run("insert into t values (2)"), 0);
    EXPECT_EQ(esql_commit_work(), 0);
    EXPECT_EQ(value("select count(*) from t"), "2");
    // Ends this process's own use of db1, so that the next refusal can come only from the child's
    // session.
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);

    // a session of another process
    Child child = spawn([](int to_parent, int from_parent) {
        char b = connect("db1", "other") == 0 ? 'y' : 'n';
        // Reports whether the connect worked, then blocks while holding the session. The read
        // gives 0 at end of file, when the parent's end of the pipe is closed, and the child exits
        // with 0 in that case.
        return write(to_parent, &b, 1) == 1 && read(from_parent, &b, 1) == 0 ? 0 : 1;  // until told to go
    });
    ASSERT_GT(child.pid, 0);
    char b = 0;
    // Waits for the child's report, so the drop is not tried before its session is open.
    ASSERT_EQ(read(child.from, &b, 1), 1);
    EXPECT_EQ(b, 'y');
    EXPECT_EQ(esqlctl_drop_database("srv1", "db1"), -425);
    EXPECT_EQ(child.wait(), 0);

    // nobody has it open now
    EXPECT_EQ(esqlctl_drop_database("srv1", "db1"), 0);
    EXPECT_EQ(esqlctl_database_exists("srv1", "db1"), 0);
    EXPECT_EQ(connect("db1", "c2"), -329);
}

TEST_F(Connect, TheDataDirectoryMayBeReachedThroughALinkButNothingInsideItIsFollowed) {
    std::string real = dir + "/real", link = dir + "/home";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The link stands above the data directory, which is allowed; the links made further down lie
    // inside it and are not followed.
    setenv("IFX_EMBED_DATA", (link + "/data").c_str(), 1);
    ASSERT_EQ(esqlctl_create_server("srv2", 1), 0);
    ASSERT_EQ(esqlctl_create_database("srv2", "db1", ESQLCTL_DB_LOG), 0);
    set_login("srv2");
    ASSERT_EQ(connect("db1", "c1"), 0);
    EXPECT_EQ(run("create table t (a int)"), 0);
    EXPECT_EQ(run("insert into t values (1)"), 0);
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);

    // links made inside the data directory: a server folder and a database file
    std::string data = real + "/data/";
    ASSERT_EQ(symlink((data + "srv2").c_str(), (data + "srv3").c_str()), 0);
    ASSERT_EQ(symlink((data + "srv2/db1.ifxdb").c_str(), (data + "srv2/alias.ifxdb").c_str()), 0);
    // A linked server folder is treated as no server, -908, and a linked database file as no
    // database, -329.
    EXPECT_EQ(esqlctl_create_database("srv3", "db2", ESQLCTL_DB_LOG), -908);
    EXPECT_EQ(esqlctl_create_server("srv3", 1), -908);
    EXPECT_EQ(esqlctl_drop_server("srv3"), -908);
    EXPECT_EQ(connect("db1@srv3", "c2"), -908);
    EXPECT_EQ(connect("alias", "c3"), -329);
    struct stat sb;
    // srv3 pointed at srv2, so the refused drop must have left the real file in place.
    EXPECT_EQ(stat((data + "srv2/db1.ifxdb").c_str(), &sb), 0);
    EXPECT_EQ(esqlctl_database_exists("srv2", "db1"), 1);
}

TEST_F(Connect, PasswordsAreCryptHashesAndALoginPassedOnceIsCheckedQuicklyAfterwards) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    ASSERT_EQ(esqlctl_set_user("srv1", "alice", "s3cret!pw"), 0);
    std::ifstream conf(dir + "/data/srv1/server.conf");
    std::stringstream text;
    text << conf.rdbuf();
    // The newline ties the match to the start of a line, and $y$ is the prefix of a yescrypt hash.
    EXPECT_NE(text.str().find("\nuser alice $y$"), std::string::npos) << text.str();
    using clock = std::chrono::steady_clock;
    // Logs in and closes again, so the name c is free for the next round. The connect's code is
    // kept before the disconnect and returned.
    auto cycle = [](const char *password) {
        set_login("srv1", "alice", password);
        int32_t rc = connect("db1", "c");
        if (rc == 0)
            esql_disconnect(0, "c", 0, 0);
        return rc;
    };
    auto t0 = clock::now();
    ASSERT_EQ(cycle("s3cret!pw"), 0);
    auto first = clock::now() - t0;
    // The quickest of five later logins: a busy machine can only slow one of them, never
    // hide a hash that every login still pays.
    auto later = clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        t0 = clock::now();
        ASSERT_EQ(cycle("s3cret!pw"), 0);
        later = std::min(later, clock::now() - t0);
    }
    // If the first login took 40 ms, the quickest later one has to stay under 10 ms.
    EXPECT_LT(later * 4, first) << "a later login should cost far less than the first one's hash";
    // One character off, right after successful logins, so remembering a login must not let a near
    // match through.
    EXPECT_EQ(cycle("s3cret!pX"), -951);
    // a new password replaces the remembered one
    ASSERT_EQ(esqlctl_set_user("srv1", "alice", "n3w-pw"), 0);
    EXPECT_EQ(cycle("s3cret!pw"), -951);
    EXPECT_EQ(cycle("n3w-pw"), 0);
}

TEST_F(Connect, APasswordLongerThanALoginCarriesIsRefused) {
    ASSERT_EQ(esqlctl_create_database("srv1", "db1", ESQLCTL_DB_LOG), 0);
    // The field keeps one place for the terminating null, so the longest password has
    // ESQL_LOGIN_FIELD - 1 characters. One more is refused when the user is set, not cut short.
    std::string longest(ESQL_LOGIN_FIELD - 1, 'p');
    EXPECT_EQ(esqlctl_set_user("srv1", "alice", (longest + "q").c_str()), -951);
    ASSERT_EQ(esqlctl_set_user("srv1", "alice", longest.c_str()), 0);
    set_login("srv1", "alice", longest.c_str());
    EXPECT_EQ(connect("db1", "c1"), 0);
}

} // namespace
