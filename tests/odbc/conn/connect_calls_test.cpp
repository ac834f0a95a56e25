// SQLConnect and SQLDriverConnect through the driver's own calls: the completed strings, the
// data-source defaults, the completion modes and the login prompt, the errors of the connect
// calls, and disconnect, free and transactions on real agent connections.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "util/textconv.h"

namespace {

// The login prompt's test hook: answers the labels it is given, or cancels.
struct PromptScript {
    // Labels in the order they were asked, including one that was then cancelled.
    std::vector<std::string> asked;
    bool cancel = false;
    // The default answers form a login that the fixture's server accepts.
    std::string user = "alice", password = kPassword;
    // Static, so that it can serve as a plain callback; the script arrives through the context
    // pointer given to ZelSetPromptHook. Returning 0 cancels and returning 1 means the buffer was
    // filled.
    static int Hook(void *context, const char *label, int, char *buffer, int size) {
        auto *s = static_cast<PromptScript *>(context);
        // Recorded before the cancel check, so a test can tell a cancelled prompt from one that
        // was never shown.
        s->asked.push_back(label);
        if (s->cancel) return 0;
        // Any label other than "User" is answered with the password.
        snprintf(buffer, static_cast<size_t>(size), "%s", strcmp(label, "User") == 0 ? s->user.c_str()
                                                                                    : s->password.c_str());
        return 1;
    }
};

}  // namespace

TEST_F(ConnectWorld, CompletedStringsOfBothFormsAndACutOne) {
    std::string out;
    // The input names only the data source, user and password. The rest of the completed string
    // comes from the [stores] section, which has a fetch size of 25 and no host, hence the empty
    // HOST.
    ASSERT_EQ(DriverConnect(Good(), SQL_DRIVER_NOPROMPT, &out), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(out, std::string("DSN=stores;UID=alice;PWD=") + kPassword + ";DATABASE=stores;HOST=;JET=FALSE;FBS=25");
    // The handle is used again below, and a connected one would be refused with 08002.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    const std::string drv = "DRIVER={Quorvane Vusk for Informix 2000};DATABASE=stores;UID=alice;PWD=";
    // With DRIVER and no DSN the long form is written and the defaults come from [Default]: HOST
    // is dbhost and INFSERVER is srv. That section has no fetch size, so FBS falls back to 60,
    // while DATABASE comes from the string and not from the section's ansidb.
    ASSERT_EQ(DriverConnect(drv + kPassword + ";MAXROWS=12;DYN_CURS_SENSITIVITY=high;NLB=no", SQL_DRIVER_NOPROMPT,
                            &out),
              SQL_SUCCESS)
        << State(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(out, std::string("DRIVER={Quorvane Vusk for Informix 2000};UID=alice;PWD=") + kPassword +
                       ";DATABASE=stores;HOST=dbhost;JET=FALSE;FBS=60;READONLY=;NLB=no;MAXROWS=12;NOAC=FALSE;"
                       "PROTO=;SERVICE=;INFSERVER=srv;NRSSL=FALSE;MULTISESS=FALSE;SPACEPADCHAR=FALSE;"
                       "DYN_CURS_SENSITIVITY=HIGH;DLF=;CLIENTLOC=;FORCEONLINEDB=FALSE;FORCEDORMANT=FALSE;"
                       "SQLDBMSNAME=;IV=;IA=;Server=Quorvane");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    SQLSMALLINT full = 0;
    const std::string whole = std::string("DSN=stores;UID=alice;PWD=") + kPassword + ";DATABASE=stores;HOST=;JET=FALSE;FBS=25";
    // A size of 20 leaves room for 19 characters and the terminator. The cut is only a warning:
    // the connection is made all the same, and it stays open until TearDown frees the environment.
    EXPECT_EQ(DriverConnect(Good(), SQL_DRIVER_NOPROMPT, &out, 20, &full), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out, whole.substr(0, 19));
    // The length is that of the whole string, so a caller can see how much room it needs.
    EXPECT_EQ(full, static_cast<SQLSMALLINT>(whole.size()));
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
}

TEST_F(ConnectWorld, TheWideCallCountsTheCompletedStringInCharacters) {
    SQLWCHAR in[256];
    utf8_to_wide_copy(in, Good().c_str());
    SQLWCHAR out[100];
    SQLSMALLINT len = 0;
    // The wide call takes its size in characters, so 16 means 15 and a terminator, not 16 bytes.
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, in, SQL_NTS, out, 16, &len, SQL_DRIVER_NOPROMPT), SQL_SUCCESS_WITH_INFO);
    const std::string whole = std::string("DSN=stores;UID=alice;PWD=") + kPassword + ";DATABASE=stores;HOST=;JET=FALSE;FBS=25";
    // This text is plain ASCII, so its byte count equals its count of UTF-16 units.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(whole.size()));
    char back[64] = "";
    wide_to_utf8_buf(out, back, sizeof back, nullptr);
    EXPECT_EQ(back, whole.substr(0, 15));
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Without an output buffer only the length comes back, with no warning.
    len = 0;
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, in, SQL_NTS, nullptr, 0, &len, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(whole.size()));
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // Characters of several bytes (one of them a surrogate pair) count as what they are, cut
    // or not: the length is the whole text's in UTF-16 units.
    const std::string host = "h\xC3\xB4te-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80";
    utf8_to_wide_copy(in, (Good() + ";HOST=" + host).c_str());
    const std::string with_host = std::string("DSN=stores;UID=alice;PWD=") + kPassword + ";DATABASE=stores;HOST=" + host +
                                  ";JET=FALSE;FBS=25";
    // The host is 17 bytes long in UTF-8 but 10 units in UTF-16, the last character counting as
    // two. The whole string is therefore 85 units against 92 bytes, and a byte count would fail
    // here.
    const auto units = static_cast<SQLSMALLINT>(utf8_char_count(with_host.c_str(), SQL_NTS));
    // The three sizes cut the string, ask for the length alone with a null buffer, and hold all 85
    // units.
    for (SQLSMALLINT size : {SQLSMALLINT{16}, SQLSMALLINT{0}, SQLSMALLINT{100}}) {
        len = 0;
        SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, in, SQL_NTS, size ? out : nullptr, size, &len,
                                         SQL_DRIVER_NOPROMPT);
        // Only a real cut warns; asking for the length alone is a plain success.
        EXPECT_EQ(rc, size == 16 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << size;
        EXPECT_EQ(len, units) << size;
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
}

TEST_F(ConnectWorld, DefaultsComeFromTheDataSourceDefaultOrAFileDataSource) {
    // The file names another database and fetch size than the [stores] section does, so the source
    // of each default can be told from the result.
    ini.Write("srv.dsn", "[ODBC]\nDATABASE=ansidb\nINFSERVER=srv\nFBS=7\n");
    struct Case {
        std::string input;
        const char *completed_start;  // what the defaults gave, up to the password
        const char *database;         // as the agent reports it
        const char *fbs;
    };
    const std::string pwd = std::string(";PWD=") + kPassword;
    // Without DSN or FILEDSN the completed string names "Default" as its data source. With FILEDSN
    // it has an empty DSN, and the values are the file's.
    const Case cases[] = {
        {"DSN=stores;UID=alice" + pwd, "DSN=stores;UID=alice;", "stores", "FBS=25"},
        {"UID=alice" + pwd, "DSN=Default;UID=alice;", "ansidb", "FBS=60"},
        {"FILEDSN=" + ini.Path("srv.dsn") + ";UID=alice" + pwd, "DSN=;UID=alice;", "ansidb", "FBS=7"},
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_EQ(DriverConnect(c.input, SQL_DRIVER_NOPROMPT, &out), SQL_SUCCESS) << c.input << State(SQL_HANDLE_DBC, dbc);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind(c.completed_start, 0), 0u) << out;
        EXPECT_NE(out.find(c.fbs), std::string::npos) << out;
        char db[64] = "";
        SQLSMALLINT len = 0;
        // The open connection is asked, which proves that the default was used to connect and not
        // just written into the completed string.
        EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, db, sizeof db, &len), SQL_SUCCESS);
        EXPECT_STREQ(db, c.database) << c.input;
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
}

TEST_F(ConnectWorld, CompletionModesPromptOnlyWhenAskedAndACancelChangesNothing) {
    struct Case {
        std::string input;
        SQLUSMALLINT mode;
        bool cancel;
        SQLRETURN want;
        // Compared only as zero or not zero, because one login prompt may ask for more than one
        // label.
        size_t prompts;
    };
    const std::string pwd = std::string(";PWD=") + kPassword;
    // A user that starts with a blank counts as missing, so the second row prompts even though a
    // password is given. An empty password under SQL_DRIVER_NOPROMPT fails without a prompt.
    const Case cases[] = {
        {"DSN=stores;UID=alice", SQL_DRIVER_PROMPT, true, SQL_NO_DATA, 1},
        {"DSN=stores;UID= alice" + pwd, SQL_DRIVER_COMPLETE, false, SQL_SUCCESS, 1},
        {"DSN=stores;UID=alice", SQL_DRIVER_COMPLETE_REQUIRED, false, SQL_SUCCESS, 1},
        {"DSN=stores;UID=alice" + pwd, SQL_DRIVER_COMPLETE, false, SQL_SUCCESS, 0},
        {"DSN=stores;UID=alice;PWD=", SQL_DRIVER_NOPROMPT, false, SQL_ERROR, 0},
        // NLB never prompts; the user comes from the data source's LastUser.
        {"DSN=stores;NLB=yes" + pwd, SQL_DRIVER_PROMPT, true, SQL_SUCCESS, 0},
    };
    for (const Case &c : cases) {
        PromptScript script;
        script.cancel = c.cancel;
        // Installed again for each row because the script is a new object each time; the hook must
        // not keep pointing at the previous one.
        ZelSetPromptHook(&PromptScript::Hook, &script);
        std::string out;
        EXPECT_EQ(DriverConnect(c.input, c.mode, &out), c.want) << c.input << " " << State(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(script.asked.size() > 0, c.prompts > 0) << c.input;
        if (c.want == SQL_NO_DATA) {
            // A cancel is not an error, so it leaves no diagnostic record.
            EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "no data");
            EXPECT_EQ(ConnOf(dbc)->dsn, nullptr) << "the connection is unchanged";
        }
        if (c.want == SQL_SUCCESS) {
            // The text has no blank before the name, so in the second row the prompt's answer has
            // replaced " alice".
            EXPECT_NE(out.find("UID=alice;"), std::string::npos) << out;
            ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        }
    }
}

TEST_F(ConnectWorld, ConnectCallsRefuseAConnectedConnectionAndBadLengths) {
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    PromptScript script;
    // The hook is there to catch a prompt that should not appear. The call below uses
    // SQL_DRIVER_PROMPT, so an empty list shows that the connected state is checked before the
    // user is asked.
    ZelSetPromptHook(&PromptScript::Hook, &script);
    EXPECT_EQ(Connect("stores", "alice", kPassword), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08002");
    EXPECT_EQ(DriverConnect(Good(), SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08002");
    EXPECT_TRUE(script.asked.empty());
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // A second disconnect finds nothing to close and reports 08003.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
    // A negative length is accepted only as SQL_NTS, which is -3. The handle is disconnected by
    // now, so 08002 cannot hide the length error.
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR *)"stores", -5, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
}

TEST_F(ConnectWorld, ANegativeOutputSizeIsRefusedInBothWidths) {
    SQLWCHAR in[256];
    utf8_to_wide_copy(in, Good().c_str());
    SQLWCHAR wide[64];
    SQLCHAR narrow[64];
    SQLSMALLINT len = 0;
    // The last call has no buffer at all, yet its negative size is still refused: the size is
    // checked even when nothing could be written.
    const SQLRETURN answers[] = {
        SQLDriverConnectW(dbc, nullptr, in, SQL_NTS, wide, -1, &len, SQL_DRIVER_NOPROMPT),
        SQLDriverConnect(dbc, nullptr, (SQLCHAR *)Good().c_str(), SQL_NTS, narrow, -1, &len, SQL_DRIVER_NOPROMPT),
        SQLDriverConnect(dbc, nullptr, (SQLCHAR *)Good().c_str(), SQL_NTS, nullptr, -1, &len, SQL_DRIVER_NOPROMPT),
    };
    for (SQLRETURN rc : answers) {
        EXPECT_EQ(rc, SQL_ERROR);
    }
    // This reads the record left by the last of the three calls.
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR) << "never connected";
}

TEST_F(ConnectWorld, ARefusedLoginCarriesTheServersMessage) {
    EXPECT_EQ(Connect("stores", "alice", "not-the-password"), SQL_ERROR);
    std::string message;
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc, &message), "HY000");
    // The server's own text follows the driver's prefix, so only the start of the message is
    // compared.
    EXPECT_EQ(message.rfind("[Quorvane][ODBC][Informix Server]Incorrect password or user alice", 0), 0u) << message;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR) << "still not connected";
}

TEST_F(ConnectWorld, SqlConnectKeepsASemicolonInsideItsArguments) {
    // The password contains text that would select the other database if the arguments were joined
    // into a connection string and parsed.
    ASSERT_EQ(esqlctl_set_user("srv", "bob", "a;DATABASE=ansidb"), 0);
    // Success shows that the whole password reached the server, semicolon included; cut at the
    // semicolon it would be just "a".
    ASSERT_EQ(Connect("stores", "bob", "a;DATABASE=ansidb"), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    char db[64] = "";
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, db, sizeof db, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(db, "stores");
}

TEST_F(ConnectWorld, EnvironmentTransactionsTryEveryConnection) {
    // Allocated but never connected, so that the environment-wide call meets one connection that
    // must fail.
    SQLHDBC idle = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &idle), SQL_SUCCESS);
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    // The idle connection makes the whole call fail, and the reason is recorded on the
    // environment. The connected one gets no error of its own.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env), "08003");
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "no data") << "the connected one committed";
    // With a null environment the call applies to the one connection. The value 2 is neither
    // SQL_COMMIT (0) nor SQL_ROLLBACK (1), hence HY012.
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, dbc, 2), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY012");
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, idle, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, idle), "08003");
    EXPECT_EQ(SQLFreeConnect(idle), SQL_SUCCESS);
}

// Statement and descriptor are allocated on the connection first, to show that they go with it and
// that no SQLDisconnect is needed beforehand.
TEST_F(ConnectWorld, FreeingAConnectedConnectionDisconnectsIt) {
    ASSERT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    // The old handle values are still passed in after the free and must be recognised as stale,
    // giving SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_INVALID_HANDLE);
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
    // A new connection opens the database again: the first one let go of it.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(Connect("stores", "alice", kPassword), SQL_SUCCESS);
}
