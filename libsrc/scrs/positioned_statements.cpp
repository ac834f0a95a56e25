// The library's SQLSetPos (slot 37): position, update, delete and add of rows of the current
// rowset by generated UPDATE, DELETE and INSERT statements on the cursor's one base table,
// naming each row by its key values, and under values concurrency by the values it held when
// it was fetched.
#include "scrs/positioned_statements.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/generated_statements.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/prepare_analysis.h"
#include "scrs/row_versions.h"
#include "scrs/table_metadata.h"
#include "scrs/values_cache.h"
#include "util/log.h"

namespace {

// kPosition and every value not listed here fall to the default branch of scs_p_SetPosDispatch,
// which changes no row, because scs_SetPosRun has already moved the position by then.
enum SetPosOperation : uint16_t { kPosition = 0, kRefresh = 1, kUpdate = 2, kDelete = 3, kAdd = 4 };

// Both fields are cleared after release, so a later call cannot free the same block or array
// twice.
void ReleasePending(ScrollCursor *c) {
  DatasetDelete(c->setPosData);
  c->setPosData = nullptr;
  free(c->setPosColumns);
  c->setPosColumns = nullptr;
}

// The end of an update, delete or add, whatever its result.
struct OperationEnd {
  // The functions that use this declare it first, so it is destroyed after their other locals. The
  // row block they read through the cursor stays valid until the last statement has run, and early
  // error returns release it too.
  ScrollCursor *c;
  explicit OperationEnd(ScrollCursor *cursor) : c(cursor) {}
  OperationEnd(const OperationEnd &) = delete;
  OperationEnd &operator=(const OperationEnd &) = delete;
  ~OperationEnd() { scs_p_EndRowOperation(c); }
};

using StatusArray = std::unique_ptr<uint16_t, decltype(&free)>;

// Allocated with calloc because the array leaves the library as a raw pointer. At least one
// element is requested, so that a null result always means no memory and not a count of zero.
StatusArray NewStatuses(uint32_t n) {
  return StatusArray(static_cast<uint16_t *>(calloc(n > 0 ? n : 1, sizeof(uint16_t))), &free);
}

// The keyset rows (0-based) an update or delete addresses.
struct AddressedRows {
  int64_t first = 0;
  int64_t count = 0;
  bool whole = false;
  int64_t rowsetStart = 0;  // the keyset row of the rowset's first row
};

// Turns a 1-based rowset row into 0-based keyset rows. With currentRow 11 and rowsetSize 10, row 3
// gives first 12, count 1 and rowsetStart 10. The whole rowset gives first 10 and last 19, and
// with 15 key rows held last is cut to 14, so count is 5.
AddressedRows Addressed(const ScrollCursor *c, int32_t row) {
  AddressedRows a;
  // A dynamic cursor's key rows are its rowset.
  const int64_t base = c->cursorType == SCK_Dynamic ? 1 : c->currentRow;
  a.rowsetStart = base - 1;
  a.whole = row == kFetchAppPositioned;
  int64_t last;
  if (a.whole) {
    a.first = base - 1;
    last = base + c->rowsetSize - 2;
    // A spilled keyset holds a window of its rows in memory, so the last row held is counted from
    // the window's start and not from row 0.
    const bool spilled = c->keyset && c->keyset->cache.state == kDscSpilled;
    const int64_t lastHeld = (spilled ? c->keyset->windowStart : 0) + int64_t{scs_p_KeyRowsHeld(c)} - 1;
    if (last > lastHeld) last = lastHeld;
  } else {
    // A single row is not cut to the rows held. ChangeRows tests it with scs_p_KeyHeld before
    // using it.
    a.first = last = base + row - 2;
  }
  // When the rowset starts behind the last key held, last is smaller than first and the count
  // becomes 0 instead of negative.
  a.count = last >= a.first ? last - a.first + 1 : 0;
  return a;
}

// The ignore mark stands in the first column's indicator. Without a block, without columns or past
// the rows filled, a row is not ignored, so a delete needs no marks.
bool Ignored(const Dataset *block, int64_t k) {
  return block && block->columnCount > 0 && k < block->rowsFilled && block->columns[0].indicators[k] == kIndIgnoreRow;
}

// The values-cache row of keyset row m, the k-th row of the rowset: a static cursor's cache holds
// its whole result (unless it compares the fetched select list), the others' the rowset.
int64_t ValuesRowOf(const ScrollCursor *c, int64_t m, int64_t k) {
  // Here k is the row's place in the rowset, which is also its place in a cache that holds the
  // rowset alone.
  if (c->cursorType != SCK_Static || c->valueColumnSource == 2) return k;
  // A spilled cache keeps a window that starts at firstValuesRow: with firstValuesRow 100, keyset
  // row 104 is cache row 4.
  const bool spilled = c->valuesDsc && c->valuesDsc->state == kDscSpilled;
  return spilled ? m - c->firstValuesRow : m;
}

// A row's old values with its NULLs left out: which columns were NULL, and the others as a
// one-row parameter block (null when every one was NULL).
struct OldValues {
  // Owned here until RowParams takes it over and clears the pointer. If that never happens, the
  // destructor releases it.
  Dataset *params = nullptr;
  // One entry per cache column, 1 for NULL. AppendValuePredicates reads it by the same index, so
  // the value columns and the cache columns must stand in the same order.
  std::vector<uint16_t> nullMap;
  uint16_t nulls = 0;
  OldValues() = default;
  OldValues(const OldValues &) = delete;
  OldValues &operator=(const OldValues &) = delete;
  ~OldValues() { DatasetDelete(params); }
};

int32_t ReadOldValues(const ScrollCursor *c, int64_t row, OldValues *out) {
  const Dataset *cache = c->valuesCache;
  // A row outside the filled part of the cache has no old values to compare with. The error makes
  // scs_p_ChangeRows mark that row as failed without running a statement for it.
  if (cache == nullptr || row < 0 || row >= cache->rowsFilled || cache->columnCount == 0) return AgentRc::kGeneral;
  const auto r = static_cast<uint32_t>(row);
  out->nullMap.assign(cache->columnCount, 0);
  for (uint16_t i = 0; i < cache->columnCount; ++i)
    if (cache->columns[i].indicators[r] == kIndNull) {
      out->nullMap[i] = 1;
      ++out->nulls;
    }
  // With every column NULL the predicates are all IS NULL and hold no marker, so params stays null
  // and RowParams adds nothing for it.
  if (out->nulls == cache->columnCount) return AgentRc::kSuccess;
  uint16_t dropped = 0;
  // The NULL columns are left out of the block, so its columns pair one to one with the "= ?"
  // markers that AppendValuePredicates writes.
  return KS_BuildKeyParamRows(cache, r, 1, 1, &out->params, c->paramWidthsIncludeTerminator != 0, false, true,
                              &dropped, out->nullMap.data());
}

// One row's parameters in marker order: new values (trimmed), key values, old values.
int32_t RowParams(const ScrollCursor *c, const Dataset *newValues, int64_t k, int64_t m, OldValues *old, Dataset **out) {
  *out = nullptr;
  const bool terminator = c->paramWidthsIncludeTerminator != 0;
  Dataset *row = nullptr;
  // The row is built from the inside out. The key values come first, then the old values are
  // joined so that they stand behind them, then the new values are joined in front. This matches
  // "SET a = ? WHERE k = ? AND v = ?", and changing the order of the joins would bind values to
  // the wrong markers.
  int32_t rc = KS_BuildKeyParamRows(c->keyset->keyRows, static_cast<uint32_t>(scs_p_KeyRowOf(c, m)), 1, 1, &row,
                                    terminator, false, false, nullptr, nullptr);
  if (rc == AgentRc::kSuccess && old && old->params) {
    // Joining puts the second block's columns in front of the first's.
    rc = DatasetJoinColumns(old->params, row);
    // The key block is released whether or not the join worked. The joined block then takes its
    // place, and clearing old->params keeps the destructor of OldValues from deleting it again.
    DatasetDelete(row);
    row = old->params;
    old->params = nullptr;
  }
  if (rc == AgentRc::kSuccess && newValues) {
    Dataset *changed = nullptr;
    // Row k of the block, not of the rowset: when a single row is changed k is 0, wherever that
    // row stands in the rowset.
    rc = KS_BuildKeyParamRows(newValues, static_cast<uint32_t>(k), 1, 1, &changed, terminator, true, false, nullptr,
                              nullptr);
    if (rc == AgentRc::kSuccess) rc = DatasetJoinColumns(row, changed);
    DatasetDelete(changed);
  }
  // On failure the partly joined block is released and the caller's pointer stays null.
  if (rc != AgentRc::kSuccess) {
    DatasetDelete(row);
    return rc;
  }
  *out = row;
  return AgentRc::kSuccess;
}

// The changed columns of an update or add: their texts (", " between them) and descriptions.
int32_t ChangedColumns(ScrollCursor *c, const uint16_t *columns, uint16_t count, std::vector<std::string> *names,
                       std::vector<ParamDescriptor> *descs) {
  // Names and descriptions are appended together, so entry i of both belongs to columns[i] and to
  // column i of the row block. The column numbers are 1-based, and scs_p_GetLowerColDesc refuses 0
  // and numbers past the last column.
  for (uint16_t i = 0; i < count; ++i) {
    const ColumnInfo *info = nullptr;
    if (const int32_t rc = scs_p_GetLowerColDesc(c, columns[i], &info); rc != AgentRc::kSuccess) return rc;
    names->push_back(scs_p_ChangedColumnText(c, info->name));
    descs->push_back(scs_p_ColumnParamDesc(*info));
  }
  return AgentRc::kSuccess;
}

// The suffix follows each item and the separator stands between items: a and b with " = ?" and ",
// " give "a = ?, b = ?", and with an empty suffix "a, b".
std::string Joined(const std::vector<std::string> &items, const char *suffix, const char *separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
    out += suffix;
  }
  return out;
}

// " AND v IS NULL" or " AND v = ?" for each value column by the row's NULL pattern, and the
// descriptions of the markers.
void AppendValuePredicates(const ScrollCursor *c, const OldValues &old, std::string *text,
                           std::vector<ParamDescriptor> *descs) {
  // Old values (5, NULL, 7) of columns a, b and c give " AND a = ? AND b IS NULL AND c = ?" and
  // two descriptions. NULL needs its own form because in SQL a comparison with NULL is not true,
  // so "b = ?" would never find the row.
  const ElemArray *values = scs_p_ValueColumns(c);
  for (int32_t i = 0; values && i < values->count; ++i) {
    const auto &d = elem_array_get<ColumnDescriptor>(values, i);
    const bool isNull = static_cast<size_t>(i) < old.nullMap.size() && old.nullMap[i];
    *text += " AND ";
    *text += d.columnName;
    *text += isNull ? " IS NULL" : " = ?";
    // A description is added per marker and not per column, or the later descriptions would belong
    // to the wrong markers.
    if (!isNull) descs->push_back(scs_p_MakeParamDesc(d));
  }
}

int32_t Prepare(ScrollCursor *c, const std::string &text, const std::vector<ParamDescriptor> &descs) {
  // Agents that need descriptions get them before the text is prepared. They must stand in marker
  // order.
  if (c->needsParamDescs) {
    if (const int32_t rc = scs_p_SetParamDescList(c, descs); rc != AgentRc::kSuccess) return rc;
  }
  return scs_p_Down<&AgentOps::DRV_Prepare>(c, c->workCursor, text.c_str());
}

// Ownership passes to the caller when it gave a pointer. Otherwise the array is freed on return.
void HandOut(StatusArray statuses, uint16_t **outStatuses) {
  if (outStatuses) *outStatuses = statuses.release();
}

// After the cursor's own update its old values become the values just written, so that
// changing the rows again before a fetch compares against what they now hold; a dynamic cursor
// with row versions also records the rows' new versions.
int32_t AfterUpdate(ScrollCursor *c, const AddressedRows &a, uint16_t *statuses) {
  // These are positions in the rowset, not in the keyset: row 3 of a rowset that starts at keyset
  // row 10 has first 12 and is listed as 2.
  std::vector<uint32_t> updated;
  for (int64_t i = 0; i < a.count; ++i)
    if (statuses[i] == kRowUpdated) updated.push_back(static_cast<uint32_t>(a.first - a.rowsetStart + i));
  if (updated.empty()) return AgentRc::kSuccess;
  const bool dynamic = c->cursorType == SCK_Dynamic;
  // Old values are of use to values concurrency (4) and to dynamic cursors, so other cursors are
  // spared the reading.
  if (!dynamic && c->concurrency != 4) return AgentRc::kSuccess;
  int32_t rc = scs_p_RefreshOptConcColVals(c, updated.data(), static_cast<uint32_t>(updated.size()));
  if (!dynamic) {
    // The rows are changed; failing to learn their new values only makes the next change of
    // them before a fetch report a conflict.
    if (rc != AgentRc::kSuccess)
      log_printf(LL_ERROR, __FILE__, __LINE__, "scs_p_PosUpdate: Could not refresh the updated rows' values");
    return AgentRc::kSuccess;
  }
  if (rc != AgentRc::kSuccess || !c->useRowVersions || c->rowVersion == nullptr) return rc;
  // The digest arrays have one entry per addressed row, so they share their index with statuses.
  // Rows that were not updated keep empty entries.
  const auto count = static_cast<uint32_t>(a.count);
  std::vector<RowDigestText> keyDigests(count), rowDigests(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (statuses[i] != kRowUpdated) continue;
    // A key row and a values row are counted differently: scs_p_KeyRowOf gives the place among the
    // keys in memory, while valuesRow is the place in the rowset.
    const int64_t keyRow = scs_p_KeyRowOf(c, a.first + i);
    const int64_t valuesRow = a.first - a.rowsetStart + i;
    // Without the key or the re-read values no digest can be formed, so the row is reported as an
    // error although its update ran.
    if (!scs_p_KeyHeld(c, a.first + i) || valuesRow >= c->valuesCache->rowsFilled) {
      statuses[i] = kRowError;
      continue;
    }
    RVC_RowDigestText(c->keyset->keyRows, static_cast<uint32_t>(keyRow), &keyDigests[i]);
    RVC_RowDigestText(c->valuesCache, static_cast<uint32_t>(valuesRow), &rowDigests[i]);
  }
  rc = RVC_Update(c->rowVersion, keyDigests.data(), rowDigests.data(), statuses, count);
  // Statuses may have changed since scs_p_ChangeRows wrote them to the keyset, so they are copied
  // back to keep the keyset and the array handed out alike.
  for (uint32_t i = 0; i < count; ++i)
    if (scs_p_KeyHeld(c, a.first + i)) c->keyset->rowStatuses[a.first + i] = static_cast<int16_t>(statuses[i]);
  return rc;
}

// Update (columns given) or delete of the addressed rows.
int32_t ChangeRows(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *block,
                   const uint16_t *columns) {
  // Joins, grouped results, unions and set functions are refused, because their rows do not stand
  // for single rows of one base table.
  if (const int32_t rc = scs_p_CheckUpdatable(c); rc != AgentRc::kSuccess) return rc;
  const AddressedRows a = Addressed(c, row);
  const uint32_t size = a.count > 1 ? static_cast<uint32_t>(c->rowsetSize) : 1;
  StatusArray statuses = NewStatuses(size);
  if (!statuses) return AgentRc::kNoMemory;
  if (outCount) *outCount = size;

  // Ignored rows keep their status; a row without a key held cannot be named.
  std::vector<uint16_t> outcome(static_cast<size_t>(a.count), kRowError);
  // The two lists run in parallel: at[i] is the place of rows[i] among the addressed rows. With
  // three rows and the second ignored, rows has two entries and at holds 0 and 2, so changes[1]
  // ends up in outcome[2].
  std::vector<RowChange> rows;
  std::vector<size_t> at;
  for (int64_t k = 0; k < a.count; ++k) {
    const int64_t m = a.first + k;
    if (!scs_p_KeyHeld(c, m)) continue;
    outcome[k] = static_cast<uint16_t>(c->keyset->rowStatuses[m]);
    if (Ignored(block, k)) continue;
    // A row carries three different indexes. Row 3 of a keyset cursor's rowset that starts at
    // keyset row 10 has keyset row 12, values row 2 and, when changed alone, block row 0.
    rows.push_back({m, ValuesRowOf(c, m, m - a.rowsetStart), static_cast<uint32_t>(k)});
    at.push_back(static_cast<size_t>(k));
  }
  std::vector<uint16_t> changes;
  int32_t changed = 0;
  if (const int32_t rc = scs_p_ChangeRows(c, block, columns, rows, &changes, &changed); rc != AgentRc::kSuccess)
    return rc;
  for (size_t i = 0; i < rows.size(); ++i) outcome[at[i]] = changes[i];

  uint16_t *out = statuses.get();
  // Places behind the addressed rows, as in a short last rowset, are reported as holding no row.
  for (uint32_t i = 0; i < size; ++i) out[i] = i < a.count ? outcome[i] : kRowNoRow;
  int32_t rc = AgentRc::kSuccess;
  // Runs before the statuses are handed out, because it may still turn some of them into errors. A
  // delete leaves no new values to read.
  if (columns != nullptr && changed > 0) rc = AfterUpdate(c, a, out);
  HandOut(std::move(statuses), outStatuses);
  c->rowsAffected = changed;
  // The counts are judged before the result of AfterUpdate, whose code is returned when neither of
  // these two cases applies.
  if (changed == 0) return ScsRc::kNoRowsChanged;
  if (a.whole && changed < c->rowsetSize) return ScsRc::kRowsetPartlyChanged;
  return rc;
}

}  // namespace

// Without values concurrency one statement is prepared and run once per row with other parameters.
// Under values concurrency the text depends on which old values are NULL, so it is prepared inside
// the loop when that pattern requires it.
int32_t scs_p_ChangeRows(ScrollCursor *c, const Dataset *block, const uint16_t *columns,
                         const std::vector<RowChange> &rows, std::vector<uint16_t> *outcome, int32_t *changed) {
  const bool update = columns != nullptr;
  // Rows start as failed, so a row skipped in the loop needs no further entry in outcome.
  outcome->assign(rows.size(), kRowError);
  *changed = 0;
  std::vector<std::string> names;
  std::vector<ParamDescriptor> descs;
  if (update) {
    if (const int32_t rc = ChangedColumns(c, columns, block->columnCount, &names, &descs); rc != AgentRc::kSuccess)
      return rc;
  }
  std::string keys;
  scs_p_AppendKeyList(c, " AND ", &keys);
  const std::string table = scs_p_TableText(c);
  const std::string base = update ? "UPDATE " + table + " SET " + Joined(names, " = ?", ", ") + " WHERE " + keys
                                  : "DELETE FROM " + table + " WHERE " + keys;
  if (c->concurrency == 1) return AgentRc::kInvalidArgument;
  const bool values = c->concurrency == 4;
  const std::vector<ParamDescriptor> keyDescs = scs_p_KeySetDescs(c, 1);
  // The order is that of the markers and of RowParams: new values, key values, then the old values
  // that AppendValuePredicates adds for each row.
  descs.insert(descs.end(), keyDescs.begin(), keyDescs.end());
  if (!values) {
    if (const int32_t rc = Prepare(c, base, descs); rc != AgentRc::kSuccess) return rc;
  }

  // From here the work cursor keeps its messages from one row to the next. scs_p_EndRowOperation
  // has to follow, since it switches this off and moves the messages to the user's cursor.
  scs_p_SetCursorDiagKeep(c->workCursor, 1);
  const uint16_t done = update ? kRowUpdated : kRowDeleted;
  // A text without NULLs serves all following rows without NULLs, while a text with NULLs fits its
  // own row and leaves rebuild set. Rows with 0, 0, 1 and 0 NULLs are prepared at the first, third
  // and fourth row.
  bool rebuild = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowChange &r = rows[i];
    // A reference into the keyset, so each assignment below changes the stored status at once.
    int16_t &status = c->keyset->rowStatuses[r.keysetRow];
    OldValues old;
    if (values) {
      if (ReadOldValues(c, r.valuesRow, &old) != AgentRc::kSuccess) {
        status = kRowError;
        continue;
      }
      if (!rebuild && old.nulls > 0) rebuild = true;
      if (rebuild) {
        std::string text = base;
        std::vector<ParamDescriptor> rowDescs = descs;
        AppendValuePredicates(c, old, &text, &rowDescs);
        // A statement that cannot be prepared ends the loop, while one that fails to run costs
        // only its own row.
        if (const int32_t rc = Prepare(c, text, rowDescs); rc != AgentRc::kSuccess) return rc;
        rebuild = old.nulls > 0;
      }
    }
    Dataset *params = nullptr;
    int32_t affected = 0;
    bool ok = RowParams(c, update ? block : nullptr, r.blockRow, r.keysetRow, values ? &old : nullptr, &params) ==
              AgentRc::kSuccess;
    // A statement that runs but affects no row counts as failed. This is how a conflict shows
    // under values concurrency: when another user has changed the row, the old values no longer
    // match and nothing is updated.
    ok = ok && scs_p_RunWorkRow(c, params, c->needsParamDescs != 0, &affected) == AgentRc::kSuccess && affected > 0;
    status = static_cast<int16_t>(ok ? done : kRowError);
    (*outcome)[i] = ok ? done : kRowError;
    if (ok) ++*changed;
  }
  return AgentRc::kSuccess;
}

void scs_p_EndRowOperation(ScrollCursor *c) {
  ReleasePending(c);
  scs_p_SetCursorDiagKeep(c->workCursor, 0);
  AgentMessageQueue *own = scs_p_CursorQueue(c->hCursor);
  // Cleared before the move, so that messages of an earlier call do not mix with those of this
  // operation.
  scs_p_ClearDiagList(own);
  scs_p_MoveDiagList(own, scs_p_CursorQueue(c->workCursor));
}

int32_t scs_p_PosDelete(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *marks) {
  const OperationEnd end(c);
  // The missing column numbers select the delete. The block serves only to mark rows to be ignored
  // and may be null.
  return ChangeRows(c, row, outStatuses, outCount, marks, nullptr);
}

int32_t scs_p_PosUpdate(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *block,
                        uint16_t *columns) {
  const OperationEnd end(c);
  return ChangeRows(c, row, outStatuses, outCount, block, columns);
}

int32_t scs_p_PosInsert(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *block,
                        uint16_t *columns) {
  const OperationEnd end(c);
  if (const int32_t rc = scs_p_CheckUpdatable(c); rc != AgentRc::kSuccess) {
    if (outCount) *outCount = 0;
    return rc;
  }
  const bool whole = row == kFetchAppPositioned;
  // One status per row of the full rowset size, or a single one. Row k of the block is inserted
  // under status k.
  const uint32_t n = whole ? static_cast<uint32_t>(c->rowsetSize) : 1;
  StatusArray statuses = NewStatuses(n);
  if (!statuses) return AgentRc::kNoMemory;
  std::vector<std::string> names;
  std::vector<ParamDescriptor> descs;
  if (const int32_t rc = ChangedColumns(c, columns, block->columnCount, &names, &descs); rc != AgentRc::kSuccess)
    return rc;
  // One marker per column name keeps both lists of the INSERT equally long: columns a and b give
  // "( a, b ) VALUES ( ?, ? )".
  std::vector<std::string> markers(names.size(), "?");
  const std::string text = "INSERT INTO " + scs_p_TableText(c) + " ( " + Joined(names, "", ", ") + " ) VALUES ( " +
                           Joined(markers, "", ", ") + " )";
  if (const int32_t rc = Prepare(c, text, descs); rc != AgentRc::kSuccess) return rc;

  scs_p_SetCursorDiagKeep(c->workCursor, 1);
  const bool terminator = c->paramWidthsIncludeTerminator != 0;
  // Needed only for ignored rows, whose status is read from the keyset. A dynamic cursor's key
  // rows are its rowset, so they start at 0.
  const int64_t rowsetStart = c->cursorType == SCK_Dynamic ? 0 : int64_t{c->currentRow} - 1;
  uint16_t *out = statuses.get();
  int32_t added = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (Ignored(block, k)) {
      // Nothing was added there: the row of the rowset keeps the status it had.
      const int64_t m = rowsetStart + k;
      out[k] = scs_p_KeyHeld(c, m) ? static_cast<uint16_t>(c->keyset->rowStatuses[m]) : kRowNoRow;
      continue;
    }
    Dataset *params = nullptr;
    bool ok = KS_BuildKeyParamRows(block, k, 1, 1, &params, terminator, true, false, nullptr, nullptr) ==
              AgentRc::kSuccess;
    // No affected count is asked for: an INSERT that runs without error has added its row.
    ok = ok && scs_p_RunWorkRow(c, params, c->needsParamDescs != 0, nullptr) == AgentRc::kSuccess;
    // The status goes to the array alone. The keyset is left as it is, since the new row has no
    // place in it.
    out[k] = ok ? kRowAdded : kRowError;
    if (ok) ++added;
  }
  HandOut(std::move(statuses), outStatuses);
  if (outCount) *outCount = n;
  c->rowsAffected = added;
  return static_cast<uint32_t>(added) < n ? ScsRc::kErrorInRow : AgentRc::kSuccess;
}

// The block and columns must be the ones pending in the cursor, because ReleasePending frees the
// cursor's fields and not these arguments. Refused calls release them here, the others through
// OperationEnd.
int32_t scs_p_SetPosDispatch(ScrollCursor *c, int32_t row, uint16_t operation, uint16_t **outStatuses,
                             uint32_t *outCount, Dataset *block, uint16_t *columns) {
  switch (operation) {
    case kRefresh:
      // The ODBC layer refreshes a rowset by fetching it again where it stands.
      ReleasePending(c);
      return AgentRc::kNotCapable;
    case kUpdate:
    case kAdd:
      if (outStatuses == nullptr || block == nullptr || columns == nullptr || block->columnCount == 0) {
        ReleasePending(c);
        return AgentRc::kInvalidArgument;
      }
      return operation == kUpdate ? scs_p_PosUpdate(c, row, outStatuses, outCount, block, columns)
                                  : scs_p_PosInsert(c, row, outStatuses, outCount, block, columns);
    case kDelete:
      if (outStatuses == nullptr) {
        ReleasePending(c);
        return AgentRc::kInvalidArgument;
      }
      return scs_p_PosDelete(c, row, outStatuses, outCount, block);
    // Positioning was done by scs_SetPosRun before the call, so nothing is left but to release
    // what was passed in.
    default:
      ReleasePending(c);
      return AgentRc::kSuccess;
  }
}

// Works from the request stored in the cursor and takes no arguments for it, so it can also run in
// a later call than the scs_SetPos that stored it.
int32_t scs_SetPosRun(ScrollCursor *c, uint16_t **outStatuses, uint32_t *outStatusCount) {
  if (c == nullptr) return AgentRc::kInvalidArgument;
  if (outStatuses) *outStatuses = nullptr;
  if (outStatusCount) *outStatusCount = 0;
  // An add does not refer to an existing row. The other operations move to the row first and are
  // given up if that fails.
  if (c->setPosOperation != kAdd) {
    if (const int32_t rc = scs_SetFetchPosition(c, c->setPosRow); rc != AgentRc::kSuccess) {
      ReleasePending(c);
      return rc;
    }
  }
  // Forward-only cursors end here, since the operations need a keyset or static rows to find a row
  // again.
  if (c->cursorType != SCK_Keyset && c->cursorType != SCK_Dynamic && c->cursorType != SCK_Static) {
    ReleasePending(c);
    return AgentRc::kNotCapable;
  }
  return scs_p_SetPosDispatch(c, c->setPosRow, c->setPosOperation, outStatuses, outStatusCount, c->setPosData,
                              c->setPosColumns);
}

int32_t scs_SetPos(AgentHandle cursor, int32_t row, uint16_t operation, uint16_t, uint16_t **outStatuses,
                   uint32_t *outStatusCount, Dataset *values, uint16_t *columns, uint16_t) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || !(c->flags & SCF_Open)) {
    // The row block and column numbers are this call's to release; the pending operation stays.
    DatasetDelete(values);
    free(columns);
    return c == nullptr ? AgentRc::kInvalidArgument : AgentRc::kInvalidCursorState;
  }
  // Stored before scs_p_BeginSetPosDAE, which gets nothing but the cursor handle. From here on the
  // cursor owns the block and the column numbers.
  c->setPosRow = row;
  c->setPosOperation = operation;
  c->setPosData = values;
  c->setPosColumns = columns;
  c->rowsAffected = 0;
  int32_t rc = scs_p_BeginSetPosDAE(cursor);
  // On this path nothing is released: the operation stays stored in the cursor, and the caller
  // sees no statuses yet.
  if (rc != AgentRc::kSuccess) {
    if (outStatuses) *outStatuses = nullptr;
    if (outStatusCount) *outStatusCount = 0;
    scs_p_TakeHelperDiags(c);
    return rc;
  }
  rc = scs_SetPosRun(c, outStatuses, outStatusCount);
  if (rc != AgentRc::kSuccess) scs_p_TakeHelperDiags(c);
  return rc;
}
