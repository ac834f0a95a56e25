// Arguments of the wide entry points: an input text as a UTF-8 copy for the length of a call,
// and an output text counted in characters that a call fills through a narrow scratch buffer
// of four bytes per character.
#pragma once

#include <sql.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "util/textconv.h"

namespace ifx::odbc {

inline constexpr char kEmptyText[] = "";

// A wide input text as UTF-8 for the length of the call.
class WideIn {
public:
    WideIn(const SQLWCHAR *text, int64_t length) : length_(length) {
        if (!text) {
            text_ = nullptr;
        } else if (length == SQL_NTS || length >= 0) {
            owned_ = wide_to_utf8_dup_n(text, length == SQL_NTS ? SQL_NTS : length);
            text_ = owned_;
            length_ = SQL_NTS;
            failed_ = owned_ == nullptr;
        } else {
            // A bad length is passed on unchanged, so the call reports it.
            text_ = kEmptyText;
        }
    }
    // Copies can hold a password or a connection string: wiped before they go back to the heap.
    ~WideIn() {
        if (owned_) explicit_bzero(owned_, strlen(owned_));
        free(owned_);
    }
    WideIn(const WideIn &) = delete;
    WideIn &operator=(const WideIn &) = delete;

    SQLCHAR *text() const { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text_)); }
    int64_t length() const { return length_; }
    bool failed() const { return failed_; }

private:
    char *owned_ = nullptr;
    const char *text_ = nullptr;
    int64_t length_;
    bool failed_ = false;
};

// A wide output text counted in characters, filled through a narrow scratch buffer. Its full
// length in characters needs the whole narrow text: a call that only reads (repeatable) starts
// with four bytes a character and, when that cut its text, is asked again with room for all of
// it (Regrow); a call that cannot be repeated (a connect) gets room for the most its narrow
// argument can carry from the start.
class WideOut {
public:
    // limit: the largest size the narrow argument can carry.
    WideOut(SQLWCHAR *buffer, int64_t chars, int64_t limit, bool repeatable)
        : buffer_(buffer), chars_(chars), limit_(limit) {
        if (chars < 0) size_ = chars;  // a bad length reaches the call, which reports it
        else if (!repeatable) Allocate(limit);
        else if (buffer && chars > 0) Allocate(chars * 4 > limit ? limit : chars * 4);
    }
    ~WideOut() { Release(); }
    WideOut(const WideOut &) = delete;
    WideOut &operator=(const WideOut &) = delete;

    SQLCHAR *scratch() const { return reinterpret_cast<SQLCHAR *>(scratch_); }
    int64_t size() const { return size_; }
    bool failed() const { return failed_; }

    // After a call whose narrow text of narrow_full bytes did not fit: room for all of it, when
    // the narrow argument can carry that much. True when the call should be asked again.
    // (Without memory for it the first answer stands.)
    bool Regrow(int64_t narrow_full) {
        if (size_ < 0 || narrow_full <= 0 || narrow_full < size_ || narrow_full + 1 > limit_) return false;
        char *bigger = static_cast<char *>(calloc(static_cast<size_t>(narrow_full) + 2, 1));
        if (!bigger) return false;
        Release();
        scratch_ = bigger;
        allocated_ = narrow_full + 2;
        size_ = narrow_full + 1;
        return true;
    }

    // After a successful call: the text into the caller's buffer and its full length in
    // characters (UTF-16 units); true when it was cut.
    template <typename Len>
    bool Finish(int64_t narrow_full, Len *length) {
        const char *text = scratch_ ? scratch_ : kEmptyText;
        int64_t have = static_cast<int64_t>(strlen(text));
        int64_t units = utf8_char_count(text, SQL_NTS);
        // Only past the narrow argument's limit (or without memory for a larger scratch) is
        // the text incomplete: each byte missing counts as at most one character.
        if (narrow_full > have) units += narrow_full - have;
        if (length) *length = static_cast<Len>(units > std::numeric_limits<Len>::max() ? std::numeric_limits<Len>::max() : units);
        // Without a buffer nothing was cut: the caller asked for the length only.
        if (!buffer_) return false;
        if (chars_ <= 0) return units > 0;
        int64_t written = 0;
        return utf8_to_wide_buf(text, buffer_, chars_, &written) != 0 || narrow_full > have;
    }

private:
    void Allocate(int64_t size) {
        scratch_ = static_cast<char *>(calloc(static_cast<size_t>(size) + 1, 1));
        failed_ = scratch_ == nullptr;
        allocated_ = scratch_ ? size + 1 : 0;
        size_ = scratch_ ? size : 0;
    }
    void Release() {
        if (scratch_) explicit_bzero(scratch_, static_cast<size_t>(allocated_));
        free(scratch_);
        scratch_ = nullptr;
        allocated_ = size_ = 0;
    }

    SQLWCHAR *buffer_;
    int64_t chars_;
    int64_t limit_;
    char *scratch_ = nullptr;
    int64_t allocated_ = 0;
    int64_t size_ = 0;
    bool failed_ = false;
};

}  // namespace ifx::odbc
