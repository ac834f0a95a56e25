// The system catalog that DDL, GRANT and REVOKE keep current.
#include <sqlite3.h>

#include "esql_fixture.h"

using namespace esqltest;

namespace {

// Sends DDL, GRANT and REVOKE statements to the embedded server and reads the system tables back
// with SQL, so the expected values are rows as a client sees them. The fixture opens a database
// for each test, and a table's tabid, fetched as text, is the key that ties the later catalog
// queries to that table. Statements run on the current connection and build on the ones before
// them; 0 means success and a negative code is the expected Informix error. Descriptors from
// esql_describe are also compared with the catalog's encoding, and the last test opens a database
// file with SQLite itself.
class Catalog : public EsqlTest {
protected:
    // The temporary table test switches back to a connection named c1 that it does not make
    // itself, so it relies on open_db having made it under that name.
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
    }
    // Gives the id as text, ready to be joined into the next statement, and an empty string when
    // the table is not listed, which the tests use as proof of absence. The name goes into the
    // literal as it stands, so it must be in the stored case: a table created as Parent is found
    // as 'parent'.
    std::string tabid(const std::string &t) { return value("select tabid from systables where tabname = '" + t + "'"); }
    std::vector<std::vector<std::string>> rows(const std::string &sql) {
        Result r = query(sql);
        // EXPECT rather than ASSERT, because the fatal macros can't be used in a function that
        // returns a value. A failed query therefore still returns, and callers check the row count
        // before they index.
        EXPECT_EQ(r.rc, 0) << sql;
        return r.rows;
    }
};

// Makes one table with a column per type and compares each column's catalog row with the table of
// cases. Lengths with two parts are packed as high * 256 + low: varchar(20,4) gives 4 * 256 + 20 =
// 1044, decimal(8,2) gives 8 * 256 + 2 = 2050, and a low byte of 255 marks a decimal without a
// fixed scale.
TEST_F(Catalog, EveryInformixTypeKeepsItsEncoding) {
    struct Case {
        const char *type;
        // coltype carries 0x100 on top of the type code for a NOT NULL column. For datetime and
        // interval, collength packs the digit count with the first and last field: year to second
        // has 4 + 5 * 2 = 14 digits, day(3) to hour has 3 + 2 = 5.
        int coltype, collength;
    } cases[] = {{"char(10)", 0, 10},
                 {"char(1) not null", 0 | 0x100, 1},
                 {"nchar(5)", 15, 5},
                 {"varchar(20,4)", 13, 4 * 256 + 20},
                 {"nvarchar(30)", 16, 30},
                 {"lvarchar(500)", 40, 500},  // the catalog's built-in opaque type
                 {"smallint", 1, 2},
                 {"integer", 2, 4},
                 {"int8", 17, 8},
                 {"bigint", 52, 8},
                 {"serial", 6, 4},
                 {"serial8", 18, 8},
                 {"float", 3, 8},
                 {"smallfloat", 4, 4},
                 {"real", 4, 4},
                 {"decimal(8,2)", 5, 8 * 256 + 2},
                 {"decimal(10)", 5, 10 * 256 + 255},
                 {"decimal", 5, 16 * 256 + 255},
                 {"money(8)", 8, 8 * 256 + 2},
                 {"money", 8, 16 * 256 + 2},
                 {"date", 7, 4},
                 {"datetime year to second", 10, ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND)},
                 {"datetime year to fraction(5)", 10, 4879},
                 {"datetime hour to fraction(3)", 10, ESQL_TU_ENCODE(9, ESQL_TU_HOUR, ESQL_TU_F3)},
                 {"datetime year to day", 10, ESQL_TU_ENCODE(8, ESQL_TU_YEAR, ESQL_TU_DAY)},
                 {"interval day(3) to hour", 14, ESQL_TU_ENCODE(5, ESQL_TU_DAY, ESQL_TU_HOUR)},
                 {"interval hour to second", 14, ESQL_TU_ENCODE(6, ESQL_TU_HOUR, ESQL_TU_SECOND)},
                 {"byte", 11, 56},
                 {"text", 12, 56},
                 {"boolean", 45, 1}};
    std::string ddl = "create table alltypes (";
    // Columns are named after their index in the cases, c0 upwards, so case i is expected at colno
    // i + 1. The checks further down name c3, c5 and c21 directly; a case inserted before those
    // would shift them.
    for (size_t i = 0; i < std::size(cases); ++i)
        ddl += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].type;
    ddl += ")";
    ASSERT_EQ(run(ddl), 0);
    std::string id = tabid("alltypes");
    EXPECT_EQ(id, "100");  // the first user table
    auto cols = rows("select colname, colno, coltype, collength from syscolumns where tabid = " + id + " order by colno");
    // Fatal, since the loop below indexes cols by case number and would read past the end if a
    // column were missing.
    ASSERT_EQ(cols.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cols[i][0], "c" + std::to_string(i));
        EXPECT_EQ(cols[i][1], std::to_string(i + 1));
        EXPECT_EQ(cols[i][2], std::to_string(cases[i].coltype)) << cases[i].type;
        EXPECT_EQ(cols[i][3], std::to_string(cases[i].collength)) << cases[i].type;
    }
    auto t = rows("select ncols, tabtype, owner, nindexes from systables where tabname = 'alltypes'");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0][0], std::to_string(std::size(cases)));
    EXPECT_EQ(t[0][1], "T");
    // The owner is compared with what the server itself calls the user, so the test does not
    // depend on a login name. The condition on tabid 1 is there to get that value exactly once.
    EXPECT_EQ(t[0][2], value("select user from systables where tabid = 1"));
    // the catalog describes itself and carries the version row
    EXPECT_EQ(value("select tabid from systables where tabname = ' VERSION'"), "99");
    EXPECT_EQ(value("select coltype from syscolumns where tabid = 1 and colname = 'tabid'"), "6");
    // Code 40 alone says opaque type; extended_id tells which one, and 1 is lvarchar.
    EXPECT_EQ(value("select extended_id from syscolumns where tabid = " + id + " and colname = 'c5'"), "1");
    ASSERT_EQ(run("create table second (a int)"), 0);
    EXPECT_EQ(tabid("second"), "101");
    // and describe reports what the catalog says
    ASSERT_EQ(esql_prepare(1, "d", "select c21, c3, c5 from alltypes", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    // The descriptor is allocated by the call and belongs to the test until esql_release hands it
    // back.
    ASSERT_EQ(esql_describe(esql_find(1, "d", ESQL_FIND_STMT), &d), 0);
    // sqlvar follows the select list, not the column numbers: entry 0 is c21, entry 1 is c3 and
    // entry 2 is c5.
    EXPECT_EQ(d->sqlvar[0].sqltype, ESQL_SQLDTIME);
    EXPECT_EQ(d->sqlvar[0].sqllen, ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND));
    EXPECT_EQ(d->sqlvar[1].sqltype, ESQL_SQLVCHAR);
    // A varchar's sqllen is the packed catalog value, 1044 here, and not a byte count; its maximum
    // length is the low byte, 20.
    EXPECT_EQ(d->sqlvar[1].sqllen, 4 * 256 + 20);
    EXPECT_EQ(d->sqlvar[2].sqltype, ESQL_SQLLVARCHAR);
    EXPECT_EQ(d->sqlvar[2].sqllen, 500);
    esql_release(d, ESQL_RELEASE_SQLDA);
}

// Checks what keys, checks and references leave in sysindexes, sysconstraints and sysreferences,
// then shows with inserts that the same constraints are enforced.
TEST_F(Catalog, IndexesConstraintsAndReferences) {
    ASSERT_EQ(run("create table p (id integer primary key constraint pk_p, code char(4) unique)"), 0);
    // Written to yield one constraint each of the kinds N, R and C, which the count of 3 below
    // adds up.
    ASSERT_EQ(run("create table c (id integer not null, pid integer references p, check (id > 0))"), 0);
    ASSERT_EQ(run("create index ix_c on c (pid desc, id)"), 0);
    std::string p = tabid("p"), c = tabid("c");
    auto idx = rows("select idxname, idxtype, part1, part2 from sysindexes where tabid = " + c + " order by idxname");
    ASSERT_EQ(idx.size(), 2u);  // the foreign key's and ix_c
    // A part holds a column number, negative when that column is descending: pid is column 2 and
    // descending, so -2, then id as 1. The foreign key's index has to sort before ix_c by name for
    // these positions to hold.
    EXPECT_EQ(idx[1], (std::vector<std::string>{"ix_c", "D", "-2", "1"}));
    // D is an index that admits duplicates, as a foreign key must, since many rows may refer to
    // one parent.
    EXPECT_EQ(idx[0][1], "D");
    auto pidx = rows("select idxtype, part1 from sysindexes where tabid = " + p + " order by part1");
    // The primary key on column 1 and the unique column 2 each bring a unique index of their own.
    EXPECT_EQ(pidx, (std::vector<std::vector<std::string>>{{"U", "1"}, {"U", "2"}}));
    auto cons = rows("select constrtype, constrname from sysconstraints where tabid = " + p + " order by constrtype");
    ASSERT_EQ(cons.size(), 2u);
    EXPECT_EQ(cons[0], (std::vector<std::string>{"P", "pk_p"}));
    EXPECT_EQ(cons[1][0], "U");
    EXPECT_EQ(value("select count(*) from sysconstraints where tabid = " + c + " and constrtype in ('R', 'C', 'N')"),
              "3");
    // sysreferences holds constraint ids on both sides, so the name of the referenced key comes
    // from joining its primary column to constrid.
    auto ref = rows("select r.ptabid, r.delrule, k.constrname from sysreferences r, sysconstraints k "
                    "where r.primary = k.constrid");
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(ref[0], (std::vector<std::string>{p, "R", "pk_p"}));
    EXPECT_EQ(value("select nindexes from systables where tabid = " + c), "2");
    // the constraints hold
    ASSERT_EQ(run("insert into p values (1, 'a')"), 0);
    // Only the reference can fail here, as id 1 passes the check and parent 2 does not exist. The
    // next insert turns this round, with an existing parent and an id that breaks the check.
    EXPECT_EQ(run("insert into c values (1, 2)"), -691);
    EXPECT_EQ(run("insert into c values (-1, 1)"), -530);
    EXPECT_EQ(run("insert into p values (1, 'b')"), -268);  // a primary key is a constraint
    EXPECT_EQ(run("insert into c values (1, 1)"), 0);
    ASSERT_EQ(run("drop index ix_c"), 0);
    EXPECT_EQ(value("select count(*) from sysindexes where idxname = 'ix_c'"), "0");
    // Dropping ix_c leaves the foreign key's index, so the count goes from 2 to 1.
    EXPECT_EQ(value("select nindexes from systables where tabid = " + c), "1");
    // a reference to the unique key names that constraint as the referenced one
    ASSERT_EQ(run("create table c3 (code char(4) references p (code) constraint fk_code)"), 0);
    // Goes from the new constraint f to its reference row r and on to the referenced constraint k.
    // Table p has both a primary and a unique key, so the answer U shows that the named column
    // decided which one was taken.
    EXPECT_EQ(value("select k.constrtype from sysreferences r, sysconstraints k, sysconstraints f "
                    "where f.constrname = 'fk_code' and r.constrid = f.constrid and k.constrid = r.primary"),
              "U");
    EXPECT_EQ(run("insert into c3 values ('a')"), 0);
}

// Changes one table step by step and keeps looking it up under the id fetched at the start, so
// that a rename or an alter that gave the table a new id would show.
TEST_F(Catalog, AlterAndDropKeepTheCatalogInStep) {
    ASSERT_EQ(run("create table t (a integer, b char(5), c date)"), 0);
    std::string id = tabid("t");
    ASSERT_EQ(run("alter table t add (d decimal(5,2) default 1.5, e varchar(10))"), 0);
    ASSERT_EQ(run("alter table t drop (b)"), 0);
    ASSERT_EQ(run("alter table t modify (c datetime year to day not null)"), 0);
    auto cols = rows("select colname, colno, coltype, collength from syscolumns where tabid = " + id + " order by colno");
    // Dropping b closes the gap in the numbering: c moves from 3 to 2, d from 4 to 3 and e from 5
    // to 4. The modified c now has type 10 with the NOT NULL bit, 266.
    EXPECT_EQ(cols, (std::vector<std::vector<std::string>>{
                        {"a", "1", "2", "4"},
                        {"c", "2", std::to_string(10 | 0x100), std::to_string(ESQL_TU_ENCODE(8, 0, 4))},
                        {"d", "3", "5", std::to_string(5 * 256 + 2)},
                        {"e", "4", "13", "10"}}));
    EXPECT_EQ(value("select ncols from systables where tabid = " + id), "4");
    auto def = rows("select colno, type, default from sysdefaults where tabid = " + id);
    // The default's row has to move with its column, so d is found under 3 although it was added
    // as column 4. The text stays as written, 1.5, while the value read from the table below has
    // the column's scale, 1.50.
    EXPECT_EQ(def, (std::vector<std::vector<std::string>>{{"3", "L", "1.5"}}));
    ASSERT_EQ(run("insert into t (a) values (7)"), 0);
    EXPECT_EQ(value("select d from t"), "1.50");
    // Gives sysindexes a row for this table, so that the zero count after the drop means
    // something.
    ASSERT_EQ(run("create index it on t (a)"), 0);
    ASSERT_EQ(run("rename column t.e to f"), 0);
    ASSERT_EQ(run("rename table t to t2"), 0);
    EXPECT_EQ(value("select count(*) from syscolumns where colname = 'f' and tabid = " + id), "1");
    EXPECT_EQ(tabid("t2"), id);
    ASSERT_EQ(run("alter table t2 add (g lvarchar(100))"), 0);
    EXPECT_EQ(value("select coltype from syscolumns where colname = 'g' and tabid = " + id), "40");
    ASSERT_EQ(run("drop table t2"), 0);
    // Queried by id and not by name, because rows left behind in the dependent tables would carry
    // nothing but the id.
    for (const char *tab : {"systables", "syscolumns", "sysindexes", "sysdefaults", "systabauth"})
        EXPECT_EQ(value(std::string("select count(*) from ") + tab + " where tabid = " + id), "0") << tab;
    EXPECT_EQ(run("select * from t2"), -206);
}

// tabauth has a fixed place per privilege, in the order select, update, column privileges, insert,
// delete, index, alter, references. A dash means not held, a small letter held, and a capital held
// with the right to grant it on.
TEST_F(Catalog, GrantAndRevokeWritePrivilegeLetters) {
    ASSERT_EQ(run("create table t (a integer, b char(5))"), 0);
    std::string id = tabid("t");
    std::string owner = value("select user from systables where tabid = 1");
    auto auth = [&](const std::string &who) {
        return value("select tabauth from systabauth where tabid = " + id + " and grantee = '" + who + "'");
    };
    EXPECT_EQ(auth(owner), "SU-IDXAR");
    // Public starts with the ordinary privileges but neither alter nor references, and can't pass
    // them on.
    EXPECT_EQ(auth("public"), "su-idx--");
    ASSERT_EQ(run("grant select, insert on t to bob with grant option"), 0);
    EXPECT_EQ(auth("bob"), "S--I----");
    ASSERT_EQ(run("grant update (b), references on t to bob"), 0);
    // Update on one column leaves the table-wide update place a dash and sets the star in the
    // third place; the column itself is in syscolauth. References was granted without the option,
    // hence the small r beside the earlier capitals.
    EXPECT_EQ(auth("bob"), "S-*I---r");
    EXPECT_EQ(value("select colauth from syscolauth where tabid = " + id + " and grantee = 'bob' and colno = 2"), "-u-");
    ASSERT_EQ(run("revoke insert on t from bob"), 0);
    EXPECT_EQ(auth("bob"), "S-*----r");
    ASSERT_EQ(run("revoke all on t from public"), 0);
    // Once nothing is left the row itself goes, rather than staying as eight dashes.
    EXPECT_EQ(value("select count(*) from systabauth where tabid = " + id + " and grantee = 'public'"), "0");
    ASSERT_EQ(run("grant dba to dave"), 0);
    EXPECT_EQ(value("select usertype from sysusers where username = 'dave'"), "D");
    ASSERT_EQ(run("revoke dba from dave"), 0);
    EXPECT_EQ(value("select count(*) from sysusers where username = 'dave'"), "0");
    EXPECT_EQ(run("grant select on nosuch to bob"), -206);
}

TEST_F(Catalog, DdlBelongsToTheTransactionItRunsIn) {
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("create table gone (a int)"), 0);
    // The table must be visible inside its own transaction, or its absence after the rollback
    // would prove nothing.
    EXPECT_NE(tabid("gone"), "");
    ASSERT_EQ(esql_rollback_work(), 0);
    EXPECT_EQ(tabid("gone"), "");
    EXPECT_EQ(run("select * from gone"), -206);
    // a DDL statement that fails leaves nothing behind
    EXPECT_EQ(run("create table half (a int, a int)"), -328);
    EXPECT_EQ(tabid("half"), "");
}

// Follows defaults, a view and procedures from their creation through the catalog rows they write
// to their effect or removal.
TEST_F(Catalog, ViewsProceduresAndDefaults) {
    ASSERT_EQ(run("create table t (a serial, b char(8) default user, c date default today, "
                  "d varchar(5) default 'x')"),
              0);
    ASSERT_EQ(run("insert into t (a) values (0)"), 0);
    auto r = rows("select b, d from t");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], value("select user from systables where tabid = 1"));
    EXPECT_EQ(r[0][1], "x");
    // The comparison with today is made by the server, which spares the test from formatting a
    // date.
    EXPECT_EQ(value("select count(*) from t where c = today"), "1");
    auto defs = rows("select colno, type from sysdefaults where tabid = " + tabid("t") + " order by colno");
    // U is the user, T is today and L a literal. The serial column has no default and so no row.
    EXPECT_EQ(defs, (std::vector<std::vector<std::string>>{{"2", "U"}, {"3", "T"}, {"4", "L"}}));
    ASSERT_EQ(run("create view v (x, y) as select a, d from t"), 0);
    std::string v = tabid("v");
    EXPECT_EQ(value("select tabtype from systables where tabid = " + v), "V");
    // The view's column takes its type from the column selected for it: y is d, a varchar, so 13.
    EXPECT_EQ(value("select coltype from syscolumns where tabid = " + v + " and colname = 'y'"), "13");
    EXPECT_EQ(value("select y from v"), "x");
    EXPECT_NE(value("select viewtext from sysviews where tabid = " + v), "");
    ASSERT_EQ(run("create procedure addone(n integer) returning integer; return n + 1; end procedure"), 0);
    EXPECT_EQ(value("select numargs from sysprocedures where procname = 'addone'"), "1");
    std::string body = value("select data from sysprocbody b, sysprocedures p where p.procname = 'addone' "
                             "and b.procid = p.procid and b.datakey = 'T'");
    EXPECT_NE(body.find("returning integer"), std::string::npos);
    ASSERT_EQ(run("drop procedure addone"), 0);
    EXPECT_EQ(value("select count(*) from sysprocedures"), "0");
    // a long source read back piece by piece, as text without trailing blanks, keeps every blank
    std::string src = "create procedure longargsxx(";  // characters 256 and 512 are blanks
    for (int k = 0; src.size() < 600; ++k)
        src += (k ? ", a" : "a") + std::to_string(k) + " integer";
    src += ") returning integer; return 1; end procedure";
    ASSERT_EQ(run(src), 0);
    std::string joined;
    // The pieces have to be joined in seqno order, and a piece that lost its last blank would make
    // the joined text shorter than the source.
    for (const auto &row : rows("select b.data from sysprocbody b, sysprocedures p where p.procname = 'longargsxx' "
                                "and b.procid = p.procid and b.datakey = 'T' order by b.seqno"))
        joined += row[0];
    EXPECT_EQ(joined, src);
    ASSERT_EQ(run("drop view v"), 0);
    EXPECT_EQ(tabid("v"), "");
}

// Runs the long catalog joins a driver builds for its metadata calls, with quoted owner,
// upper-case names, UNION, substrings and ORDER BY positions.
TEST_F(Catalog, AnswersCatalogQueriesInTheDriversForm) {
    ASSERT_EQ(run("create table Parent (id integer, k2 char(2), primary key (id, k2) constraint pk_parent)"), 0);
    ASSERT_EQ(run("create table child (cid integer, pid integer, pk2 char(2), "
                  "foreign key (pid, pk2) references parent constraint fk_child)"),
              0);
    ASSERT_EQ(run("grant select on parent to bob"), 0);
    // key parts as UNION blocks in parentheses, ordered by position
    std::string pk;
    // One block per possible key position, joined to the column whose number stands in that part
    // of the index. The key has two columns, so the third block finds none and two rows remain.
    for (int k = 1; k <= 3; ++k)
        pk += std::string(k > 1 ? " UNION " : "") + "(SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS "
              "TABLE_NAME, C.COLNAME AS COLUMN_NAME, " + std::to_string(k) + " AS KEY_SEQ, O.CONSTRNAME AS PK_NAME "
              "FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSINDEXES I, "
              "\"informix\".SYSCONSTRAINTS O WHERE T.TABNAME = 'parent' AND I.TABID = T.TABID AND "
              "I.IDXNAME = O.IDXNAME AND O.TABID = T.TABID AND O.CONSTRTYPE = 'P' AND C.TABID = T.TABID AND "
              "C.COLNO = I.PART" + std::to_string(k) + ")";
    // Positions in the select list: schema, table and key sequence.
    pk += " ORDER BY 2,3,5";
    auto keys = rows(pk);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0][3], "id");
    EXPECT_EQ(keys[1][3], "k2");
    EXPECT_EQ(keys[1][4], "2");
    EXPECT_EQ(keys[1][5], "pk_parent");
    // Starts at the reference row, finds the constraint on each side, then the index of each
    // constraint, then the column behind each index's second part. With part2 on both sides the
    // pair must be k2 and pk2.
    auto fk = rows("select tp.tabname, lp.colname, tf.tabname, lf.colname, cf.constrname, cp.constrname "
                   "from \"informix\".systables tp, \"informix\".systables tf, \"informix\".sysreferences r, "
                   "\"informix\".sysconstraints cp, \"informix\".sysconstraints cf, \"informix\".sysindexes xp, "
                   "\"informix\".sysindexes xf, \"informix\".syscolumns lp, \"informix\".syscolumns lf "
                   "where tp.tabid = r.ptabid and cf.constrid = r.constrid and cp.constrid = r.primary "
                   "and tf.tabid = cf.tabid and xf.tabid = cf.tabid and xf.owner = cf.owner and xf.idxname = cf.idxname "
                   "and xp.tabid = cp.tabid and xp.owner = cp.owner and xp.idxname = cp.idxname "
                   "and lp.tabid = cp.tabid and lp.colno = xp.part2 and lf.tabid = cf.tabid and lf.colno = xf.part2");
    EXPECT_EQ(fk, (std::vector<std::vector<std::string>>{{"parent", "k2", "child", "pk2", "fk_child", "pk_parent"}}));
    // TABAUTH[1,1] is the first letter, the select privilege, tested in both cases because a
    // capital means it may be granted on.
    auto grants = rows("SELECT A.GRANTEE, A.TABAUTH[1,1] FROM \"informix\".SYSTABAUTH A, \"informix\".SYSTABLES T "
                       "WHERE T.TABNAME LIKE 'par%' AND A.TABID = T.TABID AND "
                       "(A.TABAUTH[1,1]='S' OR A.TABAUTH[1,1]='s') ORDER BY 1");
    // The owner, public and bob. Bob sorts first and has the small letter, as his grant had no
    // grant option.
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_EQ(grants[0], (std::vector<std::string>{"bob", "s"}));
    // LIKE is case-sensitive as in Informix
    EXPECT_EQ(value("select count(*) from systables where tabname like 'PAR%'"), "0");
}

TEST_F(Catalog, TempTablesStayOutOfTheCatalogAndWithTheirConnection) {
    ASSERT_EQ(run("create temp table tt (a serial, b char(3) not null) with no log"), 0);
    EXPECT_EQ(value("select count(*) from systables where tabname = 'tt'"), "0");
    ASSERT_EQ(run("insert into tt values (0, 'x')"), 0);
    // sqlerrd[1] holds the serial value just assigned: 0 asks for the next one, giving 1, and
    // leaving the column out does the same, giving 2.
    EXPECT_EQ(esql_sqlca_get()->sqlerrd[1], 1);
    ASSERT_EQ(run("insert into tt (b) values ('y')"), 0);
    EXPECT_EQ(esql_sqlca_get()->sqlerrd[1], 2);
    ASSERT_EQ(esql_prepare(1, "d", "select b from tt", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    ASSERT_EQ(esql_describe(esql_find(1, "d", ESQL_FIND_STMT), &d), 0);
    // Describe works without a systables row for the table, and the NOT NULL flag is added to the
    // type.
    EXPECT_EQ(d->sqlvar[0].sqltype, ESQL_SQLCHAR | ESQL_SQLNONULL);
    EXPECT_EQ(d->sqlvar[0].sqllen, 3);
    esql_release(d, ESQL_RELEASE_SQLDA);
    EXPECT_EQ(run("create temp table tt (a int)"), -310);
    // The new connection becomes the current one, so the select that follows runs there, where tt
    // is unknown.
    ASSERT_EQ(connect("db1", "c2"), 0);
    EXPECT_EQ(run("select * from tt"), -206);
    ASSERT_EQ(run("create temp table tt (z int)"), 0);  // each connection has its own
    ASSERT_EQ(esql_set_connection(0, "c1", 0), 0);
    ASSERT_EQ(run("drop table tt"), 0);
    EXPECT_EQ(run("select * from tt"), -206);
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("create temp table t2 (a int)"), 0);
    ASSERT_EQ(esql_rollback_work(), 0);
    // This succeeds only if the rollback removed the first t2; otherwise it would answer -310 like
    // the repeated tt above.
    EXPECT_EQ(run("create temp table t2 (a int)"), 0);
}

TEST_F(Catalog, ColumnsWithTheirDefaultsThroughAnOuterJoin) {
    ASSERT_EQ(run("create table t (a integer default 5, b char(3) not null, c date default today)"), 0);
    auto cols = rows("SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS "
                     "COLUMN_NAME, C.COLTYPE AS COLUMN_SIZE, C.COLLENGTH AS BUFFER_LENGTH, D.DEFAULT AS COLUMN_DEF, "
                     "C.COLNO AS ORDINAL_POSITION, D.TYPE AS INF_DEFAULT_TYPE "
                     "FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, OUTER \"informix\".SYSDEFAULTS D "
                     "WHERE T.TABNAME LIKE 't' ESCAPE '\\' AND T.TABID = C.TABID AND T.TABID = D.TABID AND "
                     "C.COLNO = D.COLNO ORDER BY 2, 3, 8");
    // Column b has no sysdefaults row, yet the outer join keeps it with nulls, which the fixture
    // gives as "<null>". Column c has a row of type T without a text. The owner is taken from the
    // result, guarded because these lists are built even when cols is empty.
    EXPECT_EQ(cols, (std::vector<std::vector<std::string>>{
                        {"Q", cols.empty() ? "" : cols[0][1], "t", "a", "2", "4", "5", "1", "L"},
                        {"Q", cols.empty() ? "" : cols[0][1], "t", "b", "256", "3", "<null>", "2", "<null>"},
                        {"Q", cols.empty() ? "" : cols[0][1], "t", "c", "7", "4", "<null>", "3", "T"}}));
    // a result that has no rows, the way the driver asks for one
    auto none = rows("select 0 AS SCOPE, '' AS COLUMN_NAME from \"informix\".SYSUSERS having 0=1");
    EXPECT_TRUE(none.empty());
    // A HAVING that holds, without GROUP BY, keeps the single row of the aggregate.
    EXPECT_EQ(value("select count(*) from systables having count(*) > 1"), value("select count(*) from systables"));
}

// The catalog's lookups by name, tabid, tabid and colno, and procid have indexes of their own;
// a database made before them gets them when it is opened.
TEST_F(Catalog, OwnIndexesAreMadeWhereAnOlderDatabaseLacksThem) {
    ASSERT_EQ(esqlctl_create_database("srv1", "older", ESQLCTL_DB_LOG), 0);
    std::string file = dir + "/data/srv1/older.ifxdb";
    // Counts through a short-lived SQLite handle of its own. A failure gives -1, which can't pass
    // as a count, and both closing calls accept the null pointers left by a failed step.
    auto count = [&] {
        sqlite3 *h = nullptr;
        sqlite3_stmt *st = nullptr;
        int n = -1;
        // Without the create flag a wrong path is an error instead of a new empty file. GLOB takes
        // the underscores literally, where LIKE would treat each as a wildcard.
        if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name GLOB '_ifx_sys*'", -1,
                               &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(h);
        return n;
    };
    int made = count();
    EXPECT_GE(made, 4);
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Brings the file to the state of an older database by removing three of the indexes behind
    // the server's back.
    ASSERT_EQ(sqlite3_exec(h, "DROP INDEX _ifx_systables_name; DROP INDEX _ifx_syscolumns_tabid; "
                              "DROP INDEX _ifx_sysprocedures_procid",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    EXPECT_EQ(count(), made - 3);
    ASSERT_EQ(connect("older", "c_old"), 0);
    // Opening the database is the one step since the drop, so the restored count comes from it.
    EXPECT_EQ(count(), made);
    EXPECT_EQ(value("select count(*) from sysindexes where idxname matches '_ifx*'"), "0");  // not the user's indexes
}

} // namespace
