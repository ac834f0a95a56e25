// Installation of the cursor library over the agent's table, its process-wide state, the
// diagnostics of its helper cursors and the batch sizes of keyed re-reads.
#include "scrs/cursor_library.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "scrs/keyset_object.h"
#include "scrs/row_versions.h"
#include "scrs/saved_connections.h"
#include "scrs/table_metadata.h"
#include "seam/driver_errors.h"

namespace {

// Made by the first installation and never released.
struct LibraryState {
  // The table starts as a copy of the agent's operations and then has the library's entries
  // written over it, while lower keeps the agent's own binding for calls downwards. A null
  // lower.ops means that nothing has been installed yet.
  AgentOps table{};
  AgentBinding lower{};
};
LibraryState g_library;
constexpr LibraryHooks kLibraryHooks{scs_DescribeBaseColumn};
// Constant initialisation makes the lock usable before any dynamic initialiser has run.
constinit ifx::host::ProcessLock g_helperListLock;

// Must run after the agent's table has been copied into t: slots not assigned here keep the
// agent's function, and a later copy would wipe out these entries.
void PutLibraryOperations(AgentOps *t) {
  t->DRV_GetInfo = scs_GetInfo;
  t->DRV_Connect = scs_Connect;
  t->DRV_EndConnect = scs_EndConnect;
  t->DRV_AllocCursor = scs_AllocCursor;
  t->DRV_EndCursor = scs_EndCursor;
  t->DRV_Prepare = scs_Prepare;
  t->DRV_SetParams = scs_SetParams;
  t->DRV_Execute = scs_Execute;
  t->DRV_SetParamDescs = scs_SetParamDescs;
  t->DRV_Fetch = scs_Fetch;
  t->DRV_CloseCursor = scs_CloseCursor;
  t->DRV_MoreResults = scs_MoreResults;
  t->DRV_DDColumnPrivileges = scs_DDColumnPrivileges;
  t->DRV_DDColumns = scs_DDColumns;
  t->DRV_DDForeignKeys = scs_DDForeignKeys;
  t->DRV_DDPrimaryKeys = scs_DDPrimaryKeys;
  t->DRV_DDProcedureColumns = scs_DDProcedureColumns;
  t->DRV_DDProcedures = scs_DDProcedures;
  t->DRV_DDSpecialColumns = scs_DDSpecialColumns;
  t->DRV_DDStatistics = scs_DDStatistics;
  t->DRV_DDTablePrivileges = scs_DDTablePrivileges;
  t->DRV_DDTables = scs_DDTables;
  t->DRV_DDTypeInfo = scs_DDTypeInfo;
  t->DRV_Execute2 = scs_Execute2;
  // The 13 the agent leaves empty.
  t->DRV_FetchRowset = scs_FetchRowset;
  t->DRV_SetPos = scs_SetPos;
  t->DRV_FetchScroll = scs_FetchScroll;
  t->DRV_BulkOperations = scs_BulkOperations;
  t->DRV_ExecDescribe = scs_ExecDescribe;
  t->DRV_AllocPrepare = scs_AllocPrepare;
  t->DRV_DescribeRowset = scs_DescribeRowset;
  t->DRV_FetchScrollLong = scs_FetchScrollLong;
  t->DRV_GetLongPiece = scs_GetLongPiece;
  t->DRV_ExecBatch = scs_ExecBatch;
  t->DRV_ExecDescribeAttrs = scs_ExecDescribeAttrs;
  t->DRV_ExecuteNamed = scs_ExecuteNamed;
  t->DRV_SetNamedParamDescs = scs_SetNamedParamDescs;
}

// The row-version helpers of each agent environment, by its handle. Entries live as long as
// the process: an environment's list is empty once its last helper is released.
std::map<AgentHandle, RowVersionHelperList> g_helperLists;

// outServer is written before the look-up, so it is set even when no saved information is found.
// It stays untouched when the connection has no server handle.
const ConnectInfo *RowVersionConnectInfo(AgentHandle connection, AgentHandle *outServer) {
  const AgentRecordAccess *a = scs_p_Access();
  const AgentHandle *server = a ? a->connectionServer(connection) : nullptr;
  if (server == nullptr || *server == 0) return nullptr;
  *outServer = *server;
  return scs_p_FindSavedConnectInfo(*server, connection);
}

RowVersionHelperList *RowVersionHelpers(AgentHandle connection) {
  const AgentRecordAccess *a = scs_p_Access();
  const AgentHandle *server = a ? a->connectionServer(connection) : nullptr;
  if (server == nullptr || *server == 0) return nullptr;
  // The lock covers the map look-up, which inserts an empty list for a server seen for the first
  // time. The returned pointer stays valid after unlocking because std::map does not move its
  // elements on insertion.
  std::lock_guard guard(g_helperListLock);
  return &g_helperLists[*server];
}

AgentMessageQueue *ConnectionQueue(AgentHandle connection) {
  const AgentRecordAccess *a = scs_p_Access();
  return a ? a->connectionQueue(connection) : nullptr;
}

// Passed by address at installation, so it has static lifetime. The initialisers are positional
// and must follow the field order of RowVersionServices.
const RowVersionServices g_rowVersionServices = {
    &g_helperListLock, RowVersionConnectInfo, RowVersionHelpers, scs_p_CursorQueue, ConnectionQueue, scs_p_PostCode,
};

}  // namespace

// First called during the driver's start-up, before any other thread can use the driver;
// later calls only point the caller's binding at the library table.
void InstallCursorLibrary(AgentBinding *binding) {
  if (binding == nullptr) return;
  // Copies the agent's table once. A binding that already points at the library table is refused
  // as a source, since lower would then lead back into the library and its downward calls would
  // recurse.
  if (g_library.lower.ops == nullptr && binding->ops != nullptr && binding->ops != &g_library.table) {
    g_library.table = *binding->ops;
    // Saved before the caller's binding is redirected below, as the agent's table pointer would
    // otherwise be lost.
    g_library.lower = *binding;
    PutLibraryOperations(&g_library.table);
    RVC_SetServices(&g_rowVersionServices);
    LibraryHooksSet(&kLibraryHooks);
  }
  // Until an installation has succeeded the binding is left as it was, so a first call with null
  // ops changes nothing.
  if (g_library.lower.ops != nullptr) binding->ops = &g_library.table;
}

const AgentBinding *scs_p_LowerBinding() { return &g_library.lower; }
const AgentOps *scs_p_LibraryTable() { return &g_library.table; }
ifx::host::ProcessLock &scs_p_HelperListLock() { return g_helperListLock; }

const AgentRecordAccess *scs_p_Access() { return AgentRecordAccessGet(); }

ScrollCursor *scs_p_Cursor(AgentHandle cursor) {
  const AgentRecordAccess *a = scs_p_Access();
  return a ? a->cursorScroll(cursor) : nullptr;
}

AgentMessageQueue *scs_p_CursorQueue(AgentHandle cursor) {
  const AgentRecordAccess *a = scs_p_Access();
  return a ? a->cursorQueue(cursor) : nullptr;
}

int32_t scs_p_BeginSetPosDAE(AgentHandle cursor) {
  const AgentRecordAccess *a = scs_p_Access();
  // The entry itself may be null as well as the access table; both cases give the invalid-argument
  // code.
  return a && a->cursorBeginSetPosDAE ? a->cursorBeginSetPosDAE(cursor) : AgentRc::kInvalidArgument;
}

// While the flag is nonzero, scs_p_PostCode adds to the queue instead of replacing its messages.
void scs_p_SetCursorDiagKeep(AgentHandle cursor, int32_t keep) {
  if (AgentMessageQueue *q = scs_p_CursorQueue(cursor)) q->keep = keep;
}

void scs_p_MoveDiagList(AgentMessageQueue *destination, AgentMessageQueue *source) {
  // Equal queues must be excluded: linking a list to its own tail would form a cycle, and clearing
  // the head would then lose it.
  if (destination == nullptr || source == nullptr || destination == source || source->head == nullptr) return;
  // Walking the address of each link treats an empty destination like any other. Messages are
  // relinked, not copied, so A, B plus C becomes A, B, C with no allocation.
  AgentError **tail = &destination->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = source->head;
  source->head = nullptr;
}

void scs_p_ClearDiagList(AgentMessageQueue *queue) {
  if (queue == nullptr) return;
  for (AgentError *e = queue->head; e != nullptr;) {
    // The link is read before its message is freed.
    AgentError *next = e->next;
    free(e);
    e = next;
  }
  queue->head = nullptr;
}

void scs_p_TakeHelperDiags(ScrollCursor *c) {
  if (c == nullptr) return;
  AgentMessageQueue *own = scs_p_CursorQueue(c->hCursor);
  // The order fixes the result: messages of the work cursor come before those of the refetch
  // cursor. A handle of 0 means there is no such helper.
  for (AgentHandle helper : {c->workCursor, c->refetchCursor})
    if (helper != 0) scs_p_MoveDiagList(own, scs_p_CursorQueue(helper));
}

void scs_p_PostCode(AgentMessageQueue *queue, int32_t code) {
  if (queue == nullptr) return;
  auto *e = static_cast<AgentError *>(calloc(1, sizeof(AgentError)));
  // Without memory the message is dropped silently, and the queue keeps what it had.
  if (e == nullptr) return;
  const DriverErrorRow *row = DriverErrorLookup(code);
  // An unknown code is still queued, with empty text and state S1000. Text longer than the field
  // is cut and stays terminated.
  snprintf(e->text, sizeof e->text, "%s", row ? row->message : "");
  e->sqlState = row ? row->sqlstate : "S1000";
  if (!queue->keep) scs_p_ClearDiagList(queue);
  // A temporary queue of one message lets the move do the appending; afterwards it is empty and
  // the message belongs to queue.
  AgentMessageQueue one{0, e};
  scs_p_MoveDiagList(queue, &one);
}

// Returns rc unchanged so that it can wrap a return value. Any code other than success counts as a
// failure here.
int32_t scs_p_Failed(ScrollCursor *c, int32_t rc) {
  if (rc != AgentRc::kSuccess) scs_p_TakeHelperDiags(c);
  return rc;
}

int32_t scs_p_RefetchBatchSizes(const ScrollCursor *c, int32_t *outBatches, int32_t *outLastBatch,
                                int32_t *outRowsPerBatch) {
  const int32_t keyColumns = c->keyset && c->keyset->keyColumns ? c->keyset->keyColumns->count : 0;
  // Markers left after the application's own. With maxParams 100, 4 application markers and 3 key
  // columns, room is 96 and a batch holds 32 rows.
  const int32_t room = c->maxParams - c->appParamDescCount;
  // The application's markers can leave no room for one key set; the prepare demotes such a
  // cursor, so a re-read never divides by a batch of 0 rows.
  if (keyColumns <= 0 || room < keyColumns) return AgentRc::kGeneral;
  int32_t perBatch = room / keyColumns;
  // An unset or negative rowset size counts as one row, so there is at least one batch.
  const int32_t rowset = c->rowsetSize > 0 ? c->rowsetSize : 1;
  int32_t batches, last;
  // A rowset smaller than a batch shrinks the batch to fit: 10 rows against 32 give one batch of
  // 10.
  if (rowset < perBatch) {
    perBatch = rowset;
    batches = 1;
    last = rowset;
  } else {
    // Rounds up. With 32 rows per batch, 70 rows give 3 batches, the last of 6; 64 rows give 2,
    // and the last is a full 32 rather than a remainder of 0.
    batches = rowset / perBatch + (rowset % perBatch != 0 ? 1 : 0);
    last = rowset % perBatch != 0 ? rowset % perBatch : perBatch;
  }
  // Each output is optional, and none is written when the sizes cannot be computed.
  if (outBatches) *outBatches = batches;
  if (outLastBatch) *outLastBatch = last;
  if (outRowsPerBatch) *outRowsPerBatch = perBatch;
  return AgentRc::kSuccess;
}
