// The library's SQLBulkOperations (slot 42): update, delete and fetch of the rows that
// bookmarks name. A bookmark is the row's absolute number in a static result or a whole-result
// keyset; the row is named by its key values from the keyset.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/generated_statements.h"
#include "scrs/keyset_object.h"
#include "scrs/positioned_statements.h"
#include "scrs/prepare_analysis.h"
#include "scrs/values_cache.h"

namespace {

enum BulkOperation : uint16_t { kAdd = 4, kUpdateByBookmark = 5, kDeleteByBookmark = 6, kFetchByBookmark = 7 };

// The keyset row of a bookmark, when its key is held; -1 otherwise.
int64_t KeysetRowOf(const ScrollCursor *c, uint32_t bookmark) {
  const int64_t m = int64_t{bookmark} - 1;
  return scs_p_KeyHeld(c, m) ? m : -1;
}

// The values-cache row of keyset row m: a static cursor's cache holds its whole result, the
// others' the current rowset.
int64_t ValuesRowOf(const ScrollCursor *c, int64_t m) {
  if (c->cursorType != SCK_Static || c->valueColumnSource == 2) return m - (int64_t{c->currentRow} - 1);
  const bool spilled = c->valuesDsc && c->valuesDsc->state == kDscSpilled;
  return spilled ? m - c->firstValuesRow : m;
}

int32_t ChangeByBookmark(ScrollCursor *c, const uint32_t *bookmarks, uint32_t n, uint16_t *statuses, uint32_t *outRows,
                         const Dataset *block, const uint16_t *columns) {
  c->rowsAffected = 0;
  if (const int32_t rc = scs_p_CheckUpdatable(c); rc != AgentRc::kSuccess) return rc;
  // A bookmark whose key is not held names no row: it keeps its error status.
  std::vector<RowChange> rows;
  std::vector<uint32_t> at;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t m = KeysetRowOf(c, bookmarks[i]);
    if (m < 0) continue;
    rows.push_back({m, ValuesRowOf(c, m), i});
    at.push_back(i);
  }
  std::vector<uint16_t> outcome;
  int32_t done = 0;
  const int32_t rc = scs_p_ChangeRows(c, block, columns, rows, &outcome, &done);
  for (size_t i = 0; i < outcome.size(); ++i) statuses[at[i]] = outcome[i];
  c->rowsAffected = done;
  if (outRows) *outRows = static_cast<uint32_t>(done);
  if (rc != AgentRc::kSuccess) return rc;
  if (done == 0) return ScsRc::kNoRowsChanged;
  return static_cast<uint32_t>(done) < n ? ScsRc::kRowsetPartlyChanged : AgentRc::kSuccess;
}

// The rows of the bookmarks in bookmark order: the distinct keys are re-read in keyset order
// (ascending bookmarks) in batches; when a batch comes back short, its keys are read one by one
// so that each row is known to be its key's. A row that no longer exists gets status 1 and an
// empty row; a repeated bookmark gets its row each time.
int32_t FetchByBookmark(ScrollCursor *c, const uint32_t *bookmarks, uint32_t n, uint16_t *statuses, uint32_t *outRows,
                        RowStatusBlock *block) {
  std::vector<int64_t> sorted;
  for (uint32_t i = 0; i < n; ++i)
    if (const int64_t m = KeysetRowOf(c, bookmarks[i]); m >= 0) sorted.push_back(m);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const auto distinct = static_cast<uint32_t>(sorted.size());

  Dataset *keys = nullptr;
  if (distinct > 0) {
    const Dataset *keyRows = c->keyset->keyRows;
    int32_t rc = DatasetCloneLayout(&keys, keyRows, distinct);
    for (uint32_t j = 0; rc == AgentRc::kSuccess && j < distinct; ++j)
      rc = DatasetCopyRow(keys, const_cast<Dataset *>(keyRows), j, static_cast<uint32_t>(scs_p_KeyRowOf(c, sorted[j])),
                          0);
    if (rc != AgentRc::kSuccess) {
      DatasetDelete(keys);
      return rc;
    }
  }
  struct KeysGuard {
    Dataset *ds;
    ~KeysGuard() { DatasetDelete(ds); }
  } keysGuard{keys};

  int32_t batches = 0, lastBatch = 0, perBatch = 0;
  std::string text;
  int32_t rc = scs_p_RefetchBatchSizes(c, &batches, &lastBatch, &perBatch);
  if (rc == AgentRc::kSuccess) rc = scs_p_KeyedRereadText(c, perBatch, &text);
  // The engine's own re-read statement on the lower cursor is replaced: it prepares it again.
  c->flags &= static_cast<uint16_t>(~SCF_RefetchPrepared);
  if (rc == AgentRc::kSuccess) rc = scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor);
  if (rc == AgentRc::kSuccess) rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->hCursor, text.c_str());
  if (rc != AgentRc::kSuccess) return rc;

  // found holds the rows read; rowOf[j] is the row of key j, -1 when it is gone.
  Dataset *found = DatasetNew();
  if (found == nullptr) return AgentRc::kNoMemory;
  struct FoundGuard {
    Dataset *ds;
    ~FoundGuard() { DatasetDelete(ds); }
  } foundGuard{found};
  std::vector<int64_t> rowOf(distinct, -1);
  // Reads count keys from key j on and keeps the rows when exactly want came back.
  auto readKeys = [&](uint32_t j, uint32_t count, uint32_t want) -> int32_t {
    Dataset *batch = DatasetNew();
    if (batch == nullptr) return AgentRc::kNoMemory;
    int32_t read = scs_p_ReadByKeys(c, c->hCursor, text.c_str(), keys, j, count, perBatch, nullptr, batch);
    if (read == AgentRc::kSuccess && batch->rowsFilled == want) {
      const uint32_t had = found->rowsFilled;
      if (found->columnCount == 0) std::swap(*found, *batch);
      else read = DatasetAppend(found, batch);
      for (uint32_t r = 0; read == AgentRc::kSuccess && r < want; ++r) rowOf[j + r] = had + r;
    } else if (read == AgentRc::kSuccess) {
      read = -1;  // not the rows wanted
    }
    DatasetDelete(batch);
    return read;
  };
  for (uint32_t from = 0; from < distinct && rc == AgentRc::kSuccess; from += static_cast<uint32_t>(perBatch)) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(perBatch), distinct - from);
    rc = readKeys(from, count, count);
    if (rc != -1) continue;
    // A short batch: each key alone tells whether its row is still there.
    rc = AgentRc::kSuccess;
    for (uint32_t j = 0; j < count && rc == AgentRc::kSuccess; ++j) {
      rc = readKeys(from + j, 1, 1);
      if (rc == -1) rc = AgentRc::kSuccess;
    }
  }
  if (c->concurrency != 2) (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor);
  if (rc != AgentRc::kSuccess) return rc;

  // The rows in the application's order.
  Dataset *rows = nullptr;
  if (found->rowsFilled > 0 && found->columnCount > 0) {
    rc = DatasetCloneLayout(&rows, found, n);
  } else if ((rows = DatasetNew()) == nullptr) {
    rc = AgentRc::kNoMemory;
  } else if (const int32_t described = scs_p_DescribeLower(c); described != AgentRc::kSuccess) {
    rc = described;
  } else {
    rc = DatasetFromColumnInfo(c->lowerColumns, c->lowerColumnCount, n, rows);
  }
  uint32_t read = 0;
  for (uint32_t i = 0; rc == AgentRc::kSuccess && i < n; ++i) {
    const int64_t m = KeysetRowOf(c, bookmarks[i]);
    const auto j = m < 0 ? distinct : static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), m) - sorted.begin());
    if (j < distinct && rowOf[j] >= 0) {
      rc = DatasetCopyRow(rows, found, i, static_cast<uint32_t>(rowOf[j]), 0);
      statuses[i] = kRowSuccess;
      ++read;
    } else {
      // An empty row keeps the rows in line with the bookmarks.
      for (uint16_t col = 0; col < rows->columnCount; ++col) rows->columns[col].indicators[rows->rowsFilled] = kIndNull;
      ++rows->rowsFilled;
      statuses[i] = m < 0 ? kRowError : kRowDeleted;
    }
  }
  if (rc != AgentRc::kSuccess) {
    DatasetDelete(rows);
    return rc;
  }
  DatasetDelete(block->rows);
  block->rows = rows;
  for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(block->rowCount); ++i) block->statuses[i] = statuses[i];
  if (outRows) *outRows = read;
  return AgentRc::kSuccess;
}

int32_t BulkDispatch(ScrollCursor *c, uint16_t operation, const uint32_t *bookmarks, uint32_t n, Dataset *values,
                     uint16_t *columns, uint16_t **outStatuses, uint32_t *outRows, RowStatusBlock **outBlock) {
  if (outBlock) *outBlock = nullptr;
  if (outRows) *outRows = 0;
  // Every row is an error until it is done, whatever ends the call.
  auto *statuses = static_cast<uint16_t *>(malloc((n > 0 ? n : 1) * sizeof(uint16_t)));
  if (statuses == nullptr) return AgentRc::kNoMemory;
  for (uint32_t i = 0; i < n; ++i) statuses[i] = kRowError;
  if (outStatuses) *outStatuses = statuses;
  int32_t rc = AgentRc::kSuccess;
  switch (operation) {
    case kUpdateByBookmark:
      rc = ChangeByBookmark(c, bookmarks, n, statuses, outRows, values, columns);
      break;
    case kDeleteByBookmark:
      rc = ChangeByBookmark(c, bookmarks, n, statuses, outRows, nullptr, nullptr);
      break;
    case kFetchByBookmark: {
      RowStatusBlock *block = nullptr;
      rc = RowStatusBlockNew(&block, c->rowsetSize > 0 ? c->rowsetSize : 1);
      if (rc == AgentRc::kSuccess) rc = FetchByBookmark(c, bookmarks, n, statuses, outRows, block);
      if (rc == AgentRc::kSuccess && outBlock) *outBlock = block;
      else RowStatusBlockFree(&block);
      break;
    }
    default: break;
  }
  if (outStatuses == nullptr) free(statuses);
  return rc;
}

}  // namespace

int32_t scs_BulkOperations(AgentHandle cursor, uint16_t operation, const uint32_t *bookmarks, uint32_t count,
                           Dataset *values, uint16_t *columns, uint16_t, uint16_t **outStatuses, uint32_t *outRows,
                           RowStatusBlock **outBlock) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || operation == kAdd || bookmarks == nullptr || (operation == kUpdateByBookmark && values == nullptr)) {
    // The row block and column list are this call's to release.
    DatasetDelete(values);
    free(columns);
    return c == nullptr ? AgentRc::kInvalidArgument : AgentRc::kGeneral;
  }
  // The pending operation's slots carry the row block and column list to their release at the
  // end, as for a positioned update.
  c->setPosData = values;
  c->setPosColumns = columns;
  if (operation == kUpdateByBookmark) {
    // The ODBC layer collected any values sent at execution itself: the agent forgets its own
    // dialogue (it starts none for an operation that is not an update or add).
    c->setPosOperation = 0;
    c->setPosData = nullptr;
    (void)scs_p_BeginSetPosDAE(cursor);
    c->setPosData = values;
  }
  const bool changes = operation == kUpdateByBookmark || operation == kDeleteByBookmark;
  const int32_t rc = BulkDispatch(c, operation, bookmarks, count, values, columns, outStatuses, outRows, outBlock);
  if (changes) {
    scs_p_EndRowOperation(c);
  } else {
    DatasetDelete(c->setPosData);
    free(c->setPosColumns);
    c->setPosData = nullptr;
    c->setPosColumns = nullptr;
  }
  return rc;
}
