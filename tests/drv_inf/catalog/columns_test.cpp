// The columns and special-columns catalogs: the ODBC description of every Informix type as the
// connection asks for it (ODBC 2 or 3, narrow or wide, JET), defaults and nullability, and the
// row-identifying columns of a table.
#include "catalog_fixture.h"
#include "esql/esql.h"

using namespace catalog_test;

namespace {

using Lines = std::vector<std::string>;

// COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NULLABLE,
// COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE
const std::vector<int> kDescription = {3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17};

}  // namespace

// Adds two tables to the shared schema: misc holds types the other tables' checks don't reach, and
// dated gives a unique key made of a date, a money and a datetime column.
class CatalogColumns : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // schema would be built on a connection that may not exist.
        if (HasFatalFailure()) return;
        MakeSchema();
        // All three columns of dated are not null, so its unique index still qualifies when a test
        // asks for SQL_NO_NULLS.
        MustRun(conn, {"create table misc (iv interval day to second, b byte, lv lvarchar(100))",
                       "create table dated (d date not null, m money(6,2) not null, t datetime year to day not null)",
                       "create unique index dated_key on dated (d, m, t)"});
    }

    // Opens a connection as the options ask, ODBC 3 when odbc3.
    AgentHandle Connection(bool wide, bool odbc3, bool jet) {
        // The options block is shared by later opens, so the JET flag is set just before Open and
        // the whole block goes back to its defaults just after. The JET rows are fetched after
        // that reset, so the connection has to pick up the mode while it opens.
        ConnectOptionsBlock().jetMode = jet ? 1 : 0;
        const AgentHandle c = Open("logdb@srv1", wide);
        ConnectOptionsBlock() = ConnectOptions{};
        if (odbc3) {
            EXPECT_EQ(SetInt(c, Info::kSetOdbcVersion, 3), 0);
        }
        return c;
    }

    // Uses a new cursor for each call and keeps only the kDescription columns, leaving out indexes
    // 0 to 2, 9, 11 and 18. The return code is checked with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    Lines ColumnsOf(AgentHandle on, const char *table, const char *column = "%") {
        const AgentHandle k = NewCursor(on);
        EXPECT_EQ((Catalog<&AgentOps::DRV_DDColumns>(k, {{nullptr, "%", table, column}})), 0);
        return Pick(AllRows(k), kDescription);
    }

    Lines SpecialOf(AgentHandle on, const char *table, uint16_t identifier, uint16_t nullable) {
        const AgentHandle k = NewCursor(on);
        EXPECT_EQ((Catalog<&AgentOps::DRV_DDSpecialColumns>(k, {{"", "", table}, {identifier, SQL_SCOPE_CURROW, nullable}})),
                  0);
        // The result's shape depends on the identifier kind: SQL_BEST_ROWID adds the index name
        // and the part's position to the eight standard columns.
        EXPECT_EQ(Columns(k).size(), identifier == SQL_BEST_ROWID ? 10u : 8u);
        return AllRows(k);
    }
};

TEST_F(CatalogColumns, EveryTypeIsDescribedForTheConnection) {
    // DECIMAL and MONEY buffer lengths come from esql_type_size, not fixed numbers. A scale of 255
    // stands for a floating DECIMAL, so ratio is type 6 with no decimal digits, while salary is
    // type 3 with 2. The NULL of left_at is default text; <null> is an empty cell.
    const Lines odbc2 = {
        "eno|4|SERIAL|10|4|<null>|0|<null>|4|<null>|<null>|1|NO",
        "dno|4|INTEGER|10|4|<null>|1|<null>|4|<null>|<null>|2|YES",
        "dsub|5|SMALLINT|5|2|<null>|1|<null>|5|<null>|<null>|3|YES",
        "ename|1|CHAR|20|20|<null>|0|nobody|1|<null>|20|4|NO",
        "salary|3|DECIMAL|10|" + std::to_string(esql_type_size(5, ESQL_DECLEN(10, 2))) + "|2|1|<null>|3|<null>|<null>|5|YES",
        "hired|9|DATE|10|6|<null>|1|<null>|9|1|<null>|6|YES",
        "stamp|11|DATETIME YEAR TO FRACTION(5)|25|16|5|1|<null>|9|3|<null>|7|YES",
        "notes|-1|TEXT|2147483640|2147483640|<null>|1|<null>|-1|<null>|2147483640|8|YES",
        "nick|12|NVARCHAR|40|40|<null>|1|<null>|12|<null>|40|9|YES",
        "bonus|3|MONEY|8|" + std::to_string(esql_type_size(8, ESQL_DECLEN(8, 2))) + "|2|1|<null>|3|<null>|<null>|10|YES",
        "ratio|6|DECIMAL|16|" + std::to_string(esql_type_size(5, ESQL_DECLEN(16, 255))) +
            "|<null>|1|<null>|6|<null>|<null>|11|YES",
        "left_at|9|DATE|10|6|<null>|1|NULL|9|1|<null>|12|YES",
    };
    EXPECT_EQ(ColumnsOf(conn, "emp"), odbc2);

    // ODBC 3 dates and times; wide characters double their octets.
    Lines odbc3Wide = odbc2;
    // Only the octet counts double: ename keeps size 20 while its buffer and octet lengths go from
    // 20 to 40.
    odbc3Wide[3] = IFX_WIDE ? "ename|-8|CHAR|20|40|<null>|0|nobody|-8|<null>|40|4|NO" : odbc2[3];
    // Only DATA_TYPE changes with the version, here from 9 to 91; SQL_DATA_TYPE stays 9 with
    // subcode 1.
    odbc3Wide[5] = "hired|91|DATE|10|6|<null>|1|<null>|9|1|<null>|6|YES";
    odbc3Wide[6] = "stamp|93|DATETIME YEAR TO FRACTION(5)|25|16|5|1|<null>|9|3|<null>|7|YES";
    if (IFX_WIDE) odbc3Wide[7] = "notes|-10|TEXT|2147483640|2147483640|<null>|1|<null>|-10|<null>|2147483640|8|YES";
    if (IFX_WIDE) odbc3Wide[8] = "nick|-9|NVARCHAR|40|80|<null>|1|<null>|-9|<null>|80|9|YES";
    odbc3Wide[11] = "left_at|91|DATE|10|6|<null>|1|NULL|9|1|<null>|12|YES";
    EXPECT_EQ(ColumnsOf(Connection(true, true, false), "emp"), odbc3Wide);

    // JET: DECIMAL becomes a double; MONEY stays.
    Lines jet = odbc2;
    // Size, length and digits follow the double too: 10 digits with scale 2 become 15, 8 and
    // <null>.
    jet[4] = "salary|8|DECIMAL|15|8|<null>|1|<null>|8|<null>|<null>|5|YES";
    jet[10] = "ratio|8|DECIMAL|15|8|<null>|1|<null>|8|<null>|<null>|11|YES";
    EXPECT_EQ(ColumnsOf(Connection(false, false, true), "emp"), jet);

    // VARCHAR(m,r) and NVARCHAR(m,r) keep r in the high byte; the octets are the bytes.
    EXPECT_EQ(ColumnsOf(conn, "dept", "dname"), (Lines{"dname|12|VARCHAR|30|30|<null>|1|<null>|12|<null>|30|3|YES"}));
    // The interval's size depends on its encoded qualifier, so the stored collength is read back.
    // The lookup is by column name alone, so iv must stay unique in the database.
    const std::vector<std::string> stored = Query(conn, "select collength from syscolumns where colname = 'iv'");
    ASSERT_EQ(stored.size(), 1u);
    const int32_t iv = esql_type_size(14, std::stoi(stored[0]));
    const std::string s = std::to_string(iv);
    // For lv the size is the type's limit, while the octet length is the declared 100.
    EXPECT_EQ(ColumnsOf(conn, "misc"),
              (Lines{"iv|12|INTERVAL|" + s + "|" + s + "|<null>|1|<null>|12|<null>|" + s + "|1|YES",
                     "b|-4|BYTE|2147483640|2147483640|<null>|1|<null>|-4|<null>|2147483640|2|YES",
                     "lv|12|LVARCHAR|2147483647|2147483647|<null>|1|<null>|12|<null>|100|3|YES"}));
    // A pattern that matches nothing still succeeds and gives no rows.
    EXPECT_TRUE(ColumnsOf(conn, "emp", "nothing%").empty());
}

TEST_F(CatalogColumns, TheWholeRowHoldsTheCatalogAndTheDefaultKind) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDColumns>(k, {{"", "root", "emp", "ename"}})), 0);
    EXPECT_EQ(Columns(k).size(), 19u);
    // The last cell, L, marks a literal default, whose text nobody appears without quotes.
    EXPECT_EQ(AllRows(k), (Lines{"logdb|root|emp|ename|1|CHAR|20|20|<null>|10|0||nobody|1|<null>|20|4|NO|L"}));
}

TEST_F(CatalogColumns, TheFirstUniqueIndexWhosePartsAllQualifyIdentifiesARow) {
    // Rows follow the index's part order, not the table's: ename comes before eno. The scope is
    // reported as 2 although SQL_SCOPE_CURROW was asked for.
    EXPECT_EQ(SpecialOf(conn, "emp", SQL_BEST_ROWID, SQL_NULLABLE),
              (Lines{"2|ename|1|CHAR|20|20|<null>|1|emp_key|1", "2|eno|4|SERIAL|10|4|<null>|1|emp_key|2"}));
    // u2_ab's b is nullable: with SQL_NO_NULLS the next index serves, descending part and all.
    EXPECT_EQ(Pick(SpecialOf(conn, "u2", SQL_BEST_ROWID, SQL_NULLABLE), {1, 8, 9}), (Lines{"a|u2_ab|1", "b|u2_ab|2"}));
    EXPECT_EQ(Pick(SpecialOf(conn, "u2", SQL_BEST_ROWID, SQL_NO_NULLS), {1, 8, 9}), (Lines{"c|u2_cd|1", "d|u2_cd|2"}));
    // Every part of a nine-part key.
    EXPECT_EQ(SpecialOf(conn, "nine", SQL_BEST_ROWID, SQL_NO_NULLS).size(), 9u);
    EXPECT_EQ(Pick(SpecialOf(conn, "dept", SQL_BEST_ROWID, SQL_NO_NULLS), {1}), (Lines{"dno", "dsub"}));  // the primary key's
    // Neither a SQL_ROWVER request nor a table without a unique index is an error; both give an
    // empty result.
    EXPECT_TRUE(SpecialOf(conn, "emp", SQL_ROWVER, SQL_NULLABLE).empty());
    EXPECT_TRUE(SpecialOf(conn, "misc", SQL_BEST_ROWID, SQL_NULLABLE).empty());
}

// Dates and datetimes keep their ODBC 2 codes here whatever the version; JET applies to MONEY.
TEST_F(CatalogColumns, SpecialColumnsKeepTheirOwnTypeCodes) {
    const std::string m = std::to_string(esql_type_size(8, ESQL_DECLEN(6, 2)));
    // Column t is declared year to day but is described here with the full YEAR TO FRACTION(5)
    // name and size.
    EXPECT_EQ(Pick(SpecialOf(Connection(false, true, false), "dated", SQL_BEST_ROWID, SQL_NO_NULLS), {1, 2, 3, 4, 5, 6}),
              (Lines{"d|9|DATE|10|6|<null>", "m|3|MONEY|6|" + m + "|2", "t|11|DATETIME YEAR TO FRACTION(5)|25|16|5"}));
    EXPECT_EQ(Pick(SpecialOf(Connection(false, true, true), "dated", SQL_BEST_ROWID, SQL_NO_NULLS), {1, 2, 3, 4, 5, 6}),
              (Lines{"d|9|DATE|10|6|<null>", "m|8|MONEY|15|8|<null>", "t|11|DATETIME YEAR TO FRACTION(5)|25|16|5"}));
}
