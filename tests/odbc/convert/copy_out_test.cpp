// The four copies into application buffers: whole copies, cuts, targets too small for the
// terminator, pieces shorter than their value, SQL_NO_TOTAL, the ANSI code page both ways and
// surrogate pairs kept whole. Lengths are 8-byte sentinels, buffers sentinel-filled.
#include "odbc/convert/copy_out.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert_fixture.h"

using namespace ifx::odbc;
using convert_test::FirstWritten;
using convert_test::kBufferSentinel;
using convert_test::kLengthSentinel;
using convert_test::WideBytes;

namespace {

// Units differ by routine: kChar, kCharToWChar and kWChar count source bytes, while kWCharToChar
// counts UTF-16 units, so its four-unit row gives 4 where kWChar would need 8.
enum class Routine { kChar, kWCharToChar, kCharToWChar, kWChar };

struct Case {
    const char *name;
    Routine routine;
    std::string source;  // bytes (UTF-16 bytes for the wide sources)
    int64_t n, a, b;     // in the routine's own units
    bool terminate, allow_cut;
    SQLLEN size;
    // 0 is a whole copy, 1 a cut and -1 a refusal because allow_cut is false; the last two come
    // with codes 19 and 58.
    int rc;
    DriverErrorCode code;
    std::string out;  // what the target starts with; the rest stays sentinel
    SQLLEN length;
    // Source bytes used up, even for kWCharToChar: its four-unit row expects 8.
    int64_t consumed;
};

int Copy(const Case &c, unsigned char *target, SQLLEN *length, DriverErrorCode *code, int64_t *consumed) {
    const char *s = c.source.data();
    switch (c.routine) {
        case Routine::kChar:
            return CopyCharOut(s, c.n, c.a, c.b, c.terminate, c.allow_cut, target, c.size, length, code, consumed);
        case Routine::kWCharToChar:
            return CopyWCharToChar(reinterpret_cast<const SQLWCHAR *>(s), c.n, c.a, c.b, c.terminate, c.allow_cut,
                                   target, c.size, length, code, consumed);
        case Routine::kCharToWChar:
            return CopyCharToWChar(s, c.n, c.a, c.b, c.terminate, c.allow_cut, target, c.size, length, code,
                                   consumed);
        case Routine::kWChar:
            return CopyWCharOut(s, c.n, c.a, c.b, c.terminate, c.allow_cut, target, c.size, length, code, consumed);
    }
    // No row expects -2, so a Routine value without a case above fails the rc check.
    return -2;
}

// Built by count because a "\0" literal would end at its first byte and append nothing. The count
// is in bytes, so a wide terminator is Nul(2).
std::string Nul(int units) { return std::string(static_cast<size_t>(units), '\0'); }

TEST(CopyOut, TableOfCopies) {
    const std::string pair = WideBytes(u"\U0001F600");  // two units, four bytes
    // Wide targets use whole units only: size 7 holds three, one is the terminator, so "abcd" is
    // cut to "ab" with 4 bytes consumed and length 8. With size 8 there is room for three units,
    // but the third would be half of the pair, so the copy stops at "ab". With size 4 the only
    // unit of room takes the pair's first half, since stopping short would consume nothing. In
    // "short piece" all of "abc" fits, yet the stated total of 10 makes it a cut.
    const Case cases[] = {
        {"whole", Routine::kChar, "abc", 3, 3, 3, true, true, 4, 0, 0, "abc" + Nul(1), 3, 3},
        {"cut", Routine::kChar, "abcdef", 6, 6, 6, true, true, 4, 1, 19, "abc" + Nul(1), 6, 3},
        {"no cut allowed", Routine::kChar, "abcdef", 6, 6, 0, true, false, 4, -1, 58, "", 6, 0},
        {"size 0", Routine::kChar, "abc", 3, 3, 0, true, true, 0, 1, 19, "", 3, 0},
        {"no terminator", Routine::kChar, "abc", 3, 3, 3, false, true, 3, 0, 0, "abc", 3, 3},
        {"short piece", Routine::kChar, "abc", 3, 3, 10, true, true, 8, 1, 19, "abc" + Nul(1), 10, 3},
        {"unknown total", Routine::kChar, "abc", 3, 3, SQL_NO_TOTAL, true, true, 8, 0, 0, "abc" + Nul(1),
         SQL_NO_TOTAL, 3},
        {"1252 to wide", Routine::kCharToWChar, "a\x80\xE9", 3, 3, 3, true, true, 8, 0, 0,
         WideBytes(u"a\u20AC\u00E9") + Nul(2), 6, 3},
        {"to wide cut", Routine::kCharToWChar, "abcd", 4, 4, 4, true, true, 7, 1, 19, WideBytes(u"ab") + Nul(2), 8,
         2},
        {"to wide no room for the terminator", Routine::kCharToWChar, "abc", 3, 3, 3, true, true, 1, 1, 19, "", 6,
         0},
        {"to wide unknown total", Routine::kCharToWChar, "ab", 2, 2, SQL_NO_TOTAL, true, true, 8, 0, 0,
         WideBytes(u"ab") + Nul(2), SQL_NO_TOTAL, 2},
        {"to wide no cut allowed", Routine::kCharToWChar, "abc", 3, 3, 0, true, false, 7, -1, 58, "", 6, 0},
        {"wide to 1252", Routine::kWCharToChar, WideBytes(u"a\u20AC\u00E9\u4E00"), 4, 4, 4, true, true, 8, 0, 0,
         "a\x80\xE9?" + Nul(1), 4, 8},
        {"wide to 1252 pair", Routine::kWCharToChar, pair, 2, 2, 2, true, true, 8, 0, 0, "??" + Nul(1), 2, 4},
        {"wide to 1252 cut", Routine::kWCharToChar, WideBytes(u"abcd"), 4, 4, 4, true, true, 3, 1, 19,
         "ab" + Nul(1), 4, 4},
        {"wide copy", Routine::kWChar, WideBytes(u"ab"), 4, 4, 4, true, true, 6, 0, 0, WideBytes(u"ab") + Nul(2), 4,
         4},
        {"wide cut odd size", Routine::kWChar, WideBytes(u"abcd"), 8, 8, 8, true, true, 7, 1, 19,
         WideBytes(u"ab") + Nul(2), 8, 4},
        {"wide cut keeps a pair whole", Routine::kWChar, WideBytes(u"ab") + pair, 8, 8, 8, true, true, 8, 1, 19,
         WideBytes(u"ab") + Nul(2), 8, 4},
        {"wide one unit of room splits", Routine::kWChar, pair, 4, 4, 4, true, true, 4, 1, 19,
         pair.substr(0, 2) + Nul(2), 4, 2},
        {"wide no room for the terminator", Routine::kWChar, WideBytes(u"a"), 2, 2, 2, true, true, 1, 1, 19, "", 2,
         0},
        {"wide raw no terminator", Routine::kWChar, WideBytes(u"abc"), 6, 6, 6, false, true, 5, 1, 19,
         WideBytes(u"ab"), 6, 4},
    };
    for (const Case &c : cases) {
        unsigned char target[32];
        std::memset(target, kBufferSentinel, sizeof target);
        SQLLEN length = kLengthSentinel;
        DriverErrorCode code = 0;
        // Starts at a value no row expects, so a row expecting 0 also proves that the routine
        // wrote it.
        int64_t consumed = -1;
        EXPECT_EQ(Copy(c, target, &length, &code, &consumed), c.rc) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        // Compared by size and not as a C string, because the expected bytes include terminators
        // and the zero halves of wide characters.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(target), c.out.size()), c.out) << c.name;
        EXPECT_EQ(FirstWritten(target, c.out.size(), sizeof target), sizeof target) << c.name << ": written beyond the value";
    }
}

TEST(CopyOut, AnEarlierCutOfTheSameCallKeepsTheWarning) {
    char target[8];
    // "ab" fits into 8 bytes, so the 1 returned below can only come from the code already set. The
    // call also passes no length pointer and leaves out the consumed count.
    DriverErrorCode code = err::kTruncated;
    EXPECT_EQ(CopyCharOut("ab", 2, 2, 2, true, true, target, sizeof target, nullptr, &code), 1);
    EXPECT_EQ(std::string(target), "ab");
}

TEST(CopyOut, OverlappingAreas) {
    char text[] = "abcdef";
    DriverErrorCode code = 0;
    // The target starts one byte before the source, so each byte written lands on source text.
    // Four characters and the terminator take 5 of the 6 bytes allowed.
    EXPECT_EQ(CopyCharOut(text + 1, 4, 4, 4, true, true, text, 6, nullptr, &code), 0);
    EXPECT_EQ(std::string(text), "bcde");
}

}  // namespace
