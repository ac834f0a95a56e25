// The ODBC layer's core through its entry points: start-up and shut-down, handle checks,
// environment attributes, diagnostics, failover, SQLCancel and the text copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "host/message_box.h"
#include "odbc/conn/environment.h"
#include "odbc/core/diagnostics.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "seam/driver_errors.h"
#include "seam/text_copy.h"

using namespace ifx::odbc;

// ---- start-up and shut-down

TEST(Startup, EveryCallFailsWhileDetachedAndWorksAgainAfterLibMain) {
    // This handle is kept across the detach, so the later calls present a value that was valid
    // until WEP ran.
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(WEP(0), 1);
    EXPECT_EQ(WEP(0), 1);  // idempotent
    SQLHENV other = reinterpret_cast<SQLHENV>(0x1234);
    EXPECT_EQ(SQLAllocEnv(&other), SQL_ERROR);
    EXPECT_EQ(other, reinterpret_cast<SQLHENV>(0x1234)) << "nothing is written while detached";
    SQLINTEGER v = 0;
    // While detached, the calls answer SQL_ERROR and not SQL_INVALID_HANDLE, whether the handle
    // was once valid, as here, or is an arbitrary number, as in the SQLCancel below. The attach
    // state therefore has to be tested before the handle is looked up.
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLCancel(reinterpret_cast<SQLHSTMT>(0x30000)), SQL_ERROR);
    EXPECT_EQ(SQLError(env, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_ERROR);

    ASSERT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);  // idempotent
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(env), 0x10000u) << "fresh tables after a new attach";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(Startup, SetupExportsReportTheDescriptionOfThisBuild) {
    char db[128] = "";
    ASSERT_EQ(GetSetupDatabase(db, sizeof db), 1);
    std::string description = db;
    const std::string unicode = " (Unicode)";
    // The size comparison comes first because the subtraction in the compare is unsigned and would
    // wrap for a description shorter than the suffix. Being strict, it also demands some text in
    // front of the suffix.
    bool has_unicode = description.size() > unicode.size() &&
                       description.compare(description.size() - unicode.size(), unicode.size(), unicode) == 0;
    EXPECT_EQ(has_unicode, IFX_WIDE != 0) << description;

    char key[256] = "";
    ASSERT_EQ(GetSetupRegistry(key, sizeof key), 1);
    EXPECT_EQ(std::string(key), "SOFTWARE\\Quorvane Software\\" + description);
    char small[10];
    // The fill leaves no zero byte in the buffer, so the comparison below works only if the call
    // writes the terminator itself. Ten bytes hold nine characters and the zero, and the return
    // value stays 1 although the text was cut.
    memset(small, 'x', sizeof small);
    ASSERT_EQ(GetSetupRegistry(small, sizeof small), 1);
    EXPECT_EQ(std::string(small), std::string(key).substr(0, 9));
}

TEST(Startup, ReadDriverRegistryFallsBackToTheDefault) {
    char buf[32];
    // The result counts the characters stored, without the terminator: 8 for "fallback". With a
    // size of 6 the longer default is cut to five characters, and the result is 5 and not the full
    // length.
    EXPECT_EQ(ReadDriverRegistry("ODBC", "NoSuchSettingOfTheDriver", "fallback", buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "fallback");
    EXPECT_EQ(ReadDriverRegistry("ODBC", "NoSuchSettingOfTheDriver", "a longer default", buf, 6), 5);
    EXPECT_STREQ(buf, "a lon");
}

TEST(Startup, DetachFreesEnvironmentsWithoutCallsAndStopsAtABusyOne) {
    fake::Script script;
    fake::g_script = &script;
    SQLHENV quiet = SQL_NULL_HENV, busy = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // The order of these two allocations matters. New environments go to the front of the list, so
    // allocating the busy one second makes it the first that detach meets, with the quiet one
    // still behind it.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &quiet), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &busy), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, busy, &dbc), SQL_SUCCESS);
    ConnRecord *conn = fake::Conn(dbc);
    conn->busy.store(conn);  // a call in progress on another thread
    // Taken before the detach so that the comparison afterwards can show that the head of the list
    // did not change.
    EnvRecord *newest = EnvrFirst();
    ASSERT_EQ(WEP(0), 1);
    // The newest environment is first in the list and has the busy connection: nothing is freed.
    EXPECT_EQ(EnvrFirst(), newest);
    // The records survive the detach, yet the entry points are closed: a connection that still
    // exists gets SQL_ERROR.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_ERROR);
    // Free by hand what detach had to leave behind.
    conn->busy.store(nullptr);
    // Attaching again comes after the busy mark is cleared and before the clean-up, so later tests
    // find working entry points and no leftover environments.
    ASSERT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);
    // The loop below works on the environment list directly instead of through an entry point, so
    // the test takes the handle lock itself and holds it to the end of the scope.
    std::lock_guard<ifx::host::ProcessLock> guard(HandleLock());
    // The head is read afresh on each pass because EnvrFree takes the record out of the list.
    // Connections are closed first, while their environment still exists.
    while (EnvRecord *e = EnvrFirst()) {
        EnvrDisconnectAll(e);
        EnvrFree(e);
    }
    // The script is a local variable, so the global pointer must not outlive this test.
    fake::g_script = nullptr;
}

TEST(Startup, MessageBoxesCarryTheCaptionAndQuietModeShowsNothing) {
    struct Seen {
        std::vector<std::string> lines;
    } seen;
    // The lambda captures nothing. The list of lines reaches it through the context pointer, which
    // is the address of the local variable given as the second member.
    ifx::host::set_message_capture({[](void *ctx, std::string_view caption, std::string_view text, uint32_t) {
                                        static_cast<Seen *>(ctx)->lines.push_back(std::string(caption) + ": " +
                                                                                  std::string(text));
                                    },
                                    &seen});
    DriverMessageBox("Unable to initialize the ODBC layer.", ifx::host::kMbIconExclamation);
    SetMessageBoxOwner(ifx::host::kQuietOwner);
    DriverMessageBox("not shown", ifx::host::kMbIconExclamation);
    // Owner and capture are set through free functions and outlast the test, so both are put back.
    // The capture in particular holds the address of a local variable.
    SetMessageBoxOwner(ifx::host::kNoOwner);
    ifx::host::set_message_capture({});
    // An assertion and not an expectation, because the next line indexes the first element. The
    // count of one also proves that the quiet call added nothing.
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0], "Quorvane ODBC: Unable to initialize the ODBC layer.");
}

TEST(Startup, TheFirstOpenedConnectionRecordsWhetherTheAgentIsThreadSafe) {
    // This needs a state in which no binding has been recorded as thread-safe yet. The first check
    // then settles the answer: the safe binding makes it true, and the unsafe one that follows
    // does not turn it back.
    EXPECT_FALSE(AgentThreadSafe());
    AgentBinding safe{kBindingThreadSafe, nullptr}, unsafe{0, nullptr};
    AgentThreadSafeCheck(&safe);
    AgentThreadSafeCheck(&unsafe);
    EXPECT_TRUE(AgentThreadSafe()) << "later connections change nothing";
}

// ---- handles

TEST_F(CoreHandles, ForeignFreedAndForgedHandlesAreInvalid) {
    SQLHENV freed_env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&freed_env), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeEnv(freed_env), SQL_SUCCESS);
    // The value is copied before the drop, and the fixture's member is cleared after it, so that
    // the dropped handle is used only where the test means to.
    SQLHSTMT freed_stmt = stmt2;
    ASSERT_EQ(SQLFreeStmt(stmt2, SQL_DROP), SQL_SUCCESS);
    stmt2 = SQL_NULL_HSTMT;
    // In a 64-bit build this is 0x100020000. A lookup that cut the handle to 32 bits would see
    // 0x20000 and could take it for a handle of the connection range, so the upper half has to be
    // checked as well.
    auto above32 = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(0x100000000ull) | 0x20000u);
    struct Case {
        const char *what;
        SQLHANDLE handle;
    };
    // Besides null, freed and invented values, the lists contain live handles of another type.
    // Being a valid handle is not enough; it must belong to the table of the type that the call
    // expects.
    const Case env_cases[] = {{"null", nullptr}, {"freed", freed_env}, {"connection", dbc},
                              {"forged", reinterpret_cast<SQLHANDLE>(0x1FFFF)}, {"above 32 bits", above32}};
    for (const Case &c : env_cases) {
        SQLINTEGER v = 0;
        EXPECT_EQ(SQLGetEnvAttr(c.handle, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE) << c.what;
    }
    const Case dbc_cases[] = {{"null", nullptr}, {"statement", stmt}, {"environment", env}, {"above 32 bits", above32}};
    for (const Case &c : dbc_cases)
        EXPECT_EQ(SQLGetInfo(c.handle, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE) << c.what;
    const Case stmt_cases[] = {{"freed", freed_stmt}, {"connection", dbc}, {"descriptor", reinterpret_cast<SQLHANDLE>(0x40000)}};
    for (const Case &c : stmt_cases) {
        SQLSMALLINT n = 0;
        EXPECT_EQ(SQLNumResultCols(c.handle, &n), SQL_INVALID_HANDLE) << c.what;
        EXPECT_EQ(SQLCancel(c.handle), SQL_INVALID_HANDLE) << c.what;
    }
    EXPECT_EQ(SQLCopyDesc(stmt, stmt), SQL_INVALID_HANDLE);
    // Types 5 and 0 lie outside the four ODBC handle types, 1 to 4. The type is judged before the
    // output pointer, since the null output here yields SQL_INVALID_HANDLE and not the SQL_ERROR
    // with HY009 that a valid type gives.
    EXPECT_EQ(SQLAllocHandle(5, env, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(0, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    // The statement handle is live, but a transaction ends on an environment or a connection, so
    // the handle type alone makes the call fail.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(CoreHandles, AllocationsRefuseNullOutputsAndUnopenedConnections) {
    // No new handle exists to carry the error, so it is posted on the parent and read from there:
    // HY009 on the environment here, 08003 on the connection below.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env), "HY009");
    SQLHDBC closed = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(env, &closed), SQL_SUCCESS);
    // The made-up start value shows that a refused allocation overwrites the output with null.
    // This differs from the detached case, where the output stays untouched.
    SQLHSTMT s = reinterpret_cast<SQLHSTMT>(0x1234);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, closed, &s), SQL_ERROR);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(State(SQL_HANDLE_DBC, closed), "08003");
    SQLHDESC d = reinterpret_cast<SQLHDESC>(0x1234);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, closed, &d), SQL_ERROR);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(SQLFreeConnect(closed), SQL_SUCCESS);
}

TEST_F(CoreHandles, StatementsOwnFourImplicitDescriptorsThatCannotBeFreed) {
    StmtRecord *s = fake::Stmt(stmt);
    ASSERT_NE(s, nullptr);
    // The handle value is saved now because the descriptor record can no longer be read once its
    // statement is dropped.
    const SQLHDESC ard = HandleValue(s->ard->handle);
    // The agent has allocated one cursor for each of the fixture's two statements. Dropping one of
    // them later raises the count of ended cursors to exactly one.
    EXPECT_EQ(script.alloc_cursor.load(), 2);
    DescRecord *descs[] = {s->ard, s->apd, s->ird, s->ipd};
    for (DescRecord *d : descs) {
        ASSERT_NE(d, nullptr);
        SQLHDESC h = HandleValue(d->handle);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, h), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_DESC, h), "HY017");
    }
    // A descriptor allocated by the application is the counterpart: it can be freed, and its
    // handle is invalid from then on.
    SQLHDESC user = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLGetDescField(user, 0, SQL_DESC_COUNT, &n, 0, nullptr), SQL_INVALID_HANDLE);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(script.end_cursor.load(), 1);
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &n, 0, nullptr), SQL_INVALID_HANDLE)
        << "the implicit descriptors go with their statement";
}

TEST_F(CoreHandles, FreeingAnApplicationDescriptorGivesItsStatementsTheirImplicitOnesBack) {
    SQLHDESC user = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    DescRecord *d = fake::Record<DescRecord>(&g_desc_table, user);
    StmtRecord *a = fake::Stmt(stmt), *b = fake::Stmt(stmt2);
    // One descriptor now sits in three places across two statements. Freeing it has to visit all
    // of them, or a statement would keep a pointer to a freed record.
    a->ard = b->ard = b->apd = d;  // as SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC set them
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    EXPECT_EQ(a->ard, a->implicit_ard);
    EXPECT_EQ(b->ard, b->implicit_ard);
    EXPECT_EQ(b->apd, b->implicit_apd);
    // This slot never held the user's descriptor and must come through unchanged.
    EXPECT_EQ(a->apd, a->implicit_apd);
}

TEST_F(CoreHandles, FreeingAnEnvironmentClosesItsConnections) {
    ConnRecord *conn = fake::Conn(dbc);
    // A non-null busy pointer marks a call in progress. Freeing the environment is then refused as
    // a sequence error, and the environment stays valid, which lets the next lines read its state
    // and try again.
    conn->busy.store(conn);
    EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env), "HY010");
    conn->busy.store(nullptr);
    ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    env = SQL_NULL_HENV;
    // The counts show the whole tree being taken down by the one call: one agent connection ended,
    // one server handle freed and both statement cursors ended.
    EXPECT_EQ(script.end_connect.load(), 1);
    EXPECT_EQ(script.free_server.load(), 1);
    EXPECT_EQ(script.end_cursor.load(), 2);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

// ---- environment attributes

TEST(EnvAttributes, ValidValuesAreKeptAndOthersIgnored) {
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_OV_ODBC2) << "SQLAllocEnv gives an ODBC 2 environment";
    struct Case {
        SQLINTEGER attribute;
        intptr_t value;
        SQLINTEGER expect;
    };
    // The rows run in order on one environment, so a refused value is recognised by the earlier
    // one still being there. Version 3 is stored, 4 is ignored and 3 is read back, then 2 is
    // stored.
    const Case cases[] = {
        {SQL_ATTR_ODBC_VERSION, 3, 3},       {SQL_ATTR_ODBC_VERSION, 4, 3},   {SQL_ATTR_ODBC_VERSION, 2, 2},
        {SQL_ATTR_CONNECTION_POOLING, 2, 2}, {SQL_ATTR_CONNECTION_POOLING, 3, 2},
        {SQL_ATTR_CP_MATCH, 1, 1},           {SQL_ATTR_CP_MATCH, 2, 1},
        {SQL_ATTR_OUTPUT_NTS, 0, 0},         {SQL_ATTR_OUTPUT_NTS, 7, 0},     {SQL_ATTR_OUTPUT_NTS, 1, 1},
    };
    for (const Case &c : cases) {
        // The return code is SQL_SUCCESS even for a value that is ignored, so a caller learns what
        // is in force only by reading the attribute back.
        EXPECT_EQ(SQLSetEnvAttr(env, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0), SQL_SUCCESS);
        // Minus one is not among the expected values, so a read that wrote nothing would be
        // noticed.
        v = -1;
        ASSERT_EQ(SQLGetEnvAttr(env, c.attribute, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, c.expect) << "attribute " << c.attribute << " set to " << c.value;
    }
    // An unknown attribute is accepted without effect, and below a null output pointer is also
    // answered with success.
    EXPECT_EQ(SQLSetEnvAttr(env, 4242, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    v = 0;
    EXPECT_EQ(SQLGetEnvAttr(env, 1056, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

// ---- diagnostics

TEST(DriverErrorTable, HoldsItsRowsWithGapsUpTo184) {
    int rows = 0, last = 0;
    // The scan covers the whole table and counts the codes that have a row. With 165 rows, 184 as
    // the last code and none at 0, there are 19 unused codes between 1 and 184, so callers must be
    // ready for a null result inside the range as well as outside it.
    for (int code = 0; code < kDriverErrorRows; ++code) {
        if (const DriverErrorRow *row = DriverErrorLookup(code)) {
            ++rows;
            last = code;
            EXPECT_EQ(strlen(row->sqlstate), 5u) << code;
            EXPECT_GT(strlen(row->message), 0u) << code;
        }
    }
    EXPECT_EQ(rows, 165);
    EXPECT_EQ(last, 184);
    EXPECT_EQ(DriverErrorLookup(0), nullptr);
    EXPECT_EQ(DriverErrorLookup(185), nullptr);
    EXPECT_EQ(DriverErrorLookup(-1), nullptr);
}

TEST(SqlStateMapping, FirstMatchWinsAndTwoRowsStay) {
    // S1002 shows why the order of the rules matters: it becomes 07009, whereas the general change
    // from S1 to HY, seen in S1C00 to HYC00, would have made it HY002. The states in the last row
    // that are equal on both sides must pass through unaltered.
    const char *cases[][2] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"}, {"22008", "22007"},
        {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"}, {"S1009", "HY009"}, {"S1C00", "HYC00"},
        {"S0002", "42S02"}, {"01004", "01004"}, {"22003", "22003"}, {"24000", "24000"}, {"IM001", "IM001"},
    };
    for (auto &c : cases) {
        char s[6];
        // The mapping rewrites its argument in place, so the literal is copied into a writable
        // array. Six bytes are the five characters and the terminator.
        memcpy(s, c[0], 6);
        MapSQLStateToODBC3(s);
        EXPECT_STREQ(s, c[1]) << c[0];
    }
}

TEST_F(CoreHandles, CodesReportTheirRowInTheFormOfTheApplicationsVersion) {
    struct Case {
        DriverErrorCode code;
        const char *odbc2;
        const char *odbc3;
    };
    // The second column is the state for version 2 and the third for version 3. Code 10 reads
    // 42S02 in both, so version 2 does not turn new states back into old ones. Code 200 lies
    // beyond the last row and falls back to the general error.
    const Case cases[] = {{22, "S1010", "HY010"}, {17, "S1002", "07009"}, {58, "22003", "22003"},
                          {64, "24000", "24000"}, {10, "42S02", "42S02"}, {91, "01S03", "01001"},
                          {19, "01004", "01004"}, {78, "S1000", "HY000"}, {200, "S1000", "HY000"}};
    StmtRecord *s = fake::Stmt(stmt);
    for (int version : {2, 3}) {
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0);
        for (const Case &c : cases) {
            s->error = c.code;
            std::string message;
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt, &message), version == 2 ? c.odbc2 : c.odbc3) << c.code;
            // The expected text is taken from the same table, so this checks the prefix and the
            // choice of row, not the wording. Without a row the number itself appears, as in
            // "Undefined errorcode (200)".
            const DriverErrorRow *row = DriverErrorLookup(c.code);
            std::string want = row ? std::string("[Quorvane][ODBC][Driver]") + row->message
                                   : "[Quorvane][ODBC][Driver]Undefined errorcode (" + std::to_string(c.code) +
                                         ").\nPlease install a newer client.";
            EXPECT_EQ(message, want);
        }
    }
}

TEST_F(CoreHandles, SqlErrorConsumesAndGetDiagRecReadsInPlace) {
    StmtRecord *s = fake::Stmt(stmt);
    // The tag at the end supplies the SQLSTATE and is removed from the text. The second message
    // has no tag, so it gets HY000, and its leading blanks are dropped.
    StmtDiagAdd(s, "[Informix Server]Table (t1) not found.[SQLSTATE:42S02]", -206);
    StmtDiagAdd(s, "  second message without a tag", 5);
    // The handle now has two messages and a code of its own. The messages take precedence: the
    // code does not appear as a third record, which is why record 3 gives SQL_NO_DATA.
    s->error = 15;

    SQLCHAR state[6];
    SQLCHAR text[256];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (int pass = 0; pass < 2; ++pass) {  // reading twice gives the same records
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), "42S02");
        EXPECT_STREQ(reinterpret_cast<char *>(text), "[Quorvane][ODBC][Informix Server]Table (t1) not found.");
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(reinterpret_cast<char *>(text))));
        EXPECT_EQ(native, -206);
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, &native, text, sizeof text, &len), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), "HY000");
        EXPECT_STREQ(reinterpret_cast<char *>(text), "[Quorvane][ODBC]second message without a tag");
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 3, state, &native, text, sizeof text, &len), SQL_NO_DATA);
        EXPECT_STREQ(reinterpret_cast<char *>(state), "00000");
    }
    // Record numbers start at 1 here; record 0 is the header, which only SQLGetDiagField can read.
    // A negative buffer length is refused too.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 0, state, &native, text, sizeof text, &len), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, -1, &len), SQL_ERROR);

    // With all three handles given, the statement is the one whose diagnostics are reported.
    EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, text, -1, &len), SQL_ERROR);
    ASSERT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "42S02") << "a refused call consumes nothing";
    ASSERT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "[Quorvane][ODBC]second message without a tag");
    EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_NO_DATA)
        << "the handle's own code went with the first SQLError";
    EXPECT_STREQ(reinterpret_cast<char *>(state), "00000");

    // With no messages queued, the code alone makes one record, marked [Driver]. A single SQLError
    // uses it up, so the next call finds nothing.
    s->error = 22;
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "[Quorvane][ODBC][Driver]Function sequence error");
    EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text, &len), SQL_NO_DATA);
}

TEST_F(CoreHandles, ACutMessageIsTerminatedAndReportsItsFullLength) {
    fake::Conn(dbc)->error = 22;
    const std::string full = "[Quorvane][ODBC][Driver]Function sequence error";
    // The full message has 47 characters. Ten bytes take nine of them and the terminator, while
    // the length still reports 47, so a caller can size a second buffer from it.
    SQLCHAR state[6], text[10];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, text, sizeof text, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), full.substr(0, 9));
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
    // Asking for the length alone, with a null buffer of size 0, counts as complete success and
    // not as truncation. It can follow the cut read because SQLGetDiagRec leaves the record in
    // place.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
}

TEST_F(CoreHandles, DiagFieldsOfHeaderAndRecords) {
    SQLINTEGER number = -1;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 0) << "no diagnostics, no records";
    SQLLEN rows = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, script.rows);
    // The row count belongs to statements, so the same header field on a connection is an error.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_ERROR);

    StmtRecord *s = fake::Stmt(stmt);
    StmtDiagAdd(s, "[Informix Server]boom[SQLSTATE:IM999]", 7);
    StmtDiagAdd(s, "[Informix Server]bang[SQLSTATE:22012]", 8);
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 2);
    struct Case {
        SQLSMALLINT rec;
        SQLSMALLINT field;
        const char *want;
    };
    // The class origin follows the SQLSTATE: IM999 is a state of ODBC's own, while 22012 belongs
    // to the ISO classes. Fields without a value come back as empty strings with length 0, not as
    // errors.
    const Case cases[] = {{1, SQL_DIAG_SQLSTATE, "IM999"},          {2, SQL_DIAG_SQLSTATE, "22012"},
                          {1, SQL_DIAG_MESSAGE_TEXT, "[Quorvane][ODBC][Informix Server]boom"},
                          {1, SQL_DIAG_CLASS_ORIGIN, "ODBC 3.0"},   {2, SQL_DIAG_SUBCLASS_ORIGIN, "ISO 9075"},
                          {1, SQL_DIAG_CONNECTION_NAME, ""},        {0, SQL_DIAG_DYNAMIC_FUNCTION, ""}};
    for (const Case &c : cases) {
        // The question mark and the length of -1 tell an empty string that was written from a
        // buffer that was never touched.
        char buf[128] = "?";
        SQLSMALLINT len = -1;
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, c.rec, c.field, buf, sizeof buf, &len), SQL_SUCCESS)
            << c.field;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(c.want)));
    }
    SQLINTEGER native = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, 8);
    SQLLEN row_number = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row_number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row_number, SQL_ROW_NUMBER_UNKNOWN);
    char small[5];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, small, sizeof small, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "[Quo");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, small, -2, &len), SQL_ERROR);
    // A record past the last one is SQL_NO_DATA, while an unknown field is SQL_ERROR. A caller
    // looping over the records relies on that difference to find the end.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_SQLSTATE, small, sizeof small, &len), SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, 999, small, sizeof small, &len), SQL_ERROR);
}

TEST_F(CoreHandles, WideDiagnosticsComeBackAsUtf16) {
    // The message is stored as UTF-8, where the accented letter takes two bytes and the emoji
    // four. In UTF-16 they take one and two units, so the expected text is 40 units long and a
    // byte count would be wrong.
    StmtDiagAdd(fake::Stmt(stmt), "[Informix Server]caf\xC3\xA9 \xF0\x9F\x98\x80[SQLSTATE:42S02]", 0);
    SQLWCHAR state[6], text[64];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, text, 64, &len), SQL_SUCCESS);
    const std::u16string want_state = u"42S02";
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), want_state);
    const std::u16string want = u"[Quorvane][ODBC][Informix Server]caf\u00e9 \U0001F600";
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), want);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(want.size()));

    SQLWCHAR small[8];
    // The size passed here counts characters: eight units hold seven and the terminator.
    // SQLGetDiagFieldW below takes bytes instead, so it gets sizeof field and reports 80 for the
    // same 40 units.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, small, 8, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(small)), want.substr(0, 7));
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(want.size()));

    SQLWCHAR field[64];
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, field, sizeof field, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(field)), want);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(want.size() * 2)) << "a field's length counts bytes";

    // The wide call consumes the record just as SQLError does, so it has to come after the reads
    // that leave it in place.
    ASSERT_EQ(SQLErrorW(env, dbc, stmt, state, nullptr, text, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), want);
    EXPECT_EQ(SQLErrorW(env, dbc, stmt, state, nullptr, text, 64, &len), SQL_NO_DATA);
}

// ---- failover

namespace {
// The callback is a plain function and cannot capture anything, so the events are collected at
// namespace scope and cleared before each round.
std::vector<int32_t> g_events;
void RecordEvent(int32_t event, intptr_t user, intptr_t) {
    g_events.push_back(event);
    EXPECT_EQ(user, 99);
}
}  // namespace

TEST_F(CoreHandles, FailoverEventsFollowTheCodeOrTheMessages) {
    struct Case {
        int32_t end_connect_rc;
        const char *message;
        SQLRETURN want_rc;
        std::vector<int32_t> want_events;
    };
    // Codes 183 and 184 decide the event by themselves, and 183 also softens the result to
    // SQL_SUCCESS_WITH_INFO. For another code, such as 15, the SQLSTATE in the message decides:
    // IM500 gives event 16, IM501 gives 17, and S1000 gives none.
    const Case cases[] = {
        {183, nullptr, SQL_SUCCESS_WITH_INFO, {16}},
        {184, nullptr, SQL_ERROR, {17}},
        {15, "[Informix Server]Failover completed.[SQLSTATE:IM500]", SQL_ERROR, {16}},
        {15, "[Informix Server]Failover aborted.[SQLSTATE:IM501]", SQL_ERROR, {17}},
        {15, "[Informix Server]Disk full[SQLSTATE:S1000]", SQL_ERROR, {}},
    };
    ConnRecord *conn = fake::Conn(dbc);
    conn->event_callback = RecordEvent;
    conn->event_user_data = 99;
    for (const Case &c : cases) {
        g_events.clear();
        script.end_connect_rc = c.end_connect_rc;
        // The rows without a message come first, so they run before the loop has put any message
        // into the script and are judged by their code alone.
        if (c.message) script.messages = {c.message};
        // A failed close keeps the connection; SQLFreeConnect reports the agent's failure.
        EXPECT_EQ(SQLFreeConnect(dbc), c.want_rc) << c.end_connect_rc;
        EXPECT_EQ(g_events, c.want_events) << c.end_connect_rc;
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(g_events, c.want_events) << "the diagnostic calls never run the failover check";
        // The connection is opened again and given a statement, so the next round closes the same
        // kind of connection. The callback is set only once, before the loop, because the record
        // survives each failed close.
        fake::Open(dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    g_events.clear();
    script.end_connect_rc = 0;
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_TRUE(g_events.empty());
}

// ---- SQLCancel on an idle statement

TEST_F(CoreHandles, CancelOnAnIdleStatementClosesItsCursor) {
    StmtRecord *s = fake::Stmt(stmt);
    // State 2 with the executed flag presents a statement whose cursor is open although no call is
    // running.
    s->state = 2;
    s->flags |= kStmtExecuted;
    // With nothing to interrupt, SQLCancel acts as a close: the agent's close is called once and
    // its cancel never, the state drops to 1, and the warning 01S05 tells the application. An
    // explicit close afterwards finds no open cursor and fails with 24000.
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(script.close_cursor.load(), 1);
    EXPECT_EQ(script.cancel.load(), 0);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01S05");
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "24000");
}

// ---- return codes in the trace

TEST(ReturnCodes, KnownCodesHaveNamesAndOthersAreUnknown) {
    // SQL_NO_DATA appears under its older name, NO_DATA_FOUND. The values 7 and -9 are no ODBC
    // return codes and must still give a printable name and not a null pointer.
    const std::pair<SQLRETURN, const char *> cases[] = {
        {SQL_SUCCESS, "SUCCESS"}, {SQL_SUCCESS_WITH_INFO, "SUCCESS_WITH_INFO"}, {SQL_STILL_EXECUTING, "STILL_EXECUTING"},
        {SQL_NEED_DATA, "NEED_DATA"}, {SQL_NO_DATA, "NO_DATA_FOUND"}, {SQL_INVALID_HANDLE, "INVALID_HANDLE"},
        {SQL_ERROR, "ERROR"}, {7, "UNKNOWN_ERROR"}, {-9, "UNKNOWN_ERROR"}};
    for (auto &c : cases) EXPECT_STREQ(ReturnCodeName(c.first), c.second) << c.first;
}

// ---- copies into caller buffers

TEST(StrCopy, OutReportsWhatItCopiedAndLenTheFullLength) {
    struct Case {
        const char *text;
        uint16_t size;
        bool give_buffer;
        int out_rc;
        const char *out_text;
        int16_t out_len;
        int len_rc;
        const char *len_text;
        int16_t len_len;
    };
    // For "hello" in 5 bytes both functions store "hell" and return -1, but StrCopyOut reports 4
    // and StrCopyOutLen 5. With size 0 neither writes text, and only StrCopyOutLen sets the
    // length. Without a buffer StrCopyOut fails, while StrCopyOutLen succeeds as a pure length
    // query. A null text leaves buffer and length alone in both.
    const Case cases[] = {
        {"hello", 6, true, 0, "hello", 5, 0, "hello", 5},
        {"hello", 5, true, -1, "hell", 4, -1, "hell", 5},
        {"hello", 1, true, -1, "", 0, -1, "", 5},
        {"hello", 0, true, -1, "#", -7, -1, "#", 5},
        {"", 1, true, 0, "", 0, 0, "", 0},
        {"hello", 3, false, -1, nullptr, -7, 0, nullptr, 5},
        {nullptr, 8, true, -1, "#", -7, -1, "#", -7},
    };
    for (const Case &c : cases) {
        // The "#" and -7 are marks for "not written"; a row that expects them demands that the
        // function left that output untouched.
        char buf[16] = "#";
        int16_t len = -7;
        EXPECT_EQ(StrCopyOut(c.text, c.give_buffer ? buf : nullptr, c.size, &len), c.out_rc) << c.size;
        // A null expectation belongs to the row that passes no buffer, where there is no text to
        // compare.
        if (c.out_text) {
            EXPECT_STREQ(buf, c.out_text);
        }
        EXPECT_EQ(len, c.out_len);
        // The first call may have changed both outputs, so the marks are restored before the
        // second function is judged by them.
        strcpy(buf, "#");
        len = -7;
        EXPECT_EQ(StrCopyOutLen(c.text, c.give_buffer ? buf : nullptr, c.size, &len), c.len_rc) << c.size;
        if (c.len_text) {
            EXPECT_STREQ(buf, c.len_text);
        }
        EXPECT_EQ(len, c.len_len);
    }
}
