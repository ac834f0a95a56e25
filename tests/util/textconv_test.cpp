/*
 * Compares UTF-8, UTF-16 and Windows-1252 converters with iconv as an independent reference, and
 * with written-out results for ill-formed input and small buffers. Units holds text without its
 * terminator: nts adds one before calls that read up to it, and from_dup copies an allocated
 * result and frees it. The buffer tests fix what is stored when space runs out and whether the
 * reported length is that of the stored part or of the full text.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "util/textconv.h"

namespace {

using Units = std::vector<SQLWCHAR>;

// Gives no value when iconv lacks the conversion or rejects the input. Callers use the second case
// to confirm that a text really is ill-formed.
std::optional<std::string> iconv_bytes(const char *from, const char *to, const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // For the encodings used here, output needs at most three bytes per input byte, so a failure
    // of iconv does not come from lack of room.
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    // iconv lowers ol by the bytes it writes, so the difference is the length of the result.
    out.resize(out.size() - ol);
    return out;
}

// Writes the low byte first whatever the byte order of the machine, to match the UTF-16LE name
// given to iconv.
std::string units_as_le(const Units &u) {
    std::string s;
    for (SQLWCHAR c : u) {
        s += static_cast<char>(c & 0xFF);
        s += static_cast<char>(c >> 8);
    }
    return s;
}

Units nts(Units u) {
    u.push_back(0);
    return u;
}

// Frees its argument after copying, so a converter's result can be passed in directly. The pointer
// must not be null.
Units from_dup(SQLWCHAR *w) {
    Units u(w, w + wide_length(w));
    free(w);
    return u;
}

std::string from_dup(char *s) {
    std::string r(s);
    free(s);
    return r;
}

void append_code_point(Units &u, uint32_t cp) {
    if (cp >= 0x10000) {
        // The 20 bits left after the subtraction are split into two halves of 10. U+1F600 leaves
        // 0xF600, whose halves 0x3D and 0x200 give D83D and DE00.
        cp -= 0x10000;
        u.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
        u.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
        u.push_back(static_cast<SQLWCHAR>(cp));
    }
}

// Random valid text: no zero unit, no lone surrogate; supplementary characters when asked.
Units random_text(std::mt19937 &rng, bool supplementary) {
    // Picking a range first makes each encoded length turn up often; a single draw over all code
    // points would give few one-byte and two-byte characters. The ranges start at 1 and leave out
    // D800 to DFFF, which keeps zero units and lone surrogates out.
    std::uniform_int_distribution<int> len(0, 40), pick(0, 4);
    Units u;
    for (int n = len(rng); n > 0; --n) {
        uint32_t cp;
        switch (pick(rng)) {
            case 0: cp = std::uniform_int_distribution<uint32_t>(1, 0x7F)(rng); break;
            case 1: cp = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(rng); break;
            case 2: cp = std::uniform_int_distribution<uint32_t>(0x800, 0xD7FF)(rng); break;
            case 3: cp = std::uniform_int_distribution<uint32_t>(0xE000, 0xFFFF)(rng); break;
            default:
                cp = supplementary ? std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng)
                                   : std::uniform_int_distribution<uint32_t>(0x4E00, 0x9FFF)(rng);
        }
        append_code_point(u, cp);
    }
    return u;
}

void check_round_trip_against_iconv(bool supplementary) {
    // Fixed seeds repeat the same texts on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(supplementary ? 7 : 3);
    for (int i = 0; i < 300; ++i) {
        const Units u = random_text(rng, supplementary);
        const auto utf8 = iconv_bytes("UTF-16LE", "UTF-8", units_as_le(u));
        // A failed ASSERT leaves only this helper, not the calling test. It has to come before the
        // first use of *utf8.
        ASSERT_TRUE(utf8.has_value());
        const Units z = nts(u);
        EXPECT_EQ(from_dup(wide_to_utf8_dup(z.data())), *utf8);
        EXPECT_EQ(utf8_length_of_wide(z.data(), UTIL_NTS), static_cast<int64_t>(utf8->size()));
        EXPECT_EQ(from_dup(utf8_to_wide_dup(utf8->c_str())), u);
        EXPECT_EQ(utf8_char_count(utf8->c_str(), UTIL_NTS), static_cast<int64_t>(u.size()));
        // The counted forms get the length without the terminator and must agree with the
        // terminated forms above.
        EXPECT_EQ(from_dup(wide_to_utf8_dup_n(z.data(), static_cast<int64_t>(u.size()))), *utf8);
        SQLWCHAR *w = utf8_to_wide_dup_n(utf8->data(), static_cast<int64_t>(utf8->size()));
        EXPECT_EQ(from_dup(w), u);
    }
}

TEST(UtilTextConv, BmpRoundTripMatchesIconv) { check_round_trip_against_iconv(false); }

TEST(UtilTextConv, SurrogatePairsAreOneFourByteSequence) {
    check_round_trip_against_iconv(true);
    const Units pair = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(from_dup(wide_to_utf8_dup(pair.data())), "\xF0\x9F\x98\x80");
    EXPECT_EQ(from_dup(utf8_to_wide_dup("\xF0\x9F\x98\x80")), (Units{0xD83D, 0xDE00}));
}

TEST(UtilTextConv, UnitsToUtf8IncludingLoneSurrogates) {
    // A surrogate without its partner is written as U+FFFD, the bytes EF BF BD, and the length
    // function must count those 3 bytes as well: DC00 0061 gives 3 + 1 = 4.
    struct Case {
        Units in;
        std::string out;
    } cases[] = {
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0x00E9}, "\xC3\xA9"},
        {{0x0041}, "A"},
        {{0xD800}, "\xEF\xBF\xBD"},                       // lone high surrogate
        {{0xDC00, 0x0061}, "\xEF\xBF\xBD" "a"},          // lone low surrogate
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair in the wrong order
        {{0x0061, 0xD83D}, "a\xEF\xBF\xBD"},             // a high surrogate that ends the text
    };
    for (const auto &c : cases) {
        const Units z = nts(c.in);
        EXPECT_EQ(from_dup(wide_to_utf8_dup(z.data())), c.out);
        EXPECT_EQ(utf8_length_of_wide(z.data(), UTIL_NTS), static_cast<int64_t>(c.out.size()));
    }
}

TEST(UtilTextConv, BadUtf8BecomesOneReplacementPerMaximalSubpart) {
    constexpr SQLWCHAR R = 0xFFFD;
    // A valid but unfinished start of a character becomes one U+FFFD, and a byte that can neither
    // start nor continue one gets its own. E2 82 before a gives one replacement, while E0 80 AF
    // gives three because 80 may not follow E0. In the long case F1 80 80, E1 80 and C2 give one
    // each.
    struct Case {
        std::string in;
        Units out;
    } cases[] = {
        {"\x61\xC3\x28", {0x61, R, 0x28}},
        {"\xED\xA0\x80", {R, R, R}},  // an encoded surrogate
        {"\xC0\xAF", {R, R}},         // overlong
        {"\xE0\x80\xAF", {R, R, R}},
        {"\xF4\x90\x80\x80", {R, R, R, R}},  // beyond U+10FFFF
        {"\xFF" "a\x80", {R, 0x61, R}},
        {"x\xE2\x82", {0x78, R}},  // cut by the end of the text
        {"\xE2\x82" "a", {R, 0x61}},
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
    };
    for (const auto &c : cases) {
        // PrintToString escapes the bytes, so the ill-formed text stays readable in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_FALSE(iconv_bytes("UTF-8", "UTF-16LE", c.in).has_value());  // really ill-formed
        EXPECT_EQ(from_dup(utf8_to_wide_dup(c.in.c_str())), c.out);
        EXPECT_EQ(utf8_char_count(c.in.c_str(), UTIL_NTS), static_cast<int64_t>(c.out.size()));
        SQLWCHAR buf[32];
        const int64_t n = utf8_to_wide(c.in.c_str(), buf, 32);
        EXPECT_EQ(Units(buf, buf + n), c.out);
    }
}

TEST(UtilTextConv, BufferFormsCutWholeCharactersAndReport) {
    const Units ae = {0x61, 0xE9, 0};
    char out[8];
    int64_t written = -1;
    // The text needs 1 byte for a, 2 for the accented letter and 1 for the terminator. With 3
    // bytes the second character is left out whole, and 1 byte is reported.
    EXPECT_EQ(wide_to_utf8_buf(ae.data(), out, 3, &written), -1);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(written, 1);
    EXPECT_EQ(wide_to_utf8_buf(ae.data(), out, 4, &written), 0);
    EXPECT_STREQ(out, "a\xC3\xA9");
    EXPECT_EQ(wide_to_utf8_buf(ae.data(), out, 0, &written), -1);
    EXPECT_EQ(wide_to_utf8_buf(nullptr, out, 8, &written), -1);
    const Units pair = {0x61, 0xD83D, 0xDE00, 0};
    // 1 + 4 + 1 bytes are needed. With 5 the pair is dropped as a whole, although 3 bytes of it
    // would have fitted.
    EXPECT_EQ(wide_to_utf8_buf(pair.data(), out, 5, &written), -1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(wide_to_utf8_buf(pair.data(), out, 6, &written), 0);
    EXPECT_EQ(written, 5);

    // utf8_to_wide_bytes: size in bytes, full length in units.
    struct Case {
        const char *text;
        int64_t size;
        int rc;
        Units stored;
    } cases[] = {
        {"abcde", 8, -1, {'a', 'b', 'c'}},
        {"abcde", 12, 0, {'a', 'b', 'c', 'd', 'e'}},
        {"abcde", 13, 0, {'a', 'b', 'c', 'd', 'e'}},
        {"a\xF0\x9F\x98\x80" "b", 8, -1, {'a', 0xD83D, 0xDE00}},
        {"a\xF0\x9F\x98\x80" "b", 6, -1, {'a'}},  // never half a pair
        {"a\xF0\x9F\x98\x80" "b", 10, 0, {'a', 0xD83D, 0xDE00, 'b'}},
    };
    for (const auto &c : cases) {
        SQLWCHAR buf[16];
        // The nonzero filler shows that the terminator checked below was stored by the call.
        std::fill(std::begin(buf), std::end(buf), 0x7777);
        int64_t count = -1;
        EXPECT_EQ(utf8_to_wide_bytes(c.text, buf, c.size, &count), c.rc) << c.text << " " << c.size;
        // The count is the full length even when the text was cut, so a caller can learn the size
        // it needs.
        EXPECT_EQ(count, utf8_char_count(c.text, UTIL_NTS));
        EXPECT_EQ(Units(buf, buf + wide_length(buf)), c.stored);
        EXPECT_EQ(buf[c.stored.size()], 0);
    }
    SQLWCHAR one[4] = {0x7777, 0x7777};
    int64_t count = 0;
    // One byte cannot hold a terminator, so the buffer stays untouched.
    EXPECT_EQ(utf8_to_wide_bytes("abcde", one, 1, &count), -1);
    EXPECT_EQ(one[0], 0x7777);
    // A null buffer with size 0 asks for the length only, which counts as success; null text is a
    // failure.
    EXPECT_EQ(utf8_to_wide_bytes("abcde", nullptr, 0, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(utf8_to_wide_bytes(nullptr, one, 8, &count), -1);

    // Sizes in characters.
    SQLWCHAR w[8];
    int64_t n = 0;
    EXPECT_EQ(utf8_to_wide_buf("abc", w, 4, &n), 0);
    EXPECT_EQ(n, 3);
    // Unlike utf8_to_wide_bytes, this form reports the units it stored, 3 of the 4.
    EXPECT_EQ(utf8_to_wide_buf("abcd", w, 4, &n), -1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(utf8_to_wide_buf("abcd", w, 0, &n), -1);
    // The limit includes the terminator: a, the pair and the terminator need 4 units, so a limit
    // of 3 keeps only a.
    EXPECT_EQ(Units(w, w + wide_length(utf8_to_wide_into(w, "a\xF0\x9F\x98\x80", 3))), Units{'a'});
    EXPECT_EQ(Units(w, w + wide_length(utf8_to_wide_into(w, "a\xF0\x9F\x98\x80", 4))), (Units{'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(Units(w, w + wide_length(utf8_to_wide_copy(w, "xyz"))), (Units{'x', 'y', 'z'}));

    const Units src = {'a', 'b', 0xD83D, 0xDE00, 0};
    // len is what wide_copy_buf reports, the stored part; full is what wide_copy_buf_len reports,
    // the whole text. Size 4 leaves room for 3 units, which would cut the pair, so 2 are stored.
    // Size 3 gives the same 2.
    struct Copy {
        int64_t size;
        int rc;
        int64_t len, full;
    } copies[] = {{5, 0, 4, 4}, {4, -1, 2, 4}, {3, -1, 2, 4}, {2, -1, 1, 4}};
    for (const auto &c : copies) {
        SQLWCHAR b[8];
        int64_t len = -1;
        EXPECT_EQ(wide_copy_buf(src.data(), b, c.size, &len), c.rc) << c.size;
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(b[len], 0);
        EXPECT_EQ(Units(b, b + len), Units(src.begin(), src.begin() + len));
        EXPECT_EQ(wide_copy_buf_len(src.data(), b, c.size, &len), c.rc);
        EXPECT_EQ(len, c.full);
    }
    int64_t len = 0;
    // Without a buffer the first form fails, while the second still succeeds and reports the
    // length.
    EXPECT_EQ(wide_copy_buf(src.data(), nullptr, 5, &len), -1);
    EXPECT_EQ(wide_copy_buf_len(src.data(), nullptr, 5, &len), 0);
    EXPECT_EQ(len, 4);
}

TEST(UtilTextConv, PiecewiseFormsStopBeforeACutCharacter) {
    // "é€" fed in pieces of every size gives the same units as converting it whole.
    const std::string text = "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "y";
    const Units whole = from_dup(utf8_to_wide_dup(text.c_str()));
    for (size_t piece = 1; piece <= text.size(); ++piece) {
        Units got;
        size_t pos = 0;
        std::string pending;
        while (pos < text.size() || !pending.empty()) {
            const size_t take = std::min(piece, text.size() - pos);
            pending += text.substr(pos, take);
            pos += take;
            SQLWCHAR buf[16];
            int64_t used = -1;
            // The whole text is 11 bytes, so 16 units are enough and only a cut character can
            // leave bytes unconsumed.
            const int64_t n = utf8_to_wide_n(pending.data(), buf, static_cast<int64_t>(pending.size()), 16, &used);
            got.insert(got.end(), buf, buf + n);
            pending.erase(0, static_cast<size_t>(used));
            // Nothing was added in this round, so another would change nothing. Leaving here keeps
            // an unfinished tail from looping forever.
            if (take == 0) break;
        }
        EXPECT_EQ(got, whole) << "piece " << piece;
    }
    // A NUL byte inside a counted text is a zero unit.
    SQLWCHAR buf[8];
    int64_t used = 0;
    EXPECT_EQ(utf8_to_wide_n("a\0b", buf, 3, 8, &used), 3);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(used, 3);
    // The unit limit never splits a pair.
    EXPECT_EQ(utf8_to_wide_n("a\xF0\x9F\x98\x80", buf, 5, 2, &used), 1);
    // The bytes of the pair are not counted as used, so the caller can offer them again with more
    // room.
    EXPECT_EQ(used, 1);

    const Units units = {'a', 0, 0xE9, 0xD83D, 0xDE00};
    char out[16];
    int64_t consumed = 0;
    // The fourth unit is the first half of a pair. The three before it take 1 + 1 + 2 = 4 bytes.
    EXPECT_EQ(wide_to_utf8_n(units.data(), out, 4, 16, &consumed), 4);  // stops before the cut pair
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(std::string(out, 4), std::string("a\0\xC3\xA9", 4));
    EXPECT_EQ(wide_to_utf8_n(units.data(), out, 5, 16, &consumed), 8);
    EXPECT_EQ(consumed, 5);
    // All five units need 8 bytes, so with 7 the pair stays unconsumed.
    EXPECT_EQ(wide_to_utf8_n(units.data(), out, 5, 7, &consumed), 4);  // the byte limit
    EXPECT_EQ(consumed, 3);
    const Units z = nts({'a', 0xE9, 'b'});
    // After a, only 1 byte is left for a character that needs 2. With enough room the text takes 1
    // + 2 + 1 bytes.
    EXPECT_EQ(wide_to_utf8(z.data(), out, 2), 1);
    EXPECT_EQ(wide_to_utf8(z.data(), out, 16), 4);
}

TEST(UtilTextConv, AnsiCodePageIsWindows1252) {
    std::string all;
    // Byte 0 would end the text, so the table starts at 1 and byte b is found at wide[b - 1].
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const Units wide = from_dup(ansi_to_wide_dup(all.c_str(), UTIL_NTS));
    ASSERT_EQ(wide.size(), 255u);
    for (int b = 1; b < 256; ++b) {
        // Bytes are converted one at a time because a single byte without a character would make
        // iconv reject the whole text.
        const auto oracle = iconv_bytes("CP1252", "UTF-16LE", std::string(1, static_cast<char>(b)));
        if (oracle.has_value()) {
            // Without the casts, a byte from 0x80 up could be sign-extended and spill into the
            // other half of the unit.
            const SQLWCHAR expect = static_cast<SQLWCHAR>(static_cast<unsigned char>((*oracle)[0]) |
                                                          static_cast<unsigned char>((*oracle)[1]) << 8);
            EXPECT_EQ(wide[b - 1], expect) << b;
        } else {
            EXPECT_EQ(wide[b - 1], b) << b;  // a byte without a character keeps its value
        }
    }
    const Units z = nts(wide);
    EXPECT_EQ(from_dup(wide_to_ansi_dup(z.data())), all);  // every byte survives the round trip

    const Units foreign = nts({'a', 0x4E2D, 0xD83D, 0xDE00, 0x20AC, 0xDC00});
    // The Chinese character, the pair and the lone surrogate each become a single question mark,
    // while 20AC has the byte 80.
    EXPECT_EQ(from_dup(wide_to_ansi_dup(foreign.data())), "a??\x80?");
    EXPECT_EQ(from_dup(wide_to_ansi_dup_n(foreign.data(), 2)), "a?");

    SQLWCHAR w[8];
    int64_t len = 0;
    EXPECT_EQ(ansi_to_wide_buf("abc", w, 8, &len), 0);
    // Lengths and sizes are in bytes here: abc takes 6, plus 2 for the terminator. When abcd is
    // cut, len is still its full 8.
    EXPECT_EQ(len, 6);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(ansi_to_wide_buf("abcd", w, 8, &len), -1);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(Units(w, w + wide_length(w)), (Units{'a', 'b', 'c'}));
    // A null buffer is accepted as a request for the length, but a size of 1 byte fails because
    // the terminator needs 2.
    EXPECT_EQ(ansi_to_wide_buf("abcd", nullptr, 8, &len), 0);
    EXPECT_EQ(ansi_to_wide_buf("abcd", w, 1, &len), -1);

    // The 9s reveal which elements a call leaves alone. With a limit of 4 units, ab and its
    // terminator take 3 and the last stays 9.
    SQLWCHAR into[4] = {9, 9, 9, 9};
    ansi_to_wide_into(into, "ab", 4);
    EXPECT_EQ(Units(into, into + 4), (Units{'a', 'b', 0, 9}));
    ansi_to_wide_into(into, "wxyz", 3);
    EXPECT_EQ(Units(into, into + 4), (Units{'w', 'x', 'y', 9}));  // no room: no terminator
    EXPECT_EQ(Units(w, w + wide_length(ansi_to_wide_copy(w, "\x80!"))), (Units{0x20AC, '!'}));

    char nb[4] = {9, 9, 9, 9};
    const Units abc = nts({'a', 'b', 0x20AC});
    wide_to_ansi_into(nb, abc.data(), 4);
    EXPECT_EQ(std::string(nb, 4), std::string("ab\x80\0", 4));
    char nb2[4] = {9, 9, 9, 9};
    // The two bytes are used up by the text, so no terminator is stored and the 9s behind them
    // remain.
    wide_to_ansi_into(nb2, abc.data(), 2);
    EXPECT_EQ(std::string(nb2, 4), std::string("ab\x09\x09", 4));

    const std::string latin = "caf\xE9 \x80";
    const auto utf8 = iconv_bytes("CP1252", "UTF-8", latin);
    char u[32];
    EXPECT_EQ(std::string(ansi_to_utf8_buf(u, latin.c_str(), sizeof u)), *utf8);
    // The first five characters take 6 bytes and the terminator 1, which leaves 1 of the 8.
    EXPECT_EQ(std::string(ansi_to_utf8_buf(u, latin.c_str(), 8)), "caf\xC3\xA9 ");  // the euro needs 3
}

TEST(UtilTextConv, NullInputs) {
    EXPECT_EQ(wide_to_utf8_dup(nullptr), nullptr);
    EXPECT_EQ(utf8_to_wide_dup(nullptr), nullptr);
    EXPECT_EQ(ansi_to_wide_dup(nullptr, UTIL_NTS), nullptr);
    EXPECT_EQ(wide_to_ansi_dup(nullptr), nullptr);
    EXPECT_EQ(utf8_length_of_wide(nullptr, UTIL_NTS), 0);
    EXPECT_EQ(utf8_char_count(nullptr, UTIL_NTS), 0);
    EXPECT_EQ(utf8_char_count("", UTIL_NTS), 0);
    EXPECT_EQ(wide_length(nullptr), 0);
    // The count stops at the zero byte although 5 bytes are given, unlike utf8_to_wide_n, which
    // converts a zero byte like any other.
    EXPECT_EQ(utf8_char_count("ab\0cd", 5), 2);
}

}  // namespace
