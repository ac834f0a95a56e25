// Connection option and attribute tables, and the copies of text attributes.
#include "odbc/conn/conn_option_tables.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ifx::odbc {
namespace {

// Tables of numbers pin how connection options and attributes are classified, once for setting and
// once for reading, and the later tests pin how text values are copied. The classifiers take a
// plain number, so no handle or connection is needed here. Attributes form a layer over the older
// options: a row marked kToOption hands the number on to the option side. The copies go either
// into a caller's buffer of limited size or into a fresh allocation that the caller frees.
TEST(ConnOptTables, SetAndGetOptionKinds) {
    using S = SetOptionKind;
    using G = GetOptionKind;
    struct Case {
        uint32_t option;
        S set;
        G get;
    };
    // Setting and reading are classified apart, so a number may be accepted in one direction only:
    // 1209 can be read but not set, and 1051 can be set but not read. Numbers such as 13, 113,
    // 1050 and 1282 check that gaps in the table give kOutOfRange.
    const Case cases[] = {
        {SQL_QUERY_TIMEOUT, S::kStatementDefault, G::kOutOfRange},
        {SQL_ASYNC_ENABLE, S::kAsyncEnable, G::kAsyncEnable},
        {SQL_ROWSET_SIZE, S::kStatementDefault, G::kOutOfRange},
        {SQL_USE_BOOKMARKS, S::kStatementDefault, G::kOutOfRange},
        {13, S::kOutOfRange, G::kOutOfRange},
        {SQL_ACCESS_MODE, S::kAccessMode, G::kAccessMode},
        {SQL_AUTOCOMMIT, S::kAutocommit, G::kAutocommit},
        {SQL_LOGIN_TIMEOUT, S::kLoginTimeout, G::kLoginTimeout},
        {SQL_OPT_TRACE, S::kIgnored, G::kZero},
        {SQL_OPT_TRACEFILE, S::kIgnored, G::kEmptyText},
        {SQL_TRANSLATE_DLL, S::kTranslateLibrary, G::kTranslateLibrary},
        {SQL_TRANSLATE_OPTION, S::kTranslateOption, G::kTranslateOption},
        {SQL_TXN_ISOLATION, S::kIsolation, G::kIsolation},
        {SQL_CURRENT_QUALIFIER, S::kCurrentQualifier, G::kCurrentQualifier},
        {SQL_ODBC_CURSORS, S::kOutOfRange, G::kZero},
        {SQL_QUIET_MODE, S::kQuietMode, G::kQuietMode},
        {SQL_PACKET_SIZE, S::kIgnored, G::kPacketSize},
        {113, S::kOutOfRange, G::kOutOfRange},
        {1050, S::kOutOfRange, G::kOutOfRange},
        {1051, S::kApplicationName, G::kOutOfRange},
        {1200, S::kOutOfRange, G::kOutOfRange},
        {1201, S::kDriverInteger, G::kDriverInteger},
        {1207, S::kEnlistInDtc, G::kDriverInteger},
        {1209, S::kOutOfRange, G::kDriverInteger},
        {1212, S::kDriverText, G::kDriverText},
        {1214, S::kDriverText, G::kDriverText},
        {1219, S::kDriverInteger, G::kDriverInteger},
        {1220, S::kOutOfRange, G::kOutOfRange},
        {1254, S::kDriverText, G::kDriverText},
        {1260, S::kOutOfRange, G::kOutOfRange},
        {1262, S::kDriverInteger, G::kDriverInteger},
        {1280, S::kEventCallback, G::kOutOfRange},
        {1281, S::kEventUserData, G::kOutOfRange},
        {1282, S::kOutOfRange, G::kOutOfRange},
        {65536 + SQL_AUTOCOMMIT, S::kAutocommit, G::kAutocommit},  // read as 16 bits
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SetConnectOptionKind(c.option), c.set) << c.option;
        EXPECT_EQ(GetConnectOptionKind(c.option), c.get) << c.option;
    }
    // The low 16 bits of a code are the option number itself: 1201 is 0x04B1 and 1212 is 0x04BC.
    // The high half differs between integer and text options.
    EXPECT_EQ(DriverOptionIntCode(1201), 0x220304B1u);
    EXPECT_EQ(DriverOptionTextCode(1212), 0x210304BCu);
}

TEST(ConnOptTables, StatementDefaults) {
    // SQL_ASYNC_ENABLE has no slot here because the option table gives it a kind of its own
    // instead of kStatementDefault.
    const std::pair<uint32_t, StatementDefault> cases[] = {
        {SQL_QUERY_TIMEOUT, StatementDefault::kQueryTimeout}, {SQL_MAX_ROWS, StatementDefault::kMaxRows},
        {SQL_NOSCAN, StatementDefault::kNoScan},              {SQL_MAX_LENGTH, StatementDefault::kMaxLength},
        {SQL_ASYNC_ENABLE, StatementDefault::kNone},          {SQL_BIND_TYPE, StatementDefault::kBindType},
        {SQL_CURSOR_TYPE, StatementDefault::kCursorType},     {SQL_CONCURRENCY, StatementDefault::kConcurrency},
        {SQL_KEYSET_SIZE, StatementDefault::kKeysetSize},     {SQL_ROWSET_SIZE, StatementDefault::kRowsetSize},
        {SQL_SIMULATE_CURSOR, StatementDefault::kSimulateCursor},
        {SQL_RETRIEVE_DATA, StatementDefault::kRetrieveData}, {SQL_USE_BOOKMARKS, StatementDefault::kUseBookmarks},
        {13, StatementDefault::kNone},
    };
    for (const auto &[option, slot] : cases) EXPECT_EQ(StatementDefaultOf(option), slot) << option;
}

TEST(ConnOptTables, AttributeKinds) {
    using S = SetAttrKind;
    using G = GetAttrKind;
    struct Case {
        // Signed, unlike the option numbers above, so the table can include -1, which must be
        // refused in both directions.
        int32_t attr;
        S set;
        G get;
    };
    // The attribute layer can answer where the option layer refuses: reading option 0
    // (SQL_QUERY_TIMEOUT) is out of range there, while reading attribute 0 gives the stored
    // default. The reverse also holds, as 1207 can be read as an option but not as an attribute.
    const Case cases[] = {
        {0, S::kToOption, G::kQueryTimeoutDefault},
        {1, S::kToOption, G::kMaxRowsDefault},
        {SQL_ATTR_ASYNC_ENABLE, S::kAsyncEnable, G::kAsyncEnable},
        {9, S::kOutOfRange, G::kOutOfRange},
        {13, S::kOutOfRange, G::kOutOfRange},
        {14, S::kToOption, G::kOutOfRange},
        {SQL_ATTR_ACCESS_MODE, S::kToOption, G::kToOption},
        {SQL_ATTR_TRACEFILE, S::kToOption, G::kTextThroughOption},
        {SQL_ATTR_TRANSLATE_LIB, S::kToOption, G::kTextThroughOption},
        {SQL_ATTR_CURRENT_CATALOG, S::kCurrentCatalog, G::kTextThroughOption},
        {SQL_ATTR_PACKET_SIZE, S::kToOption, G::kToOption},
        {SQL_ATTR_CONNECTION_TIMEOUT, S::kNotSupported, G::kNotSupported},
        {1051, S::kToOption, G::kOutOfRange},
        {1207, S::kToOption, G::kOutOfRange},
        {1209, S::kOutOfRange, G::kZero},
        {1281, S::kToOption, G::kOutOfRange},
        {SQL_ATTR_AUTO_IPD, S::kNotSupported, G::kZero},
        {SQL_ATTR_METADATA_ID, S::kNotSupported, G::kNotSupported},
        {-1, S::kOutOfRange, G::kOutOfRange},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SetConnectAttrKind(c.attr), c.set) << c.attr;
        EXPECT_EQ(GetConnectAttrKind(c.attr), c.get) << c.attr;
    }
}

// Each UTF-16 unit becomes one element, so a surrogate pair takes two. The terminator is added by
// hand because the string's iterators stop before it.
std::vector<SQLWCHAR> W(const std::u16string &s) {
    std::vector<SQLWCHAR> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

TEST(ConnOptCopy, TextAttributesAreCutWithoutWarning) {
    // Wide: a buffer of 8 bytes takes 3 characters and a terminator; twice the full length.
    std::vector<SQLWCHAR> text = W(u"stores_demo");
    SQLWCHAR out[8];
    // The marker value shows which units a copy left untouched.
    std::fill(std::begin(out), std::end(out), SQLWCHAR(0x2A));
    SQLINTEGER len = 0;
    CopyAttrTextWide(text.data(), out, 8, &len);
    // The length is that of the whole text, not of the cut one: 11 units of 2 bytes, without the
    // terminator.
    EXPECT_EQ(len, 22);
    EXPECT_EQ(std::u16string(out, out + 4), std::u16string(u"sto\0", 4));
    // Unit 4 starts at byte 8, the first byte outside the stated size.
    EXPECT_EQ(out[4], 0x2A);
    // A pair is never split.
    std::vector<SQLWCHAR> pair = W(u"ab\U0001F600c");
    // Three units would fit before the terminator, but the third is the first half of the pair, so
    // the copy stops after "ab".
    CopyAttrTextWide(pair.data(), out, 8, &len);
    EXPECT_EQ(std::u16string(out, out + 3), std::u16string(u"ab\0", 3));
    // SQL_NTS in the length slot is left alone; a buffer without room for a terminator is not written.
    len = SQL_NTS;
    out[0] = 0x2A;
    // One byte cannot hold even a 2-byte terminator.
    CopyAttrTextWide(text.data(), out, 1, &len);
    EXPECT_EQ(len, SQL_NTS);
    EXPECT_EQ(out[0], 0x2A);

    char n[4] = {'#', '#', '#', '#'};
    // The length slot still holds SQL_NTS from the wide calls, so this also checks that the narrow
    // copy leaves it alone.
    CopyAttrTextNarrow("stores", n, 4, &len);
    EXPECT_EQ(len, SQL_NTS);
    EXPECT_STREQ(n, "sto");
    // Any value other than SQL_NTS will do here; it lets the copy report its length again.
    len = 0;
    CopyAttrTextNarrow("db", n, 4, &len);
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(n, "db");
    // A null text is copied as an empty one, and the length pointer may be null.
    CopyAttrTextNarrow(nullptr, n, 4, nullptr);
    EXPECT_STREQ(n, "");
}

TEST(ConnOptCopy, CatalogValuesWithExplicitLengths) {
    char *a = CopyCatalogValueNarrow("stores_demo", 6);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "stores");
    // The copy belongs to the caller and is released with free.
    free(a);
    std::vector<SQLWCHAR> w = W(u"stores_demo");
    // Half of 7 rounds down to 3, so the odd byte is dropped. The copy adds its own terminator,
    // since the source goes on with "res_demo".
    SQLWCHAR *b = CopyCatalogValueWide(w.data(), 7);  // bytes: three whole units
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b, b + 4), std::u16string(u"sto\0", 4));
    free(b);
    // A null value yields an allocated empty string, not a null pointer, whatever length came with
    // it.
    char *c = CopyCatalogValueNarrow(nullptr, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "");
    free(c);
}

}  // namespace
}  // namespace ifx::odbc
