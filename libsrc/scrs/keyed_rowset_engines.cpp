// The scroll engines of mixed cursors (a window of keysetSize keys moved through the result) and
// dynamic cursors (a fresh block of one rowset of keys at every fetch), and the re-read of rows
// by their keys that both rest on.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "scrs/cursor_library.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/prepare_analysis.h"
#include "scrs/row_versions.h"
#include "scrs/scroll_engines.h"
#include "scrs/sql_analysis.h"
#include "scrs/table_metadata.h"
#include "scrs/values_cache.h"
#include "seam/driver_errors.h"
#include "util/log.h"

namespace {

// KeysetWindowState.
constexpr int32_t kWindowNone = -6;
constexpr int32_t kWindowPastEnd = -5;
constexpr int32_t kWindowLast = -3;
constexpr int32_t kWindowFirst = -2;
constexpr int32_t kWindowInside = -1;
// currentRow of a dynamic cursor after a full rowset and after one that reached the end.
constexpr int32_t kDynamicFull = -1;
constexpr int32_t kDynamicShort = -4;
constexpr int32_t kKeyedAttempts = 3;
constexpr char kForUpdate[] = " FOR UPDATE";  // as the keyed re-read appends it

int32_t KeysHeld(const ScrollCursor *c) {
  return c->keyset && c->keyset->keyRows ? static_cast<int32_t>(c->keyset->keyRows->rowsFilled) : 0;
}

int32_t RowsIn(const RowStatusBlock *block) {
  return block->rows ? static_cast<int32_t>(block->rows->rowsFilled) : 0;
}

// Empties the block's rows and statuses before the rowset is read again.
void ClearRows(RowStatusBlock *block) {
  if (block->rows) (void)DatasetFree(block->rows);
  for (int32_t i = 0; i < block->rowCount; ++i) block->statuses[i] = kRowNoRow;
}

bool LocksByForUpdate(const ScrollCursor *c) { return c->concurrency == 2 && !c->lockByUpdate; }

// Cuts the " FOR UPDATE" the re-read statement got off the analysis's text again.
void DropForUpdate(ScrollCursor *c) {
  char *text = c->analysis ? c->analysis->outputText : nullptr;
  const size_t n = text ? strlen(text) : 0, m = sizeof kForUpdate - 1;
  if (n >= m && strcasecmp(text + n - m, kForUpdate) == 0) text[n - m] = '\0';
}

// Batches of a keyed re-read: how many, the size of the last, keys per statement.
struct Batches {
  int32_t count = 0, last = 0, perBatch = 0;
};

// The batches for `keys` keys: as many as a rowset needs, fewer when fewer keys are left.
int32_t BatchesFor(const ScrollCursor *c, int32_t keys, Batches *out) {
  if (const int32_t rc = scs_p_RefetchBatchSizes(c, &out->count, &out->last, &out->perBatch); rc != AgentRc::kSuccess)
    return rc;
  const int32_t needed = keys <= 0 ? 0 : (keys + out->perBatch - 1) / out->perBatch;
  if (needed < out->count) {
    out->count = needed;
    out->last = needed > 0 ? keys - (needed - 1) * out->perBatch : 0;
  }
  return AgentRc::kSuccess;
}

// Runs the prepared re-read over count keys from key row first on, appending the rows to the
// block's. lastParams (when given) gets a copy of the last batch's parameters.
int32_t ReadRowsByKeys(ScrollCursor *c, RowStatusBlock *block, uint32_t first, uint32_t count, int32_t b,
                       Dataset **lastParams) {
  const int32_t generated = b * c->keyset->keyColumns->count;
  if (generated > 0xFFFF) return AgentRc::kGeneral;
  KeyParamPlan plan{};
  if (const int32_t rc = KS_PlanParams(c, c->analysis->outputText, static_cast<uint16_t>(generated), &plan);
      rc != AgentRc::kSuccess)
    return rc;
  return KS_RunKeyBatches(c, c->hCursor, plan, c->keyset->keyRows, first, count, static_cast<uint32_t>(b),
                          block->rows, lastParams);
}

// The values statement reads exactly the rows it asks for, so its result stays open; closed, it
// no longer holds the server's view of the rows from the moment it ran.
void CloseValuesRead(ScrollCursor *c) {
  if (c->refetchCursor != 0) (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->refetchCursor);
}

// Whether a re-read can return the rowset's rows in another order than their keys: when the
// ORDER BY names a column that is not a key, another user's update can move a row.
bool RowsMayMove(const ScrollCursor *c) {
  if (c->orderBy == nullptr || c->orderBy->count == 0) return false;
  int32_t keyItems = 0;
  for (int32_t k = 0; k < c->keyset->keyColumns->count; ++k)
    if (elem_array_get<ColumnDescriptor>(c->keyset->keyColumns, k).sortMark != 0) ++keyItems;
  return c->orderBy->count > keyItems;
}

bool Updatable(const ScrollCursor *c) { return scs_p_CheckUpdatable(c) == AgentRc::kSuccess; }

}  // namespace

int32_t scs_p_KeyedRowsRead(ScrollCursor *c, RowStatusBlock *block, int32_t r) {
  KeysetObject *ks = c->keyset;
  if (ks == nullptr || ks->keyColumns == nullptr || ks->rowStatuses == nullptr || r < 0) return AgentRc::kGeneral;
  const int32_t windowStart = std::max(ks->windowStart, 0);
  const int32_t first = r - windowStart;  // the first key's row within the key rows
  if (first < 0) return AgentRc::kGeneral;
  c->currentRow = r + 1;
  const int32_t wanted = std::min(c->rowsetSize, std::max(KeysHeld(c) - first, 0));
  Batches batches;
  if (int32_t rc = BatchesFor(c, wanted, &batches); rc != AgentRc::kSuccess) return rc;
  if (!(c->flags & SCF_RefetchPrepared) || (c->flags & SCF_RowsetSizeChanged)) {
    if (int32_t rc = scs_p_PrepareKeyedReread(c, batches.perBatch); rc != AgentRc::kSuccess) return rc;
  }
  if (wanted == 0) return AgentRc::kSuccess;
  (void)DatasetFree(block->rows);
  Dataset *single = nullptr;
  int32_t rc = ReadRowsByKeys(c, block, static_cast<uint32_t>(first), static_cast<uint32_t>(wanted),
                              batches.perBatch, batches.count == 1 ? &single : nullptr);
  if (c->concurrency != 2) (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor);
  if (rc == AgentRc::kSuccess && (RowsIn(block) < wanted || RowsMayMove(c)))
    rc = scs_p_RefetchByKeys(c, block->rows, ks->keyRows, r, windowStart, ks->rowStatuses);
  if (rc == AgentRc::kSuccess && Updatable(c)) {
    if (c->concurrency == 4) {
      rc = scs_p_GetOptConcColVals(c, single, r, batches.count, batches.perBatch, batches.last);
      single = nullptr;  // taken
      CloseValuesRead(c);
    } else if (c->concurrency == 2 && c->lockByUpdate) {
      rc = scs_p_LockRows(c, c->currentRow - 1, c->rowsetSize);
    }
  }
  if (single) DatasetDelete(single);
  if (rc != AgentRc::kSuccess) return rc;
  for (int32_t i = 0; i < RowsIn(block) && i < block->rowCount && i < wanted; ++i) {
    int16_t &kept = ks->rowStatuses[r + i];
    // An error is reported once; an update keeps showing.
    block->statuses[i] = static_cast<uint16_t>(kept);
    if (kept == kRowError) kept = kRowSuccess;
  }
  return AgentRc::kSuccess;
}

int32_t scs_p_KeyedRowsetFetch(ScrollCursor *c, uint16_t orientation, int32_t offset, RowStatusBlock *block) {
  if (c->keyset == nullptr || c->keyset->keyColumns == nullptr) return AgentRc::kGeneral;
  Batches batches;
  Dataset *lastParams = nullptr;
  int32_t rc = AgentRc::kSuccess;
  bool complete = false;
  for (int32_t attempt = 0; attempt < kKeyedAttempts && !complete; ++attempt) {
    (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor);
    ClearRows(block);
    rc = attempt == 0 ? KS_FetchKeysetBlock(c, orientation, offset) : KS_FetchKeysetBlock(c, 6, 0);
    if (rc == AgentRc::kSuccess) rc = BatchesFor(c, KeysHeld(c), &batches);
    if (rc == AgentRc::kSuccess) rc = scs_p_PrepareKeyedReread(c, batches.perBatch);
    if (rc == AgentRc::kSuccess) {
      if (lastParams) DatasetDelete(lastParams);
      lastParams = nullptr;
      rc = ReadRowsByKeys(c, block, 0, static_cast<uint32_t>(KeysHeld(c)), batches.perBatch, &lastParams);
    }
    if (rc != AgentRc::kSuccess) break;
    complete = RowsIn(block) == KeysHeld(c);
  }
  if (LocksByForUpdate(c)) DropForUpdate(c);
  if (rc == AgentRc::kSuccess && !complete) rc = err::kTooManyUpdates;
  if (rc != AgentRc::kSuccess) {
    if (lastParams) DatasetDelete(lastParams);
    return rc;
  }
  rc = scs_p_GetOptConcColVals(c, lastParams, 0, batches.count, batches.perBatch, batches.last);
  CloseValuesRead(c);
  if (rc != AgentRc::kSuccess) return rc;
  if (c->valuesCache == nullptr || static_cast<int32_t>(c->valuesCache->rowsFilled) < KeysHeld(c))
    return err::kErrorInRow;
  if (c->concurrency != 2) {
    rc = scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor);
  } else if (c->lockByUpdate && Updatable(c)) {
    rc = scs_p_LockRows(c, c->currentRow - 1, c->rowsetSize);
  }
  if (rc != AgentRc::kSuccess) return rc;
  if (c->useRowVersions) return RVC_Check(c->rowVersion, c->keyset, c->valuesCache, block->statuses);
  for (int32_t i = 0; i < RowsIn(block) && i < block->rowCount; ++i) block->statuses[i] = kRowSuccess;
  return AgentRc::kSuccess;
}

int32_t scs_p_DynamicFetch(ScrollCursor *c, int32_t offset, uint16_t orientation, RowStatusBlock *block) {
  if (orientation == 5 || orientation < 1 || orientation > 6) return err::kFetchTypeRange;
  c->keysetSize = c->rowsetSize;
  const int32_t n = c->rowsetSize;
  const int32_t before = KeysHeld(c);
  const int32_t previousRow = c->currentRow;
  int32_t rc = scs_p_KeyedRowsetFetch(c, orientation, offset, block);
  if (rc != AgentRc::kSuccess && rc != err::kNoDataFound) return rc;
  const int32_t got = rc == AgentRc::kSuccess ? RowsIn(block) : 0;
  auto refetchFirst = [&] {
    ClearRows(block);
    c->currentRow = kDynamicFull;
    return scs_p_KeyedRowsetFetch(c, 2, 0, block);
  };
  switch (orientation) {
    case 1:
      if (got == 0) {
        (void)scs_SetFetchPosition(c, kFetchAfterLast);
        return err::kBeyondEnd;
      }
      c->currentRow = got < n ? kDynamicShort : kDynamicFull;
      return AgentRc::kSuccess;
    case 2:
    case 3:
      c->currentRow = kDynamicFull;
      if (got < n) c->rowCount = got;
      return AgentRc::kSuccess;  // an empty result: no row, which the dispatch answers
    case 4:
      c->currentRow = kDynamicFull;
      if (got == 0) {
        (void)scs_SetFetchPosition(c, kFetchBeforeFirst);
        return err::kBeforeStart;
      }
      return got < n ? refetchFirst() : AgentRc::kSuccess;
    default: {  // relative
      if (got == 0) {
        (void)scs_SetFetchPosition(c, offset < 0 ? kFetchBeforeFirst : kFetchAfterLast);
        return offset < 0 ? err::kBeforeStart : err::kBeyondEnd;
      }
      if (got >= n) {
        c->currentRow = kDynamicFull;
        return AgentRc::kSuccess;
      }
      if (offset >= 0) {
        c->currentRow = kDynamicShort;
        return AgentRc::kSuccess;
      }
      const int64_t a = -static_cast<int64_t>(offset);
      const bool known = c->rowCount >= 0;
      const bool keep = previousRow == kDynamicShort && ((known && c->rowCount < n) || a < n - 1) &&
                        (c->rowCount >= n || c->rowCount >= before - static_cast<int64_t>(offset));
      return keep ? AgentRc::kSuccess : refetchFirst();
    }
  }
}

int32_t scs_p_KeysetWindowFetch(ScrollCursor *c, int32_t offset, uint16_t orientation, RowStatusBlock *block) {
  if (c->flags & SCF_KeysetSizeChanged) {
    c->keysetWindowState = kWindowNone;
    c->flags &= static_cast<uint16_t>(~SCF_KeysetSizeChanged);
  }
  int32_t &state = c->keysetWindowState;
  const int32_t n = c->rowsetSize, k = c->keysetSize, cur = c->currentRow;
  int64_t s = 0;
  auto read = [&](uint16_t o, int64_t r, int32_t newState) {
    const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
    const int32_t rc = KS_FetchKeysetBlock(c, o, at);
    if (rc == AgentRc::kSuccess) state = newState;
    return rc;
  };
  int32_t rc = AgentRc::kSuccess;
  switch (orientation) {
    case 1:
      if (state != kWindowNone) {
        if (KeysHeld(c) >= int64_t{cur} + 2 * int64_t{n} - 1) s = int64_t{cur} + n - 1;
        else state = kWindowNone;
      }
      if (state == kWindowNone) {
        rc = read(6, int64_t{cur} + n - 1, kWindowInside);
        s = 0;
      }
      break;
    case 2:
      if (!(state == kWindowFirst || (state == kWindowLast && KeysHeld(c) < k))) rc = read(2, 0, kWindowFirst);
      s = 0;
      break;
    case 3:
      if (state != kWindowLast) rc = read(3, 0, kWindowLast);
      s = std::max(KeysHeld(c) - n, 0);
      break;
    case 4:
      if (state == kWindowPastEnd) {
        rc = read(3, 0, kWindowLast);
        s = std::max(KeysHeld(c) - n, 0);
        break;
      }
      if (state != kWindowNone) {
        s = int64_t{cur} - n - 1;
        if (s < 0) {
          if (state == kWindowFirst && s > -n) s = 0;
          else state = kWindowNone;
        }
      }
      if (state == kWindowNone) {
        rc = read(6, int64_t{cur} - k - 1, kWindowInside);
        s = int64_t{KeysHeld(c)} - n;
        if (rc == AgentRc::kSuccess && KeysHeld(c) < k) {
          rc = read(2, 0, kWindowFirst);
          s = std::max<int64_t>(s, 0);
        }
      }
      break;
    case 6:
      if (state != kWindowNone) {
        s = int64_t{cur} + offset - 1;
        if (s < 0 || KeysHeld(c) < n + s) state = kWindowNone;
      }
      if (state == kWindowNone) {
        const int32_t d = KeysHeld(c);
        rc = read(6, int64_t{cur} + offset - 1, kWindowInside);
        s = 0;
        if (rc == AgentRc::kSuccess && KeysHeld(c) < n && offset < 0 &&
            (-static_cast<int64_t>(offset) > n || KeysHeld(c) < d))
          rc = read(2, 0, kWindowFirst);
      }
      break;
    default: return err::kFetchTypeRange;
  }
  if (rc == err::kNoDataFound) {
    // No key there: the position goes before the first or after the last row, so that the
    // next fetch the other way starts from that end.
    if (orientation == 2 || orientation == 3) return AgentRc::kSuccess;
    const bool before = orientation == 4 || (orientation == 6 && offset < 0);
    if (!before) state = kWindowPastEnd;
    (void)scs_SetFetchPosition(c, before ? kFetchBeforeFirst : kFetchAfterLast);
    return before ? err::kBeforeStart : err::kBeyondEnd;
  }
  if (rc != AgentRc::kSuccess) return rc;
  if ((rc = scs_p_KeyedRowsRead(c, block, static_cast<int32_t>(std::max<int64_t>(s, 0)))) != AgentRc::kSuccess)
    return rc;
  // A first or last block shorter than the keyset is the whole result. (A short rowset of a
  // later window says nothing about the rows before it.)
  if (c->rowCount < 0 && KeysHeld(c) < k && (state == kWindowFirst || state == kWindowLast)) c->rowCount = KeysHeld(c);
  return AgentRc::kSuccess;
}
