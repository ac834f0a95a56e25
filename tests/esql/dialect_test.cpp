// The Informix dialect the embedded server serves: LIKE and MATCHES, FIRST and SKIP, OUTER
// groups, the scalar functions the escape translation produces, temporary tables, WHERE
// CURRENT OF, ROWID, and the error numbers of statements that fail.
#include <cmath>

#include "esql_fixture.h"
#include "host_vars.h"

using namespace esqltest;

namespace {

// Fixture whose tables join in a chain, p.id to o.pid and o.id to l.oid. Rows 1 and 2 of p have a
// partner in o, and only o 11 has one in l, so outer joins meet a match and a miss at both depths.
// The expected values in the tests are worked out from these rows, so a change here alters many of
// them.
class Dialect : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        const char *setup[] = {
            "create table p (id integer, name varchar(20), qty integer, price money(8,2), born date)",
            "insert into p values (1, 'a_b', 3, 1.50, '1999-12-31')",
            "insert into p values (2, 'axb', 5, 2.25, '2000-02-29')",
            "insert into p values (3, 'a*b', 7, 10.00, '2003-04-05')",
            "insert into p values (4, 'Bcd', 9, 0.99, null)",
            "create table o (id integer, pid integer, note char(4))",
            "insert into o values (10, 1, 'o1')",
            "insert into o values (11, 2, 'o2')",
            "create table l (oid integer, what char(4))",
            "insert into l values (11, 'l11')",
        };
        // A failed ASSERT in SetUp keeps the test body from running, so no test compares results
        // against half-filled tables.
        for (const char *s : setup)
            ASSERT_EQ(run(s), 0) << s;
    }
    // The SQLCODE and ISAM code of sql: a query's first failing step, else its execution.
    std::pair<int32_t, int32_t> outcome(const char *sql) {
        // Looks for the exact lower-case prefix, so the misspelt "selec id from p" goes through
        // run() below, and a query written in capitals would too.
        if (std::strncmp(sql, "select", 6) == 0) {
            Result r = query(sql);
            return {r.rc, r.isam};
        }
        // The ISAM code is read right after the statement, before another one can replace it.
        int32_t rc = run(sql);
        return {rc, isam()};
    }
};

// Each expected string is one row, with its columns joined by | and a null shown as <null>. Rows
// are compared in order, so a query that returns several needs an order by.
TEST_F(Dialect, StatementsGiveInformixResults) {
    // C++ halves the doubled backslashes: 'a\\_b' reaches the server as a\_b, where the underscore
    // stands for itself and only id 1 matches. Unescaped, it matches any character and finds ids
    // 1, 2 and 3. The bytes \xc3\xa9 are one UTF-8 character, so a single ? must cover both, and
    // the range must compare characters, not bytes. That condition is the same for every row,
    // hence the count of 4.
    struct Case {
        const char *sql;
        // In the OUTER cases row 1 of p meets o 10, which has no partner in l. With outer (o, l)
        // the pair is joined as a unit, so the miss in l blanks o as well: 1|<null>|<null>. With
        // outer (o, outer l) only l is blanked: 1|10|<null>. A filter on the outer table, such as
        // o.note = 'o2', likewise blanks o and keeps the row of p.
        std::vector<std::string> want;
    } cases[] = {
        // LIKE: the backslash escapes by default, ESCAPE names another character
        {"select id from p where name like 'a\\_b'", {"1"}},
        {"select id from p where name like 'a_b' order by id", {"1", "2", "3"}},
        {"select id from p where name like 'a!*%' escape '!' or name like 'B%' order by id", {"3", "4"}},
        {"select id from p where name not like 'a%'", {"4"}},
        // MATCHES: *, ?, classes, ranges, negation, the escape character
        {"select id from p where name matches 'a?b' order by id", {"1", "2", "3"}},
        {"select id from p where name matches 'a\\*b'", {"3"}},
        {"select id from p where name matches '[A-C]*'", {"4"}},
        {"select id from p where name matches 'a[^*_]b'", {"2"}},
        {"select id from p where name matches 'a[*x]*' order by id", {"2", "3"}},
        {"select id from p where name matches 'a!_b' escape '!'", {"1"}},
        {"select id from p where name not matches '*b' order by id", {"4"}},
        {"select count(*) from p where 'caf\xc3\xa9' matches 'caf?' and 'caf\xc3\xa9' matches '*[\xc3\xa0-\xc3\xaa]'", {"4"}},
        // FIRST, SKIP, LIMIT
        {"select first 2 id from p order by id desc", {"4", "3"}},
        {"select skip 1 first 2 id from p order by id", {"2", "3"}},
        {"select skip 3 id from p order by id", {"4"}},
        {"select limit 1 name from p order by qty", {"a_b"}},
        {"select first 1 id from p union select id from o order by 1", {"1"}},
        // OUTER tables, grouped and nested, keeping the dominant rows
        {"select p.id, o.id, l.what from p, outer (o, l) where p.id = o.pid and o.id = l.oid and p.id < 3 order by 1",
         {"1|<null>|<null>", "2|11|l11"}},
        {"select p.id, o.id, l.what from p, outer (o, outer l) where p.id = o.pid and o.id = l.oid and p.id < 3 "
         "order by 1",
         {"1|10|<null>", "2|11|l11"}},
        {"select p.id, o.note from p, outer o where p.id = o.pid and o.note = 'o2' and p.id < 3 order by 1",
         {"1|<null>", "2|o2"}},
        {"select p.id, note from p, outer o where p.id = pid and qty > 4 order by 1",
         {"2|o2", "3|<null>", "4|<null>"}},
        // aggregates, HAVING with and without groups, UNIQUE
        {"select count(*), sum(qty), max(name) from p having count(*) > 3", {"4|24|axb"}},
        {"select id from p having qty > 6 order by 1", {"3", "4"}},
        {"select unique qty / qty from p", {"1"}},
        {"select name[1,2], name[3] from p where id = 4", {"Bc|d"}},
        // subqueries
        {"select id from p where qty = (select max(qty) from p)", {"4"}},
        {"select id from p where exists (select 1 from o where o.pid = p.id) order by 1", {"1", "2"}},
        {"select id from p where id in (select pid from o) and price > 2", {"2"}},
        {"select x.id from (select id, qty from p where qty > 6) x order by 1", {"3", "4"}},
        // CASE, casts, NVL, DECODE
        {"select case when qty > 5 then 'big' else 'small' end from p where id = 3", {"big"}},
        {"select nvl(born, mdy(1, 1, 1900)), decode(id, 4, 'four', 'other') from p where id = 4", {"01/01/1900|four"}},
        {"select qty::char(2) || '-' || price::char(6) from p where id = 3", {"7-10.00"}},
    };
    // HAVING with aggregates tests the one group of all rows, whose sum is 3 + 5 + 7 + 9 = 24;
    // without aggregates or GROUP BY it filters single rows, so qty > 6 leaves ids 3 and 4. A
    // mismatch does not stop the loop, and the message names the query.
    for (auto &k : cases)
        EXPECT_EQ(lines(k.sql), k.want) << k.sql;
}

// Every function that the escape translation writes, with a value it must give.
TEST_F(Dialect, FunctionsOfTheEscapeTranslation) {
    // The expressions run on row 1 of p: name 'a_b', price 1.50, born 1999-12-31. That day was a
    // Friday, 5 when Sunday is 0, so weekday(born)+1 gives 6.
    struct Case {
        // Results are compared as text, so the arguments of the floating-point functions are
        // picked to give whole numbers; 1/tan(1), about 0.642, is tested with > instead. The '|'
        // after the trailing trim would expose a blank left behind. The pair floor(-1.5) and
        // trunc(-2.7), both -2, tells rounding down from cutting toward zero.
        const char *expr, *want;
    } cases[] = {
        {"abs(-2)", "2"},
        {"abs(-price)", "1.50"},
        {"acos(1)", "0"},
        {"asin(0)", "0"},
        {"atan(0)", "0"},
        {"atan2(0, 1)", "0"},
        {"ceil(1.2)", "2"},
        {"floor(-1.5)", "-2"},
        {"char_length(name)", "3"},
        {"character_length('abcd')", "4"},
        {"name || 'x'", "a_bx"},
        {"cos(0)", "1"},
        {"(1/tan(1)) > 0.64", "1"},
        {"day(born)", "31"},
        {"weekday(born)+1", "6"},
        {"exp(0)", "1"},
        {"lower('ABC')", "abc"},
        {"substr(name,1, 2)", "a_"},
        {"substr(name, -2)", "_b"},
        {"length('ab  ')", "2"},
        {"logn(1)", "0"},
        {"log10(100)", "2"},
        {"mod(7, 3)", "1"},
        {"month(born)", "12"},
        {"octet_length('ab')", "2"},
        {"3.14159265358979 > 3", "1"},
        {"pow(2, 10)", "1024"},
        {"replace(name, '_', '-')", "a-b"},
        {"replace('aXbX', 'X')", "ab"},
        {"round(2.345, 2)", "2.35"},
        {"round(price)", "2"},
        {"trim(trailing from 'ab  ') || '|'", "ab|"},
        {"trim(leading '0' from '007')", "7"},
        {"trim(both from '  a  ')", "a"},
        {"sin(0)", "0"},
        {"sqrt(16)", "4"},
        {"tan(0)", "0"},
        {"trunc(2.789, 1)", "2.7"},
        {"trunc(-2.7)", "-2"},
        {"upper(name)", "A_B"},
        {"year(born)", "1999"},
        {"lpad('7', 3, '0')", "007"},
        {"rpad('ab', 4, '.')", "ab.."},
        {"mdy(2, 29, 2000) = date('02/29/2000')", "1"},
        {"extend(born, year to month)", "1999-12"},
        {"today = date(current year to day)", "1"},
        {"length(dbservername)", "4"},
        {"user = user", "1"},
    };
    for (auto &k : cases)
        EXPECT_EQ(value(std::string("select ") + k.expr + " from p where id = 1"), k.want) << k.expr;
}

TEST_F(Dialect, TemporaryTablesVanishWithTheConnection) {
    // The condition keeps ids 2, 3 and 4, whose quantities 5, 7 and 9 become 10, 14 and 18.
    ASSERT_EQ(run("select id, qty * 2 twice from p where qty > 4 into temp big with no log"), 0);
    ASSERT_EQ(run("create temp table scratch (k integer, v decimal(6,2))"), 0);
    ASSERT_EQ(run("insert into scratch select id, price from p"), 0);
    EXPECT_EQ(lines("select id, twice from big order by id"), (std::vector<std::string>{"2|10", "3|14", "4|18"}));
    // 1.50 + 2.25 + 10.00 + 0.99; the decimal(6,2) column must keep the cents exactly.
    EXPECT_EQ(value("select sum(v) from scratch"), "14.74");
    // described as a query without columns, run through a cursor too
    ASSERT_EQ(esql_prepare(1, "it", "select name from p into temp names", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    EXPECT_EQ(esql_describe(stmt("it"), &d), ESQL_SQ_SELECT);
    EXPECT_EQ(d->sqld, 0);
    esql_release(d, ESQL_RELEASE_SQLDA);
    ASSERT_EQ(esql_declare(esql_find(1, "itc", ESQL_FIND_NEWCURSOR), esql_find(1, "it", ESQL_FIND_DECLSTMT), 0), 0);
    esql_stmt *cur = esql_find(1, "itc", ESQL_FIND_CURSOR);
    ASSERT_EQ(esql_open(cur, nullptr), 0);
    // 100 is the "no more rows" code: the cursor has nothing to hand out, while the count on the
    // next line shows that the four names were stored.
    EXPECT_EQ(esql_fetch(cur, nullptr), 100);
    EXPECT_EQ(value("select count(*) from names"), "4");
    // The name is taken on this connection, so a second INTO TEMP must fail with -310 and not
    // replace the table.
    EXPECT_EQ(run("select id from p into temp big"), -310);
    EXPECT_EQ(value("select count(*) from systables where tabname in ('big', 'scratch', 'names')"), "0");
    // another connection never sees them, and they are gone after a reconnect
    ASSERT_EQ(connect("db1", "c2"), 0);
    // Connecting made c2 the current connection, so this query runs there, and -206 says that the
    // table does not exist.
    EXPECT_EQ(query("select * from big").rc, -206);
    ASSERT_EQ(esql_disconnect(0, "c2", 0, 0), 0);
    ASSERT_EQ(esql_set_connection(0, "c1", 0), 0);
    ASSERT_EQ(esql_disconnect(0, "c1", 0, 0), 0);
    // Uses the name c1 again, so the tables must be tied to the life of the connection and not to
    // its name.
    ASSERT_EQ(connect("db1", "c1"), 0);
    for (const char *t : {"big", "scratch", "names"})
        EXPECT_EQ(query(std::string("select * from ") + t).rc, -206) << t;
}

TEST_F(Dialect, WhereCurrentOfChangesTheCursorsRow) {
    ASSERT_EQ(esql_prepare(1, "fu", "select id, qty from p where qty > 4 order by id for update", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    ASSERT_EQ(esql_describe(stmt("fu"), &d), ESQL_SQ_SELECT);
    EXPECT_EQ(d->sqld, 2);  // the row id it carries is not a column
    esql_release(d, ESQL_RELEASE_SQLDA);
    // The cursor is declared before the update and delete that name it in their text are prepared;
    // a name that no cursor has gives -404, as shown further down.
    ASSERT_EQ(esql_declare(esql_find(1, "cu", ESQL_FIND_NEWCURSOR), esql_find(1, "fu", ESQL_FIND_DECLSTMT), 0), 0);
    esql_stmt *cur = esql_find(1, "cu", ESQL_FIND_CURSOR);
    ASSERT_EQ(esql_prepare(1, "up", "update p set qty = qty + ? where current of cu", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_prepare(1, "del", "delete from p where current of cu", 0, 0, -1, 0, 0), 0);
    std::vector<Host> add{Host::of<int32_t>(ESQL_CINTTYPE, 100)};
    Sqlda ada(add);
    // The statements are prepared once and run at several stages of the cursor: before open, after
    // open without a fetch, on a row, and after close. Without a current row each run must give
    // -266 and change nothing.
    EXPECT_EQ(esql_execute(stmt("up"), ada.get()), -266);  // not open yet
    ASSERT_EQ(esql_open(cur, nullptr), 0);
    EXPECT_EQ(esql_execute(stmt("up"), ada.get()), -266);  // no row fetched
    std::vector<Host> out{Host::of<int32_t>(ESQL_CINTTYPE, 0), Host::of<int32_t>(ESQL_CINTTYPE, 0)};
    Sqlda oda(out);
    ASSERT_EQ(esql_fetch(cur, oda.get()), 0);  // id 2
    // Changes id 2 while the cursor is open on it; the next fetch must still move on to id 3.
    ASSERT_EQ(esql_execute(stmt("up"), ada.get()), 0);
    // sqlerrd[2] counts the rows processed: the one under the cursor, though the statement has no
    // other condition.
    EXPECT_EQ(esql_sqlca_get()->sqlerrd[2], 1);
    ASSERT_EQ(esql_fetch(cur, oda.get()), 0);  // id 3
    ASSERT_EQ(esql_execute(stmt("del"), nullptr), 0);
    // Row 2 went from 5 to 105, row 3 was deleted, and rows 1 and 4, never current when a change
    // ran, are as before.
    EXPECT_EQ(lines("select id, qty from p order by id"), (std::vector<std::string>{"1|3", "2|105", "4|9"}));
    EXPECT_EQ(run("delete from p where current of nosuch"), -404);
    ASSERT_EQ(esql_close("cu"), 0);
    EXPECT_EQ(esql_execute(stmt("del"), nullptr), -266);
}

TEST_F(Dialect, RowidIsAPseudoColumn) {
    std::string id = value("select rowid from p where id = 3");
    ASSERT_FALSE(id.empty());
    std::vector<Host> out{Host::of<int32_t>(ESQL_CINTTYPE, 0)};
    // The row id goes back as a string host variable, so the server has to convert it before
    // comparing.
    ASSERT_EQ(fetch_one("select id from p where rowid = ?", {Host::text(ESQL_CSTRINGTYPE, id)}, out), 0);
    EXPECT_EQ(out[0].as<int32_t>(), 3);
    ASSERT_EQ(run("insert into p (id) values (9)"), 0);
    // sqlerrd[5] holds the row id of the last insert. It is read while the query text is built,
    // before the query itself can overwrite it.
    EXPECT_EQ(value("select id from p where rowid = " + std::to_string(esql_sqlca_get()->sqlerrd[5])), "9");
    ASSERT_EQ(esql_prepare(1, "r", "select rowid, p.rowid from p", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    ASSERT_EQ(esql_describe(stmt("r"), &d), ESQL_SQ_SELECT);
    // The plain and the table-qualified spelling must each be described as a column; ASSERT guards
    // the reads of sqlvar[0] and sqlvar[1] below.
    ASSERT_EQ(d->sqld, 2);
    EXPECT_STREQ(d->sqlvar[0].sqlname, "rowid");
    EXPECT_EQ(d->sqlvar[1].sqltype, ESQL_SQLINT);
    esql_release(d, ESQL_RELEASE_SQLDA);
}

// With delimited identifiers, owners written in quotes before tables and columns; a quoted
// owner must match the catalog's owner exactly, a plain one is folded first.
TEST_F(Dialect, OwnersQualifyTablesAndColumns) {
    // The owner's name depends on where the test runs, so it is read from the catalog and put into
    // the statements later.
    const std::string me = value("select owner from systables where tabname = 'p'");
    ASSERT_FALSE(me.empty());
    std::string upper;
    for (char ch : me)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // With DELIMIDENT set, double quotes enclose names instead of strings, so string values below
    // stand in single quotes. The checks up to unsetenv are all EXPECT: an ASSERT that failed
    // would return early and leave the variable set for later tests.
    setenv("DELIMIDENT", "y", 1);
    // For an owner ann, "ME"."p" becomes "ann"."p" and UP.p becomes ANN.p. The plain ANN is folded
    // and finds the table; the quoted "ANN" is taken as written and gives -206.
    auto with = [&](std::string sql) {
        for (size_t at; (at = sql.find("ME")) != std::string::npos;)
            sql.replace(at, 2, me);
        for (size_t at; (at = sql.find("UP")) != std::string::npos;)
            sql.replace(at, 2, upper);
        return sql;
    };
    struct Case {
        const char *sql;  // ME: the tables' owner, UP: that name in capitals
        std::vector<std::string> want;
    } cases[] = {
        {"select count(*) from \"ME\".\"p\"", {"4"}},
        {"select \"ME\".\"p\".\"id\" from \"ME\".\"p\" where \"ME\".\"p\".\"qty\" = 5", {"2"}},
        {"select \"ME\".\"p\".* from \"ME\".\"p\" where \"ME\".p.id = 4", {"4|Bcd|9|0.99|<null>"}},
        {"select \"p\".\"id\", \"o\".\"note\" from \"ME\".\"p\" join \"ME\".\"o\" on "
         "\"ME\".\"p\".\"id\" = \"ME\".\"o\".\"pid\" order by 1",
         {"1|o1", "2|o2"}},
        {"select p.id, o.id from \"ME\".\"p\", outer \"ME\".\"o\" where p.id = o.pid and p.id < 3 order by 1",
         {"1|10", "2|11"}},
        {"select p.id, l.what from \"ME\".p, \"ME\".o, outer (\"ME\".l) where p.id = o.pid and o.id = l.oid "
         "order by 1",
         {"1|<null>", "2|l11"}},
        {"select count(*) from (select \"ME\".\"o\".\"id\" from \"ME\".\"o\") x", {"2"}},
        {"select count(*) from db1:\"ME\".\"p\"", {"4"}},
        {"select count(*) from 'ME'.p", {"4"}},
        {"select count(*) from UP.p", {"4"}},
        {"select count(*) from \"informix\".\"systables\" where tabname = 'p'", {"1"}},
        // a table-qualified column stays one
        {"select \"p\".\"id\" from \"p\" where \"p\".\"qty\" = 7", {"3"}},
        {"select id from p where p.qty = 7", {"3"}},
        // an owner that does not own the table, or is quoted in the wrong case
        {"select count(*) from \"UP\".\"p\"", {"error -206"}},
        {"select count(*) from \"nobody\".p", {"error -206"}},
        {"select count(*) from nobody.p", {"error -206"}},
        {"select count(*) from db1:\"nobody\".\"p\"", {"error -206"}},
        {"select count(*) from \"ME\".\"P\"", {"error -206"}},
    };
    for (auto &k : cases)
        EXPECT_EQ(lines(with(k.sql)), k.want) << with(k.sql);
    // the targets of changes
    const char *changes[] = {
        "update \"ME\".\"p\" set \"qty\" = 0 where \"ME\".\"p\".\"id\" = 1",
        "insert into \"ME\".\"o\" (\"id\", \"pid\", \"note\") values (12, 3, 'o3')",
        "delete from \"ME\".\"l\" where \"ME\".\"l\".\"oid\" = 11",
        "update ME.o set note = 'x' where ME.o.id = 10",
    };
    // Each change touches a different row or table, so the queries at the end can tell which one
    // went wrong.
    for (const char *sql : changes)
        EXPECT_EQ(run(with(sql)), 0) << with(sql);
    // Has no WHERE, so if the wrong owner were accepted, every qty would become 1; the later check
    // for 1|0 would notice.
    EXPECT_EQ(run(with("update \"UP\".\"p\" set qty = 1")), -206);
    EXPECT_EQ(run(with("delete from \"nobody\".\"o\"")), -206);
    // Belongs to the delete just before: the error names the table with its owner, without the
    // quotes.
    EXPECT_EQ(token(), "nobody.o");
    unsetenv("DELIMIDENT");
    // Back to plain names, this shows that the changes made through quoted owners reached the same
    // tables: qty set to 0, o 10 changed, o 12 added and l emptied.
    EXPECT_EQ(lines("select id, qty from p where id = 1"), std::vector<std::string>{"1|0"});
    EXPECT_EQ(lines("select id, pid, note from o order by id"),
              (std::vector<std::string>{"10|1|x", "11|2|o2", "12|3|o3"}));
    EXPECT_EQ(value("select count(*) from l"), "0");
}

// Each error number from a statement that causes it, with the ISAM code Informix gives.
TEST_F(Dialect, ErrorsCarryInformixNumbers) {
    // Sets up the constraints to be broken. Duplicates in k violate a constraint and give -268,
    // while those in p hit the plain unique index kx and give -239.
    ASSERT_EQ(run("create table k (id integer primary key, code char(3) unique, amount decimal(5,2))"), 0);
    ASSERT_EQ(run("create unique index kx on p (id)"), 0);
    // Names no column of k, so kid refers to its primary key. The row 1 stored in both tables is
    // what makes the delete from k fail with -692, and kid 5 has no parent, hence -691.
    ASSERT_EQ(run("create table r (kid integer references k)"), 0);
    ASSERT_EQ(run("insert into k values (1, 'a', 1)"), 0);
    ASSERT_EQ(run("insert into r values (1)"), 0);
    struct Case {
        const char *sql;
        // Some values lie just past a limit: decimal(5,2) holds at most 999.99, so 1234.5 gives
        // -1226, and 2147483648 is one more than an integer can hold, so -1215.
        int32_t code, isam;
    } cases[] = {
        {"selec id from p", -201, 0},
        {"select id from p where", -201, 0},
        {"select nosuch from p", -217, 0},
        {"select * from nosuch", -206, -111},
        {"insert into p (id) values ('one')", -1213, 0},
        {"select id + 'x' from p", -1213, 0},
        {"insert into p (born) values ('31/31/2003')", -1218, 0},
        {"select id from p where born = date('x')", -1218, 0},
        {"select datetime(2003-x4) year to month from p", -1264, 0},
        {"select interval(1:x) hour to minute from p", -1262, 0},
        {"select qty / 0 from p", -1202, 0},
        {"select price / 0.0 from p", -1202, 0},
        {"insert into k values (2, 'b', 1234.5)", -1226, 0},
        {"insert into p (qty) values (2147483648)", -1215, 0},
        {"select born * 2 from p", -1266, 0},
        {"select name + born from p", -1266, 0},
        {"insert into p (id) values (1)", -239, -100},
        {"insert into k values (1, 'z', 0)", -268, -100},
        {"insert into k values (3, 'a', 0)", -268, -100},
        {"insert into r values (5)", -691, -111},
        {"delete from k", -692, 0},
    };
    // The cases share the tables and run in order, so a failing statement must leave no row behind
    // that a later case would trip over.
    for (auto &k : cases) {
        auto [code, isam_code] = outcome(k.sql);
        EXPECT_EQ(code, k.code) << k.sql;
        EXPECT_EQ(isam_code, k.isam) << k.sql;
    }
}

} // namespace
