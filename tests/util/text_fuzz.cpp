// Round-trip invariants of the UTF-8, UTF-16 and ANSI converters and of the argument splitter.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/str_util.h"
#include "util/textconv.h"

namespace {

using Units = std::vector<SQLWCHAR>;

// Aborting makes the fuzzer record the current input as a crash.
[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}
// The text of the condition becomes the message. Unlike assert, the check stays active when NDEBUG
// is defined.
#define CHECK(c) \
    if (!(c)) fail(#c)

// An independent well-formedness check (Unicode Table 3-7).
bool well_formed(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n;
        // These bounds apply to the first continuation byte only; later ones use 80 to BF. Raising
        // lo after E0 and F0 shuts out overlong forms, lowering hi after ED shuts out surrogates,
        // and lowering it after F4 shuts out values beyond U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80) n = 0;
        else if (b >= 0xC2 && b <= 0xDF) n = 1;
        else if (b == 0xE0) n = 2, lo = 0xA0;
        else if (b == 0xED) n = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) n = 2;
        else if (b == 0xF0) n = 3, lo = 0x90;
        else if (b == 0xF4) n = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3) n = 3;
        else return false;
        // The last continuation byte is at i + n and must lie inside the string. E2 82 alone has n
        // = 2 and size 2, so it fails.
        if (i + n >= s.size() && n > 0) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
        }
        i += n + 1;
    }
    return true;
}

// Takes ownership of a converter's result: copies the units before the terminator and frees the
// buffer. A null result counts as a broken invariant.
Units take(SQLWCHAR *w) {
    CHECK(w != nullptr);
    Units u(w, w + wide_length(w));
    free(w);
    return u;
}
std::string take(char *s) {
    CHECK(s != nullptr);
    std::string r(s);
    free(s);
    return r;
}

bool high(SQLWCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(SQLWCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

// No lone surrogates: what every decoder must produce.
bool paired(const Units &u) {
    for (size_t i = 0; i < u.size(); ++i) {
        if (high(u[i])) {
            if (i + 1 >= u.size() || !low(u[i + 1])) return false;
            // Steps over the low half, which would otherwise be judged as a lone one.
            ++i;
        } else if (low(u[i])) {
            return false;
        }
    }
    return true;
}

// Sends one text through the UTF-8 functions and compares them with each other: w is the decoded
// text, z the same with a terminator, u its encoding. The text must hold no zero byte, since
// several calls read it through c_str(). size_seed only varies the piece and buffer sizes.
void utf8_side(const std::string &s, unsigned size_seed) {
    const Units w = take(utf8_to_wide_dup(s.c_str()));
    CHECK(paired(w));
    CHECK(static_cast<int64_t>(w.size()) == utf8_char_count(s.c_str(), UTIL_NTS));
    Units z = w;
    z.push_back(0);
    const std::string u = take(wide_to_utf8_dup(z.data()));
    CHECK(well_formed(u));
    // Ill-formed bytes have become U+FFFD in w, so u may differ from s, yet decoding u must lead
    // back to w. Only well-formed text must also come back byte for byte.
    CHECK(take(utf8_to_wide_dup(u.c_str())) == w);
    if (well_formed(s)) CHECK(u == s);

    // Pieces of any size give what the whole text gives.
    const size_t piece = 1 + size_seed % 7;
    Units got;
    // Bytes left unconsumed, such as the start of a cut character, wait here for the next piece.
    // With pieces of 1, E2 82 AC is held for two rounds and decoded in the third.
    std::string pending;
    for (size_t pos = 0; pos < s.size();) {
        const size_t n = std::min(piece, s.size() - pos);
        pending.append(s, pos, n);
        pos += n;
        // UTF-8 gives at most one unit per byte, so the buffer size cannot be what stops the
        // conversion.
        std::vector<SQLWCHAR> buf(pending.size() + 2);
        int64_t used = 0;
        const int64_t k = utf8_to_wide_n(pending.data(), buf.data(), static_cast<int64_t>(pending.size()),
                                         static_cast<int64_t>(buf.size()), &used);
        got.insert(got.end(), buf.begin(), buf.begin() + k);
        pending.erase(0, static_cast<size_t>(used));
    }
    // An unfinished character at the very end will get no more bytes, so the counted form has to
    // replace it as the whole conversion did.
    const Units rest = take(utf8_to_wide_dup_n(pending.data(), static_cast<int64_t>(pending.size())));
    got.insert(got.end(), rest.begin(), rest.end());
    CHECK(got == w);

    // Buffer forms: a terminated prefix of whole characters; 0 only when all of it fitted.
    const int64_t size = size_seed % 40;
    // The nonzero filler means that a zero found at wb[written] was stored by the call. The extra
    // element keeps the vector from being empty when size is 0.
    std::vector<SQLWCHAR> wb(static_cast<size_t>(size) + 1, 0x5555);
    int64_t written = -1;
    const int rc = utf8_to_wide_buf(s.c_str(), wb.data(), size, &written);
    if (size == 0) {
        CHECK(rc == -1);
    } else {
        CHECK(written >= 0 && written <= size - 1 && wb[written] == 0);
        CHECK(std::equal(wb.begin(), wb.begin() + written, w.begin()));
        CHECK((rc == 0) == (written == static_cast<int64_t>(w.size())));
        // A high surrogate in last place would be half of a cut pair.
        CHECK(written == 0 || !high(wb[written - 1]));
    }
    // Here size counts bytes, two per unit: 9 bytes give 4 units, 3 for text and 1 for the
    // terminator. The reported count is the full length even when the text was cut.
    std::vector<SQLWCHAR> bb(static_cast<size_t>(size) / 2 + 1, 0x5555);
    int64_t count = -1;
    const int rb = utf8_to_wide_bytes(s.c_str(), bb.data(), size, &count);
    CHECK(count == static_cast<int64_t>(w.size()));
    // Below 2 bytes not even a terminator fits, so the buffer must not be measured.
    if (size >= 2) {
        const int64_t n = wide_length(bb.data());
        CHECK(n <= size / 2 - 1 && std::equal(bb.begin(), bb.begin() + n, w.begin()));
        CHECK((rb == 0) == (n == static_cast<int64_t>(w.size())));
    }
    std::vector<char> cb(static_cast<size_t>(size) + 1, 'Z');
    const int rc8 = wide_to_utf8_buf(z.data(), cb.data(), size, &written);
    if (size > 0) {
        CHECK(written <= size - 1 && cb[written] == '\0');
        // cb is read up to its terminator, so one stored in the wrong place fails here too.
        CHECK(u.compare(0, static_cast<size_t>(written), cb.data()) == 0);
        CHECK(well_formed(std::string(cb.data())));
        CHECK((rc8 == 0) == (written == static_cast<int64_t>(u.size())));
    }

    // Every byte survives the ANSI round trip.
    const Units a = take(ansi_to_wide_dup(s.c_str(), UTIL_NTS));
    Units az = a;
    az.push_back(0);
    CHECK(take(wide_to_ansi_dup(az.data())) == s);
}

void wide_side(const uint8_t *data, size_t size) {
    Units w;
    // Units are built low byte first. A zero unit ends the text, as it would for the converters,
    // and an odd last byte is left out.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto u = static_cast<SQLWCHAR>(data[i] | data[i + 1] << 8);
        if (u == 0) break;
        w.push_back(u);
    }
    Units expect;  // lone surrogates become U+FFFD, pairs stay
    for (size_t i = 0; i < w.size(); ++i) {
        if (high(w[i]) && i + 1 < w.size() && low(w[i + 1])) {
            expect.push_back(w[i]);
            expect.push_back(w[++i]);
        } else {
            expect.push_back(high(w[i]) || low(w[i]) ? 0xFFFD : w[i]);
        }
    }
    Units z = w;
    z.push_back(0);
    const std::string u = take(wide_to_utf8_dup(z.data()));
    CHECK(well_formed(u));
    // The length function has to predict the converter's output, including the 3 bytes of each
    // U+FFFD.
    CHECK(static_cast<int64_t>(u.size()) == utf8_length_of_wide(z.data(), UTIL_NTS));
    CHECK(take(utf8_to_wide_dup(u.c_str())) == expect);
}

// Undoes the splitting of one word: it's becomes "it\'s", and an empty word becomes a pair of
// quotes, which the splitter still counts as a word.
std::string quoted(const std::string &word) {
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

void splitter(const std::string &s) {
    int count = -1;
    char **argv = nullptr;
    CHECK(split_command_line(s.c_str(), &count, &argv) == 0);
    CHECK(count >= 0 && argv != nullptr && argv[count] == nullptr);
    std::vector<std::string> words(argv, argv + count);
    free_argument_vector(argv);
    // Quoting every word and splitting again gives the same words.
    std::string joined;
    // The length before this word is added picks the separator, so both blanks and tabs can occur.
    for (const auto &w : words) joined += quoted(w) + (joined.size() % 2 ? " " : "\t");
    CHECK(split_command_line(joined.c_str(), &count, &argv) == 0);
    CHECK(std::vector<std::string>(argv, argv + count) == words);
    free_argument_vector(argv);
}

}  // namespace

// Entry point that libFuzzer calls once per input. The text ends at the first zero byte, and
// strnlen keeps the search within size because the data has no terminator. The last byte doubles
// as the size seed, while wide_side gets the complete input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string s(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    const unsigned seed = size > 0 ? data[size - 1] : 0;
    utf8_side(s, seed);
    wide_side(data, size);
    splitter(s);
    return 0;
}
