// The agent's own operation table: its entry function (the binding the ODBC layer opens
// connections with), the filled table, the conversion rows GetOpTable answers, and the
// agent's implementations of its slots.
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"

// The agent's entry function: binding := {2, the agent's table}, then the cursor library
// and the worker layer install their tables over it. Returns 0.
int32_t INF_GetBinding(AgentBinding *binding);

namespace ifx::agent {
// Hands the cursor library the fields of the agent's records that belong to it
// (agent_library_fields.cpp).
void PublishLibraryFields();
}  // namespace ifx::agent

// The agent's part of the driver's shut-down: ends the DTC support, then the XA switch. 1.
int32_t AgentDetach();

// The agent's own table: constant data, 52 slots filled.
extern const AgentOps InfOpTable;

// The type-1 answer of GetOpTable: 8 conversion rows.
inline constexpr int32_t kConversionRowCount = 8;
extern const ConversionRow kConversionRows[kConversionRowCount];

// ---------------------------------------------------------------------------------------
// The agent's implementations of its 52 slots (each must match its slot's type in AgentOps).
int32_t INF_GetInfo(AgentHandle h, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength);
int32_t INF_SetInfo(AgentHandle h, InfoCode code, void *value);
int32_t INF_GetMessages(AgentHandle h, AgentMessageList *out);
int32_t INF_AllocServer(const AllocServerRecord *record, AgentHandle *outServer);
int32_t INF_FreeServer(AgentHandle server);
int32_t INF_Connect(AgentHandle server, const ConnectInfo *info, AgentHandle *outConnection);
int32_t INF_EndConnect(AgentHandle connection);
int32_t INF_AllocCursor(AgentHandle connection, AgentHandle *outCursor);
int32_t INF_EndCursor(AgentHandle cursor);
int32_t INF_GetCursorName(AgentHandle cursor, char *buffer, int32_t bufferSize, int16_t *outLength);
int32_t INF_SetCursorName(AgentHandle cursor, const char *name);
int32_t INF_Prepare(AgentHandle cursor, const char *sql);
int32_t INF_SetParams(AgentHandle cursor, Dataset *params);
int32_t INF_Execute(AgentHandle cursor);
int32_t INF_Reserved14(AgentHandle cursor, void *a1, void *a2, void *a3);
int32_t INF_DescribeCols(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns);
int32_t INF_DescribeParams(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outParams);
int32_t INF_NativeSql(AgentHandle connection, const char *sql, char *buffer, int32_t bufferSize, int16_t *outLength);
int32_t INF_SetParamDescs(AgentHandle cursor, uint16_t count, const ParamDescriptor *descs);
int32_t Fetch(AgentHandle cursor, uint16_t maxRows, Dataset *out);
int32_t INF_CloseCursor(AgentHandle cursor);
int32_t INF_Commit(AgentHandle connection);
int32_t INF_Rollback(AgentHandle connection);
int32_t INF_GetOpTable(AgentHandle connection, OpTableRequest *request);
int32_t INF_MoreResults(AgentHandle cursor);
int32_t INF_DDColumnPrivileges(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDForeignKeys(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDPrimaryKeys(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDProcedureColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDProcedures(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDSpecialColumns(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDStatistics(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDTablePrivileges(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDTables(AgentHandle cursor, const CatalogArgs *args);
int32_t INF_DDTypeInfo(AgentHandle cursor, int16_t sqlType);
int32_t INF_ParamData(AgentHandle cursor, int32_t *outColumn, int32_t *outRow, uint16_t **outStatuses,
                      uint32_t *outStatusCount);
int32_t INF_PutData(AgentHandle cursor, int32_t valueType, int16_t indicator, const void *data, uint32_t length);
int32_t INF_GetLongData(AgentHandle cursor, uint16_t column, uint16_t row, uint32_t pieceSize, void **outData,
                        uint32_t *outPieceLength, int32_t *outValueType, int32_t *outTotalLength);
int32_t INF_Execute2(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                     const ParamDescriptor *descs);
int32_t INF_ColAttributes(AgentHandle cursor, uint16_t *outColumnCount, uint32_t *outAttrCount,
                          ColumnInfo **outColumns, ColumnAttrValue **outAttrs);
int32_t INF_Cancel(AgentHandle cursor);
int INF_XaClose(AgentHandle connection, const char *xaInfo, int rmid, long flags);
int INF_XaCommit(AgentHandle connection, xid_t *xid, int rmid, long flags);
int INF_XaComplete(AgentHandle connection, int *handle, int *result, int rmid, long flags);
int INF_XaEnd(AgentHandle connection, xid_t *xid, int rmid, long flags);
int INF_XaForget(AgentHandle connection, xid_t *xid, int rmid, long flags);
int INF_XaOpen(AgentHandle connection, int32_t useWorker, const char *xaInfo, int rmid, long flags);
int INF_XaPrepare(AgentHandle connection, xid_t *xid, int rmid, long flags);
int INF_XaRecover(AgentHandle connection, xid_t *xids, long count, int rmid, long flags);
int INF_XaRollback(AgentHandle connection, xid_t *xid, int rmid, long flags);
int INF_XaStart(AgentHandle connection, xid_t *xid, int rmid, long flags);
