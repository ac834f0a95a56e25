// Compound operations made of the library's own slots: execute with its prepare, parameters
// and descriptions (slots 43 and 54), the same with the result described (44 and 52), a cursor
// allocated and prepared in one call (45), and batches of DDL and DML statements (49).
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "scrs/cursor_library.h"

namespace {

// Prepare, parameters and descriptions, each only when given.
template <class Descs, class SetDescs>
int32_t PrepareAndBind(AgentHandle cursor, const char *sql, Dataset *params, uint16_t count, const Descs *descs,
                       SetDescs setDescs) {
  // The steps run in a fixed order and stop at the first code other than success, so nothing is
  // bound after a failed prepare. With sql and params null and count 0 no call is made and the
  // result is success, which lets the callers execute a statement prepared earlier. The setDescs
  // argument lets one body serve both plain and named descriptors.
  int32_t rc = AgentRc::kSuccess;
  if (sql != nullptr && (rc = scs_Prepare(cursor, sql)) != AgentRc::kSuccess) return rc;
  if (params != nullptr && (rc = scs_SetParams(cursor, params)) != AgentRc::kSuccess) return rc;
  if (count != 0 && (rc = setDescs(cursor, count, descs)) != AgentRc::kSuccess) return rc;
  return rc;
}

// Writes out only on success and raises a negative count to 0, so a reported -1 reaches the caller
// as 0. scs_ExecBatch relies on the returned code to tell a missing count from a real 0.
int32_t RowsAffected(AgentHandle cursor, int32_t *out) {
  int32_t v = 0;
  int16_t len = 0;
  const int32_t rc = scs_GetInfo(cursor, Info::kRowsAffected, &v, 4, &len);
  if (rc == AgentRc::kSuccess) *out = v < 0 ? 0 : v;
  return rc;
}

// Shared body of scs_ExecDescribe and scs_ExecDescribeAttrs. A failure while describing or
// counting is returned even though the statement has already been executed.
int32_t ExecDescribeCore(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                         const ParamDescriptor *descs, uint32_t *inOutRowsetSize, uint16_t *outColumnCount,
                         ColumnInfo **outColumns, uint16_t *outParamCount, ColumnInfo **outParams,
                         uint32_t *outAttrCount, ColumnAttrValue **outAttrs, int32_t *outRowsAffected) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  int32_t rc;
  if (c->cursorType != SCK_ForwardOnly && inOutRowsetSize != nullptr) {
    int32_t size = static_cast<int32_t>(*inOutRowsetSize);
    rc = AgentCall<&AgentOps::DRV_SetInfo>(c->lower, cursor, Info::kCursorOptionBase + 9, &size);
    // The layer below accepted the option with another value, which counts as success here. The
    // value in force is read back for the caller: a request for 500 that was cut to 100 leaves 100
    // in inOutRowsetSize. If the read fails, the requested value stays.
    if (rc == AgentRc::kOptionChanged) {
      int32_t now = 0;
      int16_t len = 0;
      if (scs_GetInfo(cursor, Info::kCursorOptionBase + 9, &now, 4, &len) == AgentRc::kSuccess)
        *inOutRowsetSize = static_cast<uint32_t>(now);
    } else if (rc != AgentRc::kSuccess) {
      return rc;
    }
  }
  if ((rc = PrepareAndBind(cursor, sql, params, descCount, descs, scs_SetParamDescs)) != AgentRc::kSuccess) return rc;
  // Piece position and held long values belong to the previous result, so they are dropped before
  // the new execution.
  c->pieceColumn = 0;
  c->pieceRow = 0;
  if (c->longPieces && c->longPieces->columnCount > 0) (void)DatasetFree(c->longPieces);
  rc = scs_Execute(cursor);
  // Remembered separately because rc is reused by the describe calls below. Pending output
  // parameters count as a successful execution, and the code is handed back at the end if the
  // later steps succeed.
  const bool outPending = rc == AgentRc::kOutParamsPending;
  if (rc != AgentRc::kSuccess && !outPending) return rc;
  // Attributes need both outputs. If either is null, the plain description is used and neither is
  // written.
  if (outAttrCount != nullptr && outAttrs != nullptr)
    rc = scs_p_Down<&AgentOps::DRV_ColAttributes>(c, cursor, outColumnCount, outAttrCount, outColumns, outAttrs);
  else
    rc = scs_p_Down<&AgentOps::DRV_DescribeCols>(c, cursor, outColumnCount, outColumns);
  if (rc != AgentRc::kSuccess) return rc;
  if ((rc = scs_p_Down<&AgentOps::DRV_DescribeParams>(c, cursor, outParamCount, outParams)) != AgentRc::kSuccess)
    return rc;
  if (outRowsAffected != nullptr && (rc = RowsAffected(cursor, outRowsAffected)) != AgentRc::kSuccess) return rc;
  return outPending ? AgentRc::kOutParamsPending : AgentRc::kSuccess;
}

constexpr std::string_view kTokenEnd = " \t\n\r\f(";

// The first token of a statement, delimited by white space or "(".
std::string_view FirstToken(const char *text) {
  // The view points into text, which must not be null and must outlive it. A search that finds
  // nothing gives npos, which min cuts to the length, so blank text yields an empty token and "
  // select(1)" yields "select".
  std::string_view t = text;
  t.remove_prefix(std::min(t.find_first_not_of(" \t\n\r\f"), t.size()));
  return t.substr(0, std::min(t.find_first_of(kTokenEnd), t.size()));
}

// Sizes are compared first because the views are not null-terminated; strncasecmp then stays
// within both.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Within the token, the first run of characters other than "{", "?" and "=" is "call".
bool IsCall(std::string_view token) {
  // Both "{call" and "{?=call" give "call" once the leading marks are removed. A token made only
  // of marks contains no word and is not a call.
  const size_t from = token.find_first_not_of("{?=");
  if (from == std::string_view::npos) return false;
  token.remove_prefix(from);
  return EqualsIgnoringCase(token.substr(0, std::min(token.find_first_of("{?="), token.size())), "call");
}

// Result of scs_ExecBatch for an entry that begins with "select" or a call that produces ordinary
// columns.
constexpr int32_t kOnlyDdlDml = 162;

// A procedure call's result is its parameter pseudo-columns, or nothing.
int32_t CheckCallResult(ScrollCursor *c, AgentHandle cursor) {
  uint16_t n = 0;
  ColumnInfo *cols = nullptr;
  const int32_t rc = scs_p_Down<&AgentOps::DRV_DescribeCols>(c, cursor, &n, &cols);
  if (rc != AgentRc::kSuccess) return rc;
  // Only the first column is examined: "*O1" passes, "ID" does not. The test for the terminator is
  // needed because strchr also finds the '\0' that ends "BIOU", so a bare "*" would otherwise
  // pass. The answer is computed before the columns are freed, since the names belong to them.
  const bool pseudo = n == 0 || (cols[0].name[0] == '*' && cols[0].name[1] != '\0' &&
                                 strchr("BIOU", cols[0].name[1]) != nullptr);
  ColumnInfoFree(cols, n);
  return pseudo ? AgentRc::kSuccess : kOnlyDdlDml;
}

}  // namespace

int32_t scs_Execute2(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                     const ParamDescriptor *descs) {
  const int32_t rc = PrepareAndBind(cursor, sql, params, descCount, descs, scs_SetParamDescs);
  return rc != AgentRc::kSuccess ? rc : scs_Execute(cursor);
}

int32_t scs_ExecuteNamed(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                         const NamedParamDescriptor *descs) {
  const int32_t rc = PrepareAndBind(cursor, sql, params, descCount, descs, scs_SetNamedParamDescs);
  return rc != AgentRc::kSuccess ? rc : scs_Execute(cursor);
}

int32_t scs_ExecDescribe(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                         const ParamDescriptor *descs, uint32_t *inOutRowsetSize, uint16_t *outColumnCount,
                         ColumnInfo **outColumns, uint16_t *outParamCount, ColumnInfo **outParams,
                         int32_t *outRowsAffected) {
  // The two null attribute outputs select the plain column description in the shared body.
  return ExecDescribeCore(cursor, sql, params, descCount, descs, inOutRowsetSize, outColumnCount, outColumns,
                          outParamCount, outParams, nullptr, nullptr, outRowsAffected);
}

int32_t scs_ExecDescribeAttrs(AgentHandle cursor, const char *sql, Dataset *params, uint16_t descCount,
                              const ParamDescriptor *descs, uint32_t *inOutRowsetSize, uint16_t *outColumnCount,
                              ColumnInfo **outColumns, uint16_t *outParamCount, ColumnInfo **outParams,
                              uint32_t *outAttrCount, ColumnAttrValue **outAttrs, int32_t *outRowsAffected) {
  return ExecDescribeCore(cursor, sql, params, descCount, descs, inOutRowsetSize, outColumnCount, outColumns,
                          outParamCount, outParams, outAttrCount, outAttrs, outRowsAffected);
}

// outCursor is written only on success, so a caller must not read it after a failure.
int32_t scs_AllocPrepare(AgentHandle connection, const char *sql, int32_t concurrency, int32_t cursorType,
                         AgentHandle *outCursor) {
  AgentHandle k = 0;
  int32_t rc = scs_AllocCursor(connection, &k);
  if (rc != AgentRc::kSuccess) return rc;
  ScrollCursor *c = scs_p_Cursor(k);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // With cursor type 0 neither option is sent, and concurrency then has no effect.
  if (cursorType != 0) {
    rc = AgentCall<&AgentOps::DRV_SetInfo>(c->lower, k, Info::kCursorOptionBase + 6, &cursorType);
    if (rc == AgentRc::kSuccess)
      rc = AgentCall<&AgentOps::DRV_SetInfo>(c->lower, k, Info::kCursorOptionBase + 7, &concurrency);
    if (rc != AgentRc::kSuccess) {
      (void)scs_EndCursor(k);
      return rc;
    }
  }
  if (sql != nullptr && (rc = scs_Prepare(k, sql)) != AgentRc::kSuccess) {
    // The messages outlive the cursor on its connection.
    const AgentRecordAccess *a = scs_p_Access();
    AgentMessageQueue *connQueue = a ? a->connectionQueue(connection) : nullptr;
    // The move appends, so without this clearing older messages would stand ahead of those of the
    // failed prepare. Both calls must come before scs_EndCursor, while the cursor's queue can
    // still be looked up, and both do nothing when the connection has no queue.
    scs_p_ClearDiagList(connQueue);
    scs_p_MoveDiagList(connQueue, scs_p_CursorQueue(k));
    (void)scs_EndCursor(k);
    return rc;
  }
  if (outCursor) *outCursor = k;
  return AgentRc::kSuccess;
}

// Runs the entries in order and stops at the first failure, without undoing earlier ones. outDone
// is then the index of the failing entry: if the second of three fails to execute, it is 1 and the
// last two row counts are 0.
int32_t scs_ExecBatch(AgentHandle cursor, uint32_t count, const ExecBatchEntry *statements, uint32_t *outDone,
                      int32_t **outRowCounts) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || (count > 0 && statements == nullptr)) return AgentRc::kInvalidArgument;
  // At least one element is requested because calloc may return null for size 0, which would look
  // like lack of memory for an empty batch. Zero filling gives entries never reached a count of 0.
  auto *counts = static_cast<int32_t *>(calloc(count > 0 ? count : 1, sizeof(int32_t)));
  if (counts == nullptr) return AgentRc::kNoMemory;
  const AgentRecordAccess *a = scs_p_Access();
  bool testedTextless = false;
  uint32_t done = 0;
  int32_t rc = AgentRc::kSuccess;
  for (; done < count; ++done) {
    const ExecBatchEntry &s = statements[done];
    const char *tested = s.text;
    // An entry without text runs what the cursor already has prepared, so that text is classified
    // instead, at the first such entry of the batch.
    if (tested == nullptr && !testedTextless) {
      testedTextless = true;
      tested = a ? a->cursorPreparedText(cursor) : nullptr;
    }
    bool call = false;
    if (tested != nullptr) {
      const std::string_view token = FirstToken(tested);
      // Rejected before this entry is prepared or executed; entries before it have already run.
      if (EqualsIgnoringCase(token, "select")) {
        rc = kOnlyDdlDml;
        break;
      }
      call = IsCall(token);
    }
    if ((rc = PrepareAndBind(cursor, s.text, s.params, s.descCount, s.descs, scs_SetParamDescs)) != AgentRc::kSuccess ||
        (rc = scs_Execute(cursor)) != AgentRc::kSuccess)
      break;
    // The statement did run, so a failed count does not stop the batch. It is marked -2, a value
    // RowsAffected cannot produce because it never stores a negative number.
    if (RowsAffected(cursor, &counts[done]) != AgentRc::kSuccess) counts[done] = -2;
    // A call's columns are known only after execution. A rejected call has therefore taken effect
    // and has its row count stored, but is not included in outDone.
    if (call && (rc = CheckCallResult(c, cursor)) != AgentRc::kSuccess) break;
  }
  if (outDone) *outDone = done;
  // The array passes to the caller, who must free it, on failure as well as success. The early
  // returns above leave both outputs unwritten.
  if (outRowCounts) *outRowCounts = counts;
  else free(counts);
  return rc;
}
