// The four copies through which every text and binary result reaches an application buffer.
//
// Arguments: the source, n its length, a the length of this piece, b the value's whole length
// (0 = n, SQL_NO_TOTAL = unknown), whether to terminate and whether a cut is allowed, the
// target with its size in bytes, the length out (may be null) and the statement's code field.
// The length out receives the whole length first, then the data follows. A target too small
// for the terminator receives nothing; size 0 sets code 19. A cut sets code 19 when allowed,
// else code 58 and nothing is written. A piece shorter than the whole value sets code 19.
// Result: 1 whenever the code is 19 (an earlier cut in the same call counts too), else 0;
// -1 with code 58. consumed (may be null) receives the source bytes that reached the target.
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

// Bytes to bytes.
int CopyCharOut(const void *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut, void *target,
                SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed = nullptr);
// UTF-16 units to ANSI code page bytes, one byte per unit; n, a and b count units.
int CopyWCharToChar(const SQLWCHAR *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut,
                    void *target, SQLLEN size, SQLLEN *length_out, DriverErrorCode *code,
                    int64_t *consumed = nullptr);
// ANSI code page bytes to UTF-16 units, one unit per byte; the lengths out count target bytes.
int CopyCharToWChar(const char *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut,
                    void *target, SQLLEN size, SQLLEN *length_out, DriverErrorCode *code,
                    int64_t *consumed = nullptr);
// UTF-16 to UTF-16, every length in bytes; a cut keeps whole units and never splits a
// surrogate pair unless the target has room for only one unit.
int CopyWCharOut(const void *source, int64_t n, int64_t a, int64_t b, bool terminate, bool allow_cut, void *target,
                 SQLLEN size, SQLLEN *length_out, DriverErrorCode *code, int64_t *consumed = nullptr);

}  // namespace ifx::odbc
