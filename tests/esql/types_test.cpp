// Values of the embedded server by Informix type: exact DECIMAL and MONEY, DATE, DATETIME
// and INTERVAL arithmetic by qualifier, and the describe of every kind of select-list item.
#include "esql_fixture.h"
#include "host_vars.h"

using namespace esqltest;

namespace {

// Checks value semantics by running SQL against small tables in a freshly opened database and
// comparing the results as text, error codes or column descriptions. Most tests fill a table first
// and then walk an array of statements with their expected results, so later statements depend on
// the rows and changes made earlier in the same test. Rows come back as one string each with
// columns joined by a bar, which makes padding and trailing zeros part of what is checked.
class Types : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
    }
};

// Sums, comparisons and arithmetic that doubles (about 15 digits) would get wrong.
TEST_F(Types, DecimalAndMoneyAreExact) {
    // The amount column leaves 22 digits before the point and 10 after, and price leaves 14 before
    // and 2 after; the limits tested below follow from these sizes.
    ASSERT_EQ(run("create table acct (id serial, amount decimal(32,10), price money(16,2), ratio decimal(8))"), 0);
    // The first two amounts differ only in their 32nd digit, so any step through a double would
    // make them equal.
    const char *amounts[] = {"1234567890123456789012.1234567890", "1234567890123456789012.1234567891",
                             "-0.0000000001", "0.1000000000"};
    const char *prices[] = {"12345678901234.56", "0.10", "0.20", "99999999999999.99"};
    // The id is left out, so the serial column numbers the rows 1 to 4 in array order, and the
    // cases select by those numbers.
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(run(std::string("insert into acct (amount, price) values (") + amounts[k] + ", " + prices[k] + ")"), 0);
    struct Case {
        const char *sql;
        // One string per row. For example, mod(0.20, 0.07) gives 0.06 because 0.07 fits twice, and
        // the sum of all prices, 112345678901234.85, has one digit more before the point than the
        // column itself could hold.
        std::vector<std::string> want;
    } cases[] = {
        {"select amount from acct where id = 1", {"1234567890123456789012.1234567890"}},
        {"select count(*) from acct where amount = 1234567890123456789012.1234567891", {"1"}},
        {"select id from acct where amount > 1234567890123456789012.123456789 order by id", {"2"}},
        {"select id from acct order by amount desc, id", {"2", "1", "4", "3"}},
        {"select max(amount), min(amount) from acct", {"1234567890123456789012.1234567891|-0.0000000001"}},
        {"select sum(amount) from acct where id < 3", {"2469135780246913578024.2469135781"}},
        {"select sum(price), avg(price) from acct where id in (2, 3)", {"0.30|0.15"}},
        {"select sum(price) from acct", {"112345678901234.85"}},
        {"select amount - 0.0000000001 from acct where id = 2", {"1234567890123456789012.1234567890"}},
        {"select amount * 2 from acct where id = 2", {"2469135780246913578024.2469135782"}},
        {"select price * 3, price / 4 from acct where id = 1", {"37037036703703.68|3086419725308.64"}},
        {"select amount / 3 from acct where id = 4", {"0.033333333333333333333333333333333"}},
        {"select count(*) from acct where price + 0.01 = 100000000000000.00", {"1"}},
        {"select id from acct where price between 0.1 and 0.2 order by id", {"2", "3"}},
        {"select round(price, 1), trunc(price, 1), abs(amount), ceil(price), floor(price) from acct where id = 3",
         {"0.2|0.2|0.0000000001|1|0"}},
        {"select mod(price, 0.07) from acct where id = 3", {"0.06"}},
        {"select cast(price as decimal(5,1)) from acct where id = 3", {"0.2"}},
    };
    for (auto &k : cases)
        EXPECT_EQ(lines(k.sql), k.want) << k.sql;
    // MONEY keeps two places, rounding; more digits than a column holds are refused
    ASSERT_EQ(run("insert into acct (price) values (0.005)"), 0);
    EXPECT_EQ(value("select price from acct where id = 5"), "0.01");
    // Fifteen digits before the point, one more than MONEY(16,2) has room for.
    EXPECT_EQ(run("insert into acct (price) values (999999999999999.99)"), -1226);
    // Twenty-three digits before the point where DECIMAL(32,10) has room for 22.
    EXPECT_EQ(run("insert into acct (amount) values (12345678901234567890123.0)"), -1226);
    // The limit applies to computed values too: 99999999999999.99 * 10 needs fifteen digits before
    // the point.
    EXPECT_EQ(run("update acct set price = price * 10 where id = 4"), -1226);
    // a floating DECIMAL(8) keeps eight significant digits
    ASSERT_EQ(run("update acct set ratio = 2.0 / 3 where id = 1"), 0);
    // The quotient 0.6666... is rounded, not cut, at the eighth digit, hence the final 7.
    EXPECT_EQ(value("select ratio from acct where id = 1"), "0.66666667");
    // unique by value, not by spelling
    ASSERT_EQ(run("create unique index ua on acct (price)"), 0);
    // Equals the stored 0.10 once converted. The index could be built because the five prices
    // present all differ.
    EXPECT_EQ(run("insert into acct (price) values (0.1)"), -239);
    // A string is converted to MONEY before the uniqueness check, so blanks and extra zeros do not
    // make it a new value.
    EXPECT_EQ(run("insert into acct (price) values ('  0.100 ')"), -239);
    // and so do a procedure's variables
    ASSERT_EQ(run("create procedure exact() returning decimal(32,10), money(16,2); define d decimal(32,10);\n"
                  "  define m money(16,2); let d = 1234567890123456789012.1234567890; let d = d + 0.0000000001;\n"
                  "  let m = 12345678901234.56; let m = m + 0.01; return d, m; end procedure"),
              0);
    // Each variable gains one unit in its last place: the final 0 of d becomes 1, and m goes from
    // .56 to .57.
    EXPECT_EQ(lines("execute procedure exact()"), (std::vector<std::string>{"1234567890123456789012.1234567891|12345678901234.57"}));
    // the binary decimal host type carries all the digits both ways
    std::vector<Host> out{Host::decimal(ESQL_CDECIMALTYPE, "0")};
    // Fetches row 2 into the binary decimal; the id is bound as an integer host variable.
    ASSERT_EQ(fetch_one("select amount from acct where id = ?", {Host::of<int32_t>(ESQL_CINTTYPE, 2)}, out), 0);
    EXPECT_EQ(out[0].decimal_text(), "1234567890123456789012.1234567891");
    // Binds the fetched value back as input without passing through text, so a digit lost in
    // either direction would break the count below.
    ASSERT_EQ(exec_with("update acct set amount = ? where id = 3", {out[0]}), 0);
    // Rows 2 and 3 now hold the same amount.
    EXPECT_EQ(value("select count(*) from acct where amount = 1234567890123456789012.1234567891"), "2");
}

TEST_F(Types, DateArithmeticCountsDays) {
    ASSERT_EQ(run("create table ev (id integer, d date)"), 0);
    // This row and the next are written in different date spellings; both must end up as plain
    // dates that can be subtracted.
    ASSERT_EQ(run("insert into ev values (1, '2003-04-05')"), 0);
    ASSERT_EQ(run("insert into ev values (2, '06/03/2003')"), 0);
    // Relative to the current day, so the comparisons with today hold whenever the test runs.
    ASSERT_EQ(run("insert into ev values (3, today - 10)"), 0);
    struct Case {
        const char *sql;
        // From April 5 to June 3 is 25 + 31 + 3 = 59 days. Day number 37715 is April 5, 2003
        // because day 1 is January 1, 1900. Adding 1 units day gives a DATETIME, so that result
        // prints year first, while d + 30 stays a DATE and prints month first.
        std::vector<std::string> want;
    } cases[] = {
        {"select b.d - a.d from ev a, ev b where a.id = 1 and b.id = 2", {"59"}},
        {"select d + 30, d - 5, 1 + d from ev where id = 1", {"05/05/2003|03/31/2003|04/06/2003"}},
        {"select id from ev where d < today - 365 order by id", {"1", "2"}},
        {"select id from ev where d > today - 11 and d <= today", {"3"}},
        {"select id from ev where d between '04/01/2003' and '2003-04-30'", {"1"}},
        {"select today - d from ev where id = 3", {"10"}},
        {"select count(*) from ev where d = mdy(6, 3, 2003)", {"1"}},
        {"select day(d), month(d), year(d), weekday(d) from ev where id = 2", {"3|6|2003|2"}},
        {"select date('2003-04-05') + 1, date(37715) from ev where id = 1", {"04/06/2003|04/05/2003"}},
        {"select d + 1 units day, extend(d, year to hour) from ev where id = 1", {"2003-04-06|2003-04-05 00"}},
    };
    for (auto &k : cases)
        EXPECT_EQ(lines(k.sql), k.want) << k.sql;
    // The same impossible day gives different codes by route: -1218 when a string is converted,
    // -1206 from mdy.
    EXPECT_EQ(run("insert into ev values (4, '02/30/2003')"), -1218);
    // February 29 is accepted in a leap year.
    EXPECT_EQ(value("select mdy(2, 29, 2004) from ev where id = 1"), "02/29/2004");
    EXPECT_EQ(query("select mdy(2, 30, 2003) from ev where id = 1").rc, -1206);
    // Dates can be shifted and subtracted but not multiplied.
    EXPECT_EQ(query("select d * 2 from ev").rc, -1266);
}

TEST_F(Types, DatetimeAndIntervalArithmeticByQualifier) {
    // The columns use different qualifiers and leading precisions, because the precision sets how
    // wide the first field of an interval prints.
    ASSERT_EQ(run("create table tm (id integer, ts datetime year to second, ym datetime year to month, "
                  "hm datetime hour to minute, f datetime second to fraction(3), dd interval day(3) to second, "
                  "mm interval year(4) to month, hh interval hour to minute)"),
              0);
    ASSERT_EQ(run("insert into tm values (1, '2003-04-05 10:11:12', '2003-01', '23:30', '12.345', '5 10:11:12', "
                  "'1-06', '3:15')"),
              0);
    // A negative interval and an end-of-range fraction, to exercise the sign and the last digits.
    ASSERT_EQ(run("insert into tm values (2, '2003-06-03 00:00:00', '2004-12', '01:00', '59.999', '-1 00:00:01', "
                  "'0-11', '0:45')"),
              0);
    struct Case {
        const char *sql;
        // Leading blanks count: dd has day(3) and prints "  5", while the difference of two
        // DATETIMEs has a nine-digit first field. Half of 5 10:11:12 is 2 days 12 hours plus
        // 5:05:36, so 2 17:05:36. The sum of dd takes the negative row into account: 5 10:11:12
        // less 1 00:00:01 is 4 10:11:11.
        std::vector<std::string> want;
    } cases[] = {
        {"select ts + dd, ts - dd from tm where id = 1", {"2003-04-10 20:22:24|2003-03-31 00:00:00"}},
        {"select b.ts - a.ts from tm a, tm b where a.id = 1 and b.id = 2", {"       58 13:48:48"}},
        {"select ym + mm, ym - mm from tm where id = 1", {"2004-07|2001-07"}},
        {"select b.ym - a.ym from tm a, tm b where a.id = 1 and b.id = 2", {"        1-11"}},
        {"select dd + hh, dd * 2, dd / 2 from tm where id = 1", {"  5 13:26:12| 10 20:22:24|  2 17:05:36"}},
        {"select mm + mm, hh - interval(30) minute to minute from tm where id = 1", {"   3-00| 2:45"}},
        {"select id from tm where dd < interval(2) day to day order by id", {"2"}},
        {"select id from tm where hh > interval(1:00) hour to minute", {"1"}},
        {"select id from tm where ts > datetime(2003-05) year to month", {"2"}},
        {"select id from tm where ts = datetime(2003-04-05 10:11:12) year to second", {"1"}},
        {"select extend(ts, year to day), extend(ts, hour to minute) from tm where id = 1", {"2003-04-05|10:11"}},
        {"select ts + 2 units hour, ts - 1 units year from tm where id = 1", {"2003-04-05 12:11:12|2002-04-05 10:11:12"}},
        {"select f, hm from tm order by id", {"12.345|23:30", "59.999|01:00"}},
        {"select dd, mm, hh from tm where id = 2", {" -1 00:00:01|   0-11| 0:45"}},
        {"select sum(dd), max(hh) from tm", {"  4 10:11:11| 3:15"}},
    };
    for (auto &k : cases)
        EXPECT_EQ(lines(k.sql), k.want) << k.sql;
    // every qualifier reads and writes its own fields
    struct Qual {
        // The literal goes in with its qualifier, and text is what must come back.
        const char *qual, *literal, *text;
    } quals[] = {{"year to year", "2003", "2003"},
                 {"year to month", "2003-04", "2003-04"},
                 {"year to day", "2003-04-05", "2003-04-05"},
                 {"year to hour", "2003-04-05 10", "2003-04-05 10"},
                 {"year to minute", "2003-04-05 10:11", "2003-04-05 10:11"},
                 {"year to fraction(5)", "2003-04-05 10:11:12.12345", "2003-04-05 10:11:12.12345"},
                 {"month to day", "04-05", "04-05"},
                 {"day to hour", "05 10", "05 10"},
                 {"hour to second", "10:11:12", "10:11:12"},
                 {"minute to fraction(2)", "11:12.34", "11:12.34"},
                 {"second to second", "12", "12"},
                 {"fraction to fraction(3)", "123", "123"}};
    for (auto &q : quals) {
        // The offset of the entry in the array gives each qualifier a table of its own, q0, q1 and
        // so on.
        std::string table = "q" + std::to_string(&q - quals);
        ASSERT_EQ(run("create table " + table + " (v datetime " + q.qual + ")"), 0) << q.qual;
        ASSERT_EQ(run("insert into " + table + " values (datetime(" + q.literal + ") " + q.qual + ")"), 0) << q.qual;
        EXPECT_EQ(value("select v from " + table), q.text) << q.qual;
        // Compares with a bare string, which has to be read with the column's qualifier to match.
        EXPECT_EQ(value("select count(*) from " + table + " where v = '" + q.literal + "'"), "1") << q.qual;
    }
    struct Iv {
        // Here text may differ from the literal: the first field is padded with blanks to its
        // precision and later fields with zeros, so 12-3 in year(3) to month prints as " 12-03".
        // Six digits in second(6) fill the field and leave no blank.
        const char *qual, *literal, *text;
    } ivs[] = {{"year(3) to month", "12-3", " 12-03"},
               {"month(5) to month", "1234", " 1234"},
               {"day(2) to minute", "3 4:05", " 3 04:05"},
               {"hour(4) to second", "100:00:01", " 100:00:01"},
               {"minute to fraction(1)", "5:06.7", " 5:06.7"},
               {"second(6) to fraction(5)", "123456.12345", "123456.12345"}};
    for (auto &q : ivs) {
        std::string table = "i" + std::to_string(&q - ivs);
        ASSERT_EQ(run("create table " + table + " (v interval " + q.qual + ")"), 0) << q.qual;
        // Inserted as a quoted string without a qualifier, so the column's own qualifier decides
        // how it is read.
        ASSERT_EQ(run("insert into " + table + " values ('" + q.literal + "')"), 0) << q.qual;
        EXPECT_EQ(value("select v from " + table), q.text) << q.qual;
    }
    // what the arithmetic refuses
    struct Bad {
        const char *sql;
        // Operands that do not combine give -1266, such as days added to a year to month value.
        // Malformed literals have their own codes: month 13 gives -1263, a stray letter -1264, and
        // 100 in a two-digit day field -1261.
        int32_t code;
    } bad[] = {{"select ts + ts from tm", -1266},
               {"select dd + mm from tm", -1266},
               {"select ym + interval(1) day to day from tm", -1266},
               {"select datetime(2003-13-01) year to day from tm", -1263},
               {"select datetime(2003-01-01 x) year to day from tm", -1264},
               {"select interval(100) day(2) to day from tm", -1261}};
    for (auto &k : bad)
        EXPECT_EQ(query(k.sql).rc, k.code) << k.sql;
    ASSERT_EQ(run("insert into tm (id, ts) values (3, '2003-01-31 00:00:00')"), 0);
    // One month after January 31 would be February 31; the sum is refused, not moved to the
    // month's last day.
    EXPECT_EQ(query("select ts + interval(1) month to month from tm where id = 3").rc, -1267);
}

TEST_F(Types, SelectListIsDescribedWithInformixTypes) {
    ASSERT_EQ(run("create table dsc (id serial, n smallint, i integer, f float, m money(10,2), dec decimal(8,3), "
                  "c char(6), v varchar(12), d date, ts datetime year to second, iv interval hour to minute)"),
              0);
    struct Col {
        // A plain column keeps its name and an alias replaces it; other items get a name in
        // parentheses, which for aggregates comes from the function.
        const char *item, *name;
        int16_t type;
        // What this holds depends on the type: bytes for characters and plain numbers, precision
        // and scale packed together for decimals, digit count with first and last field for
        // DATETIME and INTERVAL. For m + dec, 8 digits before the point plus one for a carry plus
        // 3 after it make 12, with scale 3.
        int32_t len;
    } cols[] = {
        {"id", "id", ESQL_SQLSERIAL, 4},
        {"c x", "x", ESQL_SQLCHAR, 6},
        {"'abc'", "(constant)", ESQL_SQLCHAR, 3},
        {"12", "(constant)", ESQL_SQLINT, 4},
        {"12.50", "(constant)", ESQL_SQLDECIMAL, ESQL_DECLEN(4, 2)},
        {"1e3", "(constant)", ESQL_SQLFLOAT, 8},
        {"i + n", "(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)},
        {"m * 2", "(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(20, 2)},
        {"m + dec", "(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(12, 3)},
        {"f / 2", "(expression)", ESQL_SQLFLOAT, 8},
        {"i / 2", "(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)},
        {"count(*)", "(count(*))", ESQL_SQLDECIMAL, ESQL_DECLEN(15, 0)},
        {"count(distinct c)", "(count)", ESQL_SQLDECIMAL, ESQL_DECLEN(15, 0)},
        {"sum(m)", "(sum)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 2)},
        {"avg(i)", "(avg)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)},
        {"max(d)", "(max)", ESQL_SQLDATE, 4},
        {"min(id)", "(min)", ESQL_SQLINT, 4},
        {"cast(i as char(4))", "(expression)", ESQL_SQLCHAR, 4},
        {"v::date", "(expression)", ESQL_SQLDATE, 4},
        {"length(v)", "(expression)", ESQL_SQLINT, 4},
        {"upper(c)", "(expression)", ESQL_SQLCHAR, 6},
        {"substr(v, 2, 3)", "(expression)", ESQL_SQLVCHAR, 3},
        {"c || v", "(expression)", ESQL_SQLVCHAR, 18},
        {"trim(trailing from c)", "(expression)", ESQL_SQLVCHAR, 6},
        {"round(m, 1)", "(expression)", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)},
        {"sqrt(i)", "(expression)", ESQL_SQLFLOAT, 8},
        {"mod(i, 3)", "(expression)", ESQL_SQLINT, 4},
        {"nvl(v, 'none')", "(expression)", ESQL_SQLVCHAR, 12},
        {"decode(n, 1, 'one', 'other')", "(expression)", ESQL_SQLCHAR, 3},
        {"today", "(expression)", ESQL_SQLDATE, 4},
        {"current year to minute", "(expression)", ESQL_SQLDTIME, ESQL_TU_ENCODE(12, ESQL_TU_YEAR, ESQL_TU_MINUTE)},
        {"mdy(1, 2, 2003)", "(expression)", ESQL_SQLDATE, 4},
        {"day(d)", "(expression)", ESQL_SQLSMINT, 2},
        {"d - d", "(expression)", ESQL_SQLINT, 4},
        {"d + 1", "(expression)", ESQL_SQLDATE, 4},
        {"ts - ts", "(expression)", ESQL_SQLINTERVAL, ESQL_TU_ENCODE(15, ESQL_TU_DAY, ESQL_TU_SECOND)},
        {"ts + iv", "(expression)", ESQL_SQLDTIME, ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND)},
        {"extend(ts, hour to second)", "(expression)", ESQL_SQLDTIME, ESQL_DT_HOUR_TO_SECOND},
        {"2 units day", "(expression)", ESQL_SQLINTERVAL, ESQL_TU_ENCODE(9, ESQL_TU_DAY, ESQL_TU_DAY)},
        {"case when i > 1 then m else 0 end", "(expression)", ESQL_SQLMONEY, ESQL_DECLEN(10, 2)},
        {"user", "(constant)", ESQL_SQLVCHAR, 32},
        {"(select max(v) from dsc)", "(expression)", ESQL_SQLVCHAR, 12},
    };
    std::string sql = "select ";
    // Builds one select from all the items, so the order of the array is also the order of the
    // described columns.
    for (auto &k : cols)
        sql += std::string(&k == cols ? "" : ", ") + k.item;
    sql += " from dsc";
    ASSERT_EQ(esql_prepare(1, "d_st", sql.c_str(), 0, 0, -1, 0, 0), 0) << sql;
    esql_sqlda *d = nullptr;
    // Describing needs no rows: the table is still empty here, so types and lengths come from the
    // statement and the column definitions.
    ASSERT_EQ(esql_describe(stmt("d_st"), &d), ESQL_SQ_SELECT);
    std::vector<Described> want;
    for (auto &k : cols)
        want.push_back({k.name, k.type, k.len});
    expect_columns(d, want);  // by position: the items above, in order
    // The describe call handed back this descriptor through d, and it is released once the columns
    // have been compared.
    esql_release(d, ESQL_RELEASE_SQLDA);
    // and the query runs
    ASSERT_EQ(run("insert into dsc (n, i, f, m, dec, c, v, d, ts, iv) values (1, 4, 2.0, 1.5, 2.25, 'ab', '04/05/2003', "
                  "'04/05/2003', '2003-04-05 10:11:12', '1:30')"),
              0);
    // Evaluates every item on the single row. The v column was given date text so that v::date can
    // convert it.
    EXPECT_EQ(query(sql).rc, 0);
}

// A compound's character columns take the widest member's length, so no member's text is cut.
TEST_F(Types, CompoundCharacterColumnsAreAsWideAsTheWidestMember) {
    // The shorter literal comes first on purpose: SELECT has 6 characters and REFERENCES 10, so
    // taking the first member's length would cut the second.
    ASSERT_EQ(esql_prepare(1, "u_st", "select 'SELECT' p, 1 n from systables where tabid = 1 union "
                                      "select 'REFERENCES', 2 from systables where tabid = 1 order by 2", 0, 0, -1, 0, 0),
              0);
    esql_sqlda *d = nullptr;
    ASSERT_EQ(esql_describe(stmt("u_st"), &d), ESQL_SQ_SELECT);
    // Names come from the first member, while the character length, 10, comes from the second.
    expect_columns(d, {{"p", ESQL_SQLCHAR, 10}, {"n", ESQL_SQLINT, 4}});
    esql_release(d, ESQL_RELEASE_SQLDA);
}

} // namespace
