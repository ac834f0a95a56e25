// Procedure columns from procedure source: the header parser as a table of headers, the
// in-memory result it becomes, and the parameter descriptions of a procedure call read from it.
#include <sqlext.h>

#include "catalog_fixture.h"
#include "drv_inf/agent_procedure_columns.h"

using namespace catalog_test;
using ifx::agent::ParseProcHeader;
using ifx::agent::ProcColumnDesc;

namespace {

using Lines = std::vector<std::string>;

// name|column type|type name|length|scale|ordinal|default ("-" for none)
Lines Parsed(const std::string &source, int32_t *rc = nullptr) {
    std::vector<ProcColumnDesc> out;
    const int32_t r = ParseProcHeader("own", "p", 7, source, out);
    if (rc) *rc = r;
    Lines lines;
    for (const ProcColumnDesc &d : out) {
        EXPECT_EQ(d.owner, "own");
        EXPECT_EQ(d.procId, 7);
        EXPECT_EQ(d.nullable, 2);
        lines.push_back(d.name + "|" + std::to_string(d.columnType) + "|" + d.typeName + "|" + std::to_string(d.length) +
                        "|" + std::to_string(d.scale) + "|" + std::to_string(d.ordinal) + "|" +
                        (d.hasDefault ? d.defaultText : "-"));
    }
    return lines;
}

}  // namespace

TEST(ProcedureHeaders, EachHeaderGivesItsParametersAndReturnValues) {
    struct Case {
        const char *source;
        Lines rows;
    };
    const Case cases[] = {
        {"create procedure p(a int, b char(10)) returning decimal(8,2), int;",
         {"a|1|INTEGER|0|0|1|-", "b|1|CHAR|10|0|2|-", "RETURN VALUE|5|DECIMAL|8|2|1|-", "RETURN VALUE|5|INTEGER|0|0|2|-"}},
        {"create procedure p(d date, t datetime year to second, f datetime hour to fraction(3))",
         {"d|1|DATE|0|0|1|-", "t|1|DATETIME YEAR TO SECOND|0|0|2|-", "f|1|DATETIME HOUR TO FRACTION(3)|0|0|3|-"}},
        {"CREATE PROCEDURE P(I INTERVAL DAY(3) TO HOUR)", {"I|1|INTERVAL DAY(3) TO HOUR|0|0|1|-"}},
        {"create procedure p(x int default 5, p references text, q references byte)",
         {"x|1|INTEGER|0|0|1|5", "p|1|TEXT|0|0|2|-", "q|1|BYTE|0|0|3|-"}},
        {"create procedure p(c character varying (20), f double precision, r real, n numeric(5,1))",
         {"c|1|CHARACTER VARYING|20|0|1|-", "f|1|FLOAT|0|0|2|-", "r|1|SMALLFLOAT|0|0|3|-", "n|1|DECIMAL|5|1|4|-"}},
        // A quoted default keeps its commas, parentheses and blanks.
        {"create procedure p(s char(5) default 'a, (b)', n int default null) returning int;",
         {"s|1|CHAR|5|0|1|'a, (b)'", "n|1|INTEGER|0|0|2|null", "RETURN VALUE|5|INTEGER|0|0|1|-"}},
        // RETURNING as a whole word only; AS names of return values are not defaults.
        {"create procedure p(a int) define noreturning int; return;", {"a|1|INTEGER|0|0|1|-"}},
        {"create function f() returning int as total, varchar(20,2) as name; return 1, 'x'; end function",
         {"RETURN VALUE|5|INTEGER|0|0|1|-", "RETURN VALUE|5|VARCHAR|20|0|2|-"}},
        {"create procedure p(m money(8,2), v varchar(30,5), w nvarchar(9), s serial, b boolean(3,4))",
         {"m|1|MONEY|8|2|1|-", "v|1|VARCHAR|30|0|2|-", "w|1|NVARCHAR|9|0|3|-", "s|1|SERIAL|0|0|4|-",
          "b|1|BOOLEAN|3|4|5|-"}},
        {"create procedure p() returning smallint;", {"RETURN VALUE|5|SMALLINT|0|0|1|-"}},
        {"create procedure p(c char(12345678901234))", {"c|1|CHAR|123456789|0|1|-"}},  // digits beyond nine dropped
        {"create procedure p()", {}},
        {"create procedure p(\n\ta\tint ,\n b  date )", {"a|1|INTEGER|0|0|1|-", "b|1|DATE|0|0|2|-"}},
    };
    for (const Case &c : cases) {
        int32_t rc = -1;
        EXPECT_EQ(Parsed(c.source, &rc), c.rows) << c.source;
        EXPECT_EQ(rc, 0) << c.source;
    }
    int32_t rc = 0;
    EXPECT_TRUE(Parsed("create procedure p", &rc).empty());
    EXPECT_EQ(rc, 15);
    Parsed("create procedure p(a int, b char(10)", &rc);
    EXPECT_EQ(rc, 68);
    Parsed("create procedure p(a char(1) default ')'", &rc);
    EXPECT_EQ(rc, 68);
}

class ProcedureColumns : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        if (HasFatalFailure()) return;
        MakeSchema();
    }
};

TEST_F(ProcedureColumns, TheResultIsBuiltInMemoryFromTheSource) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDProcedureColumns>(k, {{"", "%", "%", "ignored"}})), 0);
    const std::vector<ColumnInfo> cols = Columns(k);
    ASSERT_EQ(cols.size(), 19u);
    // Records describe the rows as delivered: narrow text keeps its 16-bit length.
    EXPECT_EQ(cols[3].sqlType, 12);
    EXPECT_EQ(cols[3].columnSize, 128);
    EXPECT_EQ(cols[3].valueType, CVT_CHAR_LEN16);
    EXPECT_EQ(cols[7].sqlType, 4);
    EXPECT_EQ(cols[18].columnSize, 3);
    const Lines want = {
        "<null>|root|addemp|a|1|4|INTEGER|10|4|0|10|2|<null>|<null>|4|<null>|<null>|1|",
        "<null>|root|addemp|b|1|1|CHAR|10|10|0|10|2|<null>|'x,y)'|1|<null>|10|2|",
        "<null>|root|addemp|t|1|93|DATETIME YEAR TO SECOND|29|16|0|10|2|<null>|<null>|9|3|<null>|3|",
        "<null>|root|addemp|RETURN VALUE|5|3|DECIMAL|8|10|2|10|2|<null>|<null>|3|<null>|<null>|1|",
        "<null>|root|addemp|RETURN VALUE|5|4|INTEGER|10|4|0|10|2|<null>|<null>|4|<null>|<null>|2|",
    };
    // Two at a time: 2, 2, 1, then an empty block.
    EXPECT_EQ(AllRows(k, 2), want);
    // A wide connection's text cells are wide; the values are the same.
    const AgentHandle w = NewCursor(Open("logdb@srv1", true));
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDProcedureColumns>(w, {{"", "root", "add%", "%"}})), 0);
    EXPECT_EQ(Columns(w)[3].valueType, IFX_WIDE ? CVT_WSZ : CVT_CHAR_LEN16);
    EXPECT_EQ(AllRows(w), want);
    // No match: the nineteen columns and no row; the server cursor is already closed.
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDProcedureColumns>(k, {{"", "%", "nothing", "%"}})), 0);
    EXPECT_EQ(Columns(k).size(), 19u);
    EXPECT_TRUE(AllRows(k).empty());
}

// A procedure without parameters gives no row, and the next one's rows still follow; a
// procedure whose source spans several stored pieces is read whole.
TEST_F(ProcedureColumns, EveryMatchingProcedureIsRead) {
    std::string longer = "create procedure zlong(";
    for (int i = 0; i < 60; ++i) longer += (i ? ", " : "") + std::string("parameter_") + std::to_string(i) + " int";
    longer += ") returning int; return 1; end procedure";
    MustRun(conn, {longer.c_str()});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDProcedureColumns>(k, {{"", "%", "%", "%"}})), 0);
    const Lines rows = Pick(AllRows(k), {2, 3, 17});
    ASSERT_EQ(rows.size(), 5u + 61u);
    EXPECT_EQ(rows[4], "addemp|RETURN VALUE|2");
    EXPECT_EQ(rows[5], "zlong|parameter_0|1");
    EXPECT_EQ(rows[64], "zlong|parameter_59|60");
    EXPECT_EQ(rows[65], "zlong|RETURN VALUE|1");
}

// The parameters of a procedure call are described from the procedure's own header.
TEST_F(ProcedureColumns, ACallsParametersAreDescribedFromTheHeader) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "{call addemp(?, ?, ?)}"), 0);
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 15, 1), 0);
    agent_test::Described d;
    ASSERT_EQ(DescribeParams(k, d), 0);
    ASSERT_EQ(d.n, 3);
    EXPECT_EQ(d[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(d[1].sqlType, SQL_CHAR);
    EXPECT_EQ(d[1].columnSize, 10);
    EXPECT_EQ(d[2].sqlType, SQL_TYPE_TIMESTAMP);
    EXPECT_STREQ(d[1].fullName, "b");
}
