// The wide entry points' argument conversions: UTF-16 input as UTF-8 with SQL_NTS, and
// character-counted output through a narrow scratch buffer, cut at whole characters.
#include <gtest/gtest.h>

#include <string>

#include "odbc/core/wide_args.h"

using namespace ifx::odbc;

namespace {
const SQLWCHAR *W(const std::u16string &s) { return reinterpret_cast<const SQLWCHAR *>(s.c_str()); }
std::u16string U(const SQLWCHAR *s) { return reinterpret_cast<const char16_t *>(s); }
}  // namespace

TEST(WideIn, ConvertsCountedAndTerminatedTextAndPassesBadLengthsOn) {
    const std::u16string text = u"caf\u00e9 \U0001F600!";
    struct Case {
        int64_t length;
        const char *want;
        int64_t want_length;
    };
    const Case cases[] = {
        {SQL_NTS, "caf\xC3\xA9 \xF0\x9F\x98\x80!", SQL_NTS},
        {4, "caf\xC3\xA9", SQL_NTS},
        {0, "", SQL_NTS},
        {-7, "", -7},  // reaches the call unchanged, which reports it
    };
    for (const Case &c : cases) {
        WideIn in(W(text), c.length);
        ASSERT_FALSE(in.failed());
        EXPECT_STREQ(reinterpret_cast<char *>(in.text()), c.want) << c.length;
        EXPECT_EQ(in.length(), c.want_length);
    }
    WideIn none(nullptr, 5);
    EXPECT_EQ(none.text(), nullptr);
    EXPECT_EQ(none.length(), 5);
}

TEST(WideOut, FillsTheCallersBufferAndReportsCuts) {
    struct Case {
        const char *narrow;  // what the call wrote into the scratch buffer
        int64_t chars;       // the caller's buffer in characters
        std::u16string want;
        int64_t want_length;
        bool want_cut;
    };
    const Case cases[] = {
        {"h\xC3\xA9llo", 8, u"h\u00e9llo", 5, false},
        {"h\xC3\xA9llo", 3, u"h\u00e9", 5, true},
        {"a\xF0\x9F\x98\x80", 3, u"a", 3, true},  // a pair is never split
        {"", 1, u"", 0, false},
    };
    for (const Case &c : cases) {
        SQLWCHAR buf[16];
        WideOut out(buf, c.chars, 0x7FFF);
        ASSERT_FALSE(out.failed());
        EXPECT_EQ(out.size(), c.chars * 4);
        strcpy(reinterpret_cast<char *>(out.scratch()), c.narrow);
        SQLSMALLINT length = -1;
        EXPECT_EQ(out.Finish(static_cast<int64_t>(strlen(c.narrow)), &length), c.want_cut) << c.narrow;
        EXPECT_EQ(U(buf), c.want);
        EXPECT_EQ(length, c.want_length);
    }
    WideOut no_buffer(nullptr, 10, 0x7FFF);
    EXPECT_EQ(no_buffer.scratch(), nullptr);
    EXPECT_EQ(no_buffer.size(), 0);
    SQLSMALLINT full = -1;
    EXPECT_FALSE(no_buffer.Finish(7, &full)) << "asking for the length alone cuts nothing";
    EXPECT_EQ(full, 7);
    WideOut negative(nullptr, -4, 0x7FFF);
    EXPECT_EQ(negative.size(), -4) << "a bad length reaches the call";
}
