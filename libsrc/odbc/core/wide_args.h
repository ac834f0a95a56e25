// Arguments of the wide entry points: an input text as a UTF-8 copy for the length of a call,
// and an output text counted in characters that a call fills through a narrow scratch buffer
// of four bytes per character.
#pragma once

#include <sql.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// A wide output text counted in characters, filled through a narrow scratch buffer.
class WideOut {
public:
    // limit: the largest size the narrow argument can carry.
    WideOut(SQLWCHAR *buffer, int64_t chars, int64_t limit) : buffer_(buffer), chars_(chars) {
        if (buffer && chars > 0) {
            scratch_ = static_cast<char *>(calloc(static_cast<size_t>(chars) * 4 + 1, 1));
            failed_ = scratch_ == nullptr;
            size_ = chars * 4 > limit ? limit : chars * 4;
        } else {
            size_ = chars < 0 ? chars : 0;
        }
    }
    ~WideOut() {
        if (scratch_) explicit_bzero(scratch_, static_cast<size_t>(chars_) * 4 + 1);
        free(scratch_);
    }
    WideOut(const WideOut &) = delete;
    WideOut &operator=(const WideOut &) = delete;

    SQLCHAR *scratch() const { return reinterpret_cast<SQLCHAR *>(scratch_); }
    int64_t size() const { return size_; }
    bool failed() const { return failed_; }

    // After a successful call: the text into the caller's buffer and its full length in
    // characters; true when it was cut.
    template <typename Len>
    bool Finish(int64_t narrow_full, Len *length) {
        int64_t have = scratch_ ? static_cast<int64_t>(strlen(scratch_)) : 0;
        int64_t units = scratch_ ? utf8_char_count(scratch_, SQL_NTS) : 0;
        // Bytes the narrow copy could not hold count as at most one character each.
        if (narrow_full > have) units += narrow_full - have;
        if (length) *length = static_cast<Len>(units);
        // Without a buffer nothing was cut: the caller asked for the length only.
        bool cut = buffer_ != nullptr && narrow_full > have;
        if (buffer_ && chars_ > 0) {
            int64_t written = 0;
            if (utf8_to_wide_buf(scratch_ ? scratch_ : kEmptyText, buffer_, chars_, &written) != 0) cut = true;
        }
        return cut;
    }

private:
    SQLWCHAR *buffer_;
    int64_t chars_;
    char *scratch_ = nullptr;
    int64_t size_ = 0;
    bool failed_ = false;
};

}  // namespace ifx::odbc
