// Describe: every Informix type the agent maps, as described and as fetched and sent back, on
// narrow and wide connections and with the SPACEPADCHAR and JET options; column attributes;
// parameter descriptions; types the agent does not map.
#include <map>

#include "stmt_fixture.h"

namespace agent_test {
namespace {

// What a column description must contain, in the order RoundTrip compares it. valueLength is the
// number of bytes one value takes in a row block, terminator included for the SZ and WSZ types.
struct Desc {
    int32_t sqlType;
    int32_t valueType;
    int32_t columnSize;
    int16_t digits;
    int32_t displaySize;
    uint32_t valueLength;
};

// One column type with its expected descriptions on narrow and wide connections. The value read
// back must match the value member exactly, so it is written in Cell's format and not in the form
// of the SQL literal.
struct TypeCase {
    const char *ddl;
    const char *literal;  // null: the value goes in as a parameter
    const char *value;    // as Cell renders it
    Desc narrow;
    Desc wide;
    // SERIAL overrides this: a NULL sent to it is stored as the next number, so its second row
    // reads 2.
    const char *second = "<null>";  // the row inserted as NULL
};

constexpr int32_t kLong = 2147483640;

// Narrow text needs its length plus a terminator, char(10) giving 11 bytes; wide text is given
// four bytes per character plus one, so 41. Decimals sent as text show precision plus 2, and their
// value length is 6 more: decimal(10,2) gives 12 and 18. LVARCHAR is described with 32768 whatever
// length it was declared with. Keep char(10) first, because the option test below uses element 0
// for its wide check.
const TypeCase kTypes[] = {
    {"char(10)", "'abc'", "abc", {1, CVT_SZ, 10, 0, 10, 11}, {-8, CVT_WSZ, 10, 0, 10, 41}},
    {"nchar(8)", "'ns'", "ns", {1, CVT_SZ, 8, 0, 8, 9}, {-8, CVT_WSZ, 8, 0, 8, 33}},
    {"varchar(20)", "'vc'", "vc", {12, CVT_SZ, 20, 0, 20, 21}, {-9, CVT_WSZ, 20, 0, 20, 81}},
    {"nvarchar(20,5)", "'nv'", "nv", {12, CVT_SZ, 20, 0, 20, 21}, {-9, CVT_WSZ, 20, 0, 20, 81}},
    {"lvarchar(100)", "'lv'", "lv", {12, CVT_SZ, 32768, 0, 32768, 32768}, {-9, CVT_WSZ, 32768, 0, 32768, 32768}},
    {"smallint", "12", "12", {5, CVT_SMALLINT, 5, 0, 6, 2}, {5, CVT_SMALLINT, 5, 0, 6, 2}},
    {"integer", "-7", "-7", {4, CVT_INTEGER, 10, 0, 11, 4}, {4, CVT_INTEGER, 10, 0, 11, 4}},
    {"serial", "0", "1", {4, CVT_INTEGER, 10, 0, 11, 4}, {4, CVT_INTEGER, 10, 0, 11, 4}, "2"},
    {"float", "2.5", "2.5", {8, CVT_DOUBLE, 15, 0, 15, 8}, {8, CVT_DOUBLE, 15, 0, 15, 8}},
    {"smallfloat", "1.25", "1.25", {7, CVT_REAL, 7, 0, 13, 4}, {7, CVT_REAL, 7, 0, 13, 4}},
    {"decimal(10,2)", "12.34", "12.34", {3, CVT_SZ, 10, 2, 12, 18}, {3, CVT_SZ, 10, 2, 12, 18}},
    {"decimal(16)", "1.5", "1.5", {6, CVT_SZ, 16, 0, 18, 24}, {6, CVT_SZ, 16, 0, 18, 24}},
    {"money(8,2)", "3.25", "3.25", {3, CVT_SZ, 8, 2, 10, 16}, {3, CVT_SZ, 8, 2, 10, 16}},
    {"date", "'04/05/2003'", "2003-04-05", {9, CVT_DATE, 10, 0, 10, 6}, {9, CVT_DATE, 10, 0, 10, 6}},
    {"datetime year to second", "'2003-04-05 10:11:12'", "2003-04-05 10:11:12.000000000",
     {11, CVT_TIMESTAMP, 25, 5, 25, 16}, {11, CVT_TIMESTAMP, 25, 5, 25, 16}},
    {"datetime year to fraction(3)", "'2003-04-05 10:11:12.123'", "2003-04-05 10:11:12.123000000",
     {11, CVT_TIMESTAMP, 25, 5, 25, 16}, {11, CVT_TIMESTAMP, 25, 5, 25, 16}},
    {"interval day(2) to second", "'1 02:03:04'", " 1 02:03:04", {1, CVT_SZ, 12, 0, 12, 13}, {1, CVT_SZ, 12, 0, 12, 13}},
    {"byte", nullptr, "\x01\x02 bytes", {-4, CVT_BINARY_PTR, kLong, 0, 131060, 65534},
     {-4, CVT_BINARY_PTR, kLong, 0, 131060, 65534}},
    {"text", "'some text'", "some text", {-1, CVT_CHAR_PTR, kLong, 0, 65530, 65534},
     {-10, CVT_WCHAR_PTR, kLong, 0, 65530, 65534}},
};

// What the SPACEPADCHAR and JET options change (narrow connections).
struct OptionCase {
    bool spacePad;
    bool jet;
    TypeCase type;
};

// With space padding, char(10) arrives as ten characters without a terminator, so the value length
// is 10 instead of 11. In JET mode decimals and money arrive as 8-byte doubles. The wide
// descriptions stay empty because only the narrow ones are read.
const OptionCase kOptionTypes[] = {
    {true, false, {"char(10)", "'abc'", "abc       ", {1, CVT_CHAR, 10, 0, 10, 10}, {}}},
    {false, true, {"decimal(10,2)", "12.34", "12.34", {8, CVT_DOUBLE, 15, 0, 22, 8}, {}}},
    {false, true, {"money(8,2)", "3.25", "3.25", {8, CVT_DOUBLE, 15, 0, 22, 8}, {}}},
    {false, true, {"decimal(16)", "1.5", "1.5", {8, CVT_DOUBLE, 15, 0, 22, 8}, {}}},
};

class TypeTest : public StmtTest {
protected:
    // Describes and fetches the two rows of a one-column table (the value and NULL), sends
    // them back as parameters and fetches all four.
    void RoundTrip(AgentHandle conn, const TypeCase &tc, const Desc &want) {
        // Many round trips share one database within a test, so each call takes a new table name:
        // t0, t1 and so on.
        const std::string t = "t" + std::to_string(tables_++);
        const AgentHandle k = NewCursor(conn);
        ASSERT_EQ(Run(k, "create table " + t + " (v " + tc.ddl + ")"), 0);
        // BYTE has no literal in the table of types, so its value goes in through a binary
        // parameter.
        if (tc.literal) {
            ASSERT_EQ(Run(k, "insert into " + t + " values (" + tc.literal + ")"), 0);
        } else {
            ASSERT_EQ(Prepare(k, "insert into " + t + " values (?)"), 0);
            Dataset *ds = ParamBlock({{CVT_BINARY_PTR, 0}}, 1);
            PutLong(ds, 0, 0, tc.value);
            ASSERT_EQ(SetParams(k, ds), 0);
            ASSERT_EQ(Execute(k), 0);
        }
        ASSERT_EQ(Run(k, "insert into " + t + " values (null)"), 0);

        ASSERT_EQ(Prepare(k, "select v from " + t), 0);
        // The columns are described after the prepare and before any execute, so a description
        // must not depend on an open cursor.
        const std::vector<ColumnInfo> cols = Columns(k);
        ASSERT_EQ(cols.size(), 1u);
        const ColumnInfo &c = cols[0];
        EXPECT_EQ(c.sqlType, want.sqlType);
        EXPECT_EQ(c.valueType, want.valueType);
        EXPECT_EQ(c.columnSize, want.columnSize);
        EXPECT_EQ(c.decimalDigits, want.digits);
        EXPECT_EQ(c.displaySize, want.displaySize);
        EXPECT_EQ(c.valueLength, want.valueLength);
        EXPECT_STREQ(c.name, "v");
        ASSERT_EQ(Execute(k), 0);
        // Long values come one row per fetch.
        Rows first, second;
        ASSERT_EQ(Fetch(k, 10, first), 0);
        std::vector<std::string> values = Column(first.ds, 0);
        // One row where ten were asked for marks a long type. The second row then needs a fetch of
        // its own, and the type must be one whose row blocks own separate buffers for their
        // values.
        if (first.ds.rowsFilled == 1) {
            ASSERT_EQ(Fetch(k, 10, second), 0);
            for (const std::string &v : Column(second.ds, 0)) values.push_back(v);
            EXPECT_TRUE(DatasetTypeOwnsBuffers(want.valueType));
        }
        EXPECT_EQ(values, (std::vector<std::string>{tc.value, tc.second}));

        // The fetched rows are a parameter row block as they stand.
        Dataset *back = nullptr;
        // Joins the two single-row blocks of a long type, so that both rows go back in one
        // parameter array as they do for the other types.
        if (second.ds.rowsFilled == 1) {
            ASSERT_EQ(DatasetAppend(&first.ds, &second.ds), 0);
        }
        // The cursor is given a clone because the fetched block is a local of this function. The
        // clone is not freed here.
        ASSERT_EQ(DatasetClone(&back, &first.ds), 0);
        ASSERT_EQ(Prepare(k, "insert into " + t + " values (?)"), 0);
        ASSERT_EQ(SetParams(k, back), 0);
        // The parameter is described with the type, size and digits just read from the column, so
        // a description must also be usable as input.
        ASSERT_EQ(SetDescs(k, {{c.sqlType, 1, c.columnSize, c.decimalDigits, 1}}), 0);
        ASSERT_EQ(Execute(k), 0);
        ASSERT_EQ(Run(k, "select v from " + t), 0);
        Rows all;
        values.clear();
        // An empty fetch ends the loop. Long types need one turn per row, while the others deliver
        // all four rows in the first.
        while (Fetch(k, 10, all) == 0 && all.ds.rowsFilled > 0)
            for (const std::string &v : Column(all.ds, 0)) values.push_back(v);
        // The rows sent back follow the originals. SERIAL reads 1, 2, 1, 2, since a number other
        // than zero is stored as given.
        EXPECT_EQ(values, (std::vector<std::string>{tc.value, tc.second, tc.value, tc.second}));
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }

private:
    int tables_ = 0;
};

TEST_F(TypeTest, EveryMappedTypeIsDescribedFetchedAndSentBack) {
    const AgentHandle narrow = conn;
#if IFX_WIDE
    const AgentHandle wide = Open("logdb@srv1", true);
#endif
    for (const TypeCase &tc : kTypes) {
        SCOPED_TRACE(tc.ddl);
        {
            // The inner block ends the "narrow" trace before the wide round trip starts, so that a
            // failure there is not labelled with both.
            SCOPED_TRACE("narrow");
            RoundTrip(narrow, tc, tc.narrow);
        }
#if IFX_WIDE
        SCOPED_TRACE("wide");
        RoundTrip(wide, tc, tc.wide);
#endif
    }
}

TEST_F(TypeTest, SpacePaddingAndJetChangeCharAndDecimalColumns) {
    for (const OptionCase &oc : kOptionTypes) {
        SCOPED_TRACE(oc.type.ddl);
        // The options are reset for every case, so one case's setting cannot leak into the next.
        // They must be in place before Open, as the connection opened below is the one they are
        // meant for.
        ConnectOptionsBlock() = ConnectOptions{};
        ConnectOptionsBlock().spacePadChar = oc.spacePad;
        ConnectOptionsBlock().jetMode = oc.jet;
        RoundTrip(Open(), oc.type, oc.type.narrow);
#if IFX_WIDE
        if (oc.spacePad) {
            // Space padding is for narrow connections only.
            ConnectOptionsBlock().spacePadChar = 1;
            // The wide char(10) must come back without padding and with its usual description,
            // although the option is on.
            RoundTrip(Open("logdb@srv1", true), kTypes[0], kTypes[0].wide);
        }
#endif
    }
}

TEST_F(TypeTest, LongValuesFollowTheMaximumLengthAndComeOneRowPerFetch) {
    MustRun(conn, {"create table t (id integer, notes text)", "insert into t values (1, 'a')",
                   "insert into t values (2, 'b')", "insert into t values (3, 'c')"});
    const AgentHandle k = NewCursor(conn);
    // The value length is the display size plus 4 in both cases. A maximum of 0 means no limit set
    // by the caller and gives the default of 65530.
    struct {
        int32_t maxLength;
        int32_t display;
        uint32_t valueLength;
    } cases[] = {{1000, 1000, 1004}, {0, 65530, 65534}};
    for (const auto &mc : cases) {
        // Set before the prepare, because the description checked below is the one that prepare
        // produces.
        ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 3, mc.maxLength), 0);
        ASSERT_EQ(Prepare(k, "select id, notes from t order by id"), 0);
        const std::vector<ColumnInfo> cols = Columns(k);
        EXPECT_EQ(cols[1].displaySize, mc.display);
        EXPECT_EQ(cols[1].valueLength, mc.valueLength);
    }
    // Runs the statement prepared in the last pass, the one with the default maximum.
    ASSERT_EQ(Execute(k), 0);
    for (const char *want : {"1|a", "2|b", "3|c"}) {
        Rows rows;
        // Sixty rows are asked for and one comes back, because the result contains a TEXT column.
        // The integer beside it does not change that.
        ASSERT_EQ(Fetch(k, 60, rows), 0);
        ASSERT_EQ(rows.ds.rowsFilled, 1u);
        EXPECT_EQ(Cell(rows.ds, 0, 0) + "|" + Cell(rows.ds, 1, 0), want);
    }
    Rows rows;
    // The end of the data is a successful fetch with no rows, not an error code.
    ASSERT_EQ(Fetch(k, 60, rows), 0);
    EXPECT_EQ(rows.ds.rowsFilled, 0u);
}

TEST_F(TypeTest, TimestampFractionsArriveInNanoseconds) {
    MustRun(conn, {"create table t (d datetime year to fraction(5))", "insert into t values ('2003-04-05 10:11:12.12345')"});
    // The five digits .12345 are 123,450,000 nanoseconds, so the fraction is padded on the right
    // to nine digits.
    EXPECT_EQ(Query(conn, "select d from t"), std::vector<std::string>{"2003-04-05 10:11:12.123450000"});
}

// INT8, BIGINT, SERIAL8, BIGSERIAL and BOOLEAN have no row in the type table: they describe
// with SQL type 0 and value type 0, and a fetch of such a column fails.
TEST_F(TypeTest, TypesTheAgentDoesNotMapDescribeAsNothingAndCannotBeFetched) {
    // The two serial columns are left out of the insert, since the server numbers them itself.
    MustRun(conn, {"create table t (a int8, b bigint, c serial8, d bigserial, e boolean)",
                   "insert into t (a, b, e) values (1, 2, 't')"});
    const char *columns[] = {"a", "b", "c", "d", "e"};
    for (const char *col : columns) {
        SCOPED_TRACE(col);
        // A new cursor per column keeps the failed fetch of one from affecting the next.
        const AgentHandle k = NewCursor(conn);
        ASSERT_EQ(Prepare(k, std::string("select ") + col + " from t"), 0);
        const std::vector<ColumnInfo> cols = Columns(k);
        ASSERT_EQ(cols.size(), 1u);
        EXPECT_EQ(cols[0].sqlType, 0);
        EXPECT_EQ(cols[0].valueType, CVT_NONE);
        EXPECT_EQ(cols[0].columnSize, 0);
        EXPECT_EQ(cols[0].displaySize, 0);
        // Prepare, describe and execute all succeed for such a column. The fetch is the first call
        // to report a problem.
        ASSERT_EQ(Execute(k), 0);
        // Cleared so that the count of 1 below belongs to this column's fetch and not to an
        // earlier one.
        CapturedLog().clear();
        Rows rows;
        EXPECT_EQ(Fetch(k, 5, rows), 15);
        EXPECT_EQ(CountLog("Fetch: illegal fetch type encountered"), 1);
        // A refused fetch must leave the row block without columns, so that a caller cannot read
        // half-built ones.
        EXPECT_EQ(rows.ds.columnCount, 0u);
    }
    // A query that leaves them out, or converts them to a served type, is served as usual.
    EXPECT_EQ(Query(conn, "select count(*) from t"), std::vector<std::string>{"1"});
    // INT8 becomes a decimal and BOOLEAN a character, both of which the agent maps.
    EXPECT_EQ(Query(conn, "select cast(a as decimal(20)), cast(e as char(1)) from t"), std::vector<std::string>{"1|t"});
}

TEST_F(TypeTest, ColumnAttributesGiveDefaultsAndWhatDiffersPerColumn) {
    MustRun(conn, {"create table t (id serial, name char(10), n integer)"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "select id, name, n from t"), 0);
    uint16_t ncol = 0;
    uint32_t nattr = 0;
    ColumnInfo *cols = nullptr;
    ColumnAttrValue *attrs = nullptr;
    ASSERT_EQ(AgentCall<&AgentOps::DRV_ColAttributes>(ops, k, &ncol, &nattr, &cols, &attrs), 0);
    ASSERT_EQ(ncol, 3u);
    EXPECT_EQ(cols[0].flags, 0x12u);  // SERIAL: read-only
    EXPECT_EQ(cols[1].flags, 0x32u);
    // Keyed by attribute and column. Column 0 carries the default, and entries for columns 1 to 3
    // are the ones that differ from it.
    std::map<std::pair<int, int>, std::string> got;
    for (uint32_t i = 0; i < nattr; ++i) {
        const ColumnAttrValue &a = attrs[i];
        // Text is put in quotes to keep it apart from numbers and to show an empty or null text. A
        // text that is itself one quote therefore appears as three.
        got[{a.attribute, a.column}] = a.kind == kAttrKindText ? std::string("'") + (a.value.text ? a.value.text : "(null)") + "'"
                                                               : std::to_string(a.value.integer);
    }
    // Attribute 12, for example, is 0 by default and 1 for column 2, so the two other columns have
    // no entry and take the 0. The whole map is compared below, so an unexpected extra entry fails
    // as well.
    const std::map<std::pair<int, int>, std::string> want = {
        {{11, 0}, "0"},  {{11, 1}, "1"},                      // auto-unique: the SERIAL
        {{12, 0}, "0"},  {{12, 2}, "1"},                      // case sensitive: the CHAR
        {{10, 0}, "2"},  {{10, 1}, "0"},                      // updatable: not the SERIAL
        {{14, 0}, "'(null)'"}, {{14, 1}, "'SERIAL'"}, {{14, 2}, "'CHAR'"}, {{14, 3}, "'INTEGER'"},
        {{27, 0}, "'(null)'"}, {{27, 1}, "''"}, {{27, 2}, "'''"}, {{27, 3}, "''"},
        {{28, 0}, "'(null)'"}, {{28, 1}, "''"}, {{28, 2}, "'''"}, {{28, 3}, "''"},
        {{1053, 0}, "0"}, {{35, 0}, "0"}, {{1055, 0}, "0"},
    };
    EXPECT_EQ(got, want);
    // The caller owns everything returned: first the texts inside the entries, then the array,
    // then the columns. The kind must be checked before freeing, because value holds either a
    // number or a pointer.
    for (uint32_t i = 0; i < nattr; ++i)
        if (attrs[i].kind == kAttrKindText) free(attrs[i].value.text);
    free(attrs);
    ColumnInfoFree(cols, ncol);
    // The attribute output is required; a null pointer is refused with 21.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_ColAttributes>(ops, k, &ncol, &nattr, &cols, nullptr), 21);
}

TEST_F(TypeTest, ParameterDescriptionsAreCopiesTheCallerFreesLikeColumns) {
    MustRun(conn, {"create table t (a integer, b varchar(12))"});
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "insert into t values (?, ?)"), 0);
    EXPECT_EQ(Columns(k).size(), 0u);  // an INSERT has no result columns
    {
        // The block frees the first set before the second is asked for. If the texts were shared
        // with the cursor, the name read below would point to freed memory.
        Described params;
        ASSERT_EQ(DescribeParams(k, params), 0);
        ASSERT_EQ(params.n, 2u);
        EXPECT_EQ(params[0].sqlType, 4);
        EXPECT_EQ(params[1].sqlType, 12);
        EXPECT_EQ(params[1].columnSize, 12);
    }  // freed with their texts: the cursor keeps its own
    Described params;
    ASSERT_EQ(DescribeParams(k, params), 0);
    EXPECT_STREQ(params[1].fullName, "b");
    // Other statements: one VARCHAR(255) of unknown type per marker.
    ASSERT_EQ(Prepare(k, "select a from t where a = ? and b = ?"), 0);
    // The same object takes the result of a new prepare, so two new records must replace those of
    // the insert.
    ASSERT_EQ(DescribeParams(k, params), 0);
    ASSERT_EQ(params.n, 2u);
    EXPECT_EQ(params[0].informixType, -9999);
    EXPECT_EQ(params[0].sqlType, 12);
    EXPECT_EQ(params[0].columnSize, 255);
    EXPECT_EQ(params[0].flags, 2u);
    EXPECT_EQ(DescribeParams(0xCCCC0077u, params), 21);
    // After a failed call the object must be empty and must not still hold the records of the call
    // before.
    EXPECT_EQ(params.n, 0u);
}

TEST_F(TypeTest, StatementOption15DescribesParametersOnceBeforeExecute) {
    MustRun(conn, {"create table t (a integer)"});
    const AgentHandle k = NewCursor(conn);
    constexpr InfoCode kAutoDescribe = Info::kCursorOptionBase + 15;
    // Turning the option on needs a prepared statement, because the work is done at once and not
    // at the next prepare.
    EXPECT_EQ(SetInt(k, kAutoDescribe, 1), 22);  // nothing prepared
    EXPECT_EQ(CountLog("execute without prior prepare"), 1);
    ASSERT_EQ(Prepare(k, "select a from t where a = ?"), 0);
    EXPECT_EQ(SetInt(k, kAutoDescribe, 0), 0);
    EXPECT_EQ(SetInt(k, kAutoDescribe, 1), 0);  // without probes the server's descriptions stand
    ASSERT_EQ(Prepare(k, "select a from t where a = ?"), 0);
    Dataset *ds = ParamBlock({{CVT_INTEGER, 4}}, 1);
    Put(ds, 0, 0, int32_t{1});
    ASSERT_EQ(SetParams(k, ds), 0);
    ASSERT_EQ(Execute(k), 0);
    // After an execute the call still returns 0, and the log message is the one sign that nothing
    // was described.
    EXPECT_EQ(SetInt(k, kAutoDescribe, 1), 0);
    EXPECT_EQ(CountLog("Describe params work only before Execute"), 1);
}

// Markers described by probe statements: each takes its partner column's type; a statement
// whose markers are not all placed keeps the server's descriptions for every marker.
TEST_F(TypeTest, ProbesDescribeMarkersByTheirPartnerColumns) {
    MustRun(conn, {"create table pt (i integer, v varchar(12), d decimal(10,2), dt date, c char(5), s smallint)",
                   "create table pl (body text, k integer)"});
    // Makes the server refuse a literal for a TEXT column, which leads the prepare to turn 'a long
    // text' into a marker of its own. The last two cases depend on it.
    esqlctl_set_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL, 1);
    constexpr InfoCode kAutoDescribe = Info::kCursorOptionBase + 15;
    constexpr int32_t kServerType = -9999;  // the server's own description: VARCHAR(255) of unknown type
    // The four members of a parameter record that depend on the partner column.
    struct Marker {
        int32_t informixType;
        int32_t sqlType;
        int32_t columnSize;
        int16_t digits;
    };
    // The expected records are named after the columns of pt, so each case lists its markers by
    // the column they belong to. For varchar(12), v expects SQL type 12 and size 12.
    const Marker i{2, 4, 10, 0}, v{13, 12, 12, 0}, d{5, 3, 10, 2}, dt{7, 9, 10, 0}, c{0, 1, 5, 0}, sm{1, 5, 5, 0};
    const Marker server{kServerType, 12, 255, 0};
    // Both bounds of a BETWEEN take the column before it, giving v, d, d in the first case. In an
    // INSERT without a column list the position decides: the markers in places 2, 4 and 5 belong
    // to v, dt and c. One marker that cannot be placed turns all records of its statement into the
    // server's.
    const struct {
        const char *sql;
        std::vector<Marker> markers;
    } cases[] = {
        {"select i from pt where v = ? and d between ? and ?", {v, d, d}},
        {"update pt set dt = ? where s > ?", {dt, sm}},
        {"delete from pt where s = ? or c like ?", {sm, c}},
        {"insert into pt values (1, ?, 2.5, ?, ?, 3)", {v, dt, c}},
        {"insert into pt (c, i) values (?, 7)", {c}},
        {"select i from pt where i = ? union select s from pt where dt < ?", {i, dt}},
        // Not every marker placed, or not read by the analyser: the server's descriptions.
        {"select i from pt where i = ? and ? = ?", {server, server, server}},
        {"select i from pt where v matches ? and i = ?", {server, server}},
        // A TEXT literal the prepare lifts into a marker of its own keeps its record.
        {"insert into pl (body, k) values ('a long text', ?)", {i}},
        {"insert into pl values ('a long text', ?)", {i}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.sql);
        const AgentHandle k = NewCursor(conn);
        ASSERT_EQ(Prepare(k, tc.sql), 0);
        // Confirms that the literal really was lifted. Without this the case could pass without a
        // hidden marker being involved.
        if (std::string_view(tc.sql).find("'a long text'") != std::string_view::npos) {
            ASSERT_EQ(ifx::agent::LookupCursor(k)->literalCount, 1u);
        }
        // The probes run here, so this has to come after the prepare and before the parameters are
        // read.
        ASSERT_EQ(SetInt(k, kAutoDescribe, 1), 0);
        Described params;
        ASSERT_EQ(DescribeParams(k, params), 0);
        // The lifted literal must not be counted: the statement on pl has one marker of the
        // caller's, and one record is expected for it.
        ASSERT_EQ(params.n, tc.markers.size());
        for (size_t m = 0; m < tc.markers.size(); ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(params[m].informixType, tc.markers[m].informixType);
            EXPECT_EQ(params[m].sqlType, tc.markers[m].sqlType);
            EXPECT_EQ(params[m].columnSize, tc.markers[m].columnSize);
            EXPECT_EQ(params[m].decimalDigits, tc.markers[m].digits);
            // A parameter says nothing about being updatable, even when its record was taken from
            // a table column that can be updated.
            EXPECT_EQ(params[m].flags & kColumnUpdatableMask, 0u);
        }
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
    }
}

}  // namespace
}  // namespace agent_test
