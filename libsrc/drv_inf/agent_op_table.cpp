// The agent's operation table, its entry function and the conversion table it hands
// to the ODBC layer.
#include "drv_inf/agent_op_table.h"

// Publishes the agent to the ODBC layer as a binding that holds a flag word and a pointer to the
// constant operation table. INF_GetBinding fills the binding first and then lets the cursor
// library and the worker layer work on it. INF_GetOpTable later answers a request for conversions
// on a known connection by pointing at the static rows. The three handle tables start zeroed and
// are shared state: a connection handle is valid here only if InfConnectionTable knows it.
HandleTable InfEnvironmentTable{};
HandleTable InfConnectionTable{};
HandleTable InfCursorTable{};

// Conversions the agent offers per SQL type, kept by the ODBC layer on the connection.
const ConversionRow kConversionRows[kConversionRowCount] = {
    {1, 32767, 0x002A31EC},  // CHAR
    {5, 0, 0x002821EC},      // SMALLINT
    {4, 0, 0x002821EC},      // INTEGER
    {7, 0, 0x002821EC},      // REAL
    {8, 0, 0x002821EC},      // DOUBLE
    {9, 0, 0x00282200},      // DATE
    {11, 0, 0x00282800},     // TIMESTAMP
    {-2, 65533, 0x002A3000}, // BINARY
};

// Slots 36, 37, 41, 42, 44-50, 52, 54 and 65 stay empty: the cursor library fills all
// of them but 50.
const AgentOps InfOpTable = {
    .DRV_GetInfo = INF_GetInfo,
    .DRV_SetInfo = INF_SetInfo,
    .DRV_GetMessages = INF_GetMessages,
    .DRV_AllocServer = INF_AllocServer,
    .DRV_FreeServer = INF_FreeServer,
    .DRV_Connect = INF_Connect,
    .DRV_EndConnect = INF_EndConnect,
    .DRV_AllocCursor = INF_AllocCursor,
    .DRV_EndCursor = INF_EndCursor,
    .DRV_GetCursorName = INF_GetCursorName,
    .DRV_SetCursorName = INF_SetCursorName,
    .DRV_Prepare = INF_Prepare,
    .DRV_SetParams = INF_SetParams,
    .DRV_Execute = INF_Execute,
    .DRV_Reserved14 = INF_Reserved14,
    .DRV_DescribeCols = INF_DescribeCols,
    .DRV_DescribeParams = INF_DescribeParams,
    .DRV_NativeSql = INF_NativeSql,
    .DRV_SetParamDescs = INF_SetParamDescs,
    .DRV_Fetch = Fetch,
    .DRV_CloseCursor = INF_CloseCursor,
    .DRV_Commit = INF_Commit,
    .DRV_Rollback = INF_Rollback,
    .GetOpTable = INF_GetOpTable,
    .DRV_MoreResults = INF_MoreResults,
    .DRV_DDColumnPrivileges = INF_DDColumnPrivileges,
    .DRV_DDColumns = INF_DDColumns,
    .DRV_DDForeignKeys = INF_DDForeignKeys,
    .DRV_DDPrimaryKeys = INF_DDPrimaryKeys,
    .DRV_DDProcedureColumns = INF_DDProcedureColumns,
    .DRV_DDProcedures = INF_DDProcedures,
    .DRV_DDSpecialColumns = INF_DDSpecialColumns,
    .DRV_DDStatistics = INF_DDStatistics,
    .DRV_DDTablePrivileges = INF_DDTablePrivileges,
    .DRV_DDTables = INF_DDTables,
    .DRV_DDTypeInfo = INF_DDTypeInfo,
    .DRV_FetchRowset = nullptr,
    .DRV_SetPos = nullptr,
    .DRV_ParamData = INF_ParamData,
    .DRV_PutData = INF_PutData,
    .DRV_GetLongData = INF_GetLongData,
    .DRV_FetchScroll = nullptr,
    .DRV_BulkOperations = nullptr,
    .DRV_Execute2 = INF_Execute2,
    .DRV_ExecDescribe = nullptr,
    .DRV_AllocPrepare = nullptr,
    .DRV_DescribeRowset = nullptr,
    .DRV_FetchScrollLong = nullptr,
    .DRV_GetLongPiece = nullptr,
    .DRV_ExecBatch = nullptr,
    .DRV_Reserved50 = nullptr,
    .DRV_ColAttributes = INF_ColAttributes,
    .DRV_ExecDescribeAttrs = nullptr,
    .DRV_Cancel = INF_Cancel,
    .DRV_ExecuteNamed = nullptr,
    .DRV_XaClose = INF_XaClose,
    .DRV_XaCommit = INF_XaCommit,
    .DRV_XaComplete = INF_XaComplete,
    .DRV_XaEnd = INF_XaEnd,
    .DRV_XaForget = INF_XaForget,
    .DRV_XaOpen = INF_XaOpen,
    .DRV_XaPrepare = INF_XaPrepare,
    .DRV_XaRecover = INF_XaRecover,
    .DRV_XaRollback = INF_XaRollback,
    .DRV_XaStart = INF_XaStart,
    .DRV_SetNamedParamDescs = nullptr,
};

// Fills both fields of the binding before any other layer sees it, since the installers take the
// binding with the agent's table already in place. A null binding is refused before anything is
// published or installed.
int32_t INF_GetBinding(AgentBinding *binding) {
  if (binding == nullptr) return AgentRc::kInvalidArgument;
  binding->flags = kBindingThreadSafe;
  binding->ops = &InfOpTable;
  // Comes before InstallCursorLibrary, so the library already has its fields in the agent's
  // records when it is put over the agent's table.
  ifx::agent::PublishLibraryFields();
  InstallCursorLibrary(binding);
  (void)TP_Install(binding);  // its refusal leaves the binding as it is
  // Success is returned whatever TP_Install answered; the caller then works with the binding as
  // the cursor library left it.
  return AgentRc::kSuccess;
}

int32_t INF_GetOpTable(AgentHandle connection, OpTableRequest *request) {
  // The null test comes first, so the handle lookup runs only for a usable request.
  if (request == nullptr || HandleLookup(&InfConnectionTable, connection) == nullptr)
    return AgentRc::kInvalidArgument;
  // Type 1 is the one table served. For another type the request's rowCount and rows are left as
  // the caller set them.
  if (request->tableType != 1) return AgentRc::kNotCapable;
  request->rowCount = kConversionRowCount;
  // The rows are lent, not copied: they are constant data of the agent, so the caller must neither
  // free nor change them.
  request->rows = kConversionRows;
  return AgentRc::kSuccess;
}
