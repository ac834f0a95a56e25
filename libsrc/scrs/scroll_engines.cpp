// The scroll fetches of the library table (slots 41 and 36): each cursor type's engine over
// the agent's forward-only cursor and what the library has cached.
#include "scrs/cursor_library.h"
#include "scrs/prepare_analysis.h"
#include "scrs/sql_analysis.h"

namespace {

// The next rowset from the lower cursor, every fetched row with status 0.
int32_t ForwardFetch(ScrollCursor *c, RowStatusBlock *block) {
  const uint16_t n = static_cast<uint16_t>(c->rowsetSize > 0xFFFF ? 0xFFFF : c->rowsetSize);
  const int32_t rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, c->hCursor, n, block->rows);
  if (rc != AgentRc::kSuccess) return rc;
  const uint32_t rows = block->rows->rowsFilled;
  for (uint32_t i = 0; i < rows && i < static_cast<uint32_t>(block->rowCount); ++i) block->statuses[i] = kRowSuccess;
  return AgentRc::kSuccess;
}

bool ReadsForward(const ScrollCursor *c) {
  if (c->cursorType == SCK_ForwardOnly) return true;
  return (c->cursorType == SCK_Keyset || c->cursorType == SCK_Dynamic) &&
         (static_cast<uint16_t>(c->analysisFlags) & SQF_Aggregate) != 0;
}

}  // namespace

int32_t scs_FetchScroll(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                        uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || outBlock == nullptr || outRowsFetched == nullptr || inOutRowCount == nullptr)
    return AgentRc::kInvalidArgument;
  if (!(c->flags & SCF_Open) && c->cursorType != SCK_ForwardOnly &&
      !(c->cursorType == SCK_Static && c->concurrency == 1))
    return AgentRc::kInvalidCursorState;
  c->rowsAffected = -1;
  *outRowsFetched = 0;
  *outBlock = nullptr;
  RowStatusBlock *block = nullptr;
  if (const int32_t rc = RowStatusBlockNew(&block, c->rowsetSize > 0 ? c->rowsetSize : 1); rc != AgentRc::kSuccess)
    return scs_p_Failed(c, rc);
  (void)startOrOffset;
  int32_t rc;
  if (ReadsForward(c)) {
    rc = orientation == 0 && c->cursorType != SCK_ForwardOnly ? AgentRc::kNotCapable : ForwardFetch(c, block);
    if (rc != AgentRc::kSuccess) {
      RowStatusBlockFree(&block);
      return rc;
    }
  } else {
    // The static, keyset, mixed and dynamic engines follow in this module; until they are
    // here those cursors scroll nowhere.
    RowStatusBlockFree(&block);
    return scs_p_Failed(c, AgentRc::kNotCapable);
  }
  *inOutRowCount = c->rowCount;
  *outRowsFetched = block->rows ? block->rows->rowsFilled : 0;
  if (c->retrieveData == 0 && block->rows) (void)DatasetFree(block->rows);
  *outBlock = block;
  if (*outRowsFetched == 0) return AgentRc::kNoData;
  (void)scs_SetFetchPosition(c, 1);
  return AgentRc::kSuccess;
}

int32_t scs_FetchRowset(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startRow, uint32_t *outRowsFetched,
                        int32_t *inOutRowCount) {
  return scs_FetchScroll(cursor, outBlock, startRow, outRowsFetched, inOutRowCount, 0);
}
