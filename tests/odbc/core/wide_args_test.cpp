// The wide entry points' argument conversions: UTF-16 input as UTF-8 with SQL_NTS, and
// character-counted output through a narrow scratch buffer, cut at whole characters.
#include <gtest/gtest.h>

#include <cstdio>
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
        WideOut out(buf, c.chars, 0x7FFF, true);
        ASSERT_FALSE(out.failed());
        EXPECT_EQ(out.size(), c.chars * 4);
        strcpy(reinterpret_cast<char *>(out.scratch()), c.narrow);
        SQLSMALLINT length = -1;
        EXPECT_EQ(out.Finish(static_cast<int64_t>(strlen(c.narrow)), &length), c.want_cut) << c.narrow;
        EXPECT_EQ(U(buf), c.want);
        EXPECT_EQ(length, c.want_length);
    }
    WideOut no_buffer(nullptr, 10, 0x7FFF, true);
    EXPECT_EQ(no_buffer.scratch(), nullptr);
    EXPECT_EQ(no_buffer.size(), 0);
    SQLSMALLINT full = -1;
    EXPECT_FALSE(no_buffer.Finish(7, &full)) << "asking for the length alone cuts nothing";
    EXPECT_EQ(full, 7);
    for (bool repeatable : {true, false}) {
        WideOut negative(nullptr, -4, 0x7FFF, repeatable);
        EXPECT_EQ(negative.size(), -4) << "a bad length reaches the call";
        EXPECT_EQ(negative.scratch(), nullptr);
    }
}

// The length in characters of a cut text is exact: a repeatable call is asked again with room
// for the whole narrow text, one that cannot be repeated has that room from the start.
TEST(WideOut, TheFullLengthOfACutTextIsCountedExactly) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F""e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!";  // 12 UTF-16 units, 20 bytes
    // The narrow call as the callbacks copy text: cut to the size, full length in bytes.
    int calls = 0;
    auto narrow = [&](SQLCHAR *scratch, SQLSMALLINT size, SQLSMALLINT *len) {
        ++calls;
        *len = static_cast<SQLSMALLINT>(text.size());
        if (scratch && size > 0) snprintf(reinterpret_cast<char *>(scratch), static_cast<size_t>(size), "%s", text.c_str());
    };
    struct Case {
        bool buffer;
        int64_t chars;
        bool repeatable;
        int64_t limit;
        int want_calls;
        int64_t want_length;
        bool want_cut;
    };
    const Case cases[] = {
        {true, 3, true, 0x7FFF, 2, 12, true},    // cut: asked again with room for all of it
        {true, 20, true, 0x7FFF, 1, 12, false},  // it fitted at four bytes a character
        {false, 0, true, 0x7FFF, 2, 12, false},  // the length alone, exact too
        {true, 3, false, 0x7FFF, 1, 12, true},   // a connect: whole scratch at once
        {false, 0, false, 0x7FFF, 1, 12, false},
        {true, 3, true, 16, 1, 7 + 20 - 11, true},  // beyond the limit: never below the real length
    };
    for (const Case &c : cases) {
        calls = 0;
        SQLWCHAR buf[32];
        WideOut out(c.buffer ? buf : nullptr, c.chars, c.limit, c.repeatable);
        ASSERT_FALSE(out.failed());
        SQLSMALLINT narrow_len = 0, length = -1;
        narrow(out.scratch(), static_cast<SQLSMALLINT>(out.size()), &narrow_len);
        if (out.Regrow(narrow_len)) narrow(out.scratch(), static_cast<SQLSMALLINT>(out.size()), &narrow_len);
        EXPECT_EQ(out.Finish(narrow_len, &length), c.want_cut) << c.chars << c.repeatable << c.limit;
        EXPECT_EQ(calls, c.want_calls) << c.chars << c.repeatable << c.limit;
        EXPECT_EQ(length, c.want_length) << c.chars << c.repeatable << c.limit;
        if (c.buffer) {
            EXPECT_EQ(U(buf), std::u16string(u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600!").substr(0, c.chars - 1 < 12 ? c.chars - 1 : 12));
        }
    }
}
