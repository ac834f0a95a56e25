// Text converters: one decoder and one encoder per side, shared by every form.
#include "util/textconv.h"

#include <cstdlib>
#include <cstring>

namespace {

// Converts text between UTF-16, UTF-8 and Windows-1252, called ANSI here. The loops encode_utf8
// and decode_utf8 read one character as a code point, check that its whole encoding fits, then
// write it, so their output is not cut inside a character. The public forms differ in how lengths
// are given, whether a terminator is written and what truncation returns; those that must measure
// first run the loop with a null buffer. Malformed input becomes U+FFFD in UTF-8 and UTF-16
// output, but the forms that report consumed input leave a sequence cut off at the end for the
// next call.
constexpr uint32_t kReplacement = 0xFFFD;

struct Units {
    const SQLWCHAR *p;
    size_t n;
};

size_t ulen(const SQLWCHAR *t) {
    size_t n = 0;
    while (t[n] != 0) ++n;
    return n;
}

// An explicit count is taken as it is, so zero units inside it are converted as text; a negative
// count other than UTIL_NTS means 0.
size_t count_or_nts(const SQLWCHAR *t, int64_t count) {
    if (count == UTIL_NTS) return ulen(t);
    return count < 0 ? 0 : static_cast<size_t>(count);
}

size_t bytes_or_nts(const char *t, int64_t count) {
    if (count == UTIL_NTS) return strlen(t);
    return count < 0 ? 0 : static_cast<size_t>(count);
}

// One character from UTF-16 units. Returns units used: 1 or 2; 0 when a high surrogate ends a
// piece that more may follow (whole = false).
size_t read_wide(const SQLWCHAR *w, size_t n, bool whole, uint32_t &cp) {
    const uint32_t u = w[0];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (n >= 2 && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(w[1]) - 0xDC00);
            return 2;
        }
        if (n < 2 && !whole) return 0;
        cp = kReplacement;
        return 1;
    }
    cp = (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u;
    return 1;
}

// Must agree with put_utf8: encode_utf8 checks the room with this size, and put_utf8 then writes
// without a limit.
size_t utf8_size(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

size_t put_utf8(uint32_t cp, char *out) {
    auto *o = reinterpret_cast<unsigned char *>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// One character from UTF-8 (the well-formed table of the Unicode standard). Returns bytes used;
// an ill-formed sequence gives U+FFFD for its maximal valid prefix (at least one byte). 0 when a
// piece ends inside a sequence that more may complete (whole = false).
size_t read_utf8(const unsigned char *s, size_t n, bool whole, uint32_t &cp) {
    const unsigned b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        // The narrowed ranges keep out code points that have a shorter encoding (E0, F0),
        // surrogates (ED) and values above 0x10FFFF (F4).
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        cp = kReplacement;
        return 1;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (i >= n) {
            if (!whole) return 0;
            cp = kReplacement;
            return i;
        }
        const unsigned c = s[i];
        const unsigned l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            // The offending byte is not used up: E2 82 41 returns 2 with U+FFFD, and 41 is then
            // read as the letter A.
            cp = kReplacement;
            return i;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return need + 1;
}

size_t wide_size(uint32_t cp) { return cp >= 0x10000 ? 2 : 1; }

size_t put_wide(uint32_t cp, SQLWCHAR *out) {
    if (cp >= 0x10000) {
        // Reverse of read_wide: 0x1F600 leaves 0xF600, which splits into 0x3D and 0x200, giving
        // D83D DE00.
        cp -= 0x10000;
        out[0] = static_cast<SQLWCHAR>(0xD800 + (cp >> 10));
        out[1] = static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF));
        return 2;
    }
    out[0] = static_cast<SQLWCHAR>(cp);
    return 1;
}

// What a conversion loop got done. The in count lets a caller resume at the first unread
// character; all is false both when the limit stopped the loop and when a cut-off sequence was
// left unread.
struct Progress {
    size_t in = 0;   // input units or bytes used
    size_t out = 0;  // output bytes or units written
    bool all = true; // every input character was written
};

// UTF-16 to UTF-8 into at most limit bytes (buf may be null to measure).
Progress encode_utf8(const SQLWCHAR *w, size_t n, char *buf, size_t limit, bool whole) {
    Progress p;
    while (p.in < n) {
        uint32_t cp;
        const size_t used = read_wide(w + p.in, n - p.in, whole, cp);
        if (used == 0) break;
        const size_t size = utf8_size(cp);
        // Room is checked for the whole character: two euro signs with a limit of 4 write 3 bytes,
        // leaving in at 1 and all false.
        if (p.out + size > limit) {
            p.all = false;
            break;
        }
        if (buf != nullptr) put_utf8(cp, buf + p.out);
        p.out += size;
        p.in += used;
    }
    if (p.in < n) p.all = false;
    return p;
}

// UTF-8 to UTF-16 into at most limit units (buf may be null to measure).
Progress decode_utf8(const char *s, size_t n, SQLWCHAR *buf, size_t limit, bool whole) {
    Progress p;
    auto *u = reinterpret_cast<const unsigned char *>(s);
    while (p.in < n) {
        uint32_t cp;
        const size_t used = read_utf8(u + p.in, n - p.in, whole, cp);
        if (used == 0) break;
        const size_t size = wide_size(cp);
        // A character beyond 0xFFFF needs two free units, so the last unit of a buffer can stay
        // unused and no pair is split.
        if (p.out + size > limit) {
            p.all = false;
            break;
        }
        if (buf != nullptr) put_wide(cp, buf + p.out);
        p.out += size;
        p.in += used;
    }
    if (p.in < n) p.all = false;
    return p;
}

constexpr size_t kUnlimited = static_cast<size_t>(-1);

size_t units_of(const char *s, size_t n) { return decode_utf8(s, n, nullptr, kUnlimited, true).out; }

// Windows-1252 0x80-0x9F; the five bytes without a character map to the C1 control of the same
// value, as the Windows conversion does, so that every byte survives a round trip.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Wide to ANSI: one byte per character (a pair is one '?'). Returns bytes written.
size_t encode_ansi(const SQLWCHAR *w, size_t n, char *buf, size_t limit, size_t *used_units) {
    size_t in = 0, out = 0;
    // Each character uses at least one unit and gives one byte, so a buffer of n bytes holds the
    // result for n units.
    while (in < n && out < limit) {
        uint32_t cp;
        in += read_wide(w + in, n - in, true, cp);
        buf[out++] = static_cast<char>(unicode_to_ansi_byte(cp));
    }
    if (used_units != nullptr) *used_units = in;
    return out;
}

void decode_ansi(const char *s, size_t n, SQLWCHAR *buf) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<SQLWCHAR>(ansi_byte_to_unicode(static_cast<unsigned char>(s[i])));
}

// The longest prefix of n units that does not end in the first half of a pair.
size_t whole_units(const SQLWCHAR *w, size_t n) {
    // Reads w[n], so the caller must pass an n at which the text or its terminator is still
    // readable.
    if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF && w[n] >= 0xDC00 && w[n] <= 0xDFFF) return n - 1;
    return n;
}

}  // namespace

uint32_t ansi_byte_to_unicode(unsigned char byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : byte;
}

unsigned char unicode_to_ansi_byte(uint32_t cp) {
    // Code points 0x80 to 0x9F go to the table search, which finds the five controls it lists,
    // such as 0x81, and gives '?' for the rest.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (unsigned i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

int64_t wide_length(const SQLWCHAR *text) { return text != nullptr ? static_cast<int64_t>(ulen(text)) : 0; }

int64_t utf8_length_of_wide(const SQLWCHAR *text, int64_t count) {
    if (text == nullptr) return 0;
    return static_cast<int64_t>(encode_utf8(text, count_or_nts(text, count), nullptr, kUnlimited, true).out);
}

// Writes no terminator: the return value is the only mark of where the text ends.
int64_t wide_to_utf8(const SQLWCHAR *text, char *buf, int64_t limit) {
    if (text == nullptr || buf == nullptr || limit <= 0) return 0;
    return static_cast<int64_t>(encode_utf8(text, ulen(text), buf, static_cast<size_t>(limit), true).out);
}

int64_t wide_to_utf8_n(const SQLWCHAR *text, char *buf, int64_t count, int64_t limit, int64_t *consumed) {
    if (consumed != nullptr) *consumed = 0;
    if (text == nullptr || buf == nullptr || limit <= 0) return 0;
    // whole is false here, so a high surrogate in the last position stays out of consumed; the
    // caller passes it again at the front of the next piece.
    const Progress p = encode_utf8(text, count_or_nts(text, count), buf, static_cast<size_t>(limit), false);
    if (consumed != nullptr) *consumed = static_cast<int64_t>(p.in);
    return static_cast<int64_t>(p.out);
}

char *wide_to_utf8_dup_n(const SQLWCHAR *text, int64_t count) {
    if (text == nullptr) return nullptr;
    const size_t n = count_or_nts(text, count);
    // Both passes use the same input and whole flag, so the second fills exactly the bytes
    // measured by the first.
    const size_t bytes = encode_utf8(text, n, nullptr, kUnlimited, true).out;
    auto *out = static_cast<char *>(malloc(bytes + 1));
    if (out == nullptr) return nullptr;
    encode_utf8(text, n, out, bytes, true);
    out[bytes] = '\0';
    return out;
}

char *wide_to_utf8_dup(const SQLWCHAR *text) { return wide_to_utf8_dup_n(text, UTIL_NTS); }

int wide_to_utf8_buf(const SQLWCHAR *text, char *buf, int64_t size, int64_t *written) {
    if (text == nullptr || buf == nullptr || size <= 0) return -1;
    // One byte is held back for the terminator, so a truncated result is still a terminated
    // string, though the return is -1.
    const Progress p = encode_utf8(text, ulen(text), buf, static_cast<size_t>(size - 1), true);
    buf[p.out] = '\0';
    if (written != nullptr) *written = static_cast<int64_t>(p.out);
    return p.all ? 0 : -1;
}

int64_t utf8_char_count(const char *text, int64_t count) {
    if (text == nullptr) return 0;
    size_t n = bytes_or_nts(text, count);
    // Here an explicit count is only an upper bound: a NUL inside it ends the text, unlike in
    // utf8_to_wide_n.
    if (count != UTIL_NTS) n = strnlen(text, n);
    return static_cast<int64_t>(units_of(text, n));
}

int64_t utf8_to_wide(const char *text, SQLWCHAR *buf, int64_t limit) {
    if (text == nullptr || buf == nullptr || limit <= 0) return 0;
    return static_cast<int64_t>(decode_utf8(text, strlen(text), buf, static_cast<size_t>(limit), true).out);
}

int64_t utf8_to_wide_n(const char *text, SQLWCHAR *buf, int64_t count, int64_t limit, int64_t *consumed) {
    if (consumed != nullptr) *consumed = 0;
    if (text == nullptr || buf == nullptr || limit <= 0) return 0;
    // For a piece that is just E2 82 the result is 0 units and consumed is 0; the two bytes have
    // to be passed again together with what follows.
    const Progress p = decode_utf8(text, bytes_or_nts(text, count), buf, static_cast<size_t>(limit), false);
    if (consumed != nullptr) *consumed = static_cast<int64_t>(p.in);
    return static_cast<int64_t>(p.out);
}

SQLWCHAR *utf8_to_wide_dup_n(const char *text, int64_t count) {
    if (text == nullptr) return nullptr;
    const size_t n = bytes_or_nts(text, count);
    const size_t units = units_of(text, n);
    // calloc supplies the terminating zero unit, which decode_utf8 does not write.
    auto *out = static_cast<SQLWCHAR *>(calloc(units + 1, sizeof(SQLWCHAR)));
    if (out == nullptr) return nullptr;
    decode_utf8(text, n, out, units, true);
    return out;
}

SQLWCHAR *utf8_to_wide_dup(const char *text) { return utf8_to_wide_dup_n(text, UTIL_NTS); }

int utf8_to_wide_buf(const char *text, SQLWCHAR *buf, int64_t size, int64_t *written) {
    if (text == nullptr || buf == nullptr || size <= 0) return -1;
    const Progress p = decode_utf8(text, strlen(text), buf, static_cast<size_t>(size - 1), true);
    buf[p.out] = 0;
    if (written != nullptr) *written = static_cast<int64_t>(p.out);
    return p.all ? 0 : -1;
}

int utf8_to_wide_bytes(const char *text, SQLWCHAR *buf, int64_t size, int64_t *count) {
    if (text == nullptr) {
        if (count != nullptr) *count = 0;
        return -1;
    }
    const size_t n = strlen(text);
    // The count is in units, for the full text without its terminator, and does not depend on
    // whether a buffer is given or large enough.
    if (count != nullptr) *count = static_cast<int64_t>(units_of(text, n));
    if (buf == nullptr) return 0;
    if (size < 2) return -1;
    // size is in bytes: 10 bytes are 5 units, of which 4 may hold text. An odd last byte is
    // ignored.
    const Progress p = decode_utf8(text, n, buf, static_cast<size_t>(size / 2 - 1), true);
    buf[p.out] = 0;
    return p.all ? 0 : -1;
}

SQLWCHAR *utf8_to_wide_into(SQLWCHAR *buf, const char *text, int64_t size) {
    if (buf == nullptr || text == nullptr || size <= 0) return buf;
    const Progress p = decode_utf8(text, strlen(text), buf, static_cast<size_t>(size - 1), true);
    buf[p.out] = 0;
    return buf;
}

SQLWCHAR *utf8_to_wide_copy(SQLWCHAR *buf, const char *text) {
    if (buf == nullptr || text == nullptr) return buf;
    // No limit applies, so buf must have room for the whole text and a zero; strlen(text) + 1
    // units suffice, as no byte gives more than one unit.
    const Progress p = decode_utf8(text, strlen(text), buf, kUnlimited, true);
    buf[p.out] = 0;
    return buf;
}

SQLWCHAR *ansi_to_wide_dup(const char *text, int64_t count) {
    if (text == nullptr) return nullptr;
    const size_t n = bytes_or_nts(text, count);
    auto *out = static_cast<SQLWCHAR *>(calloc(n + 1, sizeof(SQLWCHAR)));
    if (out == nullptr) return nullptr;
    decode_ansi(text, n, out);
    return out;
}

int ansi_to_wide_buf(const char *text, SQLWCHAR *buf, int64_t size, int64_t *length) {
    const size_t n = text != nullptr ? strlen(text) : 0;
    // Length and size are in bytes: abc reports 6, terminator not counted, even when buf is null
    // or too small.
    if (length != nullptr) *length = static_cast<int64_t>(2 * n);
    if (buf == nullptr) return 0;
    if (text == nullptr || size < 2) return -1;
    const size_t units = static_cast<size_t>(size / 2);
    if (n + 1 <= units) {
        decode_ansi(text, n, buf);
        buf[n] = 0;
        return 0;
    }
    decode_ansi(text, units - 1, buf);
    buf[units - 1] = 0;
    return -1;
}

SQLWCHAR *ansi_to_wide_copy(SQLWCHAR *buf, const char *text) {
    if (buf == nullptr || text == nullptr) return buf;
    const size_t n = strlen(text);
    decode_ansi(text, n, buf);
    buf[n] = 0;
    return buf;
}

SQLWCHAR *ansi_to_wide_into(SQLWCHAR *buf, const char *text, int64_t size) {
    if (buf == nullptr || text == nullptr || size <= 0) return buf;
    const size_t n = strlen(text);
    const size_t room = static_cast<size_t>(size);
    if (n < room) {
        decode_ansi(text, n, buf);
        buf[n] = 0;
    } else {
        // A text that fills the buffer gets no terminator: abc with size 3 writes three units and
        // no zero. utf8_to_wide_into differs, keeping one unit back for the zero.
        decode_ansi(text, room, buf);
    }
    return buf;
}

char *wide_to_ansi_dup_n(const SQLWCHAR *text, int64_t count) {
    if (text == nullptr) return nullptr;
    const size_t n = count_or_nts(text, count);
    auto *out = static_cast<char *>(malloc(n + 1));
    if (out == nullptr) return nullptr;
    // encode_ansi returns at most n, so the terminator lands inside the n + 1 bytes; each
    // surrogate pair leaves one byte unused.
    out[encode_ansi(text, n, out, n, nullptr)] = '\0';
    return out;
}

char *wide_to_ansi_dup(const SQLWCHAR *text) { return wide_to_ansi_dup_n(text, UTIL_NTS); }

char *wide_to_ansi_into(char *buf, const SQLWCHAR *text, int64_t size) {
    if (buf == nullptr || text == nullptr || size <= 0) return buf;
    const size_t n = ulen(text);
    size_t used = 0;
    const size_t out = encode_ansi(text, n, buf, static_cast<size_t>(size), &used);
    if (used == n && out < static_cast<size_t>(size)) buf[out] = '\0';
    return buf;
}

int wide_copy_buf(const SQLWCHAR *text, SQLWCHAR *buf, int64_t size, int64_t *length) {
    if (text == nullptr || buf == nullptr || size <= 0) return -1;
    const size_t n = ulen(text);
    if (n + 1 <= static_cast<size_t>(size)) {
        memcpy(buf, text, (n + 1) * sizeof(SQLWCHAR));
        if (length != nullptr) *length = static_cast<int64_t>(n);
        return 0;
    }
    // size - 1 is below n here, so whole_units may read the unit after the cut. For a, D83D, DE00
    // and size 3, the cut after D83D moves back and only a is copied.
    const size_t k = whole_units(text, static_cast<size_t>(size - 1));
    memcpy(buf, text, k * sizeof(SQLWCHAR));
    buf[k] = 0;
    if (length != nullptr) *length = static_cast<int64_t>(k);
    return -1;
}

int wide_copy_buf_len(const SQLWCHAR *text, SQLWCHAR *buf, int64_t size, int64_t *length) {
    if (text == nullptr) return -1;
    if (length != nullptr) *length = static_cast<int64_t>(ulen(text));
    if (buf == nullptr) return 0;
    // Null is passed so that *length keeps the full length of the text; wide_copy_buf would
    // replace it with the number of units copied.
    return wide_copy_buf(text, buf, size, nullptr);
}

char *ansi_to_utf8_buf(char *buf, const char *text, int64_t size) {
    if (buf == nullptr || text == nullptr || size <= 0) return buf;
    const size_t limit = static_cast<size_t>(size - 1);
    size_t out = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        const uint32_t cp = ansi_byte_to_unicode(static_cast<unsigned char>(*p));
        // One input byte can become up to three: 0x80 is the euro sign, E2 82 AC. Conversion stops
        // at the first character that does not fit; a size of 3 * strlen(text) + 1 is enough for
        // the whole text.
        if (out + utf8_size(cp) > limit) break;
        out += put_utf8(cp, buf + out);
    }
    buf[out] = '\0';
    return buf;
}
