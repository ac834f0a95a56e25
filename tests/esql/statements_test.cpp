// Statements, cursors, describe, host variables and transactions of the embedded server.
#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Each test starts with an open database and an empty table t, so serial values begin at 1 and row
// counts depend only on what the test itself inserts.
class Statements : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        // v is the one column declared not null, so an insert into t that leaves it out fails with
        // -391. A fatal failure here keeps the test body from running.
        ASSERT_EQ(run("create table t (id serial, name char(10), amount decimal(8,2), d date, "
                      "ts datetime year to second, notes text, v varchar(20) not null)"),
                  0);
    }
    // Prepares sql under the fixed name d_st and describes it without executing it. Returns null
    // when the prepare fails. Otherwise the caller owns the descriptor and hands it back with
    // esql_release and ESQL_RELEASE_SQLDA.
    esql_sqlda *describe(const char *sql) {
        if (esql_prepare(1, "d_st", sql, 0, 0, -1, 0, 0) != 0)
            return nullptr;
        // Starts null, so a describe that sets no descriptor reaches the caller as null and is
        // caught by its ASSERT_NE.
        esql_sqlda *d = nullptr;
        last_type = esql_describe(esql_find(1, "d_st", ESQL_FIND_STMT), &d);
        return d;
    }
    // Written only after a successful prepare. When describe() returns null because the prepare
    // failed, this still holds the type of an earlier statement, so check the pointer first.
    int32_t last_type = 0;
};

// Nothing in the table of cases is executed. Describing "drop table t" therefore leaves t in place
// for the index, alter and grant cases that follow it.
TEST_F(Statements, DescribeGivesTheStatementType) {
    // Created for real, so that the execute procedure case refers to a procedure that exists.
    ASSERT_EQ(run("create procedure p1(n int) end procedure"), 0);
    struct Case {
        const char *sql;
        int32_t type;
    } cases[] = {{"select * from t", ESQL_SQ_SELECT},
                 {"insert into t (name, v) values (?, ?)", ESQL_SQ_INSERT},
                 {"update t set name = ? where id = ?", ESQL_SQ_UPDATE},
                 {"delete from t where id = 1", ESQL_SQ_DELETE},
                 {"begin work", ESQL_SQ_BEGWORK},
                 {"commit work", ESQL_SQ_COMMIT},
                 {"rollback work", ESQL_SQ_ROLLBACK},
                 {"execute procedure p1(1)", ESQL_SQ_EXECPROC},
                 {"create table u (a int)", ESQL_SQ_CRETAB},
                 {"drop table t", ESQL_SQ_DRPTAB},
                 {"create unique index i1 on t (id)", ESQL_SQ_CREIDX},
                 {"alter table t add (z int)", ESQL_SQ_ALTER},
                 {"grant select on t to public", ESQL_SQ_GRANT},
                 {"set isolation to dirty read", ESQL_SQ_SETISOL},
                 {"set lock mode to wait", ESQL_SQ_SETLOCK}};
    for (const auto &c : cases) {
        esql_sqlda *d = describe(c.sql);
        ASSERT_NE(d, nullptr) << c.sql;
        EXPECT_EQ(last_type, c.type) << c.sql;
        // After a describe, SQLCODE carries the statement type and not a plain success code, so a
        // nonzero value here does not mean failure.
        EXPECT_EQ(sqlcode(), c.type) << c.sql;
        // A SELECT describes its result columns and an INSERT its markers. The other statements
        // report no variables, and that includes the UPDATE, although it has two markers.
        if (c.type != ESQL_SQ_SELECT && c.type != ESQL_SQ_INSERT) {
            EXPECT_EQ(d->sqld, 0) << c.sql;
        }
        esql_release(d, ESQL_RELEASE_SQLDA);
    }
}

// Columns without a name of their own get one in parentheses: the function for max, (constant) for
// a literal, (expression) for arithmetic and today. An alias wins over the column name, so amount
// comes back as a.
TEST_F(Statements, DescribeNamesAndTypesColumnsAsInformixDoes) {
    esql_sqlda *d = describe("select id, name, count(*), id + 1, 'abc', max(amount), amount a, v, ts, today "
                             "from t group by id, name, amount, v, ts");
    ASSERT_NE(d, nullptr);
    // max(amount) keeps the column's precision of 8,2, while id + 1 widens to a decimal described
    // with 32,255. The length of ts encodes 14 digits: four for the year and two each for month,
    // day, hour, minute and second.
    expect_columns(d, {{"id", ESQL_SQLSERIAL, 4},
                       {"name", ESQL_SQLCHAR, 10},
                       {"(count(*))", ESQL_SQLDECIMAL, ESQL_DECLEN(15, 0)},
                       {"(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)},
                       {"(constant)", ESQL_SQLCHAR, 3},
                       {"(max)", ESQL_SQLDECIMAL, ESQL_DECLEN(8, 2)},
                       {"a", ESQL_SQLDECIMAL, ESQL_DECLEN(8, 2)},
                       {"v", ESQL_SQLVCHAR | ESQL_SQLNONULL, 20},
                       {"ts", ESQL_SQLDTIME, ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND)},
                       {"(expression)", ESQL_SQLDATE, 4}});
    esql_release(d, ESQL_RELEASE_SQLDA);
    // an INSERT describes one variable per marker, typed by its target column
    d = describe("insert into t (v, name, amount, notes) values (?, 'x', ?, ?)");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->sqld, 3);
    EXPECT_EQ(d->sqlvar[0].sqltype, ESQL_SQLVCHAR | ESQL_SQLNONULL);
    EXPECT_EQ(d->sqlvar[1].sqltype, ESQL_SQLDECIMAL);
    EXPECT_EQ(d->sqlvar[2].sqltype, ESQL_SQLTEXT);
    EXPECT_STREQ(d->sqlvar[2].sqlname, "notes");
    esql_release(d, ESQL_RELEASE_SQLDA);
}

// Binds every host type on INSERT and reads each value back through the same host type.
TEST_F(Statements, HostTypesRoundTrip) {
    // The nine columns stand in the same order as the entries of binds and outs further down,
    // because both statements address them by position.
    ASSERT_EQ(run("create table h (s smallint, i integer, f float, c varchar(30), d date, "
                  "dt datetime year to fraction(3), b byte, x text, m decimal(10,2))"),
              0);
    int16_t s = -1234;
    int32_t i = 123456789;
    double f = 2.5;
    char c[] = "hello";
    int32_t d = 0;
    ASSERT_EQ(esql_date_from_text(&d, "yyyy/mm/dd", "2003/04/05"), 0);
    esql_dtime dt{};
    // The qualifier has to be set before the conversion, since it tells esql_dtime_from_text which
    // fields to expect and how many fraction digits to keep.
    dt.dt_qual = ESQL_DT_YEAR_TO_F3;
    ASSERT_EQ(esql_dtime_from_text("2003-04-05 10:11:12.123", &dt), 0);
    esql_locator blob{}, text{};
    // The second byte is zero, so the value survives only if its length is taken from loc_size and
    // not from a terminator.
    char bytes[] = {1, 0, 2, 3};
    blob.loc_loctype = ESQL_LOCMEMORY;
    blob.loc_type = ESQL_SQLBYTES;
    blob.loc_buffer = bytes;
    blob.loc_size = blob.loc_bufsize = 4;
    char words[] = "long text";
    text.loc_loctype = ESQL_LOCMEMORY;
    text.loc_type = ESQL_SQLTEXT;
    text.loc_buffer = words;
    // Nine is the length of "long text" without its terminator. A locator counts content bytes
    // only, unlike the string host variables below.
    text.loc_size = text.loc_bufsize = 9;
    char money[] = "12.5";
    // Zero marks a value as present. A value of -1 would bind NULL, as the test for opening with
    // input values does.
    int16_t ind[9] = {};
    esql_sqlvar in[9] = {};
    // String lengths include the terminator: 6 for "hello" and 5 for "12.5". The 24 and 64 are the
    // sizes of esql_dtime and esql_locator, which StorageSizes asserts.
    struct Bind {
        int16_t type;
        int32_t len;
        void *data;
    } binds[] = {{ESQL_CSHORTTYPE, 2, &s},          {ESQL_CLONGTYPE, 4, &i},        {ESQL_CDOUBLETYPE, 8, &f},
                 {ESQL_CSTRINGTYPE, 6, c},           {ESQL_CDATETYPE, 4, &d},         {ESQL_CDTIMETYPE, 24, &dt},
                 {ESQL_CLOCATORTYPE, 64, &blob},     {ESQL_CLOCATORTYPE, 64, &text}, {ESQL_CSTRINGTYPE, 5, money}};
    for (int k = 0; k < 9; ++k) {
        in[k].sqltype = binds[k].type;
        in[k].sqllen = binds[k].len;
        // The descriptor points at the local variables and holds no values itself, so they must
        // stay alive until esql_execute has run.
        in[k].sqldata = static_cast<char *>(binds[k].data);
        in[k].sqlind = &ind[k];
    }
    esql_sqlda ida{};
    ida.sqld = 9;
    ida.sqlvar = in;
    ASSERT_EQ(esql_prepare(1, "ins", "insert into h values (?, ?, ?, ?, ?, ?, ?, ?, ?)", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_execute(esql_find(1, "ins", ESQL_FIND_STMT), &ida), 0);
    EXPECT_EQ(esql_sqlca_get()->sqlerrd[2], 1);
    // Eight variables for nine markers are refused with -254 and insert nothing. The single row
    // found by the fetches below confirms that.
    ida.sqld = 8;
    EXPECT_EQ(esql_execute(esql_find(1, "ins", ESQL_FIND_STMT), &ida), -254);

    // read back with the same host types
    int16_t s2 = 0;
    int32_t i2 = 0, d2 = 0;
    double f2 = 0;
    char c2[8] = {}, m2[16] = {};
    esql_dtime dt2{};
    // Asks for five fraction digits where the column stores three. The fetch converts to the
    // qualifier of the host variable, so .123 comes back as .12300.
    dt2.dt_qual = ESQL_DT_YEAR_TO_F5;
    esql_locator blob2{}, text2{};
    blob2.loc_loctype = text2.loc_loctype = ESQL_LOCMEMORY;
    // A buffer size of -1 asks the library to allocate the buffer during the fetch. Each such
    // locator then needs esql_locator_release.
    blob2.loc_bufsize = text2.loc_bufsize = -1;
    void *outs[] = {&s2, &i2, &f2, c2, &d2, &dt2, &blob2, &text2, m2};
    // These are the capacities of the receiving buffers, so the two string entries differ from the
    // lengths used for the insert. The host types are reused from binds.
    int32_t lens[] = {2, 4, 8, 8, 4, 24, 64, 64, 16};
    esql_sqlvar ov[9] = {};
    int16_t oind[9] = {};
    for (int k = 0; k < 9; ++k) {
        ov[k].sqltype = binds[k].type;
        ov[k].sqllen = lens[k];
        ov[k].sqldata = static_cast<char *>(outs[k]);
        ov[k].sqlind = &oind[k];
    }
    esql_sqlda oda{};
    oda.sqld = 9;
    oda.sqlvar = ov;
    ASSERT_EQ(esql_prepare(1, "sel", "select * from h", 0, 0, -1, 0, 0), 0);
    // The lookup mode depends on the step: ESQL_FIND_NEWCURSOR for the cursor being created,
    // ESQL_FIND_DECLSTMT for the statement behind it, then ESQL_FIND_CURSOR to get the handle that
    // open and fetch take.
    ASSERT_EQ(esql_declare(esql_find(1, "cur", ESQL_FIND_NEWCURSOR), esql_find(1, "sel", ESQL_FIND_DECLSTMT), 0), 0);
    esql_stmt *cur = esql_find(1, "cur", ESQL_FIND_CURSOR);
    ASSERT_EQ(esql_open(cur, nullptr), 0);
    ASSERT_EQ(esql_fetch(cur, &oda), 0);
    EXPECT_EQ(s2, s);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(f2, f);
    EXPECT_STREQ(c2, "hello");
    EXPECT_EQ(d2, d);
    char text_dt[32];
    ASSERT_EQ(esql_dtime_to_text(&dt2, text_dt), 0);
    EXPECT_STREQ(text_dt, "2003-04-05 10:11:12.12300");
    ASSERT_EQ(blob2.loc_size, 4);
    // Compared with memcmp because the data contains a zero byte, at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(blob2.loc_buffer, bytes, 4), 0);
    EXPECT_EQ(blob2.loc_type, ESQL_SQLBYTES);
    ASSERT_EQ(text2.loc_size, 9);
    EXPECT_EQ(std::string(text2.loc_buffer, 9), "long text");
    // The value went in as "12.5" and comes back with the two decimals of decimal(10,2).
    EXPECT_STREQ(m2, "12.50");
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(oind[k], 0) << k;
    EXPECT_EQ(esql_fetch(cur, &oda), 100);
    // Fetching past the last row is repeatable: the cursor stays at the end and answers 100 again
    // instead of wrapping round or failing.
    EXPECT_EQ(esql_fetch(cur, &oda), 100);
    esql_locator_release(&blob2);
    esql_locator_release(&text2);
    EXPECT_EQ(blob2.loc_buffer, nullptr);
    // a value cut to its host variable: the indicator holds the full length
    ASSERT_EQ(esql_open(cur, nullptr), 0);
    // Three bytes hold two characters and the terminator, so "hello" becomes "he" while the
    // indicator reports the full 5. The fetch still succeeds, and only sqlwarn[1] and the
    // indicator show the cut.
    ov[3].sqllen = 3;
    ASSERT_EQ(esql_fetch(cur, &oda), 0);
    EXPECT_STREQ(c2, "he");
    EXPECT_EQ(oind[3], 5);
    EXPECT_EQ(esql_sqlca_get()->sqlwarn[1], 'W');
    // The second fetch filled both locators again, so their new buffers need a release of their
    // own.
    esql_locator_release(&blob2);
    esql_locator_release(&text2);
}

// The cases build on each other and must keep their order. An id of 0 or a missing id takes the
// next serial. An explicit 10 moves the counter up, so the next is 11, while an explicit 5 does
// not move it back, so the one after is 12.
TEST_F(Statements, SerialRowCountsAndNoRowFound) {
    struct Case {
        const char *sql;
        // A serial of 0 means that the serial fields of the sqlca are not checked for that case.
        int32_t code, rows, serial;
    } cases[] = {{"insert into t (id, v) values (0, 'a')", 0, 1, 1},
                 {"insert into t (v) values ('b')", 0, 1, 2},
                 {"insert into t (id, v) values (10, 'c')", 0, 1, 10},
                 {"insert into t (id, v) values (0, 'd')", 0, 1, 11},
                 {"insert into t (id, v) values (5, 'e')", 0, 1, 5},
                 {"insert into t (id, v) values (0, 'f')", 0, 1, 12},
                 {"update t set name = 'x' where id > 10", 0, 2, 0},
                 {"update t set name = 'x' where id = 99", 100, 0, 0},
                 {"delete from t where id = 99", 100, 0, 0},
                 {"insert into t (v) select v from t where id = 99", 100, 0, 0},
                 {"delete from t where id >= 10", 0, 3, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.sql), c.code) << c.sql;
        // sqlerrd[2] holds the number of rows touched. The update for id > 10 hits 11 and 12, and
        // the last delete removes 10, 11 and 12. A statement that touches no row returns 100
        // instead of 0.
        EXPECT_EQ(esql_sqlca_get()->sqlerrd[2], c.rows) << c.sql;
        if (c.serial) {
            EXPECT_EQ(esql_sqlca_get()->sqlerrd[1], c.serial) << c.sql;
            EXPECT_GT(esql_sqlca_get()->sqlerrd[5], 0) << c.sql;
        }
    }
    // Ids 1, 2 and 5 are left.
    EXPECT_EQ(value("select count(*) from t"), "3");
    // serial(100) sets the first value handed out, so the first 0 inserted becomes 100.
    ASSERT_EQ(run("create table s100 (n serial(100), v char(1))"), 0);
    ASSERT_EQ(run("insert into s100 values (0, 'a')"), 0);
    EXPECT_EQ(esql_sqlca_get()->sqlerrd[1], 100);
}

TEST_F(Statements, HoldCursorSurvivesCommitWorkAndRollbackClosesAll) {
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(run("insert into t (v) values ('r" + std::to_string(k) + "')"), 0);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(esql_prepare(1, "s1", "select id from t order by id", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_declare(esql_find(1, "hold", ESQL_FIND_NEWCURSOR), esql_find(1, "s1", ESQL_FIND_DECLSTMT),
                           ESQL_CURSOR_HOLD),
              0);
    // Both cursors run the same prepared statement and differ only in the hold flag, so the flag
    // alone explains their different fate at commit.
    ASSERT_EQ(esql_declare(esql_find(1, "plain", ESQL_FIND_NEWCURSOR), esql_find(1, "s1", ESQL_FIND_DECLSTMT), 0), 0);
    esql_stmt *hold = esql_find(1, "hold", ESQL_FIND_CURSOR), *plain = esql_find(1, "plain", ESQL_FIND_CURSOR);
    // Both cursors fetch into this one variable, so it has to be checked right after the fetch of
    // interest.
    int32_t id = 0;
    esql_sqlvar v{};
    v.sqltype = ESQL_CLONGTYPE;
    v.sqllen = 4;
    v.sqldata = reinterpret_cast<char *>(&id);
    esql_sqlda out{};
    out.sqld = 1;
    out.sqlvar = &v;
    ASSERT_EQ(esql_open(hold, nullptr), 0);
    ASSERT_EQ(esql_open(plain, nullptr), 0);
    ASSERT_EQ(esql_fetch(hold, &out), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(esql_fetch(plain, &out), 0);
    ASSERT_EQ(esql_commit_work(), 0);
    // The hold cursor keeps its position across the commit and goes on with row 2. The plain one
    // was closed, and a fetch from a closed cursor gives -400.
    ASSERT_EQ(esql_fetch(hold, &out), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(esql_fetch(plain, &out), -400);
    // The hold cursor was opened in an earlier transaction, yet the rollback of this new one
    // closes it too.
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(esql_rollback_work(), 0);
    EXPECT_EQ(esql_fetch(hold, &out), -400);
    // Closing a cursor that the rollback has already closed still succeeds. Once it is freed, the
    // same name gives -404.
    EXPECT_EQ(esql_close("hold"), 0);
    EXPECT_EQ(esql_free("hold"), 0);
    EXPECT_EQ(esql_free("hold"), -404);
    EXPECT_EQ(esql_fetch(hold, &out), -404);  // a freed handle is refused, not used
    EXPECT_EQ(esql_find(1, "hold", ESQL_FIND_CURSOR), nullptr);
    EXPECT_EQ(esql_find(1, "nosuch", ESQL_FIND_STMT), nullptr);
    // Reads the code left by the lookup just above, so no other call may come between them.
    EXPECT_EQ(sqlcode(), -481);
}

// Without logging, transaction calls are refused with -256. With logging, a transaction needs an
// explicit begin, and ending one that is not open gives -255. In an ANSI database commit and
// rollback succeed even with no begin before them.
TEST_F(Statements, TransactionsFollowTheKindOfDatabase) {
    struct Case {
        int kind;
        int32_t begin, begin_again, commit, commit_again, rollback_none;
    } cases[] = {{ESQLCTL_DB_NOLOG, -256, -256, -256, -256, -256},
                 {ESQLCTL_DB_LOG, 0, -535, 0, -255, -255},
                 {ESQLCTL_DB_ANSI, 0, -535, 0, 0, 0}};
    int n = 0;
    for (const auto &c : cases) {
        // Both names use the same n, which is incremented only after the second is built: tx0 with
        // tc0, then tx1 with tc1. Each kind thus gets a fresh database.
        std::string db = "tx" + std::to_string(n), name = "tc" + std::to_string(n++);
        open_db(c.kind, db.c_str(), name.c_str());
        EXPECT_EQ(esql_begin_work(1), c.begin) << db;
        // The calls form a sequence, and each expected code depends on the state left by the one
        // before. A second begin inside an open transaction gives -535.
        EXPECT_EQ(esql_begin_work(1), c.begin_again) << db;
        EXPECT_EQ(esql_commit_work(), c.commit) << db;
        EXPECT_EQ(esql_commit_work(), c.commit_again) << db;
        EXPECT_EQ(esql_rollback_work(), c.rollback_none) << db;
        // work rolled back is gone where there is logging
        ASSERT_EQ(run("create table w (a int)"), 0);
        if (c.kind == ESQLCTL_DB_LOG) {
            ASSERT_EQ(esql_begin_work(1), 0);
        }
        // In an ANSI database the create table has already started a transaction. Without this
        // commit the rollback below would undo the table along with the row.
        if (c.kind == ESQLCTL_DB_ANSI) {
            ASSERT_EQ(esql_commit_work(), 0);
        }
        ASSERT_EQ(run("insert into w values (1)"), 0);
        // There is nothing to roll back without logging, so the row stays and the count is 1. In
        // the two other kinds it is 0.
        if (c.kind != ESQLCTL_DB_NOLOG) {
            ASSERT_EQ(esql_rollback_work(), 0);
        }
        EXPECT_EQ(value("select count(*) from w"), c.kind == ESQLCTL_DB_NOLOG ? "1" : "0") << db;
    }
}

TEST_F(Statements, SettingsStatementsTheAgentSends) {
    const char *ok[] = {"set isolation to dirty read", "set isolation to committed read",
                        "set isolation to repeatable read", "set isolation to cursor stability",
                        "set lock mode to wait", "set lock mode to wait 5", "set lock mode to not wait"};
    for (const char *s : ok) {
        // The record is an uninitialized local, so esql_static_init has to come before
        // esql_static_exec.
        esql_static_stmt rec;
        esql_static_init(&rec);
        EXPECT_EQ(esql_static_exec(&rec, s), 0) << s;
    }
    // An unknown isolation level or lock mode is reported as a syntax error, -201, and not
    // silently accepted.
    EXPECT_EQ(run("set isolation to sideways read"), -201);
    EXPECT_EQ(run("set lock mode to maybe"), -201);
}

TEST_F(Statements, ServerErrorsCarryNumberIsamCodeAndToken) {
    // These rows set up the constraint cases: 'dup' is already in the unique index, and key 1 of
    // kp is referenced from kc, so it can be neither deleted nor changed. kp must exist and hold
    // the key before kc can refer to it.
    ASSERT_EQ(run("create unique index ui on t (v)"), 0);
    ASSERT_EQ(run("insert into t (v) values ('dup')"), 0);
    ASSERT_EQ(run("create table kp (k integer primary key)"), 0);
    ASSERT_EQ(run("create table kc (k integer references kp)"), 0);
    ASSERT_EQ(run("insert into kp values (1)"), 0);
    ASSERT_EQ(run("insert into kc values (1)"), 0);
    struct Case {
        const char *sql;
        int32_t code, isam;
        const char *tok;
    } cases[] = {{"select * from t; drop table t", -201, 0, ""},  // nothing after ";" is dropped unseen
                 {"insert into t (v) values ('z'); drop table t", -201, 0, ""},
                 {"select * from nosuch", -206, -111, "nosuch"},
                 {"select nosuchcol from t", -217, 0, "nosuchcol"},
                 {"insert into t (nosuchcol) values (1)", -217, 0, "nosuchcol"},
                 {"select k from kp, kc", -324, 0, "k"},
                 {"selec * from t", -201, 0, ""},
                 {"select * from t where name = 'unterminated", -201, 0, ""},
                 {"create table t (a int)", -310, 0, "t"},
                 {"create index ui on t (id)", -316, 0, "ui"},
                 {"drop index nosuch", -319, 0, "nosuch"},
                 {"insert into t (v) values ('dup')", -239, -100, ""},
                 {"insert into t (name) values ('x')", -391, 0, ""},
                 {"insert into t (name, v) values ('x')", -236, 0, ""},
                 {"insert into kp values (2, 3)", -236, 0, ""},
                 {"insert into kc values (9)", -691, -111, ""},
                 {"update kc set k = 9", -691, -111, ""},
                 {"delete from kp where k = 1", -692, 0, ""},
                 {"update kp set k = 2", -692, 0, ""},
                 {"drop table nosuch", -206, -111, "nosuch"}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.sql), c.code) << c.sql;
        EXPECT_EQ(isam(), c.isam) << c.sql;
        // An empty tok means the token is not checked, not that it has to be empty.
        if (*c.tok) {
            EXPECT_EQ(token(), c.tok) << c.sql;
        }
        EXPECT_STREQ(esql_sqlca_get()->sqlstate, "IX000");
    }
}

TEST_F(Statements, InformixSpellingsAreRewritten) {
    // The double quotes delimit a string here, not an identifier. This first row gets id 1, which
    // the "for update" case relies on.
    ASSERT_EQ(run("insert into t (name, v) values (\"dq\", 'abcdef')"), 0);
    struct Case {
        // Subscripts count from 1 and include both ends: on 'abcdef', v[2,4] gives bcd and v[3]
        // gives c.
        const char *sql, *want;
    } cases[] = {{"select count(*) from \"informix\".systables where tabname = 't'", "1"},
                 {"select name from <user>.t", "dq"},
                 {"select t.name from db1:t", "dq"},
                 {"select v[2,4] from t", "bcd"},
                 {"select t.v[3] from t", "c"},
                 {"select user from t", "<user>"},
                 {"select count(*) from t where today > '2000-01-01'", "1"},
                 {"select count(*) from t where (current year to day) > '2000-01-01'", "1"},
                 {"select count(*) from t where v matches 'ab*'", "1"},
                 {"select name from t -- comment\n where v = 'abcdef' /* more */ {and more}", "dq"},
                 {"select name from t where id = 1 for update", "dq"}};
    // The user name depends on who runs the test, so it is read once and put in wherever a case
    // says <user>, in the statement or in the expected value.
    std::string me = value("select user from t");
    EXPECT_FALSE(me.empty());
    for (const auto &c : cases) {
        std::string want = std::string(c.want) == "<user>" ? me : c.want;
        std::string sql = c.sql;
        if (size_t at = sql.find("<user>"); at != std::string::npos)
            sql.replace(at, 6, me);
        EXPECT_EQ(value(sql), want) << sql;
    }
    // quotes keep their contents away from the rewriting
    ASSERT_EQ(run("insert into t (v) values ('today user inf.x')"), 0);
    EXPECT_EQ(value("select count(*) from t where v = 'today user inf.x'"), "1");
}

TEST_F(Statements, MessageTemplates) {
    char buf[300];
    int32_t len = 0;
    ASSERT_EQ(esql_message_text(-206, buf, sizeof buf, &len), 0);
    // The text comes back as a template, with %s where the token of the error belongs.
    EXPECT_NE(std::strstr(buf, "%s"), nullptr);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(buf)));
    // A buffer of 10 yields 9 characters and the terminator: a long text is cut, not refused. The
    // length pointer may be null.
    ASSERT_EQ(esql_message_text(-201, buf, 10, nullptr), 0);
    EXPECT_EQ(std::strlen(buf), 9u);
    EXPECT_EQ(esql_message_text(-123456, buf, sizeof buf, nullptr), -1228);
    // Makes message lookups behave as if the message file were absent, so it comes after the
    // lookups that need it. The buffer is then emptied, and no old text is left in it.
    esqlctl_set_switch(ESQLCTL_SW_NO_MESSAGE_FILE, 1);
    EXPECT_EQ(esql_message_text(-206, buf, sizeof buf, nullptr), -1227);
    EXPECT_STREQ(buf, "");
}

// Each kind of bad date has its own code: month 13 gives -1205, 29 February 2001 gives -1206,
// missing separators give -1209 and trailing text gives -1218. 29 February 2000 is accepted, as
// 2000 was a leap year.
TEST_F(Statements, DateAndDatetimeConversions) {
    struct DateCase {
        const char *fmt, *text;
        int32_t rc;
        int16_t m, d, y;
    } dates[] = {{"yyyy/mm/dd", "2003/04/05", 0, 4, 5, 2003}, {"mm/dd/yyyy", "12/31/1899", 0, 12, 31, 1899},
                 {"dd-mm-yyyy", "29-02-2000", 0, 2, 29, 2000}, {"yyyy/mm/dd", "2003/13/05", -1205, 0, 0, 0},
                 {"yyyy/mm/dd", "2001/02/29", -1206, 0, 0, 0}, {"yyyy/mm/dd", "20030405", -1209, 0, 0, 0},
                 {"yyyy/mm/dd", "2003/04/05x", -1218, 0, 0, 0}, {"dd mmm yyyy", "05 apr 2003", 0, 4, 5, 2003}};
    for (const auto &c : dates) {
        int32_t d = -1;
        EXPECT_EQ(esql_date_from_text(&d, c.fmt, c.text), c.rc) << c.text;
        if (c.rc)
            continue;
        // The array order is month, day, year, whatever the order in the text format.
        int16_t mdy[3];
        ASSERT_EQ(esql_date_to_mdy(d, mdy), 0);
        EXPECT_EQ(mdy[0], c.m);
        EXPECT_EQ(mdy[1], c.d);
        EXPECT_EQ(mdy[2], c.y);
        int32_t back = 0;
        ASSERT_EQ(esql_date_from_mdy(mdy, &back), 0);
        EXPECT_EQ(back, d);
    }
    int32_t zero = 0;
    // Dates are day numbers counted from 31 December 1899, which is day 0, so day 1 below prints
    // as 01/01/1900.
    ASSERT_EQ(esql_date_from_text(&zero, "yyyy/mm/dd", "1899/12/31"), 0);
    EXPECT_EQ(zero, 0);
    char buf[32];
    ASSERT_EQ(esql_date_to_text(1, buf), 0);
    EXPECT_STREQ(buf, "01/01/1900");

    // Output follows the qualifier: a short hour gains a leading zero, .5 becomes .500 with three
    // fraction digits, and a date without a time gets zeros for the missing fields. Hour 25 gives
    // -1263 and trailing text -1264.
    struct DtCase {
        int16_t qual;
        const char *text, *out;
        int32_t rc;
    } dts[] = {{ESQL_DT_YEAR_TO_F5, "2003-04-05 10:11:12.12345", "2003-04-05 10:11:12.12345", 0},
               {ESQL_DT_HOUR_TO_SECOND, "7:08:09", "07:08:09", 0},
               {ESQL_DT_YEAR_TO_F3, "2003-04-05 10:11:12.5", "2003-04-05 10:11:12.500", 0},
               {ESQL_DT_YEAR_TO_F5, "2003-04-05", "2003-04-05 00:00:00.00000", 0},
               {ESQL_DT_HOUR_TO_SECOND, "25:00:00", "", -1263},
               {ESQL_DT_YEAR_TO_F5, "2003-04-05 10:11:12 junk", "", -1264}};
    for (const auto &c : dts) {
        esql_dtime d{};
        d.dt_qual = c.qual;
        EXPECT_EQ(esql_dtime_from_text(c.text, &d), c.rc) << c.text;
        if (c.rc)
            continue;
        ASSERT_EQ(esql_dtime_to_text(&d, buf), 0);
        EXPECT_STREQ(buf, c.out);
    }
}

// The size is that of the host storage, not the encoded column length. A varchar length packs the
// minimum above the low byte, so 30 + 5 * 256 yields 30. The not-null bit in the type does not
// affect the result.
TEST_F(Statements, StorageSizes) {
    struct Case {
        int32_t type, len, size;
    } cases[] = {{ESQL_SQLCHAR, 10, 10},
                 {ESQL_SQLSMINT, 2, 2},
                 {ESQL_SQLINT, 4, 4},
                 {ESQL_SQLSERIAL | ESQL_SQLNONULL, 4, 4},
                 {ESQL_SQLFLOAT, 8, 8},
                 {ESQL_SQLSMFLOAT, 4, 4},
                 {ESQL_SQLDECIMAL, ESQL_DECLEN(16, 2), 24},
                 {ESQL_SQLDATE, 4, 4},
                 {ESQL_SQLVCHAR, 30 + 5 * 256, 30},
                 {ESQL_SQLINTERVAL, ESQL_TU_ENCODE(6, ESQL_TU_HOUR, ESQL_TU_SECOND), 9},
                 {ESQL_SQLBYTES, 56, 64},
                 {ESQL_SQLTEXT, 56, 64},
                 {ESQL_SQLDTIME, ESQL_DT_YEAR_TO_F5, 24}};
    for (const auto &c : cases)
        EXPECT_EQ(esql_type_size(c.type, c.len), c.size) << c.type;
    // Ties the 64 and 24 expected above to the real structures, so a change in their layout stops
    // the build.
    static_assert(sizeof(esql_locator) == 64 && sizeof(esql_dtime) == 24, "record sizes");
}

// Character and numeric host variables, each read from its own kind of column.
TEST_F(Statements, FetchIntoEachHostType) {
    ASSERT_EQ(run("create table f (c char(6), n integer, r float, d date, m money(8,2), dt datetime hour to minute)"), 0);
    ASSERT_EQ(run("insert into f values ('ab', -7, 1.25, '2003-04-05', 3, '10:11')"), 0);
    struct Case {
        const char *col;
        int16_t host;
        int32_t len;
        // The explicit lengths keep the terminating zero in the expected bytes. ESQL_CCHARTYPE
        // pads "ab" to seven characters plus a terminator, ESQL_CFIXCHARTYPE pads to six without
        // one, and ESQL_CSTRINGTYPE drops the trailing blanks.
        std::string want;  // bytes written (text types), or the number printed
    } cases[] = {{"c", ESQL_CCHARTYPE, 8, std::string("ab     \0", 8)},
                 {"c", ESQL_CFIXCHARTYPE, 6, "ab    "},
                 {"c", ESQL_CSTRINGTYPE, 8, std::string("ab\0", 3)},
                 {"n", ESQL_CSTRINGTYPE, 8, std::string("-7\0", 3)},
                 {"d", ESQL_CSTRINGTYPE, 12, std::string("04/05/2003\0", 11)},
                 {"m", ESQL_CSTRINGTYPE, 12, std::string("3.00\0", 5)},
                 {"dt", ESQL_CSTRINGTYPE, 12, std::string("10:11\0", 6)},
                 {"n", ESQL_CSHORTTYPE, 2, "-7"},
                 {"n", ESQL_CINTTYPE, 4, "-7"},
                 {"n", ESQL_CBIGINTTYPE, 8, "-7"},
                 {"r", ESQL_CFLOATTYPE, 4, "1.25"},
                 {"r", ESQL_CINTTYPE, 4, "1"},
                 {"m", ESQL_CDOUBLETYPE, 8, "3"}};
    for (const auto &c : cases) {
        std::string sql = std::string("select ") + c.col + " from f";
        ASSERT_EQ(esql_prepare(1, "fs", sql.c_str(), 0, 0, -1, 0, 0), 0);
        ASSERT_EQ(esql_declare(esql_find(1, "fc", ESQL_FIND_NEWCURSOR), esql_find(1, "fs", ESQL_FIND_DECLSTMT), 0), 0);
        esql_stmt *cur = esql_find(1, "fc", ESQL_FIND_CURSOR);
        ASSERT_EQ(esql_open(cur, nullptr), 0);
        char buf[32];
        // Filling the buffer with x makes it visible which bytes the fetch wrote.
        std::memset(buf, 'x', sizeof buf);
        // Starts at 5, so the 0 expected later proves that the fetch set the indicator.
        int16_t ind = 5;
        esql_sqlvar v{};
        v.sqltype = c.host;
        v.sqllen = c.len;
        v.sqldata = buf;
        v.sqlind = &ind;
        esql_sqlda da{};
        da.sqld = 1;
        da.sqlvar = &v;
        ASSERT_EQ(esql_fetch(cur, &da), 0) << c.col << " " << c.host;
        EXPECT_EQ(ind, 0);
        std::string got;
        switch (c.host) {
        case ESQL_CSHORTTYPE: { int16_t x; std::memcpy(&x, buf, 2); got = std::to_string(x); break; }
        case ESQL_CINTTYPE: { int32_t x; std::memcpy(&x, buf, 4); got = std::to_string(x); break; }
        case ESQL_CBIGINTTYPE: { int64_t x; std::memcpy(&x, buf, 8); got = std::to_string(x); break; }
        // 1.25 has an exact binary form, so comparing with == is reliable here.
        case ESQL_CFLOATTYPE: { float x; std::memcpy(&x, buf, 4); got = x == 1.25f ? "1.25" : "?"; break; }
        case ESQL_CDOUBLETYPE: { double x; std::memcpy(&x, buf, 8); got = std::to_string(static_cast<int>(x)); break; }
        default: got.assign(buf, c.want.size()); break;
        }
        EXPECT_EQ(got, c.want) << c.col << " " << c.host;
        if (c.host == ESQL_CFIXCHARTYPE || c.host == ESQL_CCHARTYPE || c.host == ESQL_CSTRINGTYPE) {
            // The byte right after the value must still be the filler. For ESQL_CSTRINGTYPE this
            // also shows that the rest of the buffer is not padded.
            EXPECT_EQ(buf[c.want.size()], 'x') << "wrote past the value";
        }
        // The next pass declares fc again, so the cursor is freed first.
        ASSERT_EQ(esql_free("fc"), 0);
    }
}

TEST_F(Statements, OpenBindsInputValuesInTheColumnsForm) {
    ASSERT_EQ(run("insert into t (v, d, ts) values ('a', '2003-04-05', '2003-04-05 10:11:12')"), 0);
    ASSERT_EQ(run("insert into t (v, d, ts) values ('b', '2004-01-01', '2004-01-01 00:00:00')"), 0);
    // Markers carry no type of their own. The date and datetime host values must arrive in a form
    // that compares correctly with d and ts.
    ASSERT_EQ(esql_prepare(1, "q", "select v from t where d = ? and ts >= ? and v <> ?", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_declare(esql_find(1, "qc", ESQL_FIND_NEWCURSOR), esql_find(1, "q", ESQL_FIND_DECLSTMT), 0), 0);
    int32_t day = 0;
    ASSERT_EQ(esql_date_from_text(&day, "yyyy/mm/dd", "2003/04/05"), 0);
    esql_dtime ts{};
    ts.dt_qual = ESQL_DT_YEAR_TO_F3;  // a different qualifier than the column's
    ASSERT_EQ(esql_dtime_from_text("2003-04-05 10:11:12.000", &ts), 0);
    // Differs from both stored values of v, so this condition lets both rows through and the date
    // alone excludes 'b'.
    char other[] = "zzz";
    esql_sqlvar in[3] = {};
    in[0].sqltype = ESQL_CDATETYPE;
    in[0].sqllen = 4;
    in[0].sqldata = reinterpret_cast<char *>(&day);
    in[1].sqltype = ESQL_CDTIMETYPE;
    in[1].sqllen = 24;
    in[1].sqldata = reinterpret_cast<char *>(&ts);
    in[2].sqltype = ESQL_CSTRINGTYPE;
    in[2].sqllen = 4;
    in[2].sqldata = other;
    esql_sqlda ida{};
    ida.sqld = 3;
    ida.sqlvar = in;
    esql_stmt *cur = esql_find(1, "qc", ESQL_FIND_CURSOR);
    ASSERT_EQ(esql_open(cur, &ida), 0);
    char v[8] = {};
    esql_sqlvar ov{};
    ov.sqltype = ESQL_CSTRINGTYPE;
    ov.sqllen = sizeof v;
    ov.sqldata = v;
    esql_sqlda oda{};
    oda.sqld = 1;
    oda.sqlvar = &ov;
    ASSERT_EQ(esql_fetch(cur, &oda), 0);
    EXPECT_STREQ(v, "a");
    EXPECT_EQ(esql_fetch(cur, &oda), 100);
    // a NULL indicator binds NULL, which matches nothing
    int16_t null_ind = -1;
    // The string "zzz" is still in place, but the indicator overrides it. v <> NULL is unknown for
    // each row, so the reopened cursor finds none.
    in[2].sqlind = &null_ind;
    ASSERT_EQ(esql_open(cur, &ida), 0);
    EXPECT_EQ(esql_fetch(cur, &oda), 100);
    // Two variables for three markers are refused at open with -254, as in esql_execute.
    ida.sqld = 2;
    EXPECT_EQ(esql_open(cur, &ida), -254);
}

TEST_F(Statements, OuterTablesKeepTheDominantRows) {
    ASSERT_EQ(run("create table a (id integer, x char(2))"), 0);
    ASSERT_EQ(run("create table b (id integer, y char(2), flag integer)"), 0);
    ASSERT_EQ(run("insert into a values (1, 'a1')"), 0);
    ASSERT_EQ(run("insert into a values (2, 'a2')"), 0);
    ASSERT_EQ(run("insert into b values (1, 'b1', 0)"), 0);
    ASSERT_EQ(run("insert into b values (2, 'b2', 1)"), 0);
    // The condition b.flag = 1 belongs to the join and does not filter the result: b1 has flag 0,
    // so a1 stays with a null partner. The "and" inside between is part of that predicate and does
    // not start a new condition.
    Result r = query("select a.x, b.y from a, outer b where a.id = b.id and b.flag = 1 and a.id between 1 and 2 "
                     "order by 1");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.rows, (std::vector<std::vector<std::string>>{{"a1", "<null>"}, {"a2", "b2"}}));
    // The outer join applies to the first half of the union only. It yields a1 and a2, and the
    // second half adds b1, the one row of b with flag 0.
    r = query("select a.x from a, outer b where a.id = b.id union select y from b where flag = 0 order by 1");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.rows, (std::vector<std::vector<std::string>>{{"a1"}, {"a2"}, {"b1"}}));
}

TEST_F(Statements, DateAndDatetimeLiteralsCompareWithStoredValues) {
    // The two inserts use different notations for both the date and the datetime, so the
    // comparisons below must work on the stored values and not on their spelling.
    ASSERT_EQ(run("insert into t (v, d, ts) values ('a', '04/05/2003', datetime(2003-04-05 10:11:12) year to second)"),
              0);
    ASSERT_EQ(run("insert into t (v, d, ts) values ('b', '2004-01-02', '2004-01-02 00:00:00')"), 0);
    // As text, 04/05/2003 would sort after 01/01/2004, so the third case passes only if dates are
    // compared. The year to day literal counts as the start of that day, which leaves just row 'a'
    // below it.
    struct Case {
        const char *where;
        const char *count;
    } cases[] = {{"d = '2003-04-05'", "1"},
                 {"d = '04/05/2003'", "1"},
                 {"d < '01/01/2004'", "1"},
                 {"ts > datetime(2003-04-05 10:11:11) year to second", "2"},
                 {"ts = datetime(2003-04-05 10:11:12) year to second", "1"},
                 {"ts < datetime(2004-01-01) year to day", "1"}};
    for (const auto &c : cases)
        EXPECT_EQ(value(std::string("select count(*) from t where ") + c.where), c.count) << c.where;
    EXPECT_EQ(value("select d from t where v = 'a'"), "04/05/2003");
}

} // namespace
