// Connection options and attributes through the calls: what is kept before connecting and
// survives the connect, what goes to the agent while connected, the driver options, the
// attributes the driver refuses, text attributes in both widths, and enlistment.
#include <cstring>
#include <string>

#include "connect_fixture.h"
#include "dtc/coordinator.h"
#include "odbc/stmt/statement.h"
#include "util/textconv.h"

namespace {

// ODBC passes integer attributes by value in the pointer argument, so the result is a number in
// disguise and must not be dereferenced.
SQLPOINTER Int(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

}  // namespace

TEST_F(ConnectWorld, SettingsMadeBeforeConnectingSurviveTheConnect) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, Int(SQL_MODE_READ_ONLY), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, Int(SQL_TXN_READ_COMMITTED), 0), SQL_SUCCESS);
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    // No attribute read here has the value 99, so a read that wrote nothing would fail the
    // comparison.
    SQLUINTEGER v = 99;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_MODE_READ_ONLY);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_TXN_READ_COMMITTED);
    char ro[4] = "";
    // Asks for the same setting by another route: the attribute shows what was stored, this shows
    // what the connection reports about its data source.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, ro, sizeof ro, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(ro, "Y") << "the agent opened the connection read-only";
    // Switched while connected, autocommit goes through the agent.
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_AUTOCOMMIT_ON);
}

TEST_F(ConnectWorld, AnAutocommitModeChosenBeforeConnectingWinsOverTheDataSources) {
    struct Case {
        const char *extra;  // added to the connection string
        int preset;         // -1: none, else the mode set before connecting
        SQLUINTEGER want;
    };
    // The order of precedence is the preset mode, then NOAC=yes in the connection string, then
    // autocommit on. NOAC=yes with a preset of on therefore stays on, and turns it off when
    // nothing was preset.
    const Case cases[] = {
        {"", SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_ON},     {"", SQL_AUTOCOMMIT_OFF, SQL_AUTOCOMMIT_OFF},
        {";NOAC=yes", SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_ON}, {";NOAC=yes", -1, SQL_AUTOCOMMIT_OFF},
        {"", -1, SQL_AUTOCOMMIT_ON},
    };
    for (const Case &c : cases) {
        // Each case gets a new handle, so a mode preset in one case cannot be taken for a preset
        // in a later one.
        SQLHDBC h = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &h), SQL_SUCCESS);
        // SQL_AUTOCOMMIT_OFF is 0, so "none" needs a negative value and the test has to include
        // zero.
        if (c.preset >= 0) {
            ASSERT_EQ(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, Int(static_cast<SQLULEN>(c.preset)), 0), SQL_SUCCESS);
        }
        const std::string in = Good() + c.extra;
        ASSERT_EQ(SQLDriverConnect(h, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << State(SQL_HANDLE_DBC, h);
        SQLUINTEGER v = 99;
        EXPECT_EQ(SQLGetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, c.want) << in << " preset=" << c.preset;
        // The handle is freed without a disconnect before it, and that must succeed.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
    }
}

TEST_F(ConnectWorld, AttributesBeforeAndAfterConnecting) {
    // Enlisting needs a real transaction object. Its address is turned into an integer so that it
    // fits the same table as the plain values.
    dtc::ITransaction *txn = dtc::BeginTransaction();
    ASSERT_NE(txn, nullptr);
    const auto transaction = reinterpret_cast<SQLULEN>(txn);
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        const char *before;  // SQLSTATE before connecting, "" for success
        const char *after;   // while connected
    };
    // The order of the enlistment rows matters. While connected, the first enlists, the second
    // ends that enlistment, and the third finds none to end and gets 25000. Before connecting all
    // three give IM001, so that pass leaves nothing behind for the next.
    const Case cases[] = {
        {SQL_ATTR_ACCESS_MODE, 5, "", ""},
        {SQL_ATTR_METADATA_ID, 1, "IM001", "IM001"},
        {SQL_ATTR_CONNECTION_TIMEOUT, 1, "IM001", "IM001"},
        {9, 1, "HY092", "HY092"},
        {SQL_ATTR_QUERY_TIMEOUT, 5, "IM001", "IM001"},  // a statement default from an ODBC 3 application
        {1201, 1, "HY092", "HY092"},                    // driver options are no attributes
        {1280, 1, "HY010", "HYC00"},                    // event callback: needs capability bit 14
        {SQL_ATTR_ENLIST_IN_DTC, transaction, "IM001", ""},  // no capabilities before connecting
        {SQL_ATTR_ENLIST_IN_DTC, 0, "IM001", ""},            // the enlistment ends
        {SQL_ATTR_ENLIST_IN_DTC, 0, "IM001", "25000"},
        {1051, 0, "", "HY010"},                         // the application name only before connecting
    };
    // Both passes use the same handle, and the second connects it first. Settings accepted in the
    // first pass are therefore still present in the second.
    for (int connected = 0; connected < 2; ++connected) {
        if (connected) {
            ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
        }
        for (const Case &c : cases) {
            const std::string want = connected ? c.after : c.before;
            SQLRETURN rc = SQLSetConnectAttr(dbc, c.attribute, Int(c.value), 0);
            EXPECT_EQ(rc, want.empty() ? SQL_SUCCESS : SQL_ERROR) << c.attribute << " connected=" << connected;
            if (!want.empty()) {
                EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), want) << c.attribute << " connected=" << connected;
            }
        }
        // Through the option call a driver option is accepted and forgotten before connecting;
        // connected, the agent refuses it (43) and the call reports the option out of range.
        EXPECT_EQ(SQLSetConnectOption(dbc, 1201, 1), connected ? SQL_ERROR : SQL_SUCCESS);
        if (connected) {
            EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
        }
        // Starts at 9, which is neither an access mode nor the refused 5, so the result must come
        // from the call.
        SQLUINTEGER mode = 9;
        EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(mode, SQL_MODE_READ_WRITE) << "an access mode of 5 changes nothing";
    }
    // The test's own reference is given up after both passes, since the table holds the address as
    // a bare number.
    txn->Release();
}

TEST_F(ConnectWorld, ReadingOptionsThatNeedNoConnection) {
    struct Case {
        SQLINTEGER attribute;
        SQLRETURN rc;
        SQLULEN value;
    };
    // Most rows are values in force before anything was set, such as a packet size of 4096. The
    // translation library has none yet, so the call returns SQL_NO_DATA and the 77 put there
    // beforehand must still be there.
    const Case cases[] = {
        {SQL_ATTR_PACKET_SIZE, SQL_SUCCESS, 4096}, {SQL_ATTR_LOGIN_TIMEOUT, SQL_SUCCESS, 120},
        {SQL_ATTR_QUIET_MODE, SQL_SUCCESS, 0},     {SQL_ATTR_AUTO_IPD, SQL_SUCCESS, 0},
        {SQL_ATTR_ASYNC_ENABLE, SQL_SUCCESS, 0},   {1209, SQL_SUCCESS, 0},
        {SQL_ATTR_TRANSLATE_LIB, SQL_NO_DATA, 77}, {SQL_ATTR_AUTOCOMMIT, SQL_SUCCESS, 1},
    };
    for (const Case &c : cases) {
        SQLULEN v = 77;  // the quiet mode is a window, the others 32-bit values
        // Fills the upper half with ones. A call that wrote 64 bits would clear them, which the
        // check after the read would notice.
        if (c.attribute != SQL_ATTR_QUIET_MODE) v = 0xFFFFFFFF00000000ull | 77;
        EXPECT_EQ(SQLGetConnectAttr(dbc, c.attribute, &v, sizeof v, nullptr), c.rc) << c.attribute;
        // Compares the lower half, where a 32-bit write to the start of the variable lands on a
        // little-endian machine.
        EXPECT_EQ(static_cast<SQLUINTEGER>(v), c.value) << c.attribute;
        if (c.attribute != SQL_ATTR_QUIET_MODE) {
            EXPECT_EQ(v >> 32, 0xFFFFFFFFu) << "only 32 bits are written";
        }
    }
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TRANSLATE_LIB, (SQLPOINTER) "libxlate.so", SQL_NTS), SQL_SUCCESS);
    // Eight bytes hold seven characters and the terminator, so "libxlate.so" is cut to "libxlat"
    // while the length still tells the full 11.
    char lib[8] = "";
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TRANSLATE_LIB, lib, sizeof lib, &len), SQL_SUCCESS);
    EXPECT_STREQ(lib, "libxlat");
    EXPECT_EQ(len, 11);
}

TEST_F(ConnectWorld, TheCurrentCatalogGoesToTheAgentWhileConnected) {
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "ansidb", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    char name[32] = "";
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "stores") << "set before connecting, it was forgotten";
    // An explicit length: the first six bytes only.
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "ansidbXYZ", 6), SQL_SUCCESS)
        << State(SQL_HANDLE_DBC, dbc);
    // Four wide characters are three letters and a terminator, so "ansidb" is cut to "ans". The
    // length is counted in bytes for the whole name: six characters of two bytes make 12.
    SQLWCHAR wide[4];
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wide, sizeof wide, &len), SQL_SUCCESS);
    char back[16] = "";
    wide_to_utf8_buf(wide, back, sizeof back, nullptr);
    EXPECT_STREQ(back, "ans");
    EXPECT_EQ(len, 12);
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "no/such", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "3D000");
    // Results pending on a statement keep the catalog.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // Marks the connection's one statement as executed by hand, which is enough to count as a
    // pending result without running a query.
    ConnOf(dbc)->statements->flags |= ifx::odbc::kStmtExecuted;
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "stores", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "24000");
    // Takes the mark off again, so the statement no longer claims a result that was never opened.
    ConnOf(dbc)->statements->flags &= static_cast<uint16_t>(~ifx::odbc::kStmtExecuted);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
    // Neither the unknown name nor the attempt with a pending result has changed the catalog set
    // earlier.
    EXPECT_STREQ(name, "ansidb");
}

TEST_F(ConnectWorld, ACatalogWithANegativeLengthIsRefusedAndKeepsTheDatabase) {
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    SQLWCHAR wide[16];
    utf8_to_wide_copy(wide, "ansidb");
    // These lengths are negative without being SQL_NTS, the one negative value that means "up to
    // the terminator". Two of them are the ODBC markers for values that are not text. Both widths
    // must refuse them alike.
    for (SQLINTEGER length : {-1, SQL_IS_POINTER, SQL_IS_UINTEGER}) {
        EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "ansidb", length), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090") << length;
        EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wide, length), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090") << length;
    }
    char name[32] = "";
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "stores");
}

TEST_F(ConnectWorld, TextAttributesWithALengthAreReadNoFurther) {
    // Neither value is terminated where its length ends.
    const char lib[] = {'l', 'i', 'b', 'x', '.', 's', 'o', 'G', 'A', 'R', 'B', 'A', 'G', 'E', 0};
    // The letters after "reports" would show up in the stored name if the length of 7 were
    // ignored.
    const char app[] = {'r', 'e', 'p', 'o', 'r', 't', 's', 'X', 'Y', 'Z', 0};
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TRANSLATE_LIB, (SQLPOINTER)lib, 7), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc, 1051, (SQLPOINTER)app, 7), SQL_SUCCESS);
    SQLWCHAR wide[16];
    utf8_to_wide_copy(wide, "libw.soXX");
    char back[32] = "";
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TRANSLATE_LIB, back, sizeof back, &len), SQL_SUCCESS);
    EXPECT_STREQ(back, "libx.so");
    EXPECT_EQ(len, 7);
    // Read straight from the connection record, where the name is kept until connecting.
    EXPECT_STREQ(ConnOf(dbc)->application_name, "reports");
    // The wide call counts bytes, so 14 covers the seven characters of "libw.so" and leaves the XX
    // out.
    EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_TRANSLATE_LIB, wide, 14), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TRANSLATE_LIB, back, sizeof back, &len), SQL_SUCCESS);
    EXPECT_STREQ(back, "libw.so");
}

TEST_F(ConnectWorld, StatementOptionsOfAnOdbc2ApplicationBecomeConnectionDefaults) {
    SQLHENV env2 = SQL_NULL_HENV;
    SQLHDBC dbc2 = SQL_NULL_HDBC;
    // An environment from SQLAllocEnv belongs to an ODBC 2 application. The fixture's own
    // environment serves as the ODBC 3 counterpart at the end.
    ASSERT_EQ(SQLAllocEnv(&env2), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env2, &dbc2), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(dbc2, SQL_ROWSET_SIZE, 1000), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(dbc2, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(dbc2, SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
    // The rowset size is checked in the record that holds the connection's cursor defaults.
    EXPECT_EQ(ConnOf(dbc2)->cursor_defaults.rowsetSize, 1000);
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc2, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(SQLGetConnectOption(dbc2, SQL_ASYNC_ENABLE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
    // The timeout just read through the attribute call is refused by the option call, although
    // that call does return the async setting. The state has its ODBC 2 form, S1092.
    EXPECT_EQ(SQLGetConnectOption(dbc2, SQL_QUERY_TIMEOUT, &v), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc2), "S1092");
    EXPECT_EQ(SQLFreeEnv(env2), SQL_SUCCESS);
    // The same options from an ODBC 3 application are not the driver's.
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_ROWSET_SIZE, 10), SQL_ERROR);
    // IM001 says that the function is not supported, where an ODBC 2 application gets the value
    // stored as a default.
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM001");
}
