// The driver error table: every layer reports failure as a DriverErrorCode, the row number
// of this one table (0 = no error). Rows hold the ODBC 2 SQLSTATE and the English message.
#pragma once

#include <cstdint>

using DriverErrorCode = int32_t;

struct DriverErrorRow {
    const char *sqlstate;  // five characters, ODBC 2 form; null for a code without a row
    const char *message;
};

constexpr int kDriverErrorRows = 185;  // codes 0..184
extern const DriverErrorRow kDriverErrorTable[kDriverErrorRows];

// The row of a code, or null for 0, a gap in the table or a code beyond it.
inline const DriverErrorRow *DriverErrorLookup(DriverErrorCode code) {
    if (code <= 0 || code >= kDriverErrorRows || !kDriverErrorTable[code].sqlstate) return nullptr;
    return &kDriverErrorTable[code];
}

// Codes that other modules test by number.
namespace err {
constexpr DriverErrorCode kDriverNotSupported = 1;
constexpr DriverErrorCode kGeneral = 15;
constexpr DriverErrorCode kMemory = 16;
constexpr DriverErrorCode kInvalidColumn = 17;
constexpr DriverErrorCode kProgramType = 18;
constexpr DriverErrorCode kTruncated = 19;
constexpr DriverErrorCode kInvalidArgument = 21;
constexpr DriverErrorCode kSequence = 22;
constexpr DriverErrorCode kInvalidTransactionCode = 23;
constexpr DriverErrorCode kInvalidLength = 25;
constexpr DriverErrorCode kDescTypeRange = 26;
constexpr DriverErrorCode kOptionRange = 27;
constexpr DriverErrorCode kInvalidParameter = 28;
constexpr DriverErrorCode kInvalidScale = 29;
constexpr DriverErrorCode kFetchTypeRange = 38;
constexpr DriverErrorCode kRowRange = 39;
constexpr DriverErrorCode kCursorPosition = 41;
constexpr DriverErrorCode kNotCapable = 43;
constexpr DriverErrorCode kWrongParamCount = 48;
constexpr DriverErrorCode kRestrictedType = 49;
constexpr DriverErrorCode kConnectionInUse = 51;
constexpr DriverErrorCode kNotConnected = 52;
constexpr DriverErrorCode kConnectRejected = 53;
constexpr DriverErrorCode kNumericRange = 58;
constexpr DriverErrorCode kAssignment = 59;
constexpr DriverErrorCode kNoBoundColumns = 56;  // 21S02: an update or add with no column to write
constexpr DriverErrorCode kStringLength = 62;
constexpr DriverErrorCode kCursorState = 64;
constexpr DriverErrorCode kTransactionState = 65;
constexpr DriverErrorCode kSyntaxOrAccess = 68;
constexpr DriverErrorCode kNoMoreResults = 73;
constexpr DriverErrorCode kCompletedWithWarning = 74;
constexpr DriverErrorCode kOptionChanged = 75;
constexpr DriverErrorCode kCancelClosed = 79;
constexpr DriverErrorCode kOutputPending = 80;
constexpr DriverErrorCode kErrorInRow = 81;
constexpr DriverErrorCode kNoDataFound = 82;
constexpr DriverErrorCode kBeforeStart = 85;
constexpr DriverErrorCode kBeyondEnd = 86;
constexpr DriverErrorCode kNoRowsChanged = 91;    // 01S03, an error
constexpr DriverErrorCode kManyRowsChanged = 92;  // 01S04, a success with information
constexpr DriverErrorCode kInvalidNow = 93;
constexpr DriverErrorCode kScrollWithParams = 96;
constexpr DriverErrorCode kInvalidDescIndex = 100;
constexpr DriverErrorCode kTooManyUpdates = 101;  // rows kept vanishing while a keyset block was read
constexpr DriverErrorCode kNeedData = 102;
constexpr DriverErrorCode kFractionalTruncation = 104;
constexpr DriverErrorCode kStringTruncated = 109;
constexpr DriverErrorCode kIndicatorRequired = 118;
constexpr DriverErrorCode kInvalidCharacterValue = 121;  // 22018
constexpr DriverErrorCode kHandleLimit = 131;
constexpr DriverErrorCode kImplementationRowDesc = 132;  // S1016: an IRD record is not written
constexpr DriverErrorCode kAutoDescriptor = 133;
constexpr DriverErrorCode kNonCharacterPieces = 135;  // S1019, HY019 for ODBC 3
constexpr DriverErrorCode kInconsistentDescriptor = 137;  // S1021
constexpr DriverErrorCode kInvalidAttrValue = 138;
constexpr DriverErrorCode kBulkCursorType = 149;  // IM924
constexpr DriverErrorCode kBookmarkRange = 150;   // IM925: a bookmark outside the current rowset
constexpr DriverErrorCode kAgentNotReady = 152;
constexpr DriverErrorCode kFailoverCompleted = 183;
constexpr DriverErrorCode kFailoverAborted = 184;
}  // namespace err
