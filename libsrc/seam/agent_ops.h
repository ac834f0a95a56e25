// The seam between the ODBC layer and the database code: a table of 66 numbered
// operations (AgentOps), the binding through which callers reach the top copy of the
// table, the InfoCode by which options and properties are read and set, the agent
// result codes, and the records that cross the seam only here.
//
// Layers: the Informix agent fills the table, the cursor library puts a copy over it
// with some slots replaced, the worker layer of distributed transactions a further copy
// over that one. Every call through a slot goes through AgentCall, which answers 43
// (driver not capable) for an empty slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "seam/agent_message_records.h"
#include "seam/dataset.h"
#include "seam/handle_table.h"
#include "seam/shared_records.h"

struct xid_t;  // the X/Open XID, defined by the XA switch

// Ids of the agent's own handle tables (server handles, agent connections, agent
// cursors), never addresses.
using AgentHandle = uint32_t;

// ---------------------------------------------------------------------------------------
// Agent result codes: 0 success, otherwise a row of the driver error table. These are the
// ones callers test by number.
namespace AgentRc {
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kUnknownInfo = 1;          // IM001: a code the layer does not know
inline constexpr int32_t kGeneral = 15;             // S1000
inline constexpr int32_t kNoMemory = 16;            // S1001
inline constexpr int32_t kTruncated = 19;           // 01004 data truncated
inline constexpr int32_t kInvalidArgument = 21;     // S1009; also every unknown handle
inline constexpr int32_t kSequenceError = 22;       // S1010
inline constexpr int32_t kNotCapable = 43;          // S1C00 driver not capable
inline constexpr int32_t kInvalidCursorState = 64;  // 24000
inline constexpr int32_t kInvalidTxnState = 65;     // 25000, inside a global transaction
inline constexpr int32_t kNoMoreResults = 73;       // IM901
inline constexpr int32_t kWithInfo = 74;            // IM902, SQL_SUCCESS_WITH_INFO
inline constexpr int32_t kOptionChanged = 75;       // 01S02
inline constexpr int32_t kOutParamsPending = 80;    // IM906
inline constexpr int32_t kNoData = 82;              // IM907
inline constexpr int32_t kNeedData = 102;           // IM922 data at execution needed
inline constexpr int32_t kNativeTruncated = 109;    // DRV_NativeSql text cut
inline constexpr int32_t kAgentNotReady = 152;      // IM927
}  // namespace AgentRc

// ---------------------------------------------------------------------------------------
// InfoCode, written 0xLFCCIIII: level (1 server, 2 connection, 3 cursor), form (1 text,
// 2 32-bit integer), class (0x01 agent property, 0x03 option, 0x04 SQLGetInfo item), item.
using InfoCode = uint32_t;

namespace Info {
inline constexpr uint32_t kLevelServer = 1;
inline constexpr uint32_t kLevelConnection = 2;
inline constexpr uint32_t kLevelCursor = 3;
inline constexpr uint32_t kFormText = 1;
inline constexpr uint32_t kFormInteger = 2;
inline constexpr uint32_t kClassProperty = 0x01;
inline constexpr uint32_t kClassOption = 0x03;
inline constexpr uint32_t kClassGetInfo = 0x04;

constexpr InfoCode Make(uint32_t level, uint32_t form, uint32_t cls, uint32_t item) {
  return (level & 0xF) << 28 | (form & 0xF) << 24 | (cls & 0xFF) << 16 | (item & 0xFFFF);
}
constexpr uint32_t Level(InfoCode c) { return c >> 28; }
constexpr uint32_t Form(InfoCode c) { return (c >> 24) & 0xF; }
constexpr uint32_t Class(InfoCode c) { return (c >> 16) & 0xFF; }
constexpr uint32_t Item(InfoCode c) { return c & 0xFFFF; }

// Bases the ODBC layer adds an option number or info type to.
inline constexpr InfoCode kCursorOptionBase = 0x32030000;      // + statement option
inline constexpr InfoCode kConnOptionIntBase = 0x22030000;     // + connection option, integer
inline constexpr InfoCode kConnOptionTextBase = 0x21030000;    // + connection option, text
inline constexpr InfoCode kConnGetInfoIntBase = 0x22040000;    // + SQLGetInfo type, integer
inline constexpr InfoCode kConnGetInfoTextBase = 0x21040000;   // + SQLGetInfo type, text

// Connection-level option numbers of class 0x03.
inline constexpr uint32_t kOptAutocommit = 0;
inline constexpr uint32_t kOptAccessMode = 1;
inline constexpr uint32_t kOptIsolation = 108;
inline constexpr uint32_t kOptCurrentQualifier = 109;

// Agent properties that cross the seam.
inline constexpr InfoCode kAgentName = 0x11010000;            // get text; also sets the agent-ready mark
inline constexpr InfoCode kCurrentCatalog = 0x2101000D;       // get text
inline constexpr InfoCode kCapabilitySummary = 0x21010010;    // get text; answered by the cursor library
inline constexpr InfoCode kBuildNumber = 0x22010001;
inline constexpr InfoCode kCapNeedBind = 0x22010002;          // cn_needbind
inline constexpr InfoCode kCapMoreResults = 0x22010003;       // cn_hasMoreRes
// cn_hasParamOp: fixed-width parameter values carry room for a terminator (the agent's binding
// of a fixed-width text takes the element size less one); 1 from this agent.
inline constexpr InfoCode kCapParamTerminatorRoom = 0x22010004;
inline constexpr InfoCode kCapOutParamsDeferred = 0x22010005; // cn_spOutDeferFetch
inline constexpr InfoCode kCapScrollCursors = 0x22010006;     // cn_hasScrlCurs
inline constexpr InfoCode kPropLockByUpdate = 0x22010007;     // read by the cursor library
inline constexpr InfoCode kCapDynMixCursors = 0x22010008;     // cn_hasDynMixCurs
inline constexpr InfoCode kPropMaxParams = 0x22010009;        // read by the cursor library (255 here)
inline constexpr InfoCode kCapV2DAE = 0x2201000A;             // cn_hasV2DAE
inline constexpr InfoCode kPropRowVersions = 0x2201000B;      // dynamic-cursor sensitivity HIGH
inline constexpr InfoCode kSetOdbcVersion = 0x2201000C;       // set: 2 or 3
inline constexpr InfoCode kCapExecute2 = 0x2201000E;          // cn_hasExecute2
inline constexpr InfoCode kSetDeferLongFetch = 0x2201000F;    // set: the DLF setting
inline constexpr InfoCode kCapabilityWord = 0x22010011;
inline constexpr InfoCode kPropSummary12 = 0x22010012;        // read by the cursor library for its summary
inline constexpr InfoCode kWideConnection = 0x22010013;
inline constexpr InfoCode kPropSummary14 = 0x22010014;
inline constexpr InfoCode kPropSummary15 = 0x22010015;
inline constexpr InfoCode kSetConnectionFlag = 0x22010016;    // refused with 43 by this agent
inline constexpr InfoCode kXaWorkerKept = 0x22010017;
inline constexpr InfoCode kXaWorkerTerminated = 0x22010018;
inline constexpr InfoCode kRowsAffected = 0x32010000;         // cursor: rows of the last execution, -1 for no data change
}  // namespace Info

// Bits of the capability word (property 0x22010011).
namespace Cap {
inline constexpr uint32_t kNeedBind = 1u << 0;
inline constexpr uint32_t kMoreResults = 1u << 1;
inline constexpr uint32_t kParamArrays = 1u << 2;
inline constexpr uint32_t kScrollCursors = 1u << 3;
inline constexpr uint32_t kDynMixCursors = 1u << 4;
inline constexpr uint32_t kV2DAE = 1u << 5;
inline constexpr uint32_t kOutParamsDeferred = 1u << 6;
inline constexpr uint32_t kExecute2 = 1u << 7;
inline constexpr uint32_t kAutocommitOn = 1u << 8;
inline constexpr uint32_t kExtendedColAttrs = 1u << 10;  // reads extended column attributes through slot 51
inline constexpr uint32_t kExecuteNamed = 1u << 11;      // executes through slot 54
inline constexpr uint32_t kXa = 1u << 13;
}  // namespace Cap

// ---------------------------------------------------------------------------------------
// Records that cross the seam here.

// Slot 3's first argument: a two-word record that this agent ignores.
struct AllocServerRecord {
  const char *connectionText;
  const char *serverType;
};

// The 14-word connect record the ODBC layer zeroes, fills and passes to DRV_Connect.
// Texts are NUL-terminated narrow strings owned by the caller.
struct ConnectInfo {
  const char *server;          // 0: "host:service" or the host alone
  const char *connectionText;  // 1: with kWideConnectMarker in front for a wide connection
  const char *serverType;      // 2: cn_svtype
  const char *databasePath;    // 3: cn_dbpath, "db" or "db@server"
  const char *dataSource;      // 4: data source name, or "Default"
  const char *connectOptions;  // 5: cn_dbopts, option words V, P, S, H with their values
  int32_t readOnly;            // 6: 1 when opened read-only
  const char *userName;        // 7: "" when none
  const char *password;        // 8: "" when none
  int16_t loginTimeoutMark;    // 9: 99 when a login timeout is set, else 0
  const char *protocol;        // 10
  int32_t unused11;            // 11: 0
  int32_t flag40;              // 12: 1 when the ODBC connection's flag 0x40 is set
  const char *applicationName; // 13
};
// The four bytes in front of the connection text of a wide connection.
inline constexpr char kWideConnectMarker[4] = {'W', 0x7F, 0x01, 0x01};

// One per parameter marker (slots 18 and 43; the agent copies the array).
struct ParamDescriptor {
  int32_t sqlType;
  int32_t cType;
  int32_t columnSize;
  int16_t decimalDigits;
  int16_t direction;  // 1 input, 2 input/output, 4 output
};
static_assert(sizeof(ParamDescriptor) == 16, "a named description keeps the first 16 bytes");

// The named description of slots 54 and 65.
struct NamedParamDescriptor {
  ParamDescriptor desc;
  const char *name;
};

// One statement of DRV_ExecBatch (slot 49).
struct ExecBatchEntry {
  const char *text;              // or null
  uint16_t descCount;
  const ParamDescriptor *descs;
  Dataset *params;               // or null
};

// GetOpTable (slot 23).
struct ConversionRow {
  int32_t sqlType;
  uint32_t maxLength;  // 0 = none
  uint32_t mask;
};
struct OpTableRequest {
  int16_t tableType;           // in; only type 1 is answered
  int32_t rowCount;            // out
  const ConversionRow *rows;   // out; static, the caller must not free it
};

// ---------------------------------------------------------------------------------------
// The operation table: 66 typed slots in a fixed order. An empty slot holds null.
// XA slots (55-64) return X/Open XA codes; every other slot an agent result code.
struct AgentOps {
  int32_t (*DRV_GetInfo)(AgentHandle h, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength);     // 0
  int32_t (*DRV_SetInfo)(AgentHandle h, InfoCode code, void *value);                                          // 1
  int32_t (*DRV_GetMessages)(AgentHandle h, AgentMessageList *out);                                           // 2
  int32_t (*DRV_AllocServer)(const AllocServerRecord *record, AgentHandle *outServer);                        // 3
  int32_t (*DRV_FreeServer)(AgentHandle server);                                                              // 4
  int32_t (*DRV_Connect)(AgentHandle server, const ConnectInfo *info, AgentHandle *outConnection);            // 5
  int32_t (*DRV_EndConnect)(AgentHandle connection);                                                          // 6
  int32_t (*DRV_AllocCursor)(AgentHandle connection, AgentHandle *outCursor);                                 // 7
  int32_t (*DRV_EndCursor)(AgentHandle cursor);                                                               // 8
  int32_t (*DRV_GetCursorName)(AgentHandle cursor, char *buffer, int32_t bufferSize, int16_t *outLength);     // 9
  int32_t (*DRV_SetCursorName)(AgentHandle cursor, const char *name);                                         // 10
  int32_t (*DRV_Prepare)(AgentHandle cursor, const char *sql);                                                // 11
  int32_t (*DRV_SetParams)(AgentHandle cursor, Dataset *params);                                              // 12: the cursor takes ownership
  int32_t (*DRV_Execute)(AgentHandle cursor);                                                                 // 13
  int32_t (*DRV_Reserved14)(AgentHandle cursor, void *a1, void *a2, void *a3);                                // 14
  int32_t (*DRV_DescribeCols)(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns);               // 15
  int32_t (*DRV_DescribeParams)(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outParams);              // 16
  int32_t (*DRV_NativeSql)(AgentHandle connection, const char *sql, char *buffer, int32_t bufferSize,
                           int16_t *outLength);                                                               // 17
  int32_t (*DRV_SetParamDescs)(AgentHandle cursor, uint16_t count, const ParamDescriptor *descs);             // 18
  int32_t (*DRV_Fetch)(AgentHandle cursor, uint16_t maxRows, Dataset *out);                                   // 19
  int32_t (*DRV_CloseCursor)(AgentHandle cursor);                                                             // 20
  int32_t (*DRV_Commit)(AgentHandle connection);                                                              // 21
  int32_t (*DRV_Rollback)(AgentHandle connection);                                                            // 22
  int32_t (*GetOpTable)(AgentHandle connection, OpTableRequest *request);                                     // 23
  int32_t (*DRV_MoreResults)(AgentHandle cursor);                                                             // 24
  int32_t (*DRV_DDColumnPrivileges)(AgentHandle cursor, const CatalogArgs *args);                             // 25
  int32_t (*DRV_DDColumns)(AgentHandle cursor, const CatalogArgs *args);                                      // 26
  int32_t (*DRV_DDForeignKeys)(AgentHandle cursor, const CatalogArgs *args);                                  // 27
  int32_t (*DRV_DDPrimaryKeys)(AgentHandle cursor, const CatalogArgs *args);                                  // 28
  int32_t (*DRV_DDProcedureColumns)(AgentHandle cursor, const CatalogArgs *args);                             // 29
  int32_t (*DRV_DDProcedures)(AgentHandle cursor, const CatalogArgs *args);                                   // 30
  int32_t (*DRV_DDSpecialColumns)(AgentHandle cursor, const CatalogArgs *args);                               // 31
  int32_t (*DRV_DDStatistics)(AgentHandle cursor, const CatalogArgs *args);                                   // 32
  int32_t (*DRV_DDTablePrivileges)(AgentHandle cursor, const CatalogArgs *args);                              // 33
  int32_t (*DRV_DDTables)(AgentHandle cursor, const CatalogArgs *args);                                       // 34
  int32_t (*DRV_DDTypeInfo)(AgentHandle cursor, int16_t sqlType);                                             // 35: 0 = all types
  int32_t (*DRV_FetchRowset)(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startRow,
                             uint32_t *outRowsFetched, int32_t *inOutRowCount);                               // 36
  int32_t (*DRV_SetPos)(AgentHandle cursor, int32_t row, uint16_t operation, uint16_t lock,
                        uint16_t **outStatuses, uint32_t *outStatusCount, Dataset *values,
                        uint16_t *columns, uint16_t columnCount);                                             // 37
  int32_t (*DRV_ParamData)(AgentHandle cursor, int32_t *outColumn, int32_t *outRow,
                           uint16_t **outStatuses, uint32_t *outStatusCount);                                 // 38
  int32_t (*DRV_PutData)(AgentHandle cursor, int32_t valueType, int16_t indicator, const void *data,
                         uint32_t length);                                                                    // 39
  int32_t (*DRV_GetLongData)(AgentHandle cursor, uint16_t column, uint16_t row, uint32_t pieceSize,
                             void **outData, uint32_t *outPieceLength, int32_t *outValueType,
                             int32_t *outTotalLength);                                                        // 40: total -4 unknown
  int32_t (*DRV_FetchScroll)(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                             uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation);         // 41
  int32_t (*DRV_BulkOperations)(AgentHandle cursor, uint16_t operation, const uint32_t *bookmarks,
                                uint32_t count, Dataset *values, uint16_t *columns, uint16_t columnCount,
                                uint16_t **outStatuses, uint32_t *outRows, RowStatusBlock **outBlock);        // 42
  int32_t (*DRV_Execute2)(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                          const ParamDescriptor *descs);                                                      // 43
  int32_t (*DRV_ExecDescribe)(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                              const ParamDescriptor *descs, uint32_t *inOutRowsetSize,
                              uint16_t *outColumnCount, ColumnInfo **outColumns, uint16_t *outParamCount,
                              ColumnInfo **outParams, int32_t *outRowsAffected);                              // 44
  int32_t (*DRV_AllocPrepare)(AgentHandle connection, const char *sql, int32_t concurrency,
                              int32_t cursorType, AgentHandle *outCursor);                                    // 45
  int32_t (*DRV_DescribeRowset)(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns,
                                Dataset *ds);                                                                 // 46
  int32_t (*DRV_FetchScrollLong)(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                                 uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation);     // 47
  int32_t (*DRV_GetLongPiece)(AgentHandle cursor, uint16_t column, uint16_t row, uint32_t pieceSize,
                              void **outData, uint32_t *outPieceLength, int32_t *outValueType,
                              int32_t *outTotalLength);                                                       // 48
  int32_t (*DRV_ExecBatch)(AgentHandle cursor, uint32_t count, const ExecBatchEntry *statements,
                           uint32_t *outDone, int32_t **outRowCounts);                                        // 49
  int32_t (*DRV_Reserved50)(AgentHandle h);                                                                   // 50
  int32_t (*DRV_ColAttributes)(AgentHandle cursor, uint16_t *outColumnCount, uint32_t *outAttrCount,
                               ColumnInfo **outColumns, ColumnAttrValue **outAttrs);                          // 51
  int32_t (*DRV_ExecDescribeAttrs)(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                                   const ParamDescriptor *descs, uint32_t *inOutRowsetSize,
                                   uint16_t *outColumnCount, ColumnInfo **outColumns,
                                   uint16_t *outParamCount, ColumnInfo **outParams, uint32_t *outAttrCount,
                                   ColumnAttrValue **outAttrs, int32_t *outRowsAffected);                     // 52
  int32_t (*DRV_Cancel)(AgentHandle cursor);                                                                  // 53
  int32_t (*DRV_ExecuteNamed)(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                              const NamedParamDescriptor *descs);                                             // 54
  int (*DRV_XaClose)(AgentHandle connection, const char *xaInfo, int rmid, long flags);                       // 55
  int (*DRV_XaCommit)(AgentHandle connection, xid_t *xid, int rmid, long flags);                              // 56
  int (*DRV_XaComplete)(AgentHandle connection, int *handle, int *result, int rmid, long flags);              // 57
  int (*DRV_XaEnd)(AgentHandle connection, xid_t *xid, int rmid, long flags);                                 // 58
  int (*DRV_XaForget)(AgentHandle connection, xid_t *xid, int rmid, long flags);                              // 59
  int (*DRV_XaOpen)(AgentHandle connection, int32_t useWorker, const char *xaInfo, int rmid, long flags);     // 60
  int (*DRV_XaPrepare)(AgentHandle connection, xid_t *xid, int rmid, long flags);                             // 61
  int (*DRV_XaRecover)(AgentHandle connection, xid_t *xids, long count, int rmid, long flags);                // 62
  int (*DRV_XaRollback)(AgentHandle connection, xid_t *xid, int rmid, long flags);                            // 63
  int (*DRV_XaStart)(AgentHandle connection, xid_t *xid, int rmid, long flags);                               // 64
  int32_t (*DRV_SetNamedParamDescs)(AgentHandle cursor, uint16_t count, const NamedParamDescriptor *descs);   // 65
};

inline constexpr unsigned kAgentOpsSlots = 66;
static_assert(sizeof(AgentOps) == kAgentOpsSlots * sizeof(void (*)()), "66 pointer-sized slots, no padding");

// The slot list: number and member, in table order (used for the census and names).
#define IFX_AGENT_OPS_SLOTS(X)                                                                       \
  X(0, DRV_GetInfo) X(1, DRV_SetInfo) X(2, DRV_GetMessages) X(3, DRV_AllocServer)                    \
  X(4, DRV_FreeServer) X(5, DRV_Connect) X(6, DRV_EndConnect) X(7, DRV_AllocCursor)                  \
  X(8, DRV_EndCursor) X(9, DRV_GetCursorName) X(10, DRV_SetCursorName) X(11, DRV_Prepare)            \
  X(12, DRV_SetParams) X(13, DRV_Execute) X(14, DRV_Reserved14) X(15, DRV_DescribeCols)              \
  X(16, DRV_DescribeParams) X(17, DRV_NativeSql) X(18, DRV_SetParamDescs) X(19, DRV_Fetch)           \
  X(20, DRV_CloseCursor) X(21, DRV_Commit) X(22, DRV_Rollback) X(23, GetOpTable)                     \
  X(24, DRV_MoreResults) X(25, DRV_DDColumnPrivileges) X(26, DRV_DDColumns)                          \
  X(27, DRV_DDForeignKeys) X(28, DRV_DDPrimaryKeys) X(29, DRV_DDProcedureColumns)                    \
  X(30, DRV_DDProcedures) X(31, DRV_DDSpecialColumns) X(32, DRV_DDStatistics)                        \
  X(33, DRV_DDTablePrivileges) X(34, DRV_DDTables) X(35, DRV_DDTypeInfo) X(36, DRV_FetchRowset)      \
  X(37, DRV_SetPos) X(38, DRV_ParamData) X(39, DRV_PutData) X(40, DRV_GetLongData)                   \
  X(41, DRV_FetchScroll) X(42, DRV_BulkOperations) X(43, DRV_Execute2) X(44, DRV_ExecDescribe)       \
  X(45, DRV_AllocPrepare) X(46, DRV_DescribeRowset) X(47, DRV_FetchScrollLong)                       \
  X(48, DRV_GetLongPiece) X(49, DRV_ExecBatch) X(50, DRV_Reserved50) X(51, DRV_ColAttributes)        \
  X(52, DRV_ExecDescribeAttrs) X(53, DRV_Cancel) X(54, DRV_ExecuteNamed) X(55, DRV_XaClose)          \
  X(56, DRV_XaCommit) X(57, DRV_XaComplete) X(58, DRV_XaEnd) X(59, DRV_XaForget) X(60, DRV_XaOpen)   \
  X(61, DRV_XaPrepare) X(62, DRV_XaRecover) X(63, DRV_XaRollback) X(64, DRV_XaStart)                 \
  X(65, DRV_SetNamedParamDescs)

#define IFX_AGENT_SLOT_AT(n, member) \
  static_assert(offsetof(AgentOps, member) == (n) * sizeof(void (*)()), #member " is slot " #n);
IFX_AGENT_OPS_SLOTS(IFX_AGENT_SLOT_AT)
#undef IFX_AGENT_SLOT_AT

// Whether a slot holds an operation (false for a null table or a slot number of 66 or more).
inline bool AgentOpsSlotFilled(const AgentOps *ops, unsigned slot) {
  if (ops == nullptr) return false;
  switch (slot) {
#define IFX_AGENT_SLOT_CASE(n, member) \
  case n: return ops->member != nullptr;
    IFX_AGENT_OPS_SLOTS(IFX_AGENT_SLOT_CASE)
#undef IFX_AGENT_SLOT_CASE
    default: return false;
  }
}
// The operation's name for a slot ("" for a slot number of 66 or more).
inline const char *AgentOpsSlotName(unsigned slot) {
  switch (slot) {
#define IFX_AGENT_SLOT_NAME(n, member) \
  case n: return #member;
    IFX_AGENT_OPS_SLOTS(IFX_AGENT_SLOT_NAME)
#undef IFX_AGENT_SLOT_NAME
    default: return "";
  }
}

// The one way to call an operation: AgentCall<&AgentOps::DRV_Prepare>(ops, cursor, sql).
// A null table or an empty slot answers 43 (driver not capable).
template <auto Slot, typename... Args>
inline auto AgentCall(const AgentOps *ops, Args &&...args) {
  auto fn = ops ? ops->*Slot : nullptr;
  if (fn == nullptr) return static_cast<decltype(fn(std::forward<Args>(args)...))>(AgentRc::kNotCapable);
  return fn(std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------------
// The binding: {flags, top table}. Flag bit 1: the agent is thread-safe (no global agent
// lock); bit 0: SQLCancel must not call DRV_Cancel and the ODBC layer frees the row blocks
// and column lists it hands down after the call (clear: the receiving operation owns them).
inline constexpr int32_t kBindingCallerFrees = 1;
inline constexpr int32_t kBindingThreadSafe = 2;

struct AgentBinding {
  int32_t flags;
  const AgentOps *ops;
};

template <auto Slot, typename... Args>
inline auto AgentCall(const AgentBinding *binding, Args &&...args) {
  return AgentCall<Slot>(binding ? binding->ops : nullptr, std::forward<Args>(args)...);
}

// Installation of the two upper layers (cursor library, worker layer) over a binding.
void InstallCursorLibrary(AgentBinding *binding);
int32_t TP_Install(AgentBinding *binding);

// The agent's three handle tables: environment (server handles, tag 0xAAAA), agent
// connections (0xBBBB) and agent cursors (0xCCCC). Zeroed statics that live with the
// operation table; the agent's environment module initialises them at its first server
// handle and destroys them with its last. The cursor library and the worker layer
// resolve agent handles through them too (HandleLookup).
extern HandleTable InfEnvironmentTable;
extern HandleTable InfConnectionTable;
extern HandleTable InfCursorTable;

// Data at execution of a positioned update or add, in the agent: the cursor library calls it
// with the pending operation recorded in the cursor's scroll state. 102 when cells of its row
// block wait for their values (they then come through DRV_ParamData and DRV_PutData, and the
// agent runs the operation through scs_SetPosRun once all are in); 0 when none does; 21 for
// an unknown cursor.
int32_t BeginSetPosDAE(AgentHandle cursor);

// The agent-ready mark, one process-wide integer: set by the driver's start-up and by a
// DRV_GetInfo of 0x11010000 on a server handle; DRV_AllocCursor answers 152 while clear.
void AgentReadyMarkSet();
bool AgentReadyMarkIsSet();
