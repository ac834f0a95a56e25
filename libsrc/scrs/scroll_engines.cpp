// The scroll fetches of the library table (slots 41 and 36): each cursor type's engine over
// the agent's forward-only cursor and what the library has cached.
#include <cstdlib>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/prepare_analysis.h"
#include "scrs/scroll_engines.h"
#include "scrs/sql_analysis.h"
#include "scrs/static_result.h"
#include "scrs/values_cache.h"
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

// An updatable static cursor keeps the values its changes compare against, or locks its rows.
int32_t KeepValuesOrLock(ScrollCursor *c) {
  constexpr uint16_t kNotUpdatable = SQF_GroupBy | SQF_Union | SQF_SeveralTables | SQF_Aggregate;
  if (static_cast<uint16_t>(c->analysisFlags) & kNotUpdatable) return AgentRc::kSuccess;
  if (c->concurrency == 4 && c->valueColumnSource != 2) {
    Dataset *params = nullptr;
    if (c->appParams && DatasetClone(&params, c->appParams) != AgentRc::kSuccess) return AgentRc::kNoMemory;
    return scs_p_GetOptConcColVals(c, params, 0, 0, 0, 0);
  }
  if (c->concurrency == 2 && c->lockByUpdate) return scs_p_LockRows(c, 0, c->rowCount);
  return AgentRc::kSuccess;
}

int32_t StaticFetch(ScrollCursor *c, RowStatusBlock *block, int32_t start) {
  if (!(c->flags & SCF_Materialised)) {
    // An updatable static cursor reads its result at the first fetch; under lock concurrency
    // the lower result stays open so that the server keeps its rows locked.
    const bool keepOpen = c->concurrency == 2 || (c->analysis && c->analysis->kind == SqlStatementKind::CallEscape);
    if (const int32_t rc = scs_p_Materialise(c, !keepOpen); rc != AgentRc::kSuccess) return rc;
    if (const int32_t rc = KeepValuesOrLock(c); rc != AgentRc::kSuccess) return rc;
  }
  const int64_t r = ZeroBasedStart(c, start);
  if (const int32_t rc = OutsideResult(c, r); rc != AgentRc::kSuccess) return rc;
  c->currentRow = static_cast<int32_t>(r + 1);
  KeysetObject *keys = c->keyset;
  // The keys of an updatable cursor's rowset, for its positioned statements.
  if (keys && keys->rowStatuses && keys->cache.state == kDscSpilled) {
    const int32_t rc = DSC_GetWindow(&keys->cache, static_cast<int32_t>(r), c->rowsetSize, &keys->windowStart,
                                     keys->keyRows);
    if (rc != AgentRc::kSuccess) return rc;
  }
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

// The whole-keyset engine: the keys of the rowset from the keyset, their rows re-read by key
// in batches, vanished rows shown as deleted in their places.
int32_t KeysetFetch(ScrollCursor *c, RowStatusBlock *block, int32_t start) {
  KeysetObject *ks = c->keyset;
  if (ks == nullptr || ks->rowStatuses == nullptr || ks->keyColumns == nullptr) return AgentRc::kGeneral;
  const int64_t r = ZeroBasedStart(c, start);
  if (const int32_t rc = OutsideResult(c, r); rc != AgentRc::kSuccess) return rc;
  const int32_t first = static_cast<int32_t>(r);
  if (const int32_t rc = DSC_GetWindow(&ks->cache, first, c->rowsetSize, &ks->windowStart, ks->keyRows);
      rc != AgentRc::kSuccess)
    return rc;
  return scs_p_KeyedRowsRead(c, block, first);
}

// Whether key row a of one block equals row b of another, column by column.
int32_t SameKey(const Dataset *keys, uint32_t a, const Dataset *reread, uint32_t b, bool *same) {
  int equal = 0;
  const int32_t rc = DatasetRowsEqual(keys, a, reread, b, &equal);
  *same = equal != 0;
  return rc;
}

}  // namespace

int32_t scs_p_PrepareKeyedReread(ScrollCursor *c, int32_t b) {
  SqlAnalysis *a = c->analysis;
  int32_t rc;
  if ((c->flags & SCF_RefetchPrepared) || !(c->flags & SCF_KeyOrderAdded)) {
    if ((rc = KS_Analyse(c, a, c->sqlText)) != AgentRc::kSuccess) return rc;
    if ((rc = KS_KeyOrderBy(a, c)) != AgentRc::kSuccess) return rc;
    c->flags |= SCF_KeyOrderAdded;
  }
  if ((rc = KS_Analyse(c, a, a->outputText)) != AgentRc::kSuccess) return rc;
  if ((rc = KS_KeyRefetchWhere(a, c->keyset, b)) != AgentRc::kSuccess) return rc;
  if (c->concurrency == 2 && !c->lockByUpdate && (rc = KS_AppendForUpdate(a)) != AgentRc::kSuccess) return rc;
  c->flags |= SCF_RefetchPrepared;
  c->flags &= static_cast<uint16_t>(~SCF_RowsetSizeChanged);
  return scs_p_Down<&AgentOps::DRV_Prepare>(c, c->hCursor, a->outputText);
}

int32_t scs_p_RefetchByKeys(ScrollCursor *c, Dataset *rows, const Dataset *keyRows, int32_t r, int32_t w,
                            int16_t *statuses) {
  if (c == nullptr || rows == nullptr || keyRows == nullptr || statuses == nullptr || r < w) return AgentRc::kGeneral;
  const uint32_t rel = static_cast<uint32_t>(r - w);
  if (rel >= keyRows->rowsFilled) return AgentRc::kSuccess;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(c->rowsetSize), keyRows->rowsFilled - rel);
  Dataset *reread = nullptr;
  if (const int32_t rc = KS_RefetchKeyBatch(c, keyRows, rel, &reread); rc != AgentRc::kSuccess) return rc;
  // The re-read keys come in the order of the re-read rows (one statement order, one predicate):
  // each row goes to the place of its key, and a key no row came for is deleted. When another
  // user's change came between the two reads and their counts differ, the rows are taken in
  // keyset order for the keys still there.
  Dataset *aligned = nullptr;
  int32_t rc = rows->columnCount > 0 ? DatasetCloneLayout(&aligned, rows, n)
                                     : ((aligned = DatasetNew()) == nullptr
                                            ? AgentRc::kNoMemory
                                            : DatasetFromColumnInfo(c->lowerColumns, c->lowerColumnCount, n, aligned));
  // Every row of the aligned block starts empty (NULL); each fetched row is placed at its key.
  if (rc == AgentRc::kSuccess) aligned->rowsFilled = n;
  std::vector<bool> placed;
  try {
    placed.assign(n, false);
  } catch (const std::bad_alloc &) {
    rc = AgentRc::kNoMemory;
  }
  const bool paired = reread->rowsFilled == rows->rowsFilled;
  uint32_t taken = 0;  // fetched rows placed so far, when not paired
  for (uint32_t i = 0; paired && rc == AgentRc::kSuccess && i < reread->rowsFilled; ++i) {
    bool same = false;
    uint32_t j = 0;
    for (; rc == AgentRc::kSuccess && !same && j < n; ++j)
      if (!placed[j]) rc = SameKey(keyRows, rel + j, reread, i, &same);
    if (rc == AgentRc::kSuccess && same) {
      placed[j - 1] = true;
      rc = DatasetCopyRow(aligned, rows, j - 1, i, 1);
    }
  }
  for (uint32_t j = 0; !paired && rc == AgentRc::kSuccess && j < n; ++j) {
    bool present = false;
    for (uint32_t i = 0; rc == AgentRc::kSuccess && !present && i < reread->rowsFilled; ++i)
      rc = SameKey(keyRows, rel + j, reread, i, &present);
    if (rc == AgentRc::kSuccess && present && taken < rows->rowsFilled) {
      placed[j] = true;
      rc = DatasetCopyRow(aligned, rows, j, taken++, 1);
    }
  }
  for (uint32_t j = 0; rc == AgentRc::kSuccess && j < n; ++j)
    if (!placed[j]) statuses[r + static_cast<int32_t>(j)] = static_cast<int16_t>(kRowDeleted);
  DatasetDelete(reread);
  if (rc != AgentRc::kSuccess) {
    DatasetDelete(aligned);
    return rc;
  }
  std::swap(*rows, *aligned);
  DatasetDelete(aligned);
  return AgentRc::kSuccess;
}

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
      case SCK_Keyset:
        if (c->keysetSize == 0) rc = KeysetFetch(c, block, startOrOffset);
        else rc = orientation == 0 ? AgentRc::kNotCapable : scs_p_KeysetWindowFetch(c, startOrOffset, orientation, block);
        break;
      case SCK_Dynamic:
        rc = orientation == 0 ? AgentRc::kNotCapable : scs_p_DynamicFetch(c, startOrOffset, orientation, block);
        break;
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
