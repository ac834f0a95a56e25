// Connection strings: keywords, defaults from odbc.ini, a file data source and "Default",
// the completed strings, the options block and the trace lines.
#include "odbc/conn/connection_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/message_box.h"
#include "odbc/conn/ini_fixture.h"
#include "odbc/conn/installer_loader.h"

namespace ifx::odbc {
namespace {

// Connection strings are turned into settings, a completed string, an options block and trace
// lines, all without reaching a server. Most tests go through Prepare, which runs PrepareConnect
// on a string and fails if a prompt appears; others call the parser, the number readers or the
// copy helpers directly. Defaults come from the two configuration files that the constructor
// writes, so the expected values are best read beside them. The options block outlives a single
// connect, which is why the destructor clears it.
class ConnStrTest : public ::testing::Test {
protected:
    ConnStrTest() {
        // [sales] and [Default] differ on purpose: only [Default] sets JET, and the hosts and
        // databases have different names. An expected value thus tells which section it was read
        // from.
        ini_.Write("odbc.ini",
                   "[ODBC Data Sources]\nsales = Sales Driver\n\n"
                   "[sales]\nDriver = x\nHost = dbsrv\nLastUser = lastbob\n"
                   "FetchBufferSize = 7\nDatabase = salesdb\n\n"
                   "[Default]\nHost = defhost\nDatabase = defdb\nJET = yes\n");
        ini_.Write("user.ini", "[ODBC Data Sources]\nmine = My Driver\n\n[mine]\nHost = myhost\n");
    }
    ~ConnStrTest() override { ClearConnectOptionsBlock(); }

    ConnectPlan Prepare(const std::string &input, int mode = kDriverNoPrompt) {
        ConnectRequest r;
        r.input = input.c_str();
        r.completion_mode = mode;
        // Every request made through this helper carries a prompt that fails the test, so modes
        // that could ask the user are checked for silence too.
        r.prompt = &FailPrompt;
        ConnectPlan plan;
        EXPECT_EQ(PrepareConnect(r, &plan, nullptr, nullptr), ConnectPrepareResult::kReady);
        return plan;
    }
    static int FailPrompt(void *, const char *, const char *, char **, int) {
        ADD_FAILURE() << "no prompt expected";
        // Zero also cancels, so PrepareConnect does not go on with an unfilled answer.
        return 0;
    }

    // googletest builds a new fixture object for each test, so a test may overwrite these files
    // without affecting the next one.
    IniFolder ini_;
};

TEST_F(ConnStrTest, ShortCompletedStringTakesDefaultsFromTheDataSource) {
    // Keywords are given in mixed case and without host or fetch size. The supplied database wins
    // over the section's salesdb, and the missing values are filled in from [sales].
    ConnectPlan plan = Prepare("DSN=sales;uid=bob;PWD=pa55;Database=stores");
    EXPECT_EQ(plan.settings.user, "bob");
    EXPECT_EQ(plan.settings.database, "stores");
    EXPECT_EQ(plan.settings.host, "dbsrv");
    EXPECT_EQ(plan.settings.fetch_size, 7);
    // The completed string has its own fixed spelling and order. JET is FALSE because [sales] does
    // not set it; the yes in [Default] is not used for a named data source.
    EXPECT_EQ(plan.completed, "DSN=sales;UID=bob;PWD=pa55;DATABASE=stores;HOST=dbsrv;JET=FALSE;FBS=7");
    // A user data source is read as well.
    EXPECT_EQ(Prepare("DSN=mine").settings.host, "myhost");
}

TEST_F(ConnStrTest, LongCompletedStringWithDriverUsesDefaultSection) {
    ConnectPlan plan = Prepare(
        "DRIVER={Quorvane driver};UID=u;PWD=p;MAXROWS=12;DYN_CURS_SENSITIVITY=high;NOAC=yes;"
        "CLIENTLOC=en_US.utf8;SERVICE=1526;INFSERVER=ol;DLF=True;IV=no;PROTO=onsoctcp;READONLY=YES;"
        "SQLDBMSNAME=IDS;MULTISESS=yes");
    // Neither DSN nor FILEDSN is given, so the settings name the "Default" section as their
    // source.
    EXPECT_EQ(plan.settings.dsn, "Default");
    // Some values are rewritten and others kept as typed: NOAC=yes becomes TRUE and "high" becomes
    // HIGH, while DLF=True and IV=no stay as they were. HOST, DATABASE and JET come from
    // [Default], and FBS is 60 because no fetch size was found.
    EXPECT_EQ(plan.completed,
              "DRIVER={Quorvane driver};UID=u;PWD=p;DATABASE=defdb;HOST=defhost;JET=TRUE;FBS=60;"
              "READONLY=YES;NLB=;MAXROWS=12;NOAC=TRUE;PROTO=onsoctcp;SERVICE=1526;INFSERVER=ol;"
              "NRSSL=FALSE;MULTISESS=FALSE;SPACEPADCHAR=FALSE;DYN_CURS_SENSITIVITY=HIGH;DLF=True;"
              "CLIENTLOC=en_US.utf8;FORCEONLINEDB=FALSE;FORCEDORMANT=FALSE;SQLDBMSNAME=IDS;IV=no;IA=;"
              "Server=Quorvane");
    // The order is fixed as service, server, host, protocol, whatever order the string had. The
    // host here is the default one, so defaults reach this text as well.
    EXPECT_EQ(plan.settings.informix_options, "-V 1526 -S ol -H defhost -P onsoctcp");
    // Both YES and True count as set, while IV=no adds no flag.
    EXPECT_EQ(plan.settings.flags_set, kConnFlagReadOnly | kConnFlagDeferLongFetch);
}

TEST_F(ConnStrTest, FileDataSourceGivesDefaultsByKeyword) {
    // Its values are taken whole, not cut to a row's maximum as odbc.ini values are.
    const std::string longhost(60, 'h');
    // Two spellings of the fetch size are present. A file data source is read by connection string
    // keyword, so FBS counts and the odbc.ini name FetchBufferSize does not.
    ini_.Write("f.dsn", "[ODBC]\nHOST=" + longhost + "\nFBS=12345\nFetchBufferSize=5\nIA=yes\n");
    ConnectPlan plan = Prepare("FILEDSN=" + ini_.Path("f.dsn"));
    EXPECT_EQ(plan.settings.host, longhost);
    EXPECT_EQ(plan.settings.fetch_size, 12345);
    EXPECT_EQ(plan.settings.database, "");  // not the "Default" section's
    EXPECT_EQ(plan.settings.flags_set, kConnFlagIncludeAll);
    // Only a DSN sets this; a file data source leaves it false.
    EXPECT_FALSE(plan.settings.has_dsn);
}

TEST_F(ConnStrTest, KeywordsAreCaseBlindLastWinsUnknownIgnored) {
    ConnKeywordTable t;
    // JUNK has no '=' and is skipped. The database value keeps its blanks and its braces, since a
    // brace quotes only directly after the '=', and its inner '=' is part of the value.
    ParseConnectString(t, "uid=a;UID=b;FOO=1;JUNK;Database= {my=db} ;hOsT=h1;host=h2", 'A');
    EXPECT_STREQ(t.Value(ConnKey::kUid), "b");
    EXPECT_STREQ(t.Value(ConnKey::kDatabase), " {my=db} ");
    EXPECT_STREQ(t.Value(ConnKey::kHost), "h2");
    // The supplied mark separates a value given in the string from one filled in as a default.
    EXPECT_TRUE(t[ConnKey::kHost].supplied);
    EXPECT_FALSE(t[ConnKey::kPwd].supplied);
    EXPECT_STREQ(t.Value(ConnKey::kPwd), "");  // a default was read: empty
    // No default is looked up for DSN, so it stays null, unlike PWD, which is an empty string.
    EXPECT_EQ(t.Value(ConnKey::kDsn), nullptr);
    EXPECT_EQ(FindConnKeyword("dyn_curs_sensitivity", 20), static_cast<int>(ConnKey::kDynCursSensitivity));
    // A keyword that is not in the table gives -1, so a result must be checked before it is used
    // as an index.
    EXPECT_EQ(FindConnKeyword("FOO", 3), -1);
}

// A braced value runs to its matching brace and may hold ';': a password cannot pick the
// database or any other keyword.
TEST_F(ConnStrTest, BracedValuesHoldSemicolonsAndDoubledBraces) {
    struct Case {
        const char *input;
        const char *pwd;
        const char *database;  // salesdb: the data source's, not one the value named
        const char *host;
    };
    // Inside braces "}}" stands for one '}' and a single '}' ends the value. In "{a}}b;c}}}" the
    // first pair gives '}', the next pair gives another, and the last brace closes, leaving
    // "a}b;c}". An unclosed value runs to the end of the input and swallows HOST, so the host is
    // the data source's dbsrv.
    const Case cases[] = {
        {"DSN=sales;PWD={x;DATABASE=other};HOST=h", "x;DATABASE=other", "salesdb", "h"},
        {"DSN=sales;PWD={a}}b;c}}};HOST=h", "a}b;c}", "salesdb", "h"},
        {"DSN=sales;PWD={}", "", "salesdb", "dbsrv"},
        {"DSN=sales;PWD={{x}}};HOST=h", "{x}", "salesdb", "h"},
        {"DSN=sales;PWD={a}junk=1;HOST=h", "a", "salesdb", "h"},  // after the closing brace: ignored
        {"DSN=sales;PWD={open;DATABASE=other;HOST=h", "open;DATABASE=other;HOST=h", "salesdb", "dbsrv"},
        {"DSN=sales;PWD=a}b;DATABASE={s;t}", "a}b", "s;t", "dbsrv"},  // a brace inside a value is text
        {"DSN=sales;PWD= {x;HOST=h", " {x", "salesdb", "h"},            // braces only right after '='
    };
    for (const Case &c : cases) {
        ConnKeywordTable t;
        ParseConnectString(t, c.input, 'A');
        EXPECT_STREQ(t.Value(ConnKey::kPwd), c.pwd) << c.input;
        EXPECT_STREQ(t.Value(ConnKey::kDatabase), c.database) << c.input;
        EXPECT_STREQ(t.Value(ConnKey::kHost), c.host) << c.input;
    }
    // DRIVER keeps its text as it came; the prompt is shown what is inside the braces.
    ConnKeywordTable t;
    // The doubled brace does not end the driver's name. HOST=h after it is still found, which
    // shows that the end was placed at the right brace.
    ParseConnectString(t, "DRIVER={Quorvane;driver}};x};HOST=h", 'A');
    EXPECT_STREQ(t.Value(ConnKey::kDriver), "{Quorvane;driver}};x}");
    EXPECT_EQ(PromptDescription(t), "Quorvane;driver};x");
    EXPECT_STREQ(t.Value(ConnKey::kHost), "h");
}

// Values that hold ';' or start with '{' go into the completed string in braces, so that it
// connects again with the same settings.
TEST_F(ConnStrTest, CompletedStringsParseBackToTheirValues) {
    ConnectPlan plan = Prepare("DSN=sales;UID={bob};PWD={x;y}}z};DATABASE={{db}}}");
    // Braces are written only where they are needed: {bob} comes back bare, while the password is
    // quoted for its ';' and its '}' is doubled again. The database value is "{db}", which starts
    // with a brace and so is quoted as "{{db}}}".
    EXPECT_EQ(plan.completed, "DSN=sales;UID=bob;PWD={x;y}}z};DATABASE={{db}}};HOST=dbsrv;JET=FALSE;FBS=7");
    // The first input yields the short completed string; the other two have DRIVER and yield the
    // long one, which has more fields to quote.
    const char *inputs[] = {
        "DSN=sales;UID={a;b};PWD={;}}{;};DATABASE=d}b;HOST={h;h}",
        "DRIVER={Quorvane;driver};UID=u;PWD={p;DATABASE=x};INFSERVER={s;t};SERVICE={9088};CLIENTLOC={a;b}",
        "DRIVER=plain;PWD={{;}}};SQLDBMSNAME={I;D;S};READONLY={yes}",
    };
    for (const char *input : inputs) {
        ConnectPlan first = Prepare(input);
        // The output of the first run is the input of the second. Equal strings alone could hide a
        // value lost in both, so the settings are compared as well.
        ConnectPlan again = Prepare(first.completed);
        EXPECT_EQ(again.completed, first.completed) << input;
        EXPECT_EQ(again.settings.user, first.settings.user) << input;
        EXPECT_EQ(again.settings.password, first.settings.password) << input;
        EXPECT_EQ(again.settings.database, first.settings.database) << input;
        EXPECT_EQ(again.settings.host, first.settings.host) << input;
        EXPECT_EQ(again.settings.informix_options, first.settings.informix_options) << input;
        EXPECT_EQ(again.settings.flags_set, first.settings.flags_set) << input;
    }
    EXPECT_EQ(Prepare(inputs[1]).settings.password, "p;DATABASE=x");
    // The braces around 9088 are gone and the ';' in the server name has survived. No protocol was
    // given, so its switch is left out, and the host comes from [Default].
    EXPECT_EQ(Prepare(inputs[1]).settings.informix_options, "-V 9088 -S s;t -H defhost");
    EXPECT_EQ(Prepare(inputs[2]).settings.flags_set, kConnFlagReadOnly) << "the braces are no part of the value";
}

TEST_F(ConnStrTest, ConnectArgumentsCannotInjectKeywords) {
    ConnectRequest r;
    // With this set, dsn, uid and pwd are taken as finished values and are not split into
    // keywords.
    r.from_arguments = true;
    r.dsn = "sales";
    r.uid = "bob;DATABASE=evil";
    r.pwd = "x;HOST=evil;FBS=1";
    ConnectPlan plan;
    ASSERT_EQ(PrepareConnect(r, &plan, nullptr, nullptr), ConnectPrepareResult::kReady);
    EXPECT_EQ(plan.settings.user, "bob;DATABASE=evil");
    EXPECT_EQ(plan.settings.password, "x;HOST=evil;FBS=1");
    // Database, host and fetch size all keep the values of [sales], so none of the keywords inside
    // the two arguments took effect.
    EXPECT_EQ(plan.settings.database, "salesdb");
    EXPECT_EQ(plan.settings.host, "dbsrv");
    EXPECT_EQ(plan.settings.fetch_size, 7);
}

TEST_F(ConnStrTest, DefaultsAreCutToTheirRowMaximumButStringValuesAreWhole) {
    const std::string longhost(60, 'h');
    // This replaces the fixture's odbc.ini for this test only.
    ini_.Write("odbc.ini", "[big]\nHost = " + longhost + "\nLastUser = \n");
    // The limit for a host read from odbc.ini is 40 bytes, so 20 of the 60 characters are dropped.
    EXPECT_EQ(Prepare("DSN=big").settings.host, std::string(40, 'h'));
    EXPECT_EQ(Prepare("DSN=big;HOST=" + longhost).settings.host, longhost);
    // Far longer than any odbc.ini default used here, to show that a supplied value has no such
    // limit.
    const std::string huge(5000, 'd');
    EXPECT_EQ(Prepare("DSN=big;DATABASE=" + huge).settings.database, huge);
}

TEST_F(ConnStrTest, WideMarkCutsDefaultsAtWholeCharacters) {
    std::string host = "a";
    // The leading one-byte "a" puts each two-byte character at an odd offset, so the 40-byte limit
    // falls in the middle of one.
    for (int i = 0; i < 30; ++i) host += "\xC3\xA9";  // 61 bytes
    ini_.Write("odbc.ini", "[u8]\nHost = " + host + "\n");
    ConnKeywordTable t;
    ParseConnectString(t, "DSN=u8", 'W');
#if IFX_WIDE
    // One byte and 19 whole characters make 39; the next character would need bytes 39 and 40, and
    // only byte 39 is inside the limit.
    EXPECT_EQ(std::string(t.Value(ConnKey::kHost)), host.substr(0, 39));
#else
    // Without IFX_WIDE the mark makes no difference and the cut falls at exactly 40 bytes.
    EXPECT_EQ(std::string(t.Value(ConnKey::kHost)), host.substr(0, 40));
#endif
    // The narrow mark counts bytes only, so the last character may be cut in half.
    ParseConnectString(t, "DSN=u8", 'A');
    EXPECT_EQ(std::string(t.Value(ConnKey::kHost)), host.substr(0, 40));
}

TEST(ConnStrNumbers, FetchSizeMaxRowsAndSensitivity) {
    struct Case {
        const char *text;
        int32_t fbs, maxrows;
    };
    // Null, empty, zero, negative and non-numeric texts fall back to 60 for the fetch size and 0
    // for the row limit. Leading blanks and trailing letters are tolerated, so " 42x" is 42, and a
    // number too large is held at INT32_MAX instead of wrapping.
    const Case cases[] = {
        {nullptr, 60, 0}, {"", 60, 0},     {"0", 60, 0},   {"-5", 60, 0}, {"abc", 60, 0},
        {"100", 100, 100}, {" 42x", 42, 42}, {"+8", 8, 8}, {"99999999999999999999999", INT32_MAX, INT32_MAX},
    };
    for (const Case &c : cases) {
        // The message substitutes a word for a null text, because streaming a null char pointer is
        // not allowed.
        EXPECT_EQ(FetchSizeOf(c.text), c.fbs) << (c.text ? c.text : "null");
        EXPECT_EQ(MaxRowsOf(c.text), c.maxrows) << (c.text ? c.text : "null");
    }
    struct Sens {
        const char *text;
        int32_t value;
        const char *name;
    };
    // Case does not matter, and anything not recognised, including an empty or null text, becomes
    // 0, which is written as LOW.
    const Sens sens[] = {{"high", 1, "HIGH"}, {"Disabled", 2, "DISABLED"}, {"x", 0, "LOW"},
                         {"", 0, "LOW"},      {nullptr, 0, "LOW"}};
    for (const Sens &s : sens) {
        EXPECT_EQ(ParseDynCursSensitivity(s.text), s.value);
        EXPECT_STREQ(DynCursSensitivityName(ParseDynCursSensitivity(s.text)), s.name);
    }
}

TEST(ConnStrCopy, CompletedStringTruncation) {
    const std::string text = "DSN=sales;UID=bob;PWD=pa55;DATABASE=stores;HOST=dbsrv;JET=FALSE;FBS=60";
    const int32_t n = static_cast<int32_t>(text.size());
    struct Case {
        int32_t size;
        int32_t rc;
        size_t kept;
    };
    // The text is 70 bytes long, so a size of 70 still loses the last byte to the terminator and
    // 71 is the first that fits. The result 19 is a fixed code for a cut and not a count: a size
    // of 1 returns it too.
    const Case cases[] = {{20, 19, 19}, {n, 19, static_cast<size_t>(n - 1)}, {n + 1, 0, text.size()}, {1, 19, 0}};
    for (const Case &c : cases) {
        // Eight spare bytes hold a marker, so a write just past the stated size is noticed without
        // leaving the vector.
        std::vector<char> buf(static_cast<size_t>(c.size) + 8, '#');
        int16_t len = -1;
        EXPECT_EQ(CopyCompletedString(text, buf.data(), c.size, &len), c.rc) << c.size;
        // The full length is reported even when the text was cut.
        EXPECT_EQ(len, n);
        EXPECT_EQ(std::string(buf.data()), text.substr(0, c.kept));
        EXPECT_EQ(buf[static_cast<size_t>(c.size)], '#') << "wrote past the buffer";
    }
    int16_t len = -1;
    // Asking for the length alone, with no buffer, is not treated as a cut.
    EXPECT_EQ(CopyCompletedString(text, nullptr, 0, &len), 0);
    EXPECT_EQ(len, n);
}

TEST(ConnStrInput, LengthsOfTheInputAndTheConnectArguments) {
    struct Case {
        const char *text;
        int32_t length;
        bool ok;
        const char *copy;
    };
    // A length of -3 is SQL_NTS and means up to the terminator; other negative lengths are
    // refused. A null text is accepted as empty whatever its length, and a zero byte inside the
    // counted length ends the copy, so "ab\0cd" gives "ab".
    const Case cases[] = {
        {"DSN=a;UID=b", -3, true, "DSN=a;UID=b"}, {"DSN=a;UID=b", 5, true, "DSN=a"}, {"DSN=a", 0, true, ""},
        {nullptr, 7, true, ""}, {"DSN=a", -1, false, ""}, {"DSN=a", -4, false, ""}, {"ab\0cd", 5, true, "ab"},
    };
    for (const Case &c : cases) {
        // Preset, to show that the output is replaced even when the length is refused.
        std::string out = "junk";
        EXPECT_EQ(ConnectInputCopy(c.text, c.length, &out), c.ok) << c.length;
        EXPECT_EQ(out, c.copy) << c.length;
    }
    // The password is not even passed in; the line has fixed stars in its place.
    EXPECT_EQ(ConnectTraceLine("sales", "bob"), "DSN=sales;UID=bob;PWD=***");
}

TEST_F(ConnStrTest, NoLoginBoxTakesLastUserWithoutPrompting) {
    // The mode asks for a prompt, but NLB=yes overrides it. The helper's failing prompt would
    // report it if the user were asked anyway.
    ConnectPlan plan = Prepare("DSN=sales;NLB=yes", kDriverPrompt);
    EXPECT_EQ(plan.settings.user, "lastbob");
    // A supplied user stays.
    EXPECT_EQ(Prepare("DSN=sales;NLB=TRUE;UID=me", kDriverPrompt).settings.user, "me");
    // Without a data source the "Default" section is read (it has no LastUser here).
    EXPECT_EQ(Prepare("NLB=yes;UID=", kDriverCompleteRequired).settings.user, "");
}

TEST_F(ConnStrTest, PromptNeededByCompletionMode) {
    struct Case {
        const char *input;
        // The columns follow the ODBC numbers: 0 is no prompt, 1 complete, 2 prompt and 3 complete
        // required.
        bool mode0, mode1, mode2, mode3;
    };
    // Mode 2 asks even when nothing is missing. Modes 1 and 3 ask only when the user or password
    // is empty or the user starts with a blank, and mode 0 does not ask in any row.
    const Case cases[] = {
        {"UID=bob;PWD=x", false, false, true, false},
        {"UID= bob;PWD=x", false, true, true, true},
        {"UID=bob;PWD=", false, true, true, true},
        {"PWD=x", false, true, true, true},  // the default user is empty
    };
    for (const Case &c : cases) {
        ConnKeywordTable t;
        ParseConnectString(t, c.input, 'A');
        EXPECT_EQ(PromptNeeded(t, 0), c.mode0) << c.input;
        EXPECT_EQ(PromptNeeded(t, 1), c.mode1) << c.input;
        EXPECT_EQ(PromptNeeded(t, 2), c.mode2) << c.input;
        EXPECT_EQ(PromptNeeded(t, 3), c.mode3) << c.input;
        // A mode outside the four known ones does not prompt, even with the password missing.
        EXPECT_FALSE(PromptNeeded(t, 7)) << c.input;
    }
}

TEST_F(ConnStrTest, DescriptionsFromDriverOrDataSourceList) {
    ConnKeywordTable t;
    ParseConnectString(t, "DRIVER={Quorvane driver};HOST=h", 'A');
    EXPECT_EQ(PromptDescription(t), "Quorvane driver");
    ParseConnectString(t, "DRIVER=plain", 'A');
    EXPECT_EQ(PromptDescription(t), "plain");
    // The same table is parsed into again, so the DRIVER of the previous string must be gone for
    // the data source list to be used.
    ParseConnectString(t, "DSN=sales", 'A');
    EXPECT_EQ(PromptDescription(t), "Sales Driver");  // system list
    ParseConnectString(t, "DSN=mine", 'A');
    EXPECT_EQ(DsnDriverDescription(t), "My Driver");  // user list
    // A data source found in neither list gives an empty description, not an error.
    ParseConnectString(t, "DSN=nowhere", 'A');
    EXPECT_EQ(DsnDriverDescription(t), "");
    // A value no mode has here, so a call that wrote nothing would not pass the comparison below.
    uint16_t mode = 99;
    ASSERT_TRUE(InstallerGetConfigMode(&mode));
    EXPECT_EQ(mode, ODBC_BOTH_DSN);  // the search order is put back
}

TEST_F(ConnStrTest, OnlyAPromptReadsTheDataSourceListAndItsConfigurationMode) {
    // An installer without any of the functions names each one it is asked for.
    std::vector<std::string> asked;
    auto capture = [](void *ctx, std::string_view, std::string_view text, uint32_t) {
        static_cast<std::vector<std::string> *>(ctx)->emplace_back(text);
    };
    // The earlier capture is kept and put back at the end, because the new one points at a local
    // vector that ends with this test.
    const host::MessageCaptureSlot previous = host::set_message_capture({capture, &asked});
    // This library loads but has none of the installer's functions, so each lookup fails with a
    // message naming the function. The captured messages thus show which functions were wanted.
    InstallerUseLibrary("libc.so.6");
    auto named = [&](const char *function) {
        // The blank after the name keeps a longer function name that starts the same way from
        // matching.
        const std::string needle = std::string("the function ") + function + " ";
        for (const std::string &t : asked)
            if (t.find(needle) != std::string::npos) return true;
        return false;
    };
    // User and password are both present, so this mode needs no prompt: the profile is read, but
    // the configuration mode is neither read nor changed.
    Prepare("DSN=sales;UID=u;PWD=p", kDriverComplete);
    EXPECT_TRUE(named("SQLGetPrivateProfileString"));
    EXPECT_FALSE(named("SQLGetConfigMode"));
    EXPECT_FALSE(named("SQLSetConfigMode"));
    // Emptied so that the next check sees only messages from the second connect.
    asked.clear();
    ConnectRequest r;
    r.input = "DSN=sales";
    r.completion_mode = kDriverPrompt;
    ConnectPlan plan;
    // The prompt mode leads to the data source list, and reading that list involves the
    // configuration mode. The request sets no prompt function, and the connect ends as cancelled.
    EXPECT_EQ(PrepareConnect(r, &plan, nullptr, nullptr), ConnectPrepareResult::kCancelled);
    EXPECT_TRUE(named("SQLGetConfigMode"));
    // Undone before the test ends, or later tests would look for the installer in the wrong
    // library.
    InstallerUseLibrary(nullptr);
    host::set_message_capture(previous);
}

TEST_F(ConnStrTest, OptionsBlockIsReplacedAtEveryConnectAndTakenByTheAgent) {
    // The flags are given in several spellings: yes, Yes, true and YES all count as set, but
    // FORCEONLINEDB=1 does not and stays 0. A single "D" is enough for the sensitivity value 2.
    Prepare("DSN=sales;INITSQL=/tmp/init.sql;SQLDBMSNAME=IDS;CLIENTLOC=en_US;JET=yes;FORCEDORMANT=Yes;"
            "NRSSL=true;SPACEPADCHAR=YES;FORCEONLINEDB=1;MAXROWS=9;DYN_CURS_SENSITIVITY=D");
    // A reference to the shared block itself, not a copy, so it shows what the last connect left
    // there.
    const ConnectOptions &b = ConnectOptionsBlock();
    EXPECT_EQ(b.jetMode, 1);
    EXPECT_EQ(b.forceDormant, 1);
    EXPECT_EQ(b.noRowsetSizeLimit, 1);
    EXPECT_EQ(b.spacePadChar, 1);
    EXPECT_EQ(b.forceOnlineDb, 0);
    EXPECT_EQ(b.maxRows, 9);
    EXPECT_EQ(b.dynCursSensitivity, 2);
    ASSERT_NE(b.initialSqlFile, nullptr);
    EXPECT_STREQ(b.initialSqlFile, "/tmp/init.sql");
    // A connect that never reached the agent leaves its texts; the next one must not inherit them.
    Prepare("DSN=sales");
    EXPECT_EQ(ConnectOptionsBlock().initialSqlFile, nullptr);
    EXPECT_EQ(ConnectOptionsBlock().dbmsName, nullptr);
    EXPECT_EQ(ConnectOptionsBlock().jetMode, 0);

    Prepare("DSN=sales;SQLDBMSNAME=IDS");
    ConnectOptions taken{};
    // Taking moves the texts out: the caller now owns them and the block's pointer is cleared, so
    // a later clear cannot free the same text twice.
    TakeConnectOptionsBlock(&taken);
    ASSERT_NE(taken.dbmsName, nullptr);
    EXPECT_STREQ(taken.dbmsName, "IDS");
    EXPECT_EQ(ConnectOptionsBlock().dbmsName, nullptr);
    free(taken.dbmsName);
}

TEST_F(ConnStrTest, TraceLinesNeverShowThePassword) {
    std::vector<std::string> lines;
    auto emit = [](void *ctx, const char *line) { static_cast<std::vector<std::string> *>(ctx)->push_back(line); };
    ConnectRequest r;
    // The password comes first, so a trace that printed the start of the input would show it at
    // once.
    const std::string input = "PWD=topsecret;DSN=sales;UID=bob";
    r.input = input.c_str();
    ConnectPlan plan;
    ASSERT_EQ(PrepareConnect(r, &plan, emit, &lines), ConnectPrepareResult::kReady);
    ASSERT_FALSE(lines.empty());
    // Nothing after the PWD keyword is printed, so the DSN and user that follow it are missing
    // from this line too.
    EXPECT_EQ(lines.front(), "connStr=[PWD]");
    bool user_row = false;
    for (const std::string &l : lines) {
        EXPECT_EQ(l.find("topsecret"), std::string::npos) << l;
        // The keyword table is traced row by row, and the password must have no row at all, not
        // just an empty one.
        EXPECT_EQ(l.find("key=[PWD]"), std::string::npos) << l;
        // The result is collected over all lines, so the place of the user's row does not matter.
        user_row |= l == "  key=[UID] data=[bob] supplied=1";
    }
    EXPECT_TRUE(user_row);
    // The last line shows the settings after defaults were applied: 7 and dbsrv come from [sales],
    // and a value that was not set prints as <null>.
    EXPECT_EQ(lines.back(), "cn_fetchSize=7 cn_dbhost=[dbsrv] cn_svtype=[<null>]");
    EXPECT_NE(plan.completed.find("PWD=topsecret"), std::string::npos);  // only the completed string has it
}

}  // namespace
}  // namespace ifx::odbc
