// SQLGetInfo's item kinds, cache, conversion masks and text copies; SQLGetFunctions' tables.
#include "odbc/conn/getinfo_items.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ifx::odbc {
namespace {

// An item's kind decides both who answers it and how wide the answer is. Item numbers are not
// contiguous: 1749 and 10023 are refused, while 10000, 10005 and 65003 are known, so a simple
// upper bound cannot replace the lists.
TEST(GetInfoTables, ItemKinds) {
    const std::pair<uint16_t, InfoKind> cases[] = {
        {SQL_ACTIVE_CONNECTIONS, InfoKind::k16}, {SQL_SCROLL_OPTIONS, InfoKind::k32},
        {SQL_DBMS_NAME, InfoKind::kText},        {SQL_DATA_SOURCE_NAME, InfoKind::kLayer},
        {SQL_DRIVER_ODBC_VER, InfoKind::kLayer}, {SQL_CONVERT_CHAR, InfoKind::kLayer},
        {SQL_DTC_TRANSITION_COST, InfoKind::kLayer}, {171, InfoKind::kOutOfRange},
        {1749, InfoKind::kOutOfRange},           {10005, InfoKind::k16},
        {10000, InfoKind::kText},                {10023, InfoKind::kOutOfRange},
        {65003, InfoKind::k32},                  {65535, InfoKind::kOutOfRange},
    };
    for (const auto &[item, kind] : cases) EXPECT_EQ(InfoItemKind(item), kind) << item;
}

// Every listed item has one kind, and the cache has one entry for it within its array.
TEST(GetInfoTables, ListsAreDisjointAndFitTheCache) {
    // Pairs each item list with the size of the cache array that serves its kind. The layer's own
    // items have capacity 0 because they are never cached.
    struct List {
        const uint16_t *items;
        int count;
        InfoKind kind;
        int capacity;
    };
    const List lists[] = {{kInfoItems16, kInfoItems16Count, InfoKind::k16, kInfoCacheShorts},
                          {kInfoItems32, kInfoItems32Count, InfoKind::k32, kInfoCacheValues},
                          {kInfoItemsText, kInfoItemsTextCount, InfoKind::kText, kInfoCacheTexts},
                          {kInfoItemsLayer, kInfoItemsLayerCount, InfoKind::kLayer, 0}};
    for (const List &l : lists) {
        // The set is renewed for each list because every cached kind has its own array, so equal
        // slot numbers in different lists do not collide.
        std::set<int> slots;
        for (int i = 0; i < l.count; ++i) {
            uint16_t item = l.items[i];
            EXPECT_EQ(InfoItemKind(item), l.kind) << item;
            int slot = InfoCacheSlot(item);
            // A slot of -1 means that the item is not cached. That holds for the layer's items and
            // for SQL_DATABASE_NAME, which is a text item but must be asked afresh on each call.
            if (l.kind == InfoKind::kLayer || item == SQL_DATABASE_NAME) {
                EXPECT_EQ(slot, -1) << item;
                continue;
            }
            ASSERT_GE(slot, 0) << item;
            EXPECT_LT(slot, l.capacity) << item;
            // 65003 deliberately shares the slot of 115, so it is left out of the duplicate check.
            // Any other repeated slot would let one item overwrite another's answer, and an item
            // listed twice fails here too.
            if (item != 65003) {
                EXPECT_TRUE(slots.insert(slot).second) << item;
            }
        }
    }
    EXPECT_EQ(InfoCacheSlot(65003), InfoCacheSlot(115));
}

TEST(GetInfoCache, KeepsFullValuesTextsAndNotAskedMarks) {
    InfoCache cache{};
    // The reset is what marks the entries as not asked. Zero is a possible answer, so zeroed
    // memory alone should not be relied on as an empty cache.
    InfoCacheReset(&cache);
    uint32_t v = 0;
    EXPECT_FALSE(InfoCacheGetInt(&cache, SQL_SCROLL_OPTIONS, &v));
    // The top bit is set to show that a 32-bit item comes back whole, without being narrowed or
    // taken for the mark.
    InfoCachePutInt(&cache, SQL_SCROLL_OPTIONS, 0x80000011u);
    ASSERT_TRUE(InfoCacheGetInt(&cache, SQL_SCROLL_OPTIONS, &v));
    EXPECT_EQ(v, 0x80000011u);
    InfoCachePutInt(&cache, SQL_ACTIVE_CONNECTIONS, 7);
    ASSERT_TRUE(InfoCacheGetInt(&cache, SQL_ACTIVE_CONNECTIONS, &v));
    EXPECT_EQ(v, 7u);
    // Stored under 115 and read back under 65003, which works because both numbers lead to the
    // same slot.
    InfoCachePutInt(&cache, 115, 42);
    ASSERT_TRUE(InfoCacheGetInt(&cache, 65003, &v));
    EXPECT_EQ(v, 42u);
    // An answer equal to the mark is asked again.
    InfoCachePutInt(&cache, SQL_MAX_DRIVER_CONNECTIONS, 0xFFFF);
    // SQL_MAX_DRIVER_CONNECTIONS and SQL_ACTIVE_CONNECTIONS are both item 0, so the 7 stored above
    // has been replaced by 0xFFFF, the 16-bit "not asked" mark, and the lookup now misses.
    EXPECT_FALSE(InfoCacheGetInt(&cache, SQL_MAX_DRIVER_CONNECTIONS, &v));

    EXPECT_TRUE(InfoCachePutText(&cache, SQL_DBMS_NAME, "Informix"));
    EXPECT_STREQ(InfoCacheGetText(&cache, SQL_DBMS_NAME), "Informix");
    // The false return tells the caller that nothing was kept, so it cannot count on reading the
    // text back from the cache.
    EXPECT_FALSE(InfoCachePutText(&cache, SQL_DATABASE_NAME, "stores"));  // asked every call
    EXPECT_EQ(InfoCacheGetText(&cache, SQL_DATABASE_NAME), nullptr);
    InfoCacheReset(&cache);
    EXPECT_EQ(InfoCacheGetText(&cache, SQL_DBMS_NAME), nullptr);
    EXPECT_FALSE(InfoCacheGetInt(&cache, SQL_SCROLL_OPTIONS, &v));
}

// A conversion table like an agent's, read through the default C types of ODBC 2 or 3.
struct FakeAgent {
    std::vector<ConversionRow> rows;
    int odbc_version;
    // Matches the callback form that ConversionItemMask expects, with the agent passed through
    // ctx. It answers whether the table allows the given conversion bits for the type.
    static bool Test(void *ctx, int32_t sql_type, uint32_t bits) {
        auto *a = static_cast<FakeAgent *>(ctx);
        int32_t c_type = sql_type;
        // ODBC 3 numbers the date and time types differently, so 9, 10 and 11 are looked up as 91,
        // 92 and 93. Other types, and all types under ODBC 2, are looked up unchanged.
        if (a->odbc_version >= 3 && sql_type >= 9 && sql_type <= 11) c_type = sql_type + 82;  // 91-93
        return ConversionSupported(a->rows.data(), static_cast<int32_t>(a->rows.size()), c_type, bits);
    }
};

// The same table gives different masks by version. For SQL_CONVERT_DATE, ODBC 2 looks up type 9,
// finds 0x200 and yields 0x28301; ODBC 3 looks up type 91, whose row has no bits, and yields 0.
// Wide calls add 0xE00000 to a mask that is not empty, so 0x73FF becomes 0xE073FF.
TEST(GetInfoConversions, MasksByItemVersionAndWidth) {
    const std::vector<ConversionRow> rows = {{9, 0, 0x200}, {11, 0, 0x800}, {-2, 0, 0x1}, {91, 0, 0}, {9, 0, 0}};
    // The second row for type 9 has no bits and must not cancel the first one. The unbound agent
    // has an empty table: its SQL_CONVERT_INTEGER mask is still 0x73FF, so that mask does not
    // depend on the table, while SQL_CONVERT_LONGVARBINARY drops to 0.
    FakeAgent v2{rows, 2}, v3{rows, 3}, unbound{{}, 2};
    struct Case {
        uint16_t item;
        FakeAgent *agent;
        bool wide;
        uint32_t mask;
    };
    const Case cases[] = {
        {SQL_CONVERT_CHAR, &v2, false, 0x73FF},       {SQL_CONVERT_CHAR, &v2, true, 0xE073FF},
        {SQL_CONVERT_INTEGER, &unbound, false, 0x73FF}, {SQL_CONVERT_DATE, &v2, false, 0x28301},
        {SQL_CONVERT_DATE, &v3, false, 0},            {SQL_CONVERT_DATE, &v2, true, 0xE28301},
        {SQL_CONVERT_TIMESTAMP, &v2, false, 0x38301}, {SQL_CONVERT_TIMESTAMP, &v3, true, 0},
        {SQL_CONVERT_TIME, &v2, false, 0},            {SQL_CONVERT_BINARY, &v3, false, 0x40F01},
        {SQL_CONVERT_LONGVARBINARY, &unbound, false, 0}, {SQL_CONVERT_WVARCHAR, &v2, false, 0x73FF},
        {SQL_DBMS_NAME, &v2, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConversionItemMask(c.item, c.wide, &FakeAgent::Test, c.agent), c.mask) << c.item << " " << c.wide;
    // A null table with a count of 0 is a valid input and supports nothing.
    EXPECT_FALSE(ConversionSupported(nullptr, 0, 9, 0x200));
}

TEST(GetInfoCopy, TextsInBothWidths) {
    char n[8];
    SQLSMALLINT len = 0;
    // The return value is an error number, 0 for a complete copy and 19 for a cut one. The length
    // reports the full text, 8, and not the 3 characters that fitted.
    EXPECT_EQ(InfoCopyText("Informix", false, InfoTextSource::kAgent, n, 4, &len), 19);
    EXPECT_STREQ(n, "Inf");
    EXPECT_EQ(len, 8);
    EXPECT_EQ(InfoCopyText("IDS", false, InfoTextSource::kAgent, n, 8, &len), 0);
    EXPECT_STREQ(n, "IDS");

    SQLWCHAR w[8];
    // Buffer size and length are in bytes for wide text too. The four UTF-8 bytes decode to three
    // characters, which need 6 bytes plus a terminator; 6 bytes of room therefore hold two
    // characters and the terminator, and the copy is reported as cut.
    EXPECT_EQ(InfoCopyText("D\xC3\xA9s", true, InfoTextSource::kAgent, w, 6, &len), 19);  // UTF-8 in
    // The strings are built with explicit lengths so that the terminator is compared as well.
    EXPECT_EQ(std::u16string(w, w + 3), std::u16string(u"D\u00E9\0", 3));
    EXPECT_EQ(len, 6);
    // An exact fit: five characters and the terminator take 12 bytes, and the reported length of
    // 10 leaves the terminator out.
    EXPECT_EQ(InfoCopyText(kDriverOdbcVersion, true, InfoTextSource::kLayer, w, 12, &len), 0);
    EXPECT_EQ(std::u16string(w, w + 6), std::u16string(u"03.50\0", 6));
    EXPECT_EQ(len, 10);
    // The source argument selects the decoding. Here the single byte E9 becomes U+00E9, whereas
    // the agent's text above needed the two bytes C3 A9 for the same letter.
    EXPECT_EQ(InfoCopyText("caf\xE9", true, InfoTextSource::kLayer, w, 16, &len), 0);  // ANSI code page in
    EXPECT_EQ(w[3], 0x00E9);
    // A null text is copied as an empty string and counts as success. GetInfoAnswer treats a
    // missing data source name differently and writes nothing.
    EXPECT_EQ(InfoCopyText(nullptr, false, InfoTextSource::kLayer, n, 8, &len), 0);
    EXPECT_STREQ(n, "");
    EXPECT_EQ(len, 0);
}

// An agent that answers get-info codes from a table and counts what it was asked.
struct InfoAgent {
    std::vector<uint32_t> asked;
    // When this is not 0, Ask returns it without touching the output, but the request has already
    // been recorded.
    int32_t fail_with = 0;
    static int32_t Ask(void *ctx, uint32_t code, void *out, int32_t size) {
        auto *a = static_cast<InfoAgent *>(ctx);
        a->asked.push_back(code);
        if (a->fail_with) return a->fail_with;
        uint16_t item = code & 0xFFFF;
        // The low 16 bits of the code are the item number, and a 2 in bits 24 to 27 marks an
        // integer request; anything else is answered as text.
        if ((code >> 24 & 0xF) == 2) {
            // The agent must be offered a full 4-byte word even for 16-bit items and even when the
            // application passed a length of 0. The fake answers put 0x10000 above the item
            // number, so a test can tell a narrowed value from a whole one.
            EXPECT_EQ(size, 4);
            *static_cast<uint32_t *>(out) = item == SQL_SCROLL_OPTIONS ? 0x8000001Fu : 0x10000u + item;
            return 0;
        }
        // snprintf cuts to the size offered, so "Informix" arrives whole only if the caller passes
        // a buffer of its own that is large enough, not the application's short one.
        snprintf(static_cast<char *>(out), static_cast<size_t>(size), "%s",
                 item == SQL_DBMS_NAME ? "Informix" : item == SQL_DATABASE_NAME ? "stores" : "text");
        return 0;
    }
    // Compares only the item number, so integer and text requests for the same item are counted
    // together.
    size_t Count(uint16_t item) const {
        size_t n = 0;
        for (uint32_t c : asked) n += (c & 0xFFFF) == item;
        return n;
    }
};

// Calls GetInfoAnswer with a hand-built request, so no driver handles are involved. The request
// holds pointers to the fixture's own cache and agent, and a test changes its fields to move
// between states such as connected and not connected.
class GetInfoCall : public ::testing::Test {
protected:
    void SetUp() override {
        InfoCacheReset(&cache_);
        req_.cache = &cache_;
        req_.connected = true;
        req_.data_source_name = "sales";
        req_.ask_agent = &InfoAgent::Ask;
        req_.agent_context = &agent_;
    }
    void TearDown() override { InfoCacheReset(&cache_); }
    InfoCache cache_{};
    InfoRequest req_;
    InfoAgent agent_;
};

TEST_F(GetInfoCall, OwnItemsBeforeConnectingOthersNeedAConnection) {
    req_.connected = false;
    char text[16];
    SQLSMALLINT len = 0;
    InfoAnswer a = GetInfoAnswer(req_, SQL_DRIVER_ODBC_VER, text, sizeof text, &len, false);
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_STREQ(text, "03.50");
    uint32_t v = 0;
    // The length is reported as 4 although the buffer size passed is 0.
    EXPECT_EQ(GetInfoAnswer(req_, SQL_DTC_TRANSITION_COST, &v, 0, &len, false).rc, SQL_SUCCESS);
    EXPECT_EQ(v, kDtcTransitionCost);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(GetInfoAnswer(req_, SQL_DATA_SOURCE_NAME, text, sizeof text, &len, false).rc, SQL_SUCCESS);
    EXPECT_STREQ(text, "sales");
    // Without a data source name nothing is written, and the answer says so with 01004.
    req_.data_source_name = nullptr;
    for (bool wide : {false, true}) {
        // The buffer is filled and the length preset to values no answer would produce, which
        // shows that neither is written in either width.
        memset(text, 'x', sizeof text);
        len = -7;
        a = GetInfoAnswer(req_, SQL_DATA_SOURCE_NAME, text, sizeof text, &len, wide);
        EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO) << wide;
        // The same number that a cut text gives, so both cases reach the application as 01004.
        EXPECT_EQ(a.error, 19) << wide;
        EXPECT_EQ(text[0], 'x') << wide;
        EXPECT_EQ(len, -7) << wide;
    }
    // SQL_DRIVER_NAME needs a connection and fails with 52; through the ODBC call this appears as
    // 08003.
    a = GetInfoAnswer(req_, SQL_DRIVER_NAME, text, sizeof text, &len, false);
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.error, 52);
    // Connected again, so that 171 fails for being out of range, 31, and not for the missing
    // connection.
    req_.connected = true;
    a = GetInfoAnswer(req_, 171, text, sizeof text, &len, false);
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.error, 31);
    // Neither the layer's own answers nor the refusals may reach the agent.
    EXPECT_TRUE(agent_.asked.empty());
}

TEST_F(GetInfoCall, AnswersAreCachedExceptTheDatabaseName) {
    // The second round must give the same values, the scroll options from the cache and the
    // database name from a new request.
    for (int i = 0; i < 2; ++i) {
        uint32_t v = 0;
        EXPECT_EQ(GetInfoAnswer(req_, SQL_SCROLL_OPTIONS, &v, 0, nullptr, false).rc, SQL_SUCCESS);
        EXPECT_EQ(v, 0x8000001Fu);
        char db[16];
        EXPECT_EQ(GetInfoAnswer(req_, SQL_DATABASE_NAME, db, sizeof db, nullptr, false).rc, SQL_SUCCESS);
        EXPECT_STREQ(db, "stores");
    }
    EXPECT_EQ(agent_.Count(SQL_SCROLL_OPTIONS), 1u);
    EXPECT_EQ(agent_.Count(SQL_DATABASE_NAME), 2u);
    EXPECT_EQ(agent_.asked.front(), Info::kConnGetInfoIntBase + SQL_SCROLL_OPTIONS);

    // A 16-bit item writes two bytes.
    uint16_t s[2] = {0xAAAA, 0xAAAA};
    SQLSMALLINT len = 0;
    // The agent's word is 0x10000 plus item 1, that is 0x10001. Only its low half, 1, is stored,
    // and the neighbouring element keeps 0xAAAA, since writing more than two bytes would overrun
    // an application's 16-bit variable.
    GetInfoAnswer(req_, SQL_MAX_CONCURRENT_ACTIVITIES, s, 0, &len, false);
    EXPECT_EQ(s[0], SQL_MAX_CONCURRENT_ACTIVITIES);  // the low 16 bits of the agent's word
    EXPECT_EQ(s[1], 0xAAAA);
    EXPECT_EQ(len, 2);
}

TEST_F(GetInfoCall, CutTextWarnsAndTheWholeTextIsCached) {
    char small[4];
    SQLSMALLINT len = 0;
    // Only the application's copy is cut. The cache must keep the full text, or the larger request
    // below would receive "Inf".
    InfoAnswer a = GetInfoAnswer(req_, SQL_DBMS_NAME, small, sizeof small, &len, false);
    EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(a.error, 19);
    EXPECT_STREQ(small, "Inf");
    EXPECT_EQ(len, 8);
    SQLWCHAR wide[16];
    // Answered from the text cached by the narrow call and converted on the way out: 8 characters
    // give 16 bytes. One cache entry therefore serves both widths, and the agent's count stays at
    // 1.
    a = GetInfoAnswer(req_, SQL_DBMS_NAME, wide, sizeof wide, &len, true);
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide, wide + 9), std::u16string(u"Informix\0", 9));
    EXPECT_EQ(len, 16);
    EXPECT_EQ(agent_.Count(SQL_DBMS_NAME), 1u);
}

TEST_F(GetInfoCall, AgentFailuresAreReturnedAndNotCached) {
    agent_.fail_with = 15;
    uint32_t v = 0;
    // The agent's own error number is passed through unchanged as the answer's error.
    InfoAnswer a = GetInfoAnswer(req_, SQL_SCROLL_OPTIONS, &v, 0, nullptr, false);
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.error, 15);
    agent_.fail_with = 0;
    EXPECT_EQ(GetInfoAnswer(req_, SQL_SCROLL_OPTIONS, &v, 0, nullptr, false).rc, SQL_SUCCESS);
    // Two requests prove that the failure left no cache entry; otherwise the second call could not
    // have recovered.
    EXPECT_EQ(agent_.Count(SQL_SCROLL_OPTIONS), 2u);
}

TEST_F(GetInfoCall, ConversionItemsFromTheLayerOrTheAgent) {
    uint32_t v = 0;
    GetInfoAnswer(req_, SQL_CONVERT_CHAR, &v, 0, nullptr, false);
    EXPECT_EQ(v, 0x73FFu);
    GetInfoAnswer(req_, SQL_CONVERT_CHAR, &v, 0, nullptr, true);
    EXPECT_EQ(v, 0xE073FFu);
    EXPECT_TRUE(agent_.asked.empty());
    // With this set, conversion masks come from the agent as integer items and not from the
    // layer's calculation. The fake's 0x10000 is still present in the result, so the value is
    // passed on as a full 32-bit word.
    req_.agent_converts = true;
    GetInfoAnswer(req_, SQL_CONVERT_CHAR, &v, 0, nullptr, false);
    EXPECT_EQ(v, 0x10000u + SQL_CONVERT_CHAR);
    // Once the agent supplies the masks, a conversion item needs a connection like any other agent
    // item.
    req_.connected = false;
    EXPECT_EQ(GetInfoAnswer(req_, SQL_CONVERT_CHAR, &v, 0, nullptr, false).error, 52);
}

// The three request forms are a single function number, the 100-element table and the ODBC 3
// bitmap. A single number that is unsupported, unassigned or far out of range, such as 65535, is
// answered with 0 and is not an error.
TEST(GetFunctions, AllSingleAndOdbc3Bitmap) {
    uint16_t v = 9;
    const std::pair<uint16_t, uint16_t> single[] = {
        {SQL_API_SQLBROWSECONNECT, 0}, {SQL_API_SQLDATASOURCES, 0}, {SQL_API_SQLSETSCROLLOPTIONS, 0},
        {SQL_API_SQLDRIVERS, 0},       {SQL_API_SQLBULKOPERATIONS, 1}, {SQL_API_SQLALLOCCONNECT, 1},
        {SQL_API_SQLFETCHSCROLL, 1},   {SQL_API_SQLALLOCHANDLE, 1},  {1002, 0},
        {SQL_API_SQLDRIVERCONNECT, 1}, {25, 0}, {3999, 0}, {4000, 0}, {65535, 0},
    };
    for (const auto &[fn, answer] : single) {
        GetFunctionsAnswer(fn, &v);
        EXPECT_EQ(v, answer) << fn;
    }
    // The extra elements are guards: the answer must fill exactly 100 and leave element 100 at
    // 0xBEEF, because applications allocate no more than that.
    uint16_t all[100 + 4];
    std::fill(std::begin(all), std::end(all), uint16_t(0xBEEF));
    GetFunctionsAnswer(SQL_API_ALL_FUNCTIONS, all);
    EXPECT_EQ(all[100], 0xBEEF);
    // The same guard for the bitmap, whose size in 16-bit words is fixed by the ODBC header.
    uint16_t bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 4];
    std::fill(std::begin(bitmap), std::end(bitmap), uint16_t(0xBEEF));
    GetFunctionsAnswer(SQL_API_ODBC3_ALL_FUNCTIONS, bitmap);
    EXPECT_EQ(bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xBEEF);
    EXPECT_EQ(bitmap[0], 0xFFFE);
    // The two forms agree, and SQL_FUNC_EXISTS reads the bitmap as applications do.
    for (uint16_t f = 0; f < 100; ++f) EXPECT_EQ(all[f], SQL_FUNC_EXISTS(bitmap, f) ? 1 : 0) << f;
    // This function's number, 1021, lies beyond the 100-element table, so of the two tables only
    // the bitmap can report it, in word 63, bit 13.
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLFETCHSCROLL));
    GetFunctionsAnswer(SQL_API_SQLFETCH, nullptr);  // nothing to write
}

}  // namespace
}  // namespace ifx::odbc
