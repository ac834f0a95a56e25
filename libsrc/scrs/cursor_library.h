// The cursor library as a layer of the operation table: its installation over the agent's
// table, its process-wide state, the operations it puts into 37 slots, and the small routines
// its modules share (handle look-ups, helper-cursor diagnostics, batch sizes of keyed
// re-reads). The operations return agent result codes; an unknown handle gives 21.
#pragma once

#include <cstdint>

#include "host/locks.h"
#include "scrs/scroll_cursor.h"
#include "seam/agent_ops.h"
#include "seam/agent_record_access.h"

// ---------------------------------------------------------------------------------------
// Process-wide state (cursor_library.cpp).

// The binding of the layer below (the agent's), kept from the first installation; every
// library cursor calls the agent through it.
const AgentBinding *scs_p_LowerBinding();
// The library's own table (what InstallCursorLibrary points a binding at).
const AgentOps *scs_p_LibraryTable();
// Guards every walk and change of a saved-connection list; no other lock is taken under it.
ifx::host::ProcessLock &scs_p_HelperListLock();

// The agent's record fields (null before an agent published them, or for an unknown handle).
const AgentRecordAccess *scs_p_Access();
ScrollCursor *scs_p_Cursor(AgentHandle cursor);
AgentMessageQueue *scs_p_CursorQueue(AgentHandle cursor);
// The agent's data-at-execution check of the cursor's pending positioned update or add: 102
// when values are to be sent at execution, 0 when none are, 21 for an unknown cursor.
int32_t scs_p_BeginSetPosDAE(AgentHandle cursor);

// The lower table's operation on the cursor's own lower binding.
template <auto Slot, typename... Args>
inline int32_t scs_p_Down(const ScrollCursor *c, Args &&...args) {
  return AgentCall<Slot>(c->lower, std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------------
// Diagnostics of helper cursors.

// Sets the keep flag of the cursor's message queue; an unknown handle is ignored.
void scs_p_SetCursorDiagKeep(AgentHandle cursor, int32_t keep);
// Moves every message of source to the end of destination, in order; source is left empty.
void scs_p_MoveDiagList(AgentMessageQueue *destination, AgentMessageQueue *source);
// Moves the messages of the work and refetch cursors to the cursor's own queue.
void scs_p_TakeHelperDiags(ScrollCursor *c);
// Frees every message of a queue.
void scs_p_ClearDiagList(AgentMessageQueue *queue);
// Queues the driver error table's message of a code, as the agent queues its own.
void scs_p_PostCode(AgentMessageQueue *queue, int32_t code);
// The code, after moving the helper cursors' messages when it is a failure.
int32_t scs_p_Failed(ScrollCursor *c, int32_t rc);

// Sizes of keyed re-reads: rows per batch = (maxParams - appParamDescCount) / key columns;
// batches of rowsetSize rows. 15 when no whole key set fits into the parameter markers left.
int32_t scs_p_RefetchBatchSizes(const ScrollCursor *c, int32_t *outBatches, int32_t *outLastBatch,
                                int32_t *outRowsPerBatch);

// ---------------------------------------------------------------------------------------
// The library's operations, by slot. Each module says which it implements.

// library_overrides.cpp
int32_t scs_GetInfo(AgentHandle h, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength);  // 0
int32_t scs_AllocCursor(AgentHandle connection, AgentHandle *outCursor);                                // 7
int32_t scs_EndCursor(AgentHandle cursor);                                                              // 8
int32_t scs_SetParams(AgentHandle cursor, Dataset *params);                                             // 12
int32_t scs_SetParamDescs(AgentHandle cursor, uint16_t count, const ParamDescriptor *descs);            // 18
int32_t scs_SetNamedParamDescs(AgentHandle cursor, uint16_t count, const NamedParamDescriptor *descs);  // 65
int32_t scs_Fetch(AgentHandle cursor, uint16_t maxRows, Dataset *out);                                  // 19
int32_t scs_CloseCursor(AgentHandle cursor);                                                            // 20
int32_t scs_MoreResults(AgentHandle cursor);                                                            // 24
int32_t scs_DDColumnPrivileges(AgentHandle cursor, const CatalogArgs *args);                            // 25
int32_t scs_DDColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDForeignKeys(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDPrimaryKeys(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDProcedureColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDProcedures(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDSpecialColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDStatistics(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDTablePrivileges(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDTables(AgentHandle cursor, const CatalogArgs *args);
int32_t scs_DDTypeInfo(AgentHandle cursor, int16_t sqlType);                                            // 35

// saved_connections.cpp
int32_t scs_Connect(AgentHandle server, const ConnectInfo *info, AgentHandle *outConnection);           // 5
int32_t scs_EndConnect(AgentHandle connection);                                                         // 6

// prepare_execute.cpp
int32_t scs_Prepare(AgentHandle cursor, const char *sql);  // 11
int32_t scs_Execute(AgentHandle cursor);                   // 13

// compound_execution.cpp
int32_t scs_Execute2(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                     const ParamDescriptor *descs);  // 43
int32_t scs_ExecuteNamed(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                         const NamedParamDescriptor *descs);  // 54
int32_t scs_ExecDescribe(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                         const ParamDescriptor *descs, uint32_t *inOutRowsetSize, uint16_t *outColumnCount,
                         ColumnInfo **outColumns, uint16_t *outParamCount, ColumnInfo **outParams,
                         int32_t *outRowsAffected);  // 44
int32_t scs_ExecDescribeAttrs(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                              const ParamDescriptor *descs, uint32_t *inOutRowsetSize, uint16_t *outColumnCount,
                              ColumnInfo **outColumns, uint16_t *outParamCount, ColumnInfo **outParams,
                              uint32_t *outAttrCount, ColumnAttrValue **outAttrs, int32_t *outRowsAffected);  // 52
int32_t scs_AllocPrepare(AgentHandle connection, const char *sql, int32_t concurrency, int32_t cursorType,
                         AgentHandle *outCursor);  // 45
int32_t scs_ExecBatch(AgentHandle cursor, uint32_t count, const ExecBatchEntry *statements, uint32_t *outDone,
                      int32_t **outRowCounts);  // 49

// long_values.cpp
int32_t scs_DescribeRowset(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns, Dataset *ds);  // 46
int32_t scs_FetchScrollLong(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                            uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation);  // 47
int32_t scs_GetLongPiece(AgentHandle cursor, uint16_t column, uint16_t row, uint32_t pieceSize, void **outData,
                         uint32_t *outPieceLength, int32_t *outValueType, int32_t *outRemaining);  // 48
// Values above this many bytes leave the fetched block for the piece call.
inline constexpr uint32_t kLongPieceThreshold = 60000;
// Moves the long values of a fetched block out into longPieces. 0 or 16.
int32_t scs_p_MoveLongColumns(Dataset *fetched, Dataset *longPieces);

// scroll_engines.cpp
int32_t scs_FetchScroll(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                        uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation);  // 41
int32_t scs_FetchRowset(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startRow, uint32_t *outRowsFetched,
                        int32_t *inOutRowCount);  // 36

// positioned_statements.cpp
int32_t scs_SetPos(AgentHandle cursor, int32_t row, uint16_t operation, uint16_t lock, uint16_t **outStatuses,
                   uint32_t *outStatusCount, Dataset *values, uint16_t *columns, uint16_t columnCount);  // 37
// bulk_by_bookmark.cpp
int32_t scs_BulkOperations(AgentHandle cursor, uint16_t operation, const uint32_t *bookmarks, uint32_t count,
                           Dataset *values, uint16_t *columns, uint16_t columnCount, uint16_t **outStatuses,
                           uint32_t *outRows, RowStatusBlock **outBlock);  // 42

// ---------------------------------------------------------------------------------------
// The library part of a cursor record (library_part.cpp).

// Builds the library part inside an agent cursor. 0, 16, or a code of the keyset or
// static-result set-up.
int32_t scs_p_CursorOpen(ScrollCursor *c, AgentHandle hCursor, AgentHandle hConnection, const AgentBinding *lower,
                         void *owner);
// Releases everything the library part owns; every pointer cleared, every count 0.
void scs_p_CursorClose(ScrollCursor *c);
// Drops what belongs to the analysed statement before a new analysis.
void scs_p_AnalysisReset(ScrollCursor *c);
// A dynamic cursor that keeps row versions: its link to a helper of the row-version table
// (made at the first statement) and none of its rows left there. 0, 16, 151 (no table) or the
// helper's code.
int32_t scs_p_RegisterRowVersions(ScrollCursor *c);
