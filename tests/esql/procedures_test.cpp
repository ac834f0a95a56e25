// Stored procedures of the embedded server: the language, calls from a client with and
// without returned rows, nested calls, transactions, errors, and the source kept in the
// catalog as it was written.
#include "esql_fixture.h"

using namespace esqltest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The tests create procedures through create(), then run them either through call(), which
// collects the rows with a cursor, or through execute(), which runs without one and keeps the
// failure's details for later checks.
class Procedures : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
    }

    // A failed ASSERT returns from this function only, so the calling test goes on; the message
    // shows the source, the code and the token.
    void create(const std::string &sql) { ASSERT_EQ(run(sql), 0) << sql << "\n-> " << sqlcode() << " " << token(); }

    // The rows a call returns through a cursor, with its markers' inputs.
    Result call(const std::string &sql, const std::vector<const char *> &inputs = {}) {
        // The inputs must live until the query has finished, because the statement reads them
        // through the descriptor that get() returns.
        TextInputs in(inputs);
        return query(sql, "p_st", "p_cur", in.get());
    }

    // The ISAM code and message token of the last failure of execute (the free that follows
    // it clears the sqlca).
    int32_t failed_isam = 0;
    std::string failed_token;
    // Hands its argument back unchanged so that it can be wrapped around a call. The call is
    // evaluated first, so the code and token read here are the ones it left behind.
    int32_t failure(int32_t rc) {
        failed_isam = isam();
        failed_token = token();
        return rc;
    }

    // EXECUTE of a call without a cursor.
    int32_t execute(const std::string &sql, const std::vector<const char *> &inputs = {}) {
        failure(0);
        // A statement refused at prepare returns here with its details already recorded, so
        // callers see prepare and run failures in the same way.
        if (int32_t rc = failure(esql_prepare(1, "x_st", sql.c_str(), 0, 0, -1, 0, 0)))
            return rc;
        TextInputs in(inputs);
        // The details must be recorded before the statement is freed below.
        int32_t rc = failure(esql_execute(esql_find(1, "x_st", ESQL_FIND_STMT), in.get()));
        esql_free("x_st");
        return rc;
    }
};

// The first procedure goes through each kind of loop and branch in a single call; the second
// shows, through a table it fills, how far a call has run after each fetch.
TEST_F(Procedures, LoopsAndBranchesReturnRowsAsTheyAreMade) {
    create("create procedure shapes(n int) returning int, varchar(20);\n"
           "  define i, j int;\n"
           "  define s varchar(20);\n"
           "  for i = 1 to n\n"
           "    if i = 2 then continue for;\n"
           "    elif i = 4 then return i, 'four' with resume;\n"
           "    elif i > 5 then exit for;\n"
           "    else return i, 'n' || i with resume;\n"
           "    end if\n"
           "  end for;\n"
           "  for i = 10 to 1 step -4 return i, 'down' with resume; end for\n"
           "  for i in (7, 20 to 22, 30 to 34 step 2) return i, 'in' with resume; end for\n"
           "  let i, j = 0, 1;\n"
           "  let s = '';\n"
           "  while j < 100\n"
           "    let i, j = j, i + j;\n"
           "    if j > 50 then exit while; end if\n"
           "    let s = s || j || ',';\n"
           "  end while\n"
           "  return j, s;\n"
           "  return 0, 'never';\n"
           "end procedure");
    // With n = 9 the first loop skips 2, gives 4 its own text and leaves at 6, so 7 to 9 are never
    // reached. Counting down from 10 by 4 gives 10, 6 and 2, and the list mixes a single value
    // with ranges.
    Result r = call("execute procedure shapes(9)");
    ASSERT_EQ(r.rc, 0) << r.token;
    // In the last row, LET i, j = j, i + j works out both right sides before it assigns either,
    // which gives Fibonacci numbers; assigning in turn would give 2, 4, 8. The loop leaves at 55
    // before adding it to the text. RETURN without RESUME then ends the call, so the row 'never'
    // does not appear.
    EXPECT_EQ(r.rows, (Rows{{"1", "n1"},
                            {"3", "n3"},
                            {"4", "four"},
                            {"5", "n5"},
                            {"10", "down"},
                            {"6", "down"},
                            {"2", "down"},
                            {"7", "in"},
                            {"20", "in"},
                            {"21", "in"},
                            {"22", "in"},
                            {"30", "in"},
                            {"32", "in"},
                            {"34", "in"},
                            {"55", "1,2,3,5,8,13,21,34,"}}));

    // each fetch runs the procedure up to its next row: the work before a row is done when
    // the row arrives, the work after it not yet
    ASSERT_EQ(run("create table made (k int)"), 0);
    // The insert stands before the return, so the count in the table tells how many times the loop
    // body has run.
    create("create procedure maker() returning int;\n"
           "  define k int;\n"
           "  for k = 1 to 3 insert into made values (k); return k with resume; end for\n"
           "end procedure");
    ASSERT_EQ(esql_prepare(1, "m_st", "execute procedure maker()", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_declare(esql_find(1, "m_cur", ESQL_FIND_NEWCURSOR), esql_find(1, "m_st", ESQL_FIND_DECLSTMT), 0), 0);
    esql_stmt *cu = esql_find(1, "m_cur", ESQL_FIND_CURSOR);
    ASSERT_EQ(esql_open(cu, nullptr), 0);
    // Opening the cursor runs none of the inserts; the first one waits for the first fetch.
    EXPECT_EQ(value("select count(*) from made"), "0");
    ASSERT_EQ(esql_fetch(cu, nullptr), 0);
    ASSERT_EQ(esql_fetch(cu, nullptr), 0);
    EXPECT_EQ(value("select count(*) from made"), "2");
    ASSERT_EQ(esql_fetch(cu, nullptr), 0);
    // The third return was WITH RESUME, so it takes a further fetch to run to the end of the
    // procedure. That fetch gives 100 and adds no row.
    EXPECT_EQ(esql_fetch(cu, nullptr), 100);
    EXPECT_EQ(value("select count(*) from made"), "3");
    // closing in the middle ends the call: reopening starts it again
    ASSERT_EQ(esql_open(cu, nullptr), 0);
    ASSERT_EQ(esql_fetch(cu, nullptr), 0);
    ASSERT_EQ(esql_close("m_cur"), 0);
    // The three rows of the first run and one of the second: closing neither finishes the loop nor
    // takes back the insert already made.
    EXPECT_EQ(value("select count(*) from made"), "4");
}

// The column descriptions come from the RETURNING clause, at prepare and without running the
// procedure, and the fetched values must agree with them.
TEST_F(Procedures, DescribeGivesTheReturningTypes) {
    create("create function kinds(a int) returning integer as id, char(10), decimal(8,2) as amount, date, "
           "datetime year to second, smallint, float;\n"
           "  return a, 'x', 1.5, today, current year to second, 7, 0.25;\n"
           "end function");
    create("create procedure nothing() end procedure");
    ASSERT_EQ(esql_prepare(1, "d", "execute function kinds(?)", 0, 0, -1, 0, 0), 0);
    esql_sqlda *d = nullptr;
    ASSERT_EQ(esql_describe(esql_find(1, "d", ESQL_FIND_STMT), &d), ESQL_SQ_EXECPROC);
    // Only a type with AS gets a name of its own, the others are called (expression). The datetime
    // year to second is described with 14 digits: four for the year and two for each of the five
    // other fields.
    expect_columns(d, {{"id", ESQL_SQLINT, 4},
                       {"(expression)", ESQL_SQLCHAR, 10},
                       {"amount", ESQL_SQLDECIMAL, ESQL_DECLEN(8, 2)},
                       {"(expression)", ESQL_SQLDATE, 4},
                       {"(expression)", ESQL_SQLDTIME, ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND)},
                       {"(expression)", ESQL_SQLSMINT, 2},
                       {"(expression)", ESQL_SQLFLOAT, 8}});
    // The pointer is used again for the next describe, so this descriptor has to be released
    // first.
    esql_release(d, ESQL_RELEASE_SQLDA);
    ASSERT_EQ(esql_prepare(1, "d", "execute procedure nothing()", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_describe(esql_find(1, "d", ESQL_FIND_STMT), &d), ESQL_SQ_EXECPROC);
    // A procedure that returns nothing still gets a descriptor, with zero columns.
    EXPECT_EQ(d->sqld, 0);
    esql_release(d, ESQL_RELEASE_SQLDA);
    // the values arrive in their declared types
    Result r = call("execute function kinds(?)", {"42"});
    ASSERT_EQ(r.rc, 0) << r.token;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], "42");
    EXPECT_EQ(r.rows[0][1], "x");
    // 1.5 takes the scale of the declared decimal(8,2).
    EXPECT_EQ(r.rows[0][2], "1.50");
    // The condition picks a single catalog row, which makes the query give today's date exactly
    // once.
    EXPECT_EQ(r.rows[0][3], value("select today from systables where tabid = 1"));
    // The value is the current time, so only the length of a text such as 2003-04-05 10:11:12 can
    // be checked.
    EXPECT_EQ(r.rows[0][4].size(), 19u);
    EXPECT_EQ(r.rows[0][5], "7");
    EXPECT_EQ(r.rows[0][6], "0.25");
}

// Parameters left out at the end take their defaults, and a default may be an expression: 5 + 1
// arrives as 6. A marker may also be part of an expression, so the input 21 in ? * 2 becomes 42.
TEST_F(Procedures, ArgumentsAsLiteralsMarkersExpressionsAndDefaults) {
    create("create procedure args(a int, b char(10) default 'dflt', d date default null, e int default 5 + 1)\n"
           "  returning int, char(10), date, int;\n"
           "  return a, b, d, e;\n"
           "end procedure");
    struct Case {
        const char *sql;
        // Inputs are bound as text, with nullptr for NULL. A NULL that is passed counts as an
        // argument and does not bring in the default, so b is then <null> and not 'dflt'.
        std::vector<const char *> inputs;
        std::vector<std::string> row;
    } cases[] = {
        {"execute procedure args(1)", {}, {"1", "dflt", "<null>", "6"}},
        {"execute procedure args(1 + 2, 'lit')", {}, {"3", "lit", "<null>", "6"}},
        {"execute procedure args(?, ?, ?)", {"7", "mark", "01/02/2020"}, {"7", "mark", "01/02/2020", "6"}},
        {"execute procedure args(?, ?, '2021-03-04', ? * 2)", {"8", nullptr, "21"}, {"8", "<null>", "03/04/2021", "42"}},
        {"execute procedure args(length('abcd'), upper('q'))", {}, {"4", "Q", "<null>", "6"}},
    };
    for (const auto &c : cases) {
        Result r = call(c.sql, c.inputs);
        ASSERT_EQ(r.rc, 0) << c.sql << " " << r.token;
        // Checked before the row is indexed, so that a call without rows stops the test here.
        ASSERT_EQ(r.rows.size(), 1u) << c.sql;
        EXPECT_EQ(r.rows[0], c.row) << c.sql;
    }
    // a procedure without returned rows is executed, its parameters bound the same way
    ASSERT_EQ(run("create table got (a int, b char(10))"), 0);
    create("create procedure put(a int, b char(10)) insert into got values (a, b); end procedure");
    // The same procedure is run with markers, with literals and as an immediate statement; the
    // query below expects a row from each.
    EXPECT_EQ(execute("execute procedure put(?, ?)", {"5", "five"}), 0);
    EXPECT_EQ(execute("execute procedure put(6, 'six')"), 0);
    EXPECT_EQ(run("execute procedure put(7, 'seven')"), 0);
    EXPECT_EQ(query("select a, b from got order by a").rows, (Rows{{"5", "five"}, {"6", "six"}, {"7", "seven"}}));
    // One value for two markers is refused when the statement is executed, with the same code as a
    // surplus value in a plain insert.
    EXPECT_EQ(execute("execute procedure put(?, ?)", {"5"}), -254);
}

// The procedure changes the table its FOREACH is reading and writes to a second one, so the test
// shows that variables, cursor and other statements work together row by row.
TEST_F(Procedures, ForeachAndSqlStatementsUseTheVariables) {
    ASSERT_EQ(run("create table acct (id serial, name char(10), amount decimal(8,2), opened date)"), 0);
    ASSERT_EQ(run("create table audit (id int, note varchar(30))"), 0);
    // A 0 for the serial column asks for the next number, so the three rows get ids 1, 2 and 3.
    for (const char *row : {"(0, 'ann', 10.5, '2020-01-01')", "(0, 'bob', 99.25, '2020-06-30')",
                            "(0, 'cyd', 250, '2021-02-03')"})
        ASSERT_EQ(run(std::string("insert into acct values ") + row), 0);
    // a variable named as a column stands for the variable; the column is written qualified
    create("create procedure raise_small(limit decimal(8,2), since date) returning int, char(10), decimal(8,2);\n"
           "  define aid int;\n"
           "  define name char(10);\n"
           "  define amount decimal(8,2);\n"
           "  define total int;\n"
           "  foreach cur for select id, acct.name, acct.amount into aid, name, amount from acct\n"
           "      where acct.amount < limit and opened >= since order by id\n"
           "    update acct set amount = amount * 2 where id = aid;\n"
           "    insert into audit values (aid, 'doubled ' || name);\n"
           "    select acct.amount into amount from acct where id = aid;\n"
           "    return aid, name, amount with resume;\n"
           "  end foreach\n"
           "  let total = (select count(*) from audit);\n"
           "  return total, 'audited', null;\n"
           "end procedure");
    // The amounts 10.5 and 99.25 are under the limit of 100 and 250 is not. The two are doubled to
    // 21.00 and 198.50 and read again before they are returned. The first row's date equals the
    // lower bound and is included.
    Result r = call("execute procedure raise_small(?, ?)", {"100", "01/01/2020"});
    ASSERT_EQ(r.rc, 0) << r.token;
    EXPECT_EQ(r.rows, (Rows{{"1", "ann", "21.00"}, {"2", "bob", "198.50"}, {"2", "audited", "<null>"}}));
    EXPECT_EQ(query("select id, note from audit order by id").rows,
              (Rows{{"1", "doubled ann"}, {"2", "doubled bob"}}));
    // The row over the limit must keep its amount, which shows that the update touched only the
    // rows of the loop.
    EXPECT_EQ(value("select amount from acct where id = 3"), "250.00");
    // a FOREACH over nothing runs no iteration; dates compare in their stored form
    r = call("execute procedure raise_small(1000, '12/31/2030')");
    ASSERT_EQ(r.rc, 0) << r.token;
    // No account was opened that late, so the loop body does not run. The count is still 2 because
    // the audit rows of the first call remain.
    EXPECT_EQ(r.rows, (Rows{{"2", "audited", "<null>"}}));
}

// A handler WITH RESUME continues after the statement that failed; one without it leaves the block
// it belongs to. In a loop body that means the next iteration, and at the top of a procedure it
// means the end of the call, with code 0 and no row.
TEST_F(Procedures, ExceptionsAreRaisedCaughtAndResumed) {
    ASSERT_EQ(run("create table seen (k int, note varchar(40))"), 0);
    struct Case {
        // Also the name of the procedure that is created, so it must be different in each case.
        const char *name;
        const char *body;        // the statements of "create procedure name() returning int, varchar(60); ..."
        int32_t code;            // what the call ends with
        // The rows given before the call ended; a case that fails here expects none.
        Rows rows;
        // The defaults make a case that ends well also check that no token or ISAM code is left
        // over from an exception that was handled.
        const char *tok = "";    // the message token of its failure
        int32_t isam = 0;
    } cases[] = {
        {"user_text", "raise exception -746, 0, 'You broke the rules';", -746, {}, "You broke the rules"},
        {"isam_code", "raise exception -208, -111;", -208, {}, "", -111},
        {"uncaught_sql", "insert into missing values (1); return 1, 'not reached';", -206, {}, "missing", -111},
        {"caught_resumed",
         "define e, i int; define t varchar(60);\n"
         "on exception in (-206) set e, i, t return e, t with resume; end exception with resume;\n"
         "insert into missing values (1);\n"
         "return 0, 'after';",
         0, {{"-206", "missing"}, {"0", "after"}}},
        {"not_in_list",
         "on exception in (-217) return 1, 'wrong handler'; end exception;\n"
         "raise exception -746, 0, 'passes by';",
         -746, {}, "passes by"},
        {"block_left",
         "begin on exception return 1, 'handled' with resume; end exception;\n"
         "  raise exception -201; return 2, 'skipped'; end\n"
         "return 3, 'after the block';",
         0, {{"1", "handled"}, {"3", "after the block"}}},
        {"loop_goes_on",
         "define k int;\n"
         "for k = 1 to 4\n"
         "  on exception insert into seen values (k, 'failed'); end exception;\n"
         "  if k = 2 then raise exception -746, 0, 'two'; end if\n"
         "  insert into seen values (k, 'done');\n"
         "end for\n"
         "return (select count(*) from seen where note = 'done'), 'done';",
         0, {{"3", "done"}}},
        {"routine_returns",
         "on exception insert into seen values (99, 'caught at the top'); end exception;\n"
         "raise exception -746, 0, 'x'; return 1, 'not reached';",
         0, {}},
        {"reraised",
         "define e int;\n"
         "on exception set e raise exception -746, 0, 'again: ' || e; end exception;\n"
         "insert into missing values (2);",
         -746, {}, "again: -206"},
        {"handler_fails_outward",
         "begin\n"
         "  on exception in (-746) raise exception -746, 0, 'inner handler'; end exception;\n"
         "  begin on exception in (-206) raise exception -746, 0, 'from 206'; end exception;\n"
         "    delete from missing; end\n"
         "end\n"
         "return 0, 'not reached';",
         -746, {}, "inner handler"},
    };
    // In the last case the delete fails with -206 and its handler raises -746. A handler does not
    // catch what it raises itself, so the outer block's handler gets it and raises -746 once more.
    // Nothing is left to catch that one, and the call ends with the text 'inner handler'.
    for (const auto &c : cases) {
        std::string src = std::string("create procedure ") + c.name + "() returning int, varchar(60);\n" + c.body +
                          "\nend procedure";
        create(src);
        // The call goes through a cursor, so the rows and the final code, token and ISAM code are
        // collected together.
        Result r = call(std::string("execute procedure ") + c.name + "()");
        EXPECT_EQ(r.rc, c.code) << c.name << " " << r.token;
        EXPECT_EQ(r.rows, c.rows) << c.name;
        EXPECT_EQ(r.token, c.tok) << c.name;
        EXPECT_EQ(r.isam, c.isam) << c.name;
    }
    // Iteration 2 raised before its 'done' insert and left only the handler's row, while 3 and 4
    // still ran. The row for 99 comes from the case whose handler ends the procedure. Work done by
    // a handler therefore stays in the table.
    EXPECT_EQ(query("select k, note from seen order by k, note").rows,
              (Rows{{"1", "done"}, {"2", "failed"}, {"3", "done"}, {"4", "done"}, {"99", "caught at the top"}}));
    char buf[300];
    ASSERT_EQ(esql_message_text(-746, buf, sizeof buf, nullptr), 0);
    // The stored message for -746 is only a placeholder: its whole text is what the procedure
    // raised, which is why the cases above find that text in the token.
    EXPECT_STREQ(buf, "%s");
}

// Covers the ways one procedure can use another: CALL, LET, EXECUTE with INTO, FOREACH over a
// call, and functions inside conditions and SQL statements.
TEST_F(Procedures, NestedCallsAndRecursion) {
    // Each level needs its own n, since the multiplication uses it after the inner call has
    // returned.
    create("create function fact(n int) returning decimal(32,0);\n"
           "  if n <= 1 then return 1; end if\n"
           "  return n * fact(n - 1);\n"
           "end function");
    create("create function pair(a int) returning int, int; return a, a * a; end function");
    create("create procedure gen(n int) returning int; define i int;\n"
           "  for i = 1 to n return i with resume; end for end procedure");
    // The recursion has no end condition, so the call can only finish through the server's own
    // limit.
    create("create procedure endless(n int) returning int; define x int; let x = endless(n + 1); return x; "
           "end procedure");
    create("create procedure uses() returning int, int, decimal(32,0), int;\n"
           "  define a, b, s int; define f decimal(32,0);\n"
           "  call pair(3) returning a, b;\n"
           "  let f = fact(20);\n"
           "  let s = 0;\n"
           "  foreach execute procedure gen(4) into a let s = s + a; end foreach\n"
           "  execute function pair(b) into a, b;\n"
           "  return a, b, f, s;\n"
           "end procedure");
    // pair(3) sets a and b to 3 and 9. The loop over gen(4) then overwrites a with 1 to 4 and adds
    // them up to 10. Last, pair(9) gives 9 and 81, so the a that is returned is not the one left
    // by the loop.
    Result r = call("execute procedure uses()");
    ASSERT_EQ(r.rc, 0) << r.token;
    EXPECT_EQ(r.rows, (Rows{{"9", "81", "2432902008176640000", "10"}}));
    // functions inside expressions, SQL statements included; a failure inside one is the statement's
    ASSERT_EQ(run("create table nums (n int)"), 0);
    create("create function twice(x int) returning int; if x < 0 then raise exception -746, 0, 'negative'; end if\n"
           "  return 2 * x; end function");
    create("create procedure exprs(a int) returning int, int;\n"
           "  define k int;\n"
           "  for k = 1 to 3 insert into nums values (twice(k) + a); end for\n"
           "  if twice(a) > 10 then return -1, -1; end if\n"
           "  foreach select twice(n) into k from nums where n > twice(a) order by n\n"
           "    return k, fact(3) with resume;\n"
           "  end foreach\n"
           "end procedure");
    // With a = 1 the inserts store 3, 5 and 7. All are above twice(1) = 2, so the loop returns
    // them doubled as 6, 10 and 14, each beside fact(3) = 6.
    r = call("execute procedure exprs(1)");
    ASSERT_EQ(r.rc, 0) << r.token;
    EXPECT_EQ(r.rows, (Rows{{"6", "6"}, {"10", "6"}, {"14", "6"}}));
    // The inserts only double 1, 2 and 3 and succeed. The failure comes from twice(-1) in the IF,
    // and its code and text must reach the client unchanged.
    r = call("execute procedure exprs(-1)");
    EXPECT_EQ(r.rc, -746);
    EXPECT_EQ(r.token, "negative");
    // a call that must give one row but gives more, and a call without end
    create("create procedure one_of_many() returning int; define x int; let x = gen(3); return x; end procedure");
    // gen can be read row by row in a FOREACH, but LET takes a single row. Three rows give -686
    // with the name of the called procedure, not of the caller.
    r = call("execute procedure one_of_many()");
    EXPECT_EQ(r.rc, -686);
    EXPECT_EQ(r.token, "gen");
    EXPECT_EQ(call("execute procedure endless(1)").rc, -208);
    // a call whose returned values do not fit its INTO list
    create("create procedure misfit() define a int; call pair(1) returning a; end procedure");
    // pair returns two values and the INTO list has one variable. Creating misfit succeeds; the
    // mismatch shows only when it runs.
    EXPECT_EQ(execute("execute procedure misfit()"), -674);
    EXPECT_EQ(failed_token, "pair");
}

// A procedure works inside whatever transaction its caller has open, and may open and commit its
// own only when there is none.
TEST_F(Procedures, RunInTheCallersTransaction) {
    ASSERT_EQ(run("create table tx (k int)"), 0);
    create("create procedure add(k int) insert into tx values (k); end procedure");
    create("create procedure own_work(k int) begin work; insert into tx values (k); commit work; end procedure");
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(execute("execute procedure add(1)"), 0);
    EXPECT_EQ(value("select count(*) from tx"), "1");
    // The procedure's insert was visible to the caller above, and rolling back the caller's
    // transaction must take it away.
    ASSERT_EQ(esql_rollback_work(), 0);
    EXPECT_EQ(value("select count(*) from tx"), "0");
    ASSERT_EQ(execute("execute procedure add(2)"), 0);  // no transaction: the insert stays
    // The code -255 shows that the call left no transaction open behind it.
    ASSERT_EQ(esql_rollback_work(), -255);
    ASSERT_EQ(execute("execute procedure own_work(3)"), 0);
    EXPECT_EQ(query("select k from tx order by k").rows, (Rows{{"2"}, {"3"}}));
    // inside the caller's transaction the procedure's BEGIN WORK fails as any other would
    ASSERT_EQ(esql_begin_work(1), 0);
    EXPECT_EQ(execute("execute procedure own_work(4)"), -535);
    // The rollback succeeds, so the failed BEGIN WORK inside the procedure did not end the
    // caller's transaction.
    ASSERT_EQ(esql_rollback_work(), 0);

    // an ANSI database opens the transaction the procedure's first statement needs
    ASSERT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
    open_db(ESQLCTL_DB_ANSI, "ansi1", "c2");
    ASSERT_EQ(run("create table tx (k int)"), 0);
    create("create procedure add(k int) insert into tx values (k); end procedure");
    // Creating the table and the procedure is part of a transaction here too. Without this commit
    // the rollback below would remove them along with the row.
    ASSERT_EQ(esql_commit_work(), 0);
    ASSERT_EQ(execute("execute procedure add(5)"), 0);
    // No BEGIN WORK was given, so this succeeds only because the call itself started a
    // transaction.
    ASSERT_EQ(esql_rollback_work(), 0);
    EXPECT_EQ(value("select count(*) from tx"), "0");
}

// When SQLite has rolled back the whole transaction, a handler must not carry on as if only one
// statement had failed. Its work would then run outside any transaction and could stay although
// the caller's earlier work is gone.
TEST_F(Procedures, ATransactionLostInsideEndsTheCallAsItEndsAStatement) {
    ASSERT_EQ(run("create table t (a integer, b text)"), 0);
    ASSERT_EQ(run("insert into t values (1, 'kept')"), 0);
    // a value too large for SQLite's page cache, so that writing it reaches the disk at once;
    // the handler's query must not run outside the transaction SQLite rolled back
    create("create procedure fill() returning int; define n int;\n"
           "  on exception in (-271) let n = (select count(*) from t); return n with resume; end exception with resume;\n"
           "  insert into t values (2, hex(zeroblob(2097152)));\n"
           "  return -1;\n"
           "end procedure");
    ASSERT_EQ(esql_begin_work(1), 0);
    ASSERT_EQ(run("insert into t values (3, 'lost')"), 0);
    // The switch is on for this one call only and is turned off before anything is checked, so a
    // failed check cannot leave it set for later statements.
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 1);
    Result r = call("execute procedure fill()");
    esqlctl_set_switch(ESQLCTL_SW_DISK_FULL, 0);
    // The handler lists -271, yet the call ends with -458 and returns no row, so neither the
    // handler nor the statement after the insert was allowed to answer.
    EXPECT_EQ(r.rc, -458);
    EXPECT_EQ(r.isam, -131);
    EXPECT_EQ(r.rows, Rows{});
    // The client has not yet ended its transaction, so further statements are refused instead of
    // being run on their own.
    EXPECT_EQ(run("insert into t values (4, 'after')"), -458);
    EXPECT_EQ(esql_rollback_work(), 0);
    // Only the row stored before the transaction is left: 3 was rolled back, 4 was refused, and
    // the large value was never stored.
    EXPECT_EQ(value("select count(*) from t"), "1");
}

// Some of these faults show at prepare and others only while the procedure runs; execute() returns
// the code of whichever step failed.
TEST_F(Procedures, ErrorNumbersOfProcedureFaults) {
    ASSERT_EQ(run("create table two (k int)"), 0);
    ASSERT_EQ(run("insert into two values (1)"), 0);
    ASSERT_EQ(run("insert into two values (2)"), 0);
    // An empty body is accepted. Only the first parameter lacks a default, so a call may pass one
    // to three arguments; none or four give -674.
    create("create procedure takes(a int, b smallint default 1, d date default today) end procedure");
    struct Case {
        const char *made;  // a procedure made first (nullptr: none)
        const char *sql;   // then run
        int32_t code;
        // The name the message refers to, or empty where the error carries none.
        const char *tok;
    } cases[] = {
        {nullptr, "execute procedure nosuch()", -674, "nosuch"},
        {nullptr, "execute procedure takes(1, 2, today, 4)", -674, "takes"},
        {nullptr, "execute procedure takes()", -674, "takes"},
        {nullptr, "execute procedure takes('abc')", -1213, ""},
        {nullptr, "execute procedure takes(1, 40000)", -1214, ""},
        {nullptr, "execute procedure takes(1, 1, '13/45/2020')", -1218, ""},
        {"create procedure undef() returning int; define x int; return x; end procedure",
         "execute procedure undef()", -696, "x"},
        {"create procedure many() define x int; select k into x from two; end procedure",
         "execute procedure many()", -284, ""},
        {"create procedure shell() system 'rm -rf /tmp/nothing'; end procedure", "execute procedure shell()", -668, ""},
        {"create procedure narrow() define d decimal(4,2); let d = 123.4; end procedure",
         "execute procedure narrow()", -1226, ""},
        {nullptr, "create procedure bad() if 1 = 1 then end procedure", -201, ""},
        {nullptr, "create procedure bad() let nowhere = 1; end procedure", -217, "nowhere"},
        {nullptr, "create procedure bad() returning int; return 1, 2; end procedure", -201, ""},
        {nullptr, "create procedure bad() exit for; end procedure", -201, ""},
        {nullptr, "create procedure bad() database other; end procedure", -201, ""},
        {nullptr, "create procedure bad() returning int; return ?; end procedure", -201, ""},
        {nullptr, "create procedure bad(a like nowhere.col) end procedure", -206, "nowhere"},
        {nullptr, "create procedure takes(a int) end procedure", -673, "takes"},
        {nullptr, "create procedure bad() define global g int default 1; end procedure", -999, ""},
        {"drop procedure takes", "execute procedure takes(1)", -674, "takes"},
    };
    // The order matters: many cases need the procedure takes, also the one that creates it a
    // second time and expects -673, so the case that drops it has to be the last.
    for (const auto &c : cases) {
        if (c.made) {
            ASSERT_EQ(run(c.made), 0) << c.made << " " << sqlcode();
        }
        // Among the run-time cases, 123.4 needs three digits before the point where decimal(4,2)
        // has two, and the select in many() finds both rows of table two where its INTO takes one.
        EXPECT_EQ(execute(c.sql), c.code) << c.sql;
        EXPECT_EQ(failed_token, c.tok) << c.sql;
    }
    // a syntax error shows at prepare, before anything runs
    EXPECT_EQ(esql_prepare(1, "s", "create procedure bad() while end procedure", 0, 0, -1, 0, 0), -201);
    // Each attempt to create bad failed, and none of them may leave an entry in the catalog.
    EXPECT_EQ(value("select count(*) from sysprocedures where procname = 'bad'"), "0");
}

// The text must come back byte for byte, including its blanks, comment and capitals, while the
// name is looked up in lower case.
TEST_F(Procedures, SourceStaysInTheCatalogAsWritten) {
    std::string src = "CREATE PROCEDURE Spaced ( a INT ,b  CHAR(5) )  RETURNING INT;\n"
                      "  -- a comment, {braces} and \"quotes\" kept\n"
                      "  DEFINE   x INT ;\n"
                      "  LET x = a * 2;   \n"
                      "  RETURN x;\n"
                      "END PROCEDURE";
    create(src);
    // The source may be spread over several catalog rows, so they are joined in the order of
    // seqno; any other order could mix up the text. If the name is not found, the result is empty.
    auto joined = [&] {
        std::string s;
        for (const auto &row : query("select b.data from sysprocbody b, sysprocedures p where p.procname = 'spaced' "
                                     "and b.procid = p.procid and b.datakey = 'T' order by b.seqno")
                                   .rows)
            s += row[0];
        return s;
    };
    EXPECT_EQ(joined(), src);
    EXPECT_EQ(call("execute procedure spaced(21, 'x')").rows, (Rows{{"42"}}));
    // Running the procedure must not change the stored text.
    EXPECT_EQ(joined(), src);
    ASSERT_EQ(run("drop procedure spaced"), 0);
    // After the drop, the name no longer leads to any source rows.
    EXPECT_EQ(joined(), "");
}

} // namespace
