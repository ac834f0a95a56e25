// The four copies into application buffers. One plan decides how much of the source fits; each
// copy then moves its units and writes its terminator.
#include "odbc/convert/copy_out.h"

#include <sqlext.h>

#include <cstring>

#include "util/textconv.h"

namespace ifx::odbc {
namespace {

// Source units to copy when each takes unit bytes of the target and the terminator term bytes.
// -1 (code 58) for a cut that is not allowed. Otherwise the count, with code 19 for a cut, a
// target of size 0 and a piece shorter than the value; *write is false when nothing is to be
// written at all (no room for the terminator).
int64_t Plan(int64_t n, int64_t a, int64_t b, int term, bool allow_cut, SQLLEN size, int unit,
             DriverErrorCode *code, bool *write) {
    *write = false;
    if (size <= 0) {
        *code = err::kTruncated;
        return 0;
    }
    if (n * unit + term > size) {
        if (!allow_cut) {
            *code = err::kNumericRange;
            return -1;
        }
        *code = err::kTruncated;
        if (size < term) return 0;
        *write = true;
        return (size - term) / unit;
    }
    if (b != SQL_NO_TOTAL && a < b) *code = err::kTruncated;
    *write = true;
    return n;
}

SQLLEN WholeLength(int64_t n, int64_t b, int64_t factor) {
    if (b == SQL_NO_TOTAL) return SQL_NO_TOTAL;
    return static_cast<SQLLEN>((b != 0 ? b : n) * factor);
}

int Result(const DriverErrorCode *code) { return *code == err::kTruncated ? 1 : 0; }

void SetConsumed(int64_t *consumed, int64_t bytes) {
    if (consumed) *consumed = bytes;
}

uint16_t UnitAt(const uint8_t *p, int64_t i) {
    uint16_t u;
    std::memcpy(&u, p + 2 * i, 2);
    return u;
}

// The frame of every copy: the whole length out first, the plan, then move(keep) writes the
// units kept and the terminator and answers the source bytes it took.
template <class Move>
int Copy(int64_t n, int64_t a, int64_t b, int term, int unit, int64_t length_factor, bool allow_cut, SQLLEN size,
         SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed, Move move) {
    if (length_out) *length_out = WholeLength(n, b, length_factor);
    SetConsumed(consumed, 0);
    bool write = false;
    const int64_t keep = Plan(n, a, b, term, allow_cut, size, unit, code, &write);
    if (keep < 0) return -1;
    if (write) SetConsumed(consumed, move(keep));
    return Result(code);
}

}  // namespace

int CopyCharOut(const void *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut, void *target,
                SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed) {
    return Copy(n, a, b, terminate ? 1 : 0, 1, 1, allow_cut, size, length_out, code, consumed, [&](int64_t keep) {
        auto *out = static_cast<char *>(target);
        if (keep) std::memmove(out, source, static_cast<size_t>(keep));
        if (terminate) out[keep] = '\0';
        return keep;
    });
}

int CopyWCharToChar(const SQLWCHAR *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut,
                    void *target, SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed) {
    return Copy(n, a, b, terminate ? 1 : 0, 1, 1, allow_cut, size, length_out, code, consumed, [&](int64_t keep) {
        auto *out = static_cast<unsigned char *>(target);
        const auto *in = reinterpret_cast<const uint8_t *>(source);
        for (int64_t i = 0; i < keep; ++i) out[i] = unicode_to_ansi_byte(UnitAt(in, i));
        if (terminate) out[keep] = '\0';
        return 2 * keep;
    });
}

int CopyCharToWChar(const char *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut,
                    void *target, SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed) {
    return Copy(n, a, b, terminate ? 2 : 0, 2, 2, allow_cut, size, length_out, code, consumed, [&](int64_t keep) {
        auto *out = static_cast<uint8_t *>(target);
        for (int64_t i = 0; i < keep; ++i) {
            const auto u = static_cast<uint16_t>(ansi_byte_to_unicode(static_cast<unsigned char>(source[i])));
            std::memcpy(out + 2 * i, &u, 2);
        }
        if (terminate) std::memset(out + 2 * keep, 0, 2);
        return keep;
    });
}

int CopyWCharOut(const void *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut, void *target,
                 SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed) {
    return Copy(n, a, b, terminate ? 2 : 0, 1, 1, allow_cut, size, length_out, code, consumed, [&](int64_t keep) {
        const auto *in = static_cast<const uint8_t *>(source);
        if (keep < n) {
            keep &= ~int64_t{1};
            // Keep a surrogate pair whole for the next piece, unless one unit is all that fits.
            const int64_t units = keep / 2;
            if (units >= 2 && keep + 2 <= n) {
                const uint16_t last = UnitAt(in, units - 1), next = UnitAt(in, units);
                if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) keep -= 2;
            }
        }
        auto *out = static_cast<uint8_t *>(target);
        if (keep) std::memmove(out, in, static_cast<size_t>(keep));
        if (terminate) std::memset(out + keep, 0, 2);
        return keep;
    });
}

}  // namespace ifx::odbc
