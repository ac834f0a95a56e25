// The ODBC trace file: names and escapes, and the blocks of lines written for calls of every
// handle kind, compared byte for byte with addresses, thread ids and times masked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "host/process.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "util/log.h"

using namespace ifx::odbc;

namespace {

// Folders made by TempDir, removed when the test process ends.
struct TempDirs {
    // Holds only folders that mkdtemp really made. The plain "/tmp" that TempDir falls back to is
    // not added, so the destructor does not delete it.
    std::vector<std::string> made;
    ~TempDirs() {
        for (const auto &d : made) std::filesystem::remove_all(d);
    }
} g_temp_dirs;

std::string TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array. The result points into that array and is copied into a std::string on return.
    char tmpl[] = "/tmp/odbc-trace-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) return "/tmp";
    g_temp_dirs.made.emplace_back(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes for a missing file and needs a positive check beside it.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Thread ids, addresses (8 or more hex digits) and times vary between runs.
std::string Mask(const std::string &text) {
    std::string s = std::regex_replace(text, std::regex(R"(\[[0-9A-F]+\] SQL)"), "[TID] SQL");
    // Shorter values stay as they are: hEnv=10000 has five digits and is still compared exactly,
    // and a null pointer printed as 0 remains visible, while a 12-digit address becomes ADDR.
    s = std::regex_replace(s, std::regex(R"(=[0-9A-F]{8,})"), "=ADDR");
    // The time runs up to the closing stars, and $1 puts back whichever of "started" or "finished"
    // matched.
    s = std::regex_replace(s, std::regex(R"((started|finished) on [^*]+\*\*)"), "$1 on TIME **");
    return s;
}

// Restarts the driver with the trace named by ZEL_DEBUGFILE.
void Reattach(const std::string &name) {
    // Detaches first, so the previous trace is ended before the variable names another one; the
    // name must be set before LibMain attaches again. A failed ASSERT_EQ leaves only this helper,
    // and the calling test carries on.
    WEP(0);
    setenv("ZEL_DEBUGFILE", name.c_str(), 1);
    ASSERT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);
}

// A driver restarted with its trace in a fresh file, calling into the scripted fake agent.
struct TracedRun {
    std::string path;
    fake::Script script;
    // The script member is already constructed when the body runs, so g_script points at a live
    // object. The destructor only clears that pointer: a test must call WEP(0) itself before it
    // reads the file.
    explicit TracedRun(const char *file) : path(TempDir() + "/" + file) {
        Reattach(path);
        fake::g_script = &script;
    }
    ~TracedRun() { fake::g_script = nullptr; }
};

}  // namespace

TEST(TraceName, EscapesExpandAsTheNameSays) {
    const std::string pid = std::to_string(ifx::host::process_id());
    std::string home = ifx::host::home_directory();
    // The "$Hodbc.log" case has no slash of its own, so the expected home folder must end in
    // exactly one.
    if (home.empty() || home.back() != '/') home += '/';
    struct Case {
        const char *name;
        int type;
        std::string want;
    };
    // Besides the plain escapes: the XA type adds "-xa" after the expanded name, "$$" gives one
    // dollar sign, and an unknown escape or a lone dollar at the end disappears.
    const Case cases[] = {
        {"/tmp/odbc-$P.log", kTraceOdbc, "/tmp/odbc-" + pid + ".log"},
        {"/tmp/odbc-$p.log", kTraceXa, "/tmp/odbc-" + pid + ".log-xa"},
        {"trace$$1", kTraceOdbc, "trace$1"},
        {"a$Xb", kTraceOdbc, "ab"},
        {"end$", kTraceOdbc, "end"},
        {"$Hodbc.log", kTraceOdbc, home + "odbc.log"},
        {"$uX", kTraceOdbc, ifx::host::user_name() + "X"},
    };
    for (const Case &c : cases) EXPECT_EQ(TraceExpandName(c.name, c.type), c.want) << c.name;
    // The clock moves between calls, so only the shape is checked: eight digits, a dash, six
    // digits.
    const std::string t = TraceExpandName("$T", kTraceOdbc);
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{8}-\d{6})"))) << t;
}

TEST(TraceArgs, ConversionsReadTheirSlotsAndTextShowsOnlyItsAddress) {
    char secret[] = "secret-password";
    char address[32];
    // Builds the expected text for %s: the pointer in upper-case hex, not the characters it points
    // to.
    snprintf(address, sizeof address, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(secret)));
    struct Case {
        const char *format;
        std::vector<ArgSlot> args;
        std::string want;
    };
    // The last case has two conversions but one slot, and the missing one prints as 0. Width and
    // sign follow the format: 0xAB under %08lX is 000000AB, and a slot of -1 under %d stays -1.
    const Case cases[] = {
        {"szPWD=%s cbPWD=%d", {reinterpret_cast<ArgSlot>(secret), SQL_NTS}, std::string("szPWD=") + address + " cbPWD=-3"},
        {"fOption=%u vParam=%08lX", {5, 0xAB}, "fOption=5 vParam=000000AB"},
        {"cb=%d cbl=%ld fType=%u", {-1, -4, 65535}, "cb=-1 cbl=-4 fType=65535"},
        {"HWND=%x 100%%", {0x1F}, "HWND=1f 100%"},
        {"a=%d b=%lX", {7}, "a=7 b=0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatTraceArgs(c.format, c.args.data(), static_cast<int>(c.args.size())), c.want) << c.format;
}

TEST(TraceName, TheEnvironmentWinsEvenWhenEmpty) {
    // Set but empty is different from unset: the empty value itself must come back.
    setenv("ZEL_DEBUGFILE", "", 1);
    EXPECT_EQ(TraceConfiguredName(), "");
    setenv("ZEL_DEBUGFILE", "/tmp/x.log", 1);
    EXPECT_EQ(TraceConfiguredName(), "/tmp/x.log");
}

TEST(TraceFile, IsPrivateTruncatedAndNeverFollowsALink) {
    const std::string dir = TempDir();
    const std::string path = dir + "/trace.log";
    Reattach(path);
    WEP(0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new trace file is private";
    {
        // Replaces the finished trace with known text, so the next attach shows whether it
        // truncates or appends.
        std::ofstream old(path);
        old << "old contents of an earlier run\n";
    }
    Reattach(path);
    WEP(0);
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    // rfind with position 0 can match only at the start, so this tests that the banner comes
    // first.
    EXPECT_EQ(text.rfind("** Quorvane ODBC Trace file for ", 0), 0u) << text;

    const std::string target = dir + "/target";
    const std::string link = dir + "/link.log";
    { std::ofstream t(target); t << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Reattach(link);
    // Level 0 means tracing stayed off. The target's unchanged "keep" shows that nothing was
    // written or truncated through the link.
    EXPECT_EQ(TraceLevel(), 0) << "a link is not opened";
    EXPECT_EQ(ReadFile(target), "keep");
    WEP(0);
}

TEST(TraceFile, BlocksOfEachHandleKindByteForByte) {
    TracedRun run("blocks.log");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);           // kind 1
    SQLINTEGER version = 0;
    ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 4, nullptr), SQL_SUCCESS);  // kind 2
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The connection is marked open before SQLConnect, which is expected to fail; that gives the
    // trace an SQL_ERROR block that carries a password argument.
    fake::Open(dbc);
    SQLCHAR pwd[] = "secret-password";
    EXPECT_EQ(SQLConnect(dbc, nullptr, 0, nullptr, 0, pwd, SQL_NTS), SQL_ERROR);               // kind 3
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_ERROR);         // kind 4
    // Takes the statement's own row descriptor from its record, so no allocation call adds a block
    // to the trace.
    SQLHDESC ard = HandleValue(fake::Stmt(stmt)->ard->handle);
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);       // kind 5
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // Detaching writes the "finished" and "normal end" lines, so it has to come before the file is
    // read.
    WEP(0);

    const std::string text = ReadFile(run.path);
    EXPECT_EQ(text.find("secret-password"), std::string::npos);
    // The blocks follow the calls above one for one, so a call added or moved there must change
    // here too. The SQLCancel lines carry no thread id, and freeing the environment gives one
    // block although a connection and a statement go with it.
    const std::string want =
        "** Quorvane ODBC Trace file for " + TraceProgramName() + " **\n"
        "** started on TIME **\n"
        "\n[TID] SQLAllocHandle\nhandleType=1\n[TID] SQLAllocHandle: returning SQL_SUCCESS\n"
        "\n[TID] SQLGetEnvAttr hEnv=10000\nfAttribute=200 rgbValue=ADDR cbValueMax=4 pcbValue=0\n"
        "[TID] SQLGetEnvAttr: returning SQL_SUCCESS\n"
        "\n[TID] SQLAllocHandle hEnv=10000\nhandleType=2\n[TID] SQLAllocHandle: returning SQL_SUCCESS\n"
        "\n[TID] SQLConnect hDbc=20000\nszDSN=0 cbDSN=0 szUID=0 cbUID=0 szPWD=ADDR cbPWD=-3\n"
        "[TID] SQLConnect: returning SQL_ERROR\n"
        "\n[TID] SQLAllocHandle hDbc=20000\nhandleType=3\n[TID] SQLAllocHandle: returning SQL_SUCCESS\n"
        "\n[TID] SQLExtendedFetch hStmt=30000\nfFetchType=1 irow=0 pcrow=0 rgfRowStatus=0\n"
        "[TID] SQLExtendedFetch: returning SQL_ERROR\n"
        "\n[TID] SQLGetDescField hDesc=40000\niRecord=0 iField=1001 rgbValue=ADDR cbValueMax=0 pcbValue=0\n"
        "Descriptor Type: ARD\n[TID] SQLGetDescField: returning SQL_SUCCESS\n"
        "\nSQLCancel hStmt=30000\nSQLCancel: returning SQL_SUCCESS_WITH_INFO\n"
        "\n[TID] SQLFreeHandle hEnv=10000\nhandleType=1\n[TID] SQLFreeHandle: returning SQL_SUCCESS\n"
        "\n** finished on TIME **\n"
        "** normal end **\n";
    EXPECT_EQ(Mask(text), want);
}

TEST(TraceFile, ArgumentLinesAreCutAt250Characters) {
    TracedRun run("long.log");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    fake::Open(dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // The bad last length fails the call before it reads any name.
    auto *p = reinterpret_cast<SQLCHAR *>(static_cast<uintptr_t>(0x7EDCBA987654ull));
    // The fixed pointer value makes the whole argument line predictable, so it can be compared
    // without masking.
    EXPECT_EQ(SQLForeignKeys(stmt, p, SQL_NTS, p, SQL_NTS, p, SQL_NTS, p, SQL_NTS, p, SQL_NTS, p, -5), SQL_ERROR);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    WEP(0);

    char full[1024];
    snprintf(full, sizeof full,
             "szPkTableQualifier=%lX cbPkTableQualifier=%d szPkTableOwner=%lX cbPkTableOwner=%d "
             "szPkTableName=%lX cbPkTableName=%d szFkTableQualifier=%lX cbFkTableQualifier=%d "
             "szFkTableOwner=%lX cbFkTableOwner=%d szFkTableName=%lX cbFkTableName=%d",
             0x7EDCBA987654ul, SQL_NTS, 0x7EDCBA987654ul, SQL_NTS, 0x7EDCBA987654ul, SQL_NTS, 0x7EDCBA987654ul,
             SQL_NTS, 0x7EDCBA987654ul, SQL_NTS, 0x7EDCBA987654ul, -5);
    // Guards the test itself: the full line comes to 287 characters, so a cut at 250 must drop the
    // last 37. Shorter names or values could leave nothing to cut.
    ASSERT_GT(strlen(full), 250u);
    const std::string text = ReadFile(run.path);
    const std::string head = "SQLForeignKeys hStmt=30000\n";
    size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    size_t start = at + head.size();
    // Takes everything up to the newline, so the comparison fails if the line is longer than 250
    // characters as well as if it is shorter.
    std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_EQ(line, std::string(full, 250));
}

TEST(TraceFile, StderrModeWritesTheBannerToStandardError) {
    // Capture starts before the attach because the banner is written then, and ends after WEP so
    // that the closing lines are included.
    testing::internal::CaptureStderr();
    Reattach("stderr");
    EXPECT_EQ(TraceLevel(), 1);
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    WEP(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("** Quorvane ODBC Trace file for "), std::string::npos) << err;
    EXPECT_NE(err.find("SQLAllocEnv: returning SQL_SUCCESS"), std::string::npos) << err;
    EXPECT_NE(err.find("** normal end **"), std::string::npos) << err;
}

TEST(TraceFile, LogLinesOfTheLowerLayersLandBetweenTheCallLines) {
    const std::string path = TempDir() + "/log.log";
    Reattach(path);
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    // The expected text holds the time and the message but not the source name or line number
    // passed here. The second call passes a null source name and must print in the same form.
    log_printf(LL_ERROR, "agent_connect.cpp", 12, "INF_Connect: failed (%d)", -329);
    log_printf(LL_DEBUG, nullptr, 0, "debug lines too");
    ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    WEP(0);
    // Logged after the detach, so it must not reach the file; the read comes afterwards to prove
    // it.
    log_printf(LL_ERROR, nullptr, 0, "after detach");
    const std::string text = ReadFile(path);
    // A date heading, indented by two tabs, comes once before the first log line, and both lines
    // then start with their time. The closing SQLFreeEnv part pins them between the two calls.
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(SQLAllocEnv: returning SQL_SUCCESS\n\n\t\t\w{3} \w{3} \d{2} \d{4}\n)"
                         R"(\d{2}:\d{2}:\d{2} INF_Connect: failed \(-329\)\n\d{2}:\d{2}:\d{2} debug lines too\n)"
                         R"(\n\[[0-9A-F]+\] SQLFreeEnv)")))
        << text;
    EXPECT_EQ(text.find("after detach"), std::string::npos);
}
