// The IRD of a prepared query against the real agent over the embedded server: INTEGER,
// DECIMAL(8,2), NCHAR(10) and DATETIME YEAR TO FRACTION(5) columns as the descriptor fields give
// them, read narrow and wide, with SQLColAttribute agreeing; and SQLCopyDesc of that IRD into an
// application descriptor. (The agent serves no 8-byte integer type; the scripted tests cover
// BIGINT.)
#include <cstring>
#include <string>

#include "odbc/conn/connect_fixture.h"

namespace {

SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

class AgentDescriptors : public ConnectWorld {
protected:
    void SetUp() override {
        ConnectWorld::SetUp();
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt,
                                Sql("create table kinds (i integer, d decimal(8,2), n nchar(10), "
                                    "ts datetime year to fraction(5))"),
                                SQL_NTS),
                  SQL_SUCCESS)
            << State(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLPrepare(stmt, Sql("select i, d, n, ts from kinds"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    }
    // A number read into a sentinel-filled 8-byte buffer, sign-extended from the width reported.
    int64_t Number(SQLSMALLINT record, SQLSMALLINT field) {
        unsigned char buf[8];
        std::memset(buf, 0xAA, sizeof buf);
        SQLINTEGER len = 0;
        EXPECT_EQ(SQLGetDescField(ird, record, field, buf, sizeof buf, &len), SQL_SUCCESS)
            << "record " << record << " field " << field << ": " << State(SQL_HANDLE_DESC, ird);
        if (len == 2) return static_cast<int16_t>(buf[0] | buf[1] << 8);
        if (len == 4) {
            int32_t v;
            std::memcpy(&v, buf, 4);
            return v;
        }
        int64_t v;
        std::memcpy(&v, buf, 8);
        return v;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHDESC ird = SQL_NULL_HDESC;
};

TEST_F(AgentDescriptors, ThePreparedQuerysColumns) {
    EXPECT_EQ(Number(0, SQL_DESC_COUNT), 4);
    struct Case {
        SQLSMALLINT record, field;
        int64_t value;
    };
    const Case cases[] = {
        {1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER},  {1, SQL_DESC_DISPLAY_SIZE, 11}, {1, SQL_DESC_PRECISION, 10},
        {1, SQL_DESC_OCTET_LENGTH, 4},            {1, SQL_DESC_NUM_PREC_RADIX, 10},
        {2, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL},  {2, SQL_DESC_FIXED_PREC_SCALE, SQL_TRUE},
        {2, SQL_DESC_SCALE, 2},                   {2, SQL_DESC_OCTET_LENGTH, 10},
        {3, SQL_DESC_LENGTH, 10},                 {3, SQL_DESC_CASE_SENSITIVE, SQL_TRUE},
        {4, SQL_DESC_TYPE, SQL_DATETIME},         {4, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP},
        {4, SQL_DESC_PRECISION, 5},               {4, SQL_DESC_OCTET_LENGTH, 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Number(c.record, c.field), c.value) << "record " << c.record << " field " << c.field;

    // NCHAR: two bytes a character where it is described as WCHAR, else one.
    const int64_t type = Number(3, SQL_DESC_CONCISE_TYPE);
    ASSERT_TRUE(type == SQL_WCHAR || type == SQL_CHAR) << type;
    EXPECT_EQ(Number(3, SQL_DESC_OCTET_LENGTH), type == SQL_WCHAR ? 20 : 10);

    // The name narrow and wide, and SQLColAttribute reading the same fields.
    char name[8] = "";
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescField(ird, 4, SQL_DESC_NAME, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(name, "ts");
    SQLWCHAR wide[8] = {};
    EXPECT_EQ(SQLGetDescFieldW(ird, 3, SQL_DESC_NAME, wide, sizeof wide, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(wide[0], 'n');
    SQLLEN octets = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    EXPECT_EQ(octets, 10);

    // A copy into an application descriptor: one record per column, names left out.
    SQLHDESC copy = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &copy), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(ird, copy), SQL_SUCCESS) << State(SQL_HANDLE_DESC, copy);
    SQLSMALLINT count = 0, scale = 0;
    EXPECT_EQ(SQLGetDescField(copy, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(SQLGetDescField(copy, 2, SQL_DESC_SCALE, &scale, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(scale, 2);
}

}  // namespace
