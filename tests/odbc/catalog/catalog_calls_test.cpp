// The catalog calls over a scripted operation table that records what each catalog operation
// was handed: the names after their checks and copies, the trailing values, and the statement
// the call leaves behind.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/catalog/catalog_calls.h"
#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/fake_agent.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"

namespace {

// One catalog operation as the agent saw it.
struct Seen {
    // The template argument of the operation that ran. The operations share one signature, so this
    // number is what tells them apart.
    int slot = 0;
    std::vector<std::string> names;  // "<null>" for a null pointer
    std::array<uint16_t, 3> values{};
};

// What the fake agent answers and what it has been asked. A test sets rc and messages before a
// call and reads seen and close_cursor after it.
struct Script {
    std::vector<Seen> seen;
    int32_t rc = 0;                    // what every catalog operation answers
    std::vector<std::string> messages;  // queued for the failing call
    int close_cursor = 0;
};

// The operations are plain function pointers with no room for test data, so they reach the current
// script through this global. It must be set before a call can get to the agent, since Catalog,
// GetMessages and CloseCursor use it unchecked.
Script *g_script = nullptr;

// Stands in for all ten catalog operations: each instantiation records its own slot number and the
// arguments, then answers with the scripted code.
template <int SlotNumber>
int32_t Catalog(AgentHandle, const CatalogArgs *args) {
    Seen s;
    s.slot = SlotNumber;
    // The whole name array is recorded, unused places included, so a test can also see that a call
    // with three names left the rest null. The texts are copied, so they stay readable once the
    // call has returned.
    for (const char *n : args->names) s.names.emplace_back(n ? n : "<null>");
    for (int i = 0; i < 3; ++i) s.values[i] = args->values[i];
    g_script->seen.push_back(s);
    return g_script->rc;
}

// Hands over the queued messages as a heap-allocated list of heap-allocated texts and then empties
// the queue, so one failure's messages are not reported again by a later call.
int32_t GetMessages(AgentHandle, AgentMessageList *out) {
    out->count = static_cast<int32_t>(g_script->messages.size());
    out->nativeCode = 0;
    // The extra zeroed element ends the list with a null pointer and keeps the allocation
    // non-empty when no message is queued.
    out->texts = static_cast<char **>(calloc(g_script->messages.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < g_script->messages.size(); ++i) out->texts[i] = strdup(g_script->messages[i].c_str());
    g_script->messages.clear();
    return 0;
}
int32_t AllocCursor(AgentHandle, AgentHandle *out) {
    // The counter is shared by the whole test program, so each cursor gets a different handle,
    // beginning with 0xCCCC0001.
    static AgentHandle next = 0xCCCC0000u;
    *out = ++next;
    return 0;
}
int32_t EndCursor(AgentHandle) { return 0; }
int32_t CloseCursor(AgentHandle) { return ++g_script->close_cursor, 0; }
int32_t EndConnect(AgentHandle) { return 0; }
int32_t FreeServer(AgentHandle) { return 0; }

// Builds the table on first use and keeps it for the life of the program, because connections
// store its address. Operations not assigned here stay null, so a test that makes the driver call
// another one must add it first.
const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t{};
        t.DRV_GetMessages = GetMessages;
        t.DRV_AllocCursor = AllocCursor;
        t.DRV_EndCursor = EndCursor;
        t.DRV_CloseCursor = CloseCursor;
        t.DRV_EndConnect = EndConnect;
        t.DRV_FreeServer = FreeServer;
        // The numbers from 25 to 34 are the slots the tests expect, so a call sent to the wrong
        // operation shows up as a wrong slot.
        t.DRV_DDColumnPrivileges = Catalog<25>;
        t.DRV_DDColumns = Catalog<26>;
        t.DRV_DDForeignKeys = Catalog<27>;
        t.DRV_DDPrimaryKeys = Catalog<28>;
        t.DRV_DDProcedureColumns = Catalog<29>;
        t.DRV_DDProcedures = Catalog<30>;
        t.DRV_DDSpecialColumns = Catalog<31>;
        t.DRV_DDStatistics = Catalog<32>;
        t.DRV_DDTablePrivileges = Catalog<33>;
        t.DRV_DDTables = Catalog<34>;
        return t;
    }();
    return ops;
}

// The ODBC functions take non-const text even for input. The cast allows literals to be passed,
// which holds as long as the callee does not write to them.
SQLCHAR *T(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

class CatalogCalls : public ::testing::Test {
protected:
    // Prepares a connection without connecting: the binding, the agent handles and the state are
    // filled in by hand. The statement is allocated last, when the connection already has its
    // agent table.
    void SetUp() override {
        g_script = &script;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The ODBC 2 setting decides the form of the SQLSTATEs, which is why the tests look for
        // S1009 and S1C00 and not for HY codes.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        auto *conn = fake::Conn(dbc);
        conn->binding = {kBindingThreadSafe, &Table()};
        conn->server_handle = 0xAAAA0000u;
        conn->agent_connection = 0xBBBB0000u;
        conn->state = 2;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (env) {
            // The environment is freed with its connection and statement still allocated, and that
            // must succeed. The script stays in place until afterwards, because a cursor closed on
            // the way would count itself there.
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        g_script = nullptr;
    }

    // Gives the SQLSTATE of the statement's first diagnostic record, or "no data" when there is
    // none, and keeps the message text in last_text.
    std::string State() {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len) == SQL_NO_DATA)
            return "no data";
        last_text = reinterpret_cast<char *>(text);
        return reinterpret_cast<char *>(state);
    }
    // The one operation the last call reached.
    const Seen &Last() {
        // The size check does not stop the test, so this empty record is returned when nothing was
        // seen, where back() on an empty vector would be undefined.
        static const Seen none;
        // The list must hold exactly one entry, so a test that makes several calls clears it
        // between them.
        EXPECT_EQ(script.seen.size(), 1u);
        return script.seen.empty() ? none : script.seen.back();
    }
    // Adds flags and removes none. A test that needs a flag off has to clear it itself.
    void SetFlags(uint16_t flags) { fake::Conn(dbc)->flags |= flags; }

    Script script;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string last_text;
};

using Names = std::vector<std::string>;

// Each call with what its operation receives: nulls that search "%", quotes around a name
// dropped, lengths counted, and the trailing 16-bit values.
TEST_F(CatalogCalls, EachCallHandsItsOperationTheCopiedNames) {
    struct Case {
        const char *what;
        std::function<SQLRETURN(SQLHSTMT)> call;
        int slot;
        Names names;
        std::array<uint16_t, 3> values;
    };
    // In the second case "dbx" with length 2 becomes "db", and "TABLE" with length 3 becomes
    // 'TAB'. The lengths -5 and -100 are read by SQLTables as "up to the terminator". A null
    // qualifier becomes empty, while a null owner becomes "%" or stays empty depending on the
    // call. A lone quote is no pair and is kept.
    const Case cases[] = {
        {"tables, all null", [](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         34, {"", "%", "%", ""}, {}},
        {"tables, counted and negative lengths",
         [](SQLHSTMT s) { return SQLTables(s, T("dbx"), 2, T("joe"), -5, T("emp"), -100, T("TABLE"), 3); },
         34, {"db", "joe", "emp", "'TAB'"}, {}},
        {"tables, the type list quoted",
         [](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, T(" TABLE , VIEW "), SQL_NTS); },
         34, {"", "%", "t", "'TABLE','VIEW'"}, {}},
        {"columns, null names search everything",
         [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         26, {"", "%", "%", "%"}, {}},
        {"columns, quotes of either kind dropped",
         [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, T("'joe'"), SQL_NTS, T("\"Emp\""), SQL_NTS, T("'"), SQL_NTS); },
         26, {"", "joe", "Emp", "'"}, {}},
        {"column privileges", [](SQLHSTMT s) { return SQLColumnPrivileges(s, nullptr, 0, nullptr, 0, T("emp"), 3, nullptr, 0); },
         25, {"", "", "emp", "%"}, {}},
        {"table privileges", [](SQLHSTMT s) { return SQLTablePrivileges(s, T("db"), SQL_NTS, nullptr, 0, nullptr, 0); },
         33, {"db", "%", "%"}, {}},
        {"primary keys, a null owner stays empty",
         [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, T("emp"), SQL_NTS); }, 28, {"", "", "emp"}, {}},
        {"foreign keys, six names",
         [](SQLHSTMT s) {
             // The two null names in the middle arrive as empty strings, so they differ from an
             // unused place, which would be a null pointer.
             return SQLForeignKeys(s, T("a"), SQL_NTS, T("b"), SQL_NTS, T("c"), SQL_NTS, nullptr, 0, nullptr, 0, T("f"), 1);
         },
         27, {"a", "b", "c", "", "", "f"}, {}},
        {"procedures", [](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, nullptr, 0, nullptr, 0); }, 30, {"", "%", "%"}, {}},
        {"procedure columns",
         [](SQLHSTMT s) { return SQLProcedureColumns(s, nullptr, 0, nullptr, 0, T("p"), SQL_NTS, nullptr, 0); },
         29, {"", "%", "p", "%"}, {}},
        {"special columns with their three values",
         [](SQLHSTMT s) {
             // The identifier type comes first in the ODBC call, before the names, but reaches the
             // operation as the first of the three trailing values.
             return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, T("emp"), SQL_NTS, SQL_SCOPE_SESSION,
                                      SQL_NO_NULLS);
         },
         31, {"", "", "emp"}, {SQL_BEST_ROWID, SQL_SCOPE_SESSION, SQL_NO_NULLS}},
        {"statistics with unique and accuracy",
         [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, T("emp"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK); },
         32, {"", "", "emp"}, {SQL_INDEX_UNIQUE, SQL_QUICK, 0}},
    };
    for (const Case &c : cases) {
        script.seen.clear();
        EXPECT_EQ(c.call(stmt), SQL_SUCCESS) << c.what << ": " << State();
        // This check must stop the test, because the next line takes the last element.
        ASSERT_EQ(script.seen.size(), 1u) << c.what;
        const Seen &s = script.seen.back();
        EXPECT_EQ(s.slot, c.slot) << c.what;
        // Places beyond the expected names must be null. Primary keys passes three names, so
        // places 3 to 5 have to read "<null>".
        for (size_t i = 0; i < kCatalogMaxNames; ++i)
            EXPECT_EQ(s.names[i], i < c.names.size() ? c.names[i] : "<null>") << c.what << ", name " << i;
        EXPECT_EQ(s.values, c.values) << c.what;
    }
}

// S1009 for a bad length or a missing required name, before the agent is asked.
TEST_F(CatalogCalls, BadLengthsAndMissingRequiredNamesFailWithS1009) {
    // Outside SQLTables the one negative length accepted is SQL_NTS, which is -3, so -5, -2 and -4
    // are refused. The other calls leave out the table name, which these operations require.
    const std::function<SQLRETURN(SQLHSTMT)> calls[] = {
        [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, nullptr, 0, T("t"), -5, nullptr, 0); },
        [](SQLHSTMT s) { return SQLForeignKeys(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, T("t"), -2); },
        [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, nullptr, 0); },
        [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); },
        [](SQLHSTMT s) { return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0); },
        [](SQLHSTMT s) { return SQLColumnPrivileges(s, nullptr, 0, nullptr, 0, nullptr, 0, T("c"), SQL_NTS); },
        [](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, T("o"), -4, nullptr, 0); },
    };
    int i = 0;
    for (const auto &call : calls) {
        EXPECT_EQ(call(stmt), SQL_ERROR) << "call " << i;
        EXPECT_EQ(State(), "S1009") << "call " << i;
        ++i;
    }
    // Checked once after the loop: none of the calls may have reached the agent.
    EXPECT_TRUE(script.seen.empty());
}

// The list is split at commas, blanks around an item are trimmed, quotes are dropped, and each
// item is put in single quotes.
TEST_F(CatalogCalls, TableTypeListQuoteQuotesEveryItem) {
    struct Case {
        const char *in;
        const char *out;
    };
    // A list that starts with "%" shrinks to "%" alone. Blanks inside an item stay, as in 'SYSTEM
    // TABLE', and quotes vanish even in the middle, so 'TAB'LE' gives 'TABLE'. Empty items are
    // kept: "A," has two items, the second one empty.
    const Case cases[] = {
        {"", ""},
        {"%", "%"},
        {"%anything", "%"},
        {"TABLE", "'TABLE'"},
        {"'TABLE'", "'TABLE'"},
        {"TABLE, VIEW", "'TABLE','VIEW'"},
        {"  TABLE  ,\t'SYSTEM TABLE' , VIEW  ", "'TABLE','SYSTEM TABLE','VIEW'"},
        {"'TAB'LE'", "'TABLE'"},
        {"A,,B", "'A','','B'"},
        {"A,", "'A',''"},
    };
    for (const Case &c : cases) {
        char *q = ifx::odbc::TableTypeListQuote(c.in);
        ASSERT_NE(q, nullptr) << c.in;
        EXPECT_STREQ(q, c.out) << c.in;
        // The result belongs to the caller and is released with free.
        free(q);
    }
    EXPECT_EQ(ifx::odbc::TableTypeListQuote(nullptr), nullptr);
}

// IncludeViews adds VIEW to a list that asks for tables only; IncludeAll empties any list.
TEST_F(CatalogCalls, IncludeViewsAndIncludeAllChangeTheTypeList) {
    struct Case {
        uint16_t flags;
        const char *types;
        const char *sent;
    };
    // VIEW is added when TABLE is a whole item and VIEW is not listed yet, so 'SYSTEM TABLE' gains
    // nothing and "VIEW, TABLE" keeps its order. An empty list stays empty. With both flags set,
    // IncludeAll wins.
    const Case cases[] = {
        {ifx::odbc::kConnIncludeViews, "TABLE", "'TABLE','VIEW'"},
        {ifx::odbc::kConnIncludeViews, "VIEW, TABLE", "'VIEW','TABLE'"},
        {ifx::odbc::kConnIncludeViews, "SYSTEM TABLE", "'SYSTEM TABLE'"},
        {ifx::odbc::kConnIncludeViews, "", ""},
        {ifx::odbc::kConnIncludeAll, "TABLE", ""},
        {ifx::odbc::kConnIncludeAll, "%", ""},
        {ifx::odbc::kConnIncludeAll | ifx::odbc::kConnIncludeViews, "TABLE", ""},
    };
    for (const Case &c : cases) {
        auto *conn = fake::Conn(dbc);
        // The cases share one connection and SetFlags can only add, so both bits are cleared
        // first. Otherwise IncludeAll from one case would still empty the list in the next.
        conn->flags &= static_cast<uint16_t>(~(ifx::odbc::kConnIncludeViews | ifx::odbc::kConnIncludeAll));
        SetFlags(c.flags);
        script.seen.clear();
        ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, T(c.types), SQL_NTS), SQL_SUCCESS) << c.types;
        EXPECT_EQ(Last().names[kCatTableTypes], c.sent) << c.types;
    }
}

// The call closes an open result first and leaves an executed statement that is not prepared.
TEST_F(CatalogCalls, TheCallClosesTheCursorAndLeavesAResultThatIsNotPrepared) {
    auto *s = fake::Stmt(stmt);
    // Puts the statement by hand into the condition of a prepared statement with an open result,
    // so the catalog call has something to close.
    s->flags |= ifx::odbc::kStmtPrepared | ifx::odbc::kStmtExecuted;
    s->state = 2;
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(script.close_cursor, 1);
    EXPECT_EQ(s->state.load(), 2);
    EXPECT_TRUE(s->flags & ifx::odbc::kStmtExecuted);
    EXPECT_FALSE(s->flags & ifx::odbc::kStmtPrepared);
    // A second call closes the first one's result.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    // The count rises from 1 to 2 because the first catalog call left a result open itself.
    EXPECT_EQ(script.close_cursor, 2);
}

// A failed argument check leaves a prepared statement prepared: the agent never saw the call.
TEST_F(CatalogCalls, AFailedArgumentCheckKeepsThePreparedStatement) {
    auto *s = fake::Stmt(stmt);
    s->flags |= ifx::odbc::kStmtPrepared;
    s->state = 2;
    // The missing table name fails the check. The prepared flag must survive this, or the
    // application could no longer execute what it had prepared.
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_TRUE(s->flags & ifx::odbc::kStmtPrepared);
}

TEST_F(CatalogCalls, AnAgentFailureReturnsItsCodeAndMessages) {
    // Any nonzero answer would do as a failure; the details come from the queued message, whose
    // tail carries the SQLSTATE.
    script.rc = 43;
    script.messages = {"[Informix Server]catalog refused[SQLSTATE:S1C00]"};
    EXPECT_EQ(SQLTables(stmt, T("%"), SQL_NTS, T(""), SQL_NTS, T(""), SQL_NTS, nullptr, 0), SQL_ERROR);
    std::string all;
    // Diagnostic records count from 1. All of them are joined, so the checks do not depend on
    // which record holds the agent's message.
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, rec, state, &native, text, sizeof text, &len) != SQL_SUCCESS) break;
        all += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(text) + "\n";
    }
    EXPECT_NE(all.find("S1C00"), std::string::npos) << all;
    EXPECT_NE(all.find("catalog refused"), std::string::npos) << all;
    // A failed call leaves the statement in state 1, where a successful one leaves it in state 2.
    EXPECT_EQ(fake::Stmt(stmt)->state.load(), 1);
}

// The wide forms convert their names and agree with the narrow ones, including SQLTables'
// reading of a negative length up to the terminator.
TEST_F(CatalogCalls, TheWideFormsHandTheSameNames) {
    std::u16string emp = u"Emp\u00e9";
    std::u16string types = u"TABLE";
    // Takes the string by reference because the pointer goes straight into its buffer, which has
    // to outlive the call.
    auto W = [](std::u16string &s) { return reinterpret_cast<SQLWCHAR *>(s.data()); };
    // The -7 belongs to a null owner, which still becomes "%", and the -5 reads the name up to its
    // terminator.
    ASSERT_EQ(SQLTablesW(stmt, nullptr, 0, nullptr, -7, W(emp), -5, W(types), SQL_NTS), SQL_SUCCESS) << State();
    // The accented letter U+00E9 arrives as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(Last().names, (Names{"", "%", "Emp\xc3\xa9", "'TABLE'", "<null>", "<null>"}));
    script.seen.clear();
    // The length counts characters, so 3 cuts the name just before the accented letter.
    ASSERT_EQ(SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, W(emp), 3, SQL_INDEX_ALL, SQL_ENSURE), SQL_SUCCESS);
    EXPECT_EQ(Last().names[kCatName], "Emp");
    EXPECT_EQ(Last().values[kCatAccuracy], SQL_ENSURE);
}

// The call's own trace line with the copied names.
TEST(CatalogTrace, TheCallWritesTheNamesItCopied) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/catalog-trace-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/trace.log";
    // The driver is shut down and started again around setting the variable, so that the start
    // sees the trace path.
    WEP(0);
    setenv("ZEL_DEBUGFILE", path.c_str(), 1);
    ASSERT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);
    // This test runs without the fixture, so it provides its own script and clears the global
    // again before the script goes out of scope.
    Script script;
    g_script = &script;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    auto *conn = fake::Conn(dbc);
    conn->binding = {kBindingThreadSafe, &Table()};
    conn->state = 2;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, T("'joe'"), SQL_NTS, T("emp"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, T("emp"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, T("p"), SQL_NTS), SQL_SUCCESS);
    // Freed before the shutdown, and while the script is still set, since closing the open result
    // counts in it.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    WEP(0);
    g_script = nullptr;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // SQL_INDEX_UNIQUE and SQL_QUICK are both 0 in the ODBC headers. The owner was passed with
    // quotes of its own, so the single pair here shows that the copied name is traced and not the
    // argument.
    EXPECT_NE(text.find("\nQualifier='' Owner='joe' Name='emp' Unique=0 Accuracy=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nQualifier='' Owner='%' Name='emp' Column='%'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Name='p'"), std::string::npos) << text;  // SQLProcedures writes no such line
    std::filesystem::remove_all(tmpl);
}

}  // namespace
