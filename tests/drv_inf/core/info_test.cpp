// DRV_GetInfo and DRV_SetInfo: the answers by server kind, database kind and width, and the
// coercion of cursor options. Built for both widths.
#include "agent_fixture.h"

namespace agent_test {
namespace {

// An item number is added to a base that selects the form of the answer, so one number gives two
// codes. Item 13 asked through TextItem is the server name, while Item(13) answers 0.
constexpr InfoCode Item(uint32_t item) { return Info::kConnGetInfoIntBase + item; }
constexpr InfoCode TextItem(uint32_t item) { return Info::kConnGetInfoTextBase + item; }
constexpr InfoCode CursorOption(uint32_t option) { return Info::kCursorOptionBase + option; }

// One row for each pairing of server kind and database kind. The number beside a field is the item
// it is compared with: strings are read through TextItem, integers through Item, and the last
// field through its own code.
struct Matrix {
    bool online;
    const char *db;
    const char *serverName;  // item 13
    int32_t txnCapable;      // 46
    int32_t defaultIsolation; // 26
    // A bit mask of isolation levels. OnLine with transactions gives 15, which is 1 + 2 + 4 + 8;
    // in the other rows the mask holds one bit, equal to the default level in item 26.
    int32_t isolations;      // 72
    const char *keywords;    // 89
    int32_t quotedCase;      // 93
    int32_t item98, item102;
    // Empty when the server is not OnLine, although item 16 still answers the database name there.
    const char *catalog;     // 0x2101000D
};

TEST_F(AgentTest, AnswersFollowTheServerAndTheDatabase) {
    const Matrix cases[] = {
        {true, "logdb", "Informix 2000 Online", 1, 1, 15, "", 4, 16, 255, "logdb"},
        {true, "nolog", "Informix 2000 Online", 0, 1, 1, "", 4, 16, 255, "nolog"},
        {true, "ansidb", "Informix 2000 Online", 1, 1, 15, "INT,REAL", 3, 16, 255, "ansidb"},
        {false, "logdb", "Informix 2000 SE", 1, 2, 2, "", 4, 8, 120, ""},
        {false, "nolog", "Informix 2000 SE", 0, 1, 1, "", 4, 8, 120, ""},
        {false, "ansidb", "Informix 2000 SE", 1, 8, 8, "INT,REAL", 3, 8, 120, ""},
    };
    for (const Matrix &m : cases) {
        SCOPED_TRACE(std::string(m.db) + (m.online ? " online" : " not online"));
        // The kind of server is learnt at connect, so the switch has to be set before MustConnect.
        // It is written in both directions so that a row never inherits the setting of the row
        // before it.
        esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, m.online ? 0 : 1);
        const AgentHandle c = MustConnect((std::string(m.db) + "@srv1").c_str());
        EXPECT_EQ(Text(c, TextItem(13)), m.serverName);
        EXPECT_EQ(Int(c, Item(46)), m.txnCapable);
        EXPECT_EQ(Int(c, Item(26)), m.defaultIsolation);
        EXPECT_EQ(Int(c, Item(72)), m.isolations);
        EXPECT_EQ(Text(c, TextItem(89)), m.keywords);
        EXPECT_EQ(Int(c, Item(93)), m.quotedCase);
        EXPECT_EQ(Int(c, Item(98)), m.item98);
        EXPECT_EQ(Int(c, Item(102)), m.item102);
        EXPECT_EQ(Text(c, Info::kCurrentCatalog), m.catalog);
        EXPECT_EQ(Text(c, TextItem(16)), m.db);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
}

TEST_F(AgentTest, ConstantItemsFormsAndUnknownCodes) {
    const AgentHandle c = MustConnect("logdb@srv1", nullptr, nullptr);
    EXPECT_EQ(Text(c, TextItem(7)), "1.39");
    EXPECT_EQ(Text(c, TextItem(10)), "03.50.0000");
    EXPECT_EQ(Text(c, TextItem(14)), "\\");
    EXPECT_EQ(Text(c, TextItem(17)), "INFORMIX");
    EXPECT_EQ(Text(c, TextItem(25)), "N");
    EXPECT_EQ(Text(c, TextItem(29)), " ");
    // The library name is one of the answers that depend on the build width, so the expected text
    // is chosen by the same macro that selects the build.
    EXPECT_EQ(Text(c, TextItem(6)), IFX_WIDE ? "libifxdrvw.so" : "libifxdrv.so");
    EXPECT_EQ(Int(c, Item(43)), 9);
    EXPECT_EQ(Int(c, Item(44)), 31);
    EXPECT_EQ(Int(c, Item(49)), 0xD1EFFF);
    EXPECT_EQ(Int(c, Item(65003)), 107);
    EXPECT_EQ(Int(c, Item(10001)), 0);
    EXPECT_EQ(Int(c, Item(13)), 0);      // a text item in integer form
    EXPECT_EQ(Text(c, TextItem(43)), "");  // a number in text form
    EXPECT_EQ(Int(c, Info::kBuildNumber), 146924);
    EXPECT_EQ(Int(c, Info::kPropMaxParams), 255);
    int32_t v = 0;
    // Result 1 stands for a code the agent does not know. It is kept apart from 21, a handle of
    // the wrong kind, and 43, a setting that is refused, and the checks below pin down which of
    // the three wins.
    for (InfoCode unknown : {Item(171), Item(173), Item(10006), InfoCode{0x22010005}, InfoCode{0x42040001}})
        EXPECT_EQ(GetInt(c, unknown, &v), 1) << std::hex << unknown;
    EXPECT_EQ(GetInt(server, Item(7), &v), 21);  // a server handle where a connection is expected
    EXPECT_EQ(GetInt(server, 0x12010001, &v), 1);
    EXPECT_EQ(SetInt(server, 0x12010000, 3), 43);  // nothing is set on a server handle
    EXPECT_EQ(SetInt(server, Info::kSetOdbcVersion, 3), 21);
    // The same code family can be known and still refuse a value: this one answers 43 on a valid
    // connection, while the unknown code on the next line answers 1.
    EXPECT_EQ(SetInt(c, Info::kSetConnectionFlag, 1), 43);
    EXPECT_EQ(SetInt(c, 0x42010000, 1), 1);

    // A text cut to the buffer is terminated and reports what it copied.
    char buf[5];
    int16_t len = 0;
    // A cut text is still a success. Four characters and the terminator fill the 5 bytes, the
    // result is 0 and the length is 4, so neither value tells the caller that the text was longer.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, c, TextItem(40), buf, 5, &len), 0);
    EXPECT_STREQ(buf, "Stor");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(AgentTest, UserNameIsAnsweredInLowerCaseAndReadOnlyFromTheConnect) {
    AgentHandle c = 0;
    ASSERT_EQ(Connect("logdb@srv1", &c, nullptr, nullptr, "MixedUser", 1), 0);
    EXPECT_EQ(Text(c, TextItem(47)), "mixeduser");
    // The server receives the name as it was given; lower case applies to the answer of item 47
    // alone.
    EXPECT_EQ(ServerLog("user MixedUser").size(), 1u);
    EXPECT_EQ(Text(c, TextItem(25)), "Y");
    EXPECT_EQ(Int(c, Info::kConnOptionIntBase + Info::kOptAccessMode), 1);
    // Clearing the access mode changes the option, which then reads 0, but item 25 keeps answering
    // Y because it reports what the connect established.
    EXPECT_EQ(SetInt(c, Info::kConnOptionIntBase + Info::kOptAccessMode, 0), 0);
    EXPECT_EQ(Int(c, Info::kConnOptionIntBase + Info::kOptAccessMode), 0);
    EXPECT_EQ(Text(c, TextItem(25)), "Y");
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

TEST_F(AgentTest, WideConnectionIsAnsweredOnlyByTheUnicodeBuild) {
    // These leading bytes in the connection text mark the connection as wide; the text "plain"
    // below lacks them and serves as the counterpart.
    const char marked[] = {'W', 0x7F, 0x01, 0x01, 0};
    const AgentHandle wide = MustConnect("logdb@srv1", nullptr, marked);
    const AgentHandle narrow = MustConnect("logdb@srv1", nullptr, "plain");
#if IFX_WIDE
    EXPECT_EQ(Int(wide, Info::kWideConnection), 1);
    EXPECT_EQ(Int(narrow, Info::kWideConnection), 0);
#else
    int32_t v = 0;
    // In the narrow build the code itself is unknown, so the marked and the plain connection both
    // get 1 and not a value of 0.
    EXPECT_EQ(GetInt(wide, Info::kWideConnection, &v), 1);
    EXPECT_EQ(GetInt(narrow, Info::kWideConnection, &v), 1);
#endif
    for (AgentHandle h : {wide, narrow}) EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, h), 0);
}

// One attempt to set a cursor option. Result 0 means the call succeeded, 75 that a different value
// was stored in place of the given one, and 21 that the value was refused. The stored value is
// read back separately because the result does not tell it.
struct Coercion {
    uint32_t option;
    int32_t given;
    int32_t rc;
    int32_t stored;
};

TEST_F(AgentTest, CursorOptionsAreCoercedToWhatTheDataSourceSupports) {
    // A cursor can be allocated once the agent is ready; without this step DRV_AllocCursor answers
    // 152.
    MakeReady();
    const AgentHandle c = MustConnect("logdb@srv1");
    AgentHandle k = 0;
    ASSERT_EQ(AllocCursor(c, &k), 0);
    // The upper 16 bits of a cursor handle hold the fixed mark 0xCCCC, so the kind of handle can
    // be read from its value.
    EXPECT_EQ(k >> 16, 0xCCCCu);

    // Before the capabilities are read, dynamic cursors and keyset sizes are not offered.
    const Coercion before[] = {
        {6, 2, 75, 1},
        {8, 9000, 75, 0},
    };
    for (const Coercion &t : before) {
        SCOPED_TRACE(t.option);
        EXPECT_EQ(SetInt(k, CursorOption(t.option), t.given), t.rc);
        EXPECT_EQ(Int(k, CursorOption(t.option)), t.stored);
    }
    // Reading this word also marks the capabilities as read, so its place between the two tables
    // matters. Setting option 6 to 2 gives 75 and stores 1 before it, but gives 0 and stores 2
    // after it.
    EXPECT_EQ(static_cast<uint32_t>(Int(c, Info::kCapabilityWord)), 0x35BFu);

    const Coercion after[] = {
        {7, 2, 75, 4}, {7, 3, 75, 4}, {7, 1, 0, 1},    {7, 4, 0, 4},
        {6, 2, 0, 2},  {6, 3, 0, 3},  {6, 1, 0, 1},    {8, 9000, 75, 5000},
        {8, 100, 0, 100}, {9, 500, 75, 100}, {9, 50, 0, 50}, {1, 0, 0, 0},
        {1050, 2, 0, 2}, {1050, 3, 21, 2}, {3, 77, 0, 77},  {2, 5, 0, 1},
    };
    // The rows run in order on one cursor and are not independent. Option 1050 takes 2, then 3 is
    // refused with 21 and the option still reads 2, the value left by the row before.
    for (const Coercion &t : after) {
        SCOPED_TRACE(::testing::Message() << t.option << " := " << t.given);
        EXPECT_EQ(SetInt(k, CursorOption(t.option), t.given), t.rc);
        EXPECT_EQ(Int(k, CursorOption(t.option)), t.stored);
    }
    // An option number the cursor does not have is refused with 43, not with the 1 used for
    // unknown codes on a connection.
    EXPECT_EQ(SetInt(k, CursorOption(99), 1), 43);
    // No statement has run on this cursor, so the row count is -1 rather than 0.
    EXPECT_EQ(Int(k, Info::kRowsAffected), -1);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
    // The first call made the handle invalid, so ending the cursor again is answered with 21 like
    // any handle of the wrong kind.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 21);
    EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
}

}  // namespace
}  // namespace agent_test
