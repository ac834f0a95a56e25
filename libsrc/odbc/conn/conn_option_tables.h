// Connection options (ODBC 2) and connection attributes (ODBC 3): how each number is handled,
// where the setting lives, the InfoCodes of the driver options, and the copy of a text
// attribute into the caller's buffer. The cores that act on a connection read these tables.
#pragma once

#include <sqltypes.h>

#include <cstdint>

namespace ifx::odbc {

// SQLSetConnectOption, by option (read as unsigned 16-bit).
enum class SetOptionKind {
    kStatementDefault,   // 0-3, 5-12: IM001 for ODBC 3, else the connection's statement defaults
    kAsyncEnable,        // 4: IM001 for ODBC 3, else flag bit 3
    kAccessMode,         // 101
    kAutocommit,         // 102
    kLoginTimeout,       // 103
    kIgnored,            // 104, 105, 112: accepted
    kTranslateLibrary,   // 106
    kTranslateOption,    // 107
    kIsolation,          // 108
    kCurrentQualifier,   // 109
    kQuietMode,          // 111: the process-wide owner window
    kApplicationName,    // 1051: only before connecting
    kEnlistInDtc,        // 1207
    kDriverInteger,      // driver options with a 32-bit value: to the agent while connected
    kDriverText,         // 1212, 1214, 1254: driver options with a text value
    kEventCallback,      // 1280
    kEventUserData,      // 1281
    kOutOfRange,         // S1092
};
SetOptionKind SetConnectOptionKind(uint32_t option);

// SQLGetConnectOption, by option.
enum class GetOptionKind {
    kAsyncEnable,        // 4
    kAccessMode,         // 101
    kAutocommit,         // 102
    kLoginTimeout,       // 103
    kZero,               // 104, 110
    kEmptyText,          // 105
    kTranslateLibrary,   // 106: SQL_NO_DATA when none is set
    kTranslateOption,    // 107
    kIsolation,          // 108
    kCurrentQualifier,   // 109
    kQuietMode,          // 111: 0 when no owner
    kPacketSize,         // 112: kPacketSizeAnswer
    kDriverInteger,      // from the agent while connected
    kDriverText,         // 1212, 1214, 1254
    kOutOfRange,         // S1092
};
GetOptionKind GetConnectOptionKind(uint32_t option);
inline constexpr uint32_t kPacketSizeAnswer = 4096;

// The statement default an ODBC 2 statement option set on a connection becomes.
enum class StatementDefault {
    kNone,
    kQueryTimeout,    // 0
    kMaxRows,         // 1
    kNoScan,          // 2
    kMaxLength,       // 3
    kBindType,        // 5
    kCursorType,      // 6, and below: fields of the connection's cursor defaults
    kConcurrency,     // 7
    kKeysetSize,      // 8
    kRowsetSize,      // 9
    kSimulateCursor,  // 10
    kRetrieveData,    // 11
    kUseBookmarks,    // 12
};
StatementDefault StatementDefaultOf(uint32_t option);

// The InfoCodes a driver option travels under to the agent.
inline constexpr uint32_t DriverOptionIntCode(uint32_t option) { return 0x22030000u + option; }
inline constexpr uint32_t DriverOptionTextCode(uint32_t option) { return 0x21030000u + option; }
// The connection-option InfoCodes the cores use.
inline constexpr uint32_t kInfoAutocommit = 0x22030000u;
inline constexpr uint32_t kInfoAccessMode = 0x22030001u;
inline constexpr uint32_t kInfoIsolation = 0x2203006Cu;
inline constexpr uint32_t kInfoChangeCatalog = 0x2103006Du;  // set: the catalog's text
inline constexpr uint32_t kInfoCurrentCatalog = 0x2101000Du;  // get: text
inline constexpr uint32_t kInfoEventCallback = 0x22030500u;

// Capability bits of the connection that options need.
inline constexpr uint32_t kCapEnlistInDtc = 1u << 13;
inline constexpr uint32_t kCapEventCallback = 1u << 14;

// SQLSetConnectAttr, by attribute.
enum class SetAttrKind {
    kAsyncEnable,     // 4: the connection and every statement of it
    kCurrentCatalog,  // 109: the value copied into a terminated text unless SQL_NTS
    kToOption,        // handed to SQLSetConnectOption's core
    kNotSupported,    // 113, 10001, 10014: IM001
    kOutOfRange,      // S1092
};
SetAttrKind SetConnectAttrKind(int32_t attribute);

// SQLGetConnectAttr, by attribute.
enum class GetAttrKind {
    kQueryTimeoutDefault,  // 0: ODBC 2 only (IM001 for ODBC 3)
    kMaxRowsDefault,       // 1: string length SQL_NTS, then the option core
    kAsyncEnable,          // 4
    kToOption,             // 101-104, 107, 108, 110-112
    kTextThroughOption,    // 105, 106, 109: through a scratch buffer, copied by CopyAttrText*
    kZero,                 // 1209, 10001
    kNotSupported,         // 113, 10014: IM001
    kOutOfRange,           // S1092
};
GetAttrKind GetConnectAttrKind(int32_t attribute);

// Size of the scratch buffer text attributes are read into.
inline constexpr int kAttrScratchBytes = 512;
// Copies a text attribute out: at most buffer_length - 1 bytes, terminated when cut; the
// length in bytes of the whole text to *string_length unless it is null or holds SQL_NTS.
// A cut is no warning. Nothing is written when the buffer cannot hold a terminator.
void CopyAttrTextNarrow(const char *text, void *value, SQLINTEGER buffer_length, SQLINTEGER *string_length);
// The wide form: at most buffer_length / 2 - 1 UCS-2 units (a pair is never split), terminated;
// the string length is twice the text's length in units.
void CopyAttrTextWide(const SQLWCHAR *text, void *value, SQLINTEGER buffer_length, SQLINTEGER *string_length);
// A text attribute (the current catalog, the translation library, the application name) with
// an explicit length: the terminated copy (malloc'd; null when memory runs out). Narrow:
// length bytes; wide: length is in bytes, length / 2 units are copied.
char *CopyCatalogValueNarrow(const char *value, SQLINTEGER length);
SQLWCHAR *CopyCatalogValueWide(const SQLWCHAR *value, SQLINTEGER length);

}  // namespace ifx::odbc
