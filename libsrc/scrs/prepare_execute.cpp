// Prepare and execute through the library (slots 11 and 13): the statement is prepared on the
// lower cursor, analysed for the cursor emulation its cursor type needs, and executed with
// that emulation set up.
#include <cstdlib>
#include <cstring>

#include "scrs/cursor_library.h"
#include "scrs/prepare_analysis.h"
#include "util/log.h"

int32_t scs_Prepare(AgentHandle cursor, const char *sql) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  c->rowsAffected = -1;
  int32_t rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, cursor, sql);
  if (rc != AgentRc::kSuccess) return rc;
  rc = scs_p_PrepareAnalyse(c, sql);
  if (rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  const AgentRecordAccess *a = scs_p_Access();
  if (c->cursorType == SCK_Keyset && a && a->cursorMarkerCount(cursor) > 0) c->flags |= SCF_KeepParams;
  c->flags |= SCF_Open;
  return AgentRc::kSuccess;
}

int32_t scs_Execute(AgentHandle cursor) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  const AgentRecordAccess *a = scs_p_Access();
  const char *prepared = a ? a->cursorPreparedText(cursor) : nullptr;
  if (prepared == nullptr) {
    log_printf(LL_WARNING, __FILE__, __LINE__, "execute without prior prepare");
    return AgentRc::kSequenceError;
  }
  c->flags |= SCF_Open;
  c->rowsAffected = -1;
  if (c->cursorType != SCK_ForwardOnly) {
    int32_t rc = scs_p_SetUpEmulation(c, prepared);
    if (rc != AgentRc::kSuccess) return rc;
  }
  int32_t rc = scs_p_Down<&AgentOps::DRV_Execute>(c, cursor);
  if (rc != AgentRc::kSuccess) return rc;
  if (c->cursorType != SCK_ForwardOnly) return scs_p_AfterLowerExecute(c);
  return AgentRc::kSuccess;
}
