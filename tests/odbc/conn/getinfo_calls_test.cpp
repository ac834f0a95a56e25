// SQLGetInfo and SQLGetFunctions through the calls: the items answered without a connection,
// the cache (the agent is asked once per item, SQL_DATABASE_NAME every time), cut texts, the
// conversion masks of both widths and ODBC versions, and the function tables.
#include <map>
#include <cstring>
#include <string>

#include "connect_fixture.h"
#include "seam/agent_ops.h"
#include "util/textconv.h"

namespace {

// A copy of the connection's operation table that counts the get-info calls by code.
std::map<InfoCode, int> g_asked;
const AgentOps *g_lower = nullptr;
// The counter goes up before the call is forwarded, so a request the agent fails counts as well.
// This has to be a free function because it is stored in a table slot, which is why the counts and
// the original table are globals.
int32_t CountingGetInfo(AgentHandle h, InfoCode code, void *out, int32_t size, int16_t *length) {
    ++g_asked[code];
    return g_lower->DRV_GetInfo(h, code, out, size, length);
}

class InfoWorld : public ConnectWorld {
protected:
    // Swaps the connection's operation table for the fixture's copy, with only DRV_GetInfo
    // replaced, so everything else still goes to the agent. Call it after a connect, when
    // binding.ops is set, and once per binding: a second call would save the counting table as
    // g_lower, and CountingGetInfo would then call itself without end.
    void CountAgentCalls() {
        ifx::odbc::ConnRecord *conn = ConnOf(dbc);
        g_lower = conn->binding.ops;
        counting = *g_lower;
        counting.DRV_GetInfo = CountingGetInfo;
        conn->binding.ops = &counting;
        g_asked.clear();
    }
    // After CountAgentCalls the connection points at this member, so it must outlive every call
    // made through that connection.
    AgentOps counting{};
};

}  // namespace

TEST_F(InfoWorld, SomeItemsNeedNoConnectionAndTheOthersDo) {
    char text[16] = "";
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(text, "03.50");
    // Integer items are requested with a buffer length of 0 throughout these tests; the item alone
    // decides how many bytes are written.
    SQLUINTEGER cost = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DTC_TRANSITION_COST, &cost, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(cost, 3u);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, text, sizeof text, &len), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
    // No data source name yet: nothing is written, 01004 says so.
    strcpy(text, "untouched");
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATA_SOURCE_NAME, text, sizeof text, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    EXPECT_STREQ(text, "untouched");
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    // 171 belongs to no item list. It is asked while connected, so the refusal cannot be put down
    // to a missing connection, which gives 08003 above.
    EXPECT_EQ(SQLGetInfo(dbc, 171, text, sizeof text, &len), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY096");
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATA_SOURCE_NAME, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(text, "stores");
}

TEST_F(InfoWorld, TheAgentIsAskedOncePerItemButTheDatabaseNameEveryTime) {
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    CountAgentCalls();
    // The two values start out different, so the comparison below also fails if neither call
    // writes its output.
    SQLUINTEGER first = 0, second = 1;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_SCROLL_OPTIONS, &first, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_SCROLL_OPTIONS, &second, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(first, second);
    // The code sent to the agent is a base for the kind of answer plus the item number, so integer
    // and text requests count under separate keys.
    EXPECT_EQ(g_asked[Info::kConnGetInfoIntBase + SQL_SCROLL_OPTIONS], 1);

    char name[64];
    for (int i = 0; i < 2; ++i) EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_EQ(g_asked[Info::kConnGetInfoTextBase + SQL_DATABASE_NAME], 2);

    SQLSMALLINT len = 0;
    // Four bytes hold "INF" and the terminator, while the length still reports all 8 characters,
    // so a caller can tell how large a buffer to bring.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, 4, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "INF");
    EXPECT_EQ(len, 8);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(name, "INFORMIX") << "the whole text was kept";
    EXPECT_EQ(g_asked[Info::kConnGetInfoTextBase + SQL_DBMS_NAME], 1);
    SQLWCHAR wide[16];
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_DBMS_NAME, wide, sizeof wide, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 16) << "bytes of UCS-2";

    // Closing the connection empties the cache.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    // The counts are cleared again, so the 1 expected below can only come from a fresh request; a
    // cache that survived the disconnect would leave 0.
    CountAgentCalls();
    EXPECT_EQ(SQLGetInfo(dbc, SQL_SCROLL_OPTIONS, &first, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(g_asked[Info::kConnGetInfoIntBase + SQL_SCROLL_OPTIONS], 1);
}

TEST_F(InfoWorld, ConversionMasksFollowTheWidthAndTheOdbcVersion) {
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    SQLHENV env2 = SQL_NULL_HENV;
    SQLHDBC dbc2 = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocEnv(&env2), SQL_SUCCESS);  // an ODBC 2 application
    ASSERT_EQ(SQLAllocConnect(env2, &dbc2), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc2, (SQLCHAR *)"stores", SQL_NTS, (SQLCHAR *)"alice", SQL_NTS, (SQLCHAR *)kPassword,
                         SQL_NTS),
              SQL_SUCCESS);
    // Holds the masks expected from the narrow call for each ODBC version. The wide expectation is
    // derived from the odbc2 column in the loop.
    struct Case {
        SQLUSMALLINT item;
        SQLUINTEGER odbc3, odbc2;
    };
    const Case cases[] = {
        {SQL_CONVERT_CHAR, 0x73FF, 0x73FF},
        {SQL_CONVERT_DATE, 0, 0x28301},
        {SQL_CONVERT_TIME, 0, 0},
        {SQL_CONVERT_TIMESTAMP, 0, 0x38301},
        {SQL_CONVERT_BINARY, 0x40F01, 0x40F01},
    };
    for (const Case &c : cases) {
        // Starting from 1 makes sure that an expected mask of 0 was really written.
        SQLUINTEGER v3 = 1, v2 = 1, w = 1;
        EXPECT_EQ(SQLGetInfo(dbc, c.item, &v3, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLGetInfo(dbc2, c.item, &v2, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLGetInfoW(dbc2, c.item, &w, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v3, c.odbc3) << c.item;
        EXPECT_EQ(v2, c.odbc2) << c.item;
        // The wide call adds the bits 0xE00000, but only to a mask that is not empty: 0x28301
        // becomes 0xE28301, while the 0 for SQL_CONVERT_TIME stays 0.
        EXPECT_EQ(w, c.odbc2 ? c.odbc2 | 0xE00000u : 0u) << c.item;
    }
    EXPECT_EQ(SQLFreeEnv(env2), SQL_SUCCESS);
}

// No connection is opened here, so the function tables must be answered without one.
TEST_F(InfoWorld, FunctionTables) {
    const struct {
        SQLUSMALLINT function;
        SQLUSMALLINT exists;
    } cases[] = {
        {SQL_API_SQLBROWSECONNECT, 0}, {SQL_API_SQLFETCHSCROLL, 1}, {SQL_API_SQLALLOCHANDLESTD, 0},
        {SQL_API_SQLBULKOPERATIONS, 1}, {SQL_API_SQLDRIVERS, 0}, {4000, 0}, {SQL_API_SQLCONNECT, 1},
    };
    for (const auto &c : cases) {
        // 7 is neither valid answer, so an output left alone is caught. An unknown number such as
        // 4000 still returns SQL_SUCCESS, with 0 as its answer.
        SQLUSMALLINT v = 7;
        EXPECT_EQ(SQLGetFunctions(dbc, c.function, &v), SQL_SUCCESS);
        EXPECT_EQ(v, c.exists) << c.function;
    }
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    // Each word covers 16 function numbers. Word 0 holds 0 to 15, and only bit 0 is clear, because
    // no function has the number 0.
    EXPECT_EQ(bitmap[0], 0xFFFE);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLENDTRAN));
    // This older form has one element per function number from 0 to 99, so the caller must supply
    // all 100.
    SQLUSMALLINT flags[100] = {};
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, flags), SQL_SUCCESS);
    EXPECT_EQ(flags[SQL_API_SQLCONNECT], 1);
    EXPECT_EQ(flags[SQL_API_SQLBROWSECONNECT], 0);
}
