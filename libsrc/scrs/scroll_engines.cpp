// The scroll fetches of the library table (slots 41 and 36): each cursor type's engine over
// the agent's forward-only cursor and what the library has cached.
#include <cstdlib>

#include "scrs/cursor_library.h"
#include "scrs/keyset_object.h"
#include "scrs/prepare_analysis.h"
#include "scrs/sql_analysis.h"
#include "scrs/static_result.h"
#include "seam/driver_errors.h"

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

// The 0-based row of a start row: above 0 counted from the first row, below 0 from the end,
// 0 the last rowset.
int64_t ZeroBasedStart(const ScrollCursor *c, int32_t start) {
  if (start > 0) return int64_t{start} - 1;
  if (start < 0) return int64_t{start} + c->rowCount;
  const int64_t last = int64_t{c->rowCount} - c->rowsetSize;
  return last > 0 ? last : 0;
}

// 85 before the first row, 86 after the last, each moving the position there; else 0.
int32_t OutsideResult(ScrollCursor *c, int64_t r) {
  if (r < 0) {
    (void)scs_SetFetchPosition(c, kFetchBeforeFirst);
    return err::kBeforeStart;
  }
  if (r > int64_t{c->rowCount} - 1) {
    (void)scs_SetFetchPosition(c, kFetchAfterLast);
    return err::kBeyondEnd;
  }
  return AgentRc::kSuccess;
}

int32_t StaticFetch(ScrollCursor *c, RowStatusBlock *block, int32_t start) {
  if (!(c->flags & SCF_Materialised)) {
    // An updatable static cursor reads its result at the first fetch; under lock concurrency
    // the lower result stays open so that the server keeps its rows locked.
    const bool keepOpen = c->concurrency == 2 || (c->analysis && c->analysis->kind == SqlStatementKind::CallEscape);
    if (const int32_t rc = scs_p_Materialise(c, !keepOpen); rc != AgentRc::kSuccess) return rc;
  }
  const int64_t r = ZeroBasedStart(c, start);
  if (const int32_t rc = OutsideResult(c, r); rc != AgentRc::kSuccess) return rc;
  c->currentRow = static_cast<int32_t>(r + 1);
  Dataset *rows = nullptr;
  const int32_t rc = SS_GetRows(c->staticResult, static_cast<int32_t>(r), c->rowsetSize, &rows);
  if (rc != AgentRc::kSuccess) {
    if (rows) DatasetDelete(rows);
    return rc;
  }
  DatasetDelete(block->rows);
  block->rows = rows;
  const KeysetObject *ks = c->keyset;
  for (int32_t i = 0; i < block->rowCount && r + i < c->rowCount && static_cast<uint32_t>(i) < rows->rowsFilled; ++i) {
    uint16_t status = kRowSuccess;
    if (ks && ks->rowStatuses) {
      int16_t &kept = ks->rowStatuses[r + i];
      status = static_cast<uint16_t>(kept);
      // An update or an error is reported once.
      if (kept == kRowUpdated || kept == kRowError) kept = kRowSuccess;
    }
    block->statuses[i] = status;
  }
  if (c->valueColumnSource == 2) {
    if (c->valuesCache) DatasetDelete(c->valuesCache);
    c->valuesCache = nullptr;
    if (DatasetClone(&c->valuesCache, rows) != AgentRc::kSuccess) return AgentRc::kNoMemory;
  }
  return AgentRc::kSuccess;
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
  int32_t rc;
  if (ReadsForward(c)) {
    rc = orientation == 0 && c->cursorType != SCK_ForwardOnly ? AgentRc::kNotCapable : ForwardFetch(c, block);
    if (rc != AgentRc::kSuccess) {
      RowStatusBlockFree(&block);
      return rc;
    }
  } else {
    switch (c->cursorType) {
      case SCK_Static: rc = StaticFetch(c, block, startOrOffset); break;
      // The keyset, mixed and dynamic engines come with the keysets module (scrs/keysets.cpp);
      // until then those cursors do not scroll.
      default: rc = AgentRc::kNotCapable; break;
    }
    if (rc != AgentRc::kSuccess) {
      RowStatusBlockFree(&block);
      return scs_p_Failed(c, rc);
    }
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
