// Key blocks of mixed and dynamic cursors. A block is read by the keyset SELECT in the result's
// order (or the reverse), continued from a boundary key of the current block by a seek
// predicate: the lexicographic "after" (or "before") over the sort positions, where NULLs of
// ORDER BY columns that are no keys stand where the server sorts them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/scroll_engines.h"
#include "scrs/sql_analysis.h"
#include "scrs/table_metadata.h"
#include "seam/driver_errors.h"
#include "util/log.h"
#include "util/str_util.h"

namespace {

// SQL_NULL_COLLATION answers.
constexpr int16_t kNullsHigh = 0, kNullsLow = 1, kNullsStart = 2;
// Fetch counts travel as 16 bits.
constexpr int32_t kMaxFetchRows = 0xFFFF;

// One sort position of the keyset SELECT: an ORDER BY item, or after the items a key column that
// none names.
struct SortPosition {
  std::string text;               // the item's text, or the key's column reference
  const OrderByItem *item;        // null for a key beyond the ORDER BY
  const ColumnDescriptor *key;    // the key the position names; null for an item that is no key
  uint16_t column;                // its column in the keyset SELECT's rows
  bool Extra() const { return item != nullptr && key == nullptr; }
  bool Descending() const { return item != nullptr && item->descending != 0; }
};

bool HasOrderBy(const ScrollCursor *c) {
  return (static_cast<uint16_t>(c->analysisFlags) & SQF_OrderBy) && c->orderBy != nullptr;
}

int32_t TableCount(const ScrollCursor *c) { return c->keyset ? c->keyset->tableCount : 0; }

// The keyset SELECT's positions (keysetColumnCount of them). Each item that names a key takes
// the first key it names that no earlier item took, as the matching at prepare does.
int32_t SortPositions(const ScrollCursor *c, std::vector<SortPosition> *out) {
  const ElemArray *keys = c->keyset ? c->keyset->keyColumns : nullptr;
  if (keys == nullptr || keys->count == 0) return AgentRc::kGeneral;
  const int32_t items = HasOrderBy(c) ? c->orderBy->count : 0;
  std::vector<bool> used(static_cast<size_t>(keys->count), false);
  uint16_t extraColumn = static_cast<uint16_t>(keys->count);
  int32_t nextKey = 0;
  out->clear();
  for (int32_t p = 0; p < c->keysetColumnCount; ++p) {
    SortPosition pos{};
    if (p < items) {
      pos.item = &elem_array_get<OrderByItem>(c->orderBy, p);
      pos.text = pos.item->itemText;
      for (int32_t k = 0; pos.item->matchedKey && k < keys->count && pos.key == nullptr; ++k) {
        const auto &key = elem_array_get<ColumnDescriptor>(keys, k);
        if (used[static_cast<size_t>(k)] ||
            !scs_p_SameKey(key, pos.item->columnName, pos.item->tableName, pos.item->ownerName))
          continue;
        used[static_cast<size_t>(k)] = true;
        pos.key = &key;
        pos.column = static_cast<uint16_t>(k);
      }
      if (pos.item->matchedKey && pos.key == nullptr) return AgentRc::kGeneral;
      if (pos.key == nullptr) pos.column = extraColumn++;
    } else {
      while (nextKey < keys->count && elem_array_get<ColumnDescriptor>(keys, nextKey).sortMark != 0) ++nextKey;
      if (nextKey >= keys->count) return AgentRc::kGeneral;
      pos.key = &elem_array_get<ColumnDescriptor>(keys, nextKey);
      pos.column = static_cast<uint16_t>(nextKey++);
      pos.text = scs_p_ColumnText(TableCount(c), *pos.key);
    }
    out->push_back(std::move(pos));
  }
  return out->empty() ? AgentRc::kGeneral : AgentRc::kSuccess;
}

// The row of keysetBounds the seek continues from.
uint32_t BoundaryRow(int32_t direction, int32_t kind) {
  const bool last = (direction == 1 && kind == 0) || (direction == 4 && (kind == 1 || kind == 3));
  return last ? 1 : 0;
}

bool BoundaryIsNull(const ScrollCursor *c, const SortPosition &p, uint32_t row) {
  return c->keysetBounds->columns[p.column].indicators[row] == kIndNull;
}

// N: 2 when every value that is not NULL comes after a NULL in reading order, else 1.
int32_t NullBoundarySide(int16_t collation, bool descending, int32_t direction) {
  int32_t n;
  switch (collation) {
    case kNullsHigh: n = descending ? 2 : 1; break;
    case kNullsLow: n = descending ? 1 : 2; break;
    case kNullsStart: n = 2; break;
    default: n = 1; break;
  }
  return direction == 4 ? 3 - n : n;
}

// M: whether NULLs come after a boundary value that is not NULL in reading order.
bool NullsFollow(int16_t collation, bool descending, int32_t direction) {
  bool m;
  switch (collation) {
    case kNullsHigh: m = !descending; break;
    case kNullsLow: m = descending; break;
    case kNullsStart: m = false; break;
    default: m = true; break;
  }
  return direction == 4 ? !m : m;
}

// Analyses the analysis's own output text again, so that the next rewrite works on it.
int32_t ReanalyseOutput(ScrollCursor *c, SqlAnalysis *analysis) {
  return KS_Analyse(c, analysis, analysis->outputText);
}

// The analysis's output text := its regenerated statement.
int32_t OutputFromTree(SqlAnalysis *analysis) {
  const std::string_view text = SCR_StatementText(analysis);
  char *copy = nullptr;
  (void)dup_counted_string(&copy, text.data(), static_cast<int64_t>(text.size()));
  if (copy == nullptr) return AgentRc::kNoMemory;
  free(analysis->outputText);
  analysis->outputText = copy;
  return AgentRc::kSuccess;
}

// A one-row block of the given columns of a row of source.
int32_t PickColumns(const Dataset *source, uint32_t row, const std::vector<uint16_t> &columns, Dataset **out) {
  *out = nullptr;
  Dataset *one = nullptr;
  int32_t rc = DatasetCloneLayout(&one, source, 1);
  if (rc == AgentRc::kSuccess) rc = DatasetCopyRow(one, const_cast<Dataset *>(source), 0, row, 0);
  Dataset *picked = rc == AgentRc::kSuccess ? DatasetNew() : nullptr;
  if (rc == AgentRc::kSuccess && picked == nullptr) rc = AgentRc::kNoMemory;
  if (rc == AgentRc::kSuccess && (rc = DatasetInit(picked, 0)) == AgentRc::kSuccess) rc = DatasetAllocRows(picked, 1);
  for (size_t k = 0; rc == AgentRc::kSuccess && k < columns.size(); ++k) {
    const DatasetColumn &col = one->columns[columns[k]];
    rc = DatasetInsertColumn(picked, static_cast<uint16_t>(k), col.valueType, col.elementSize);
    if (rc == AgentRc::kSuccess) rc = DatasetCopyColumn(picked, one, static_cast<uint16_t>(k), columns[k]);
  }
  if (one) DatasetDelete(one);
  if (rc != AgentRc::kSuccess) {
    if (picked) DatasetDelete(picked);
    return rc;
  }
  *out = picked;
  return AgentRc::kSuccess;
}

// The block read's parameters and descriptions: the seek's at their markers, the application's
// at theirs. Takes seek; paramDescs holds the seek's descriptions when asked for.
int32_t BlockParams(ScrollCursor *c, const char *text, Dataset *seek, Dataset **out) {
  *out = nullptr;
  if (!(c->flags & SCF_KeepParams)) {
    *out = seek;
    return AgentRc::kSuccess;
  }
  const uint16_t count = seek ? seek->columnCount : 0;
  KeyParamPlan plan{};
  int32_t rc = KS_PlanParams(c, text, count, &plan);
  if (rc == AgentRc::kSuccess && c->needsParamDescs) {
    const std::vector<ParamDescriptor> descs(c->paramDescs, c->paramDescs + c->paramDescCount);
    rc = KS_PlaceParamDescs(c, plan, descs.data(), static_cast<uint16_t>(descs.size()));
  }
  if (rc != AgentRc::kSuccess) {
    if (seek) DatasetDelete(seek);
    return rc;
  }
  return KS_ApplyParamPlan(plan, c->appParams, seek, out);
}

// Reads take rows of the work cursor's result after dropping skip rows, in fetches of at most
// 65535 rows (a block or a relative move may be larger than one fetch). The rows go to into.
int32_t ReadBlockRows(ScrollCursor *c, AgentHandle work, int64_t skip, int64_t take, Dataset *into) {
  Dataset *piece = DatasetNew();
  if (piece == nullptr) return AgentRc::kNoMemory;
  int32_t rc = AgentRc::kSuccess;
  while (rc == AgentRc::kSuccess && skip > 0) {
    rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, work, static_cast<uint16_t>(std::min<int64_t>(skip, kMaxFetchRows)), piece);
    const uint32_t got = piece->rowsFilled;
    (void)DatasetFree(piece);
    if (got == 0) take = 0;  // the result ended before the block
    skip -= got == 0 ? skip : got;
  }
  while (rc == AgentRc::kSuccess && take > 0) {
    Dataset *dest = into->columnCount == 0 ? into : piece;
    rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, work, static_cast<uint16_t>(std::min<int64_t>(take, kMaxFetchRows)), dest);
    const uint32_t got = dest->rowsFilled;
    if (rc == AgentRc::kSuccess && dest == piece && got > 0) rc = DatasetAppend(into, piece);
    if (dest == piece) (void)DatasetFree(piece);
    take -= got == 0 ? take : got;
  }
  DatasetDelete(piece);
  return rc;
}

// Steps of a block read that the statements' results do not decide.
struct BlockRead {
  int32_t direction = 0;
  int32_t kind = 0;
  int64_t skip = 0;   // rows read before the block's first (in reading order)
  int64_t take = 0;   // rows of the block
};

BlockRead PlanRead(uint16_t orientation, int32_t offset, int32_t k, int32_t w) {
  BlockRead plan;
  plan.take = k;
  if (orientation != 6) {
    plan.direction = orientation;
    return plan;
  }
  const int64_t a = offset < 0 ? -static_cast<int64_t>(offset) : offset;
  plan.direction = offset >= 0 ? 1 : 4;
  if (offset == 0) plan.kind = 3;
  else if (a >= k) plan.kind = 0;
  else if (w < k && offset < 0) plan.kind = 3;
  else plan.kind = 1;
  if (offset == 0) return plan;
  if (plan.kind == 0) {
    plan.skip = a - k;
  } else if (plan.kind == 1) {
    plan.skip = a - 1;
  } else {
    plan.skip = std::max<int64_t>(0, w - k + a);
    plan.take = std::min<int64_t>(k, w + a);
  }
  return plan;
}

}  // namespace

int32_t scs_p_KeysetBoundaryRows(ScrollCursor *c, Dataset **out) {
  if (out == nullptr) return AgentRc::kGeneral;
  *out = nullptr;
  KeysetObject *ks = c->keyset;
  if (ks == nullptr || ks->keyRows == nullptr || ks->keyRows->rowsFilled == 0 || ks->keyColumns == nullptr)
    return AgentRc::kGeneral;
  Dataset *rows = ks->keyRows;
  Dataset *bounds = nullptr;
  int32_t rc = DatasetCloneLayout(&bounds, rows, 2);
  if (rc == AgentRc::kSuccess) rc = DatasetCopyRow(bounds, rows, 0, 0, 0);
  if (rc == AgentRc::kSuccess) rc = DatasetCopyRow(bounds, rows, 1, rows->rowsFilled - 1, 0);
  if (rc != AgentRc::kSuccess) {
    if (bounds) DatasetDelete(bounds);
    return rc;
  }
  // The key rows keep the key columns only: the parameters of keyed re-reads.
  const uint16_t keys = static_cast<uint16_t>(ks->keyColumns->count);
  while (rows->columnCount > keys) (void)DatasetRemoveColumn(rows, static_cast<uint16_t>(rows->columnCount - 1));
  *out = bounds;
  return AgentRc::kSuccess;
}

int32_t KS_KeySeekConjunct(const ScrollCursor *c, int32_t i, int32_t direction, int32_t kind, std::string *out) {
  if (out == nullptr || c->keysetBounds == nullptr || c->keysetBounds->rowsFilled < 2) return AgentRc::kGeneral;
  out->clear();
  std::vector<SortPosition> positions;
  if (const int32_t rc = SortPositions(c, &positions); rc != AgentRc::kSuccess) return rc;
  if (i < 1 || i > static_cast<int32_t>(positions.size())) return AgentRc::kGeneral;
  const uint32_t row = BoundaryRow(direction, kind);
  for (int32_t p = 0; p < i - 1; ++p) {
    const SortPosition &pos = positions[static_cast<size_t>(p)];
    out->append(pos.text);
    if (pos.item == nullptr) out->append(" ");
    out->append(pos.Extra() && BoundaryIsNull(c, pos, row) ? " IS NULL AND " : pos.item ? " = ? AND " : "= ? AND ");
  }
  const SortPosition &pos = positions[static_cast<size_t>(i - 1)];
  const bool descending = pos.Descending();
  if (pos.Extra() && BoundaryIsNull(c, pos, row)) {
    if (NullBoundarySide(c->nullCollation, descending, direction) == 1) {
      out->clear();  // nothing comes after a NULL here
    } else {
      out->append(pos.text).append(" IS NOT NULL ");
    }
    return AgentRc::kSuccess;
  }
  // Only the last position, always a key, may equal the boundary: a kind-3 read starts at the
  // boundary key itself, not at the first row sharing its leading values.
  const bool inclusive = kind == 3 && i == static_cast<int32_t>(positions.size());
  const bool forward = descending == (direction == 4);
  std::string op = forward ? ">" : "<";
  if (inclusive) op += "=";
  if (pos.Extra() && NullsFollow(c->nullCollation, descending, direction)) {
    out->append(" (").append(pos.text).append(" ").append(op).append(" ? OR ").append(pos.text).append(" IS NULL) ");
  } else {
    out->append(pos.text).append(" ").append(op).append(" ? ");
  }
  return AgentRc::kSuccess;
}

int32_t ks_SeekParamRows(ScrollCursor *c, int32_t direction, int32_t kind, Dataset **out) {
  if (out == nullptr) return AgentRc::kGeneral;
  *out = nullptr;
  if (c->keysetBounds == nullptr || c->keysetBounds->rowsFilled < 2) return AgentRc::kGeneral;
  std::vector<SortPosition> positions;
  if (const int32_t rc = SortPositions(c, &positions); rc != AgentRc::kSuccess) return rc;
  const uint32_t row = BoundaryRow(direction, kind);
  std::vector<uint16_t> columns;
  std::vector<ColumnDescriptor> descs;
  std::string conjunct;
  for (int32_t i = 1; i <= static_cast<int32_t>(positions.size()); ++i) {
    if (const int32_t rc = KS_KeySeekConjunct(c, i, direction, kind, &conjunct); rc != AgentRc::kSuccess) return rc;
    if (conjunct.empty()) continue;
    for (int32_t p = 0; p < i; ++p) {
      const SortPosition &pos = positions[static_cast<size_t>(p)];
      if (pos.Extra() && BoundaryIsNull(c, pos, row)) continue;
      columns.push_back(pos.column);
      if (!c->needsParamDescs) continue;
      ColumnDescriptor d{};
      if (pos.item) {
        d.sqlType = pos.item->sqlType;
        d.columnSize = pos.item->columnSize;
        d.decimalDigits = pos.item->decimalDigits;
      } else {
        d = *pos.key;
      }
      descs.push_back(d);
    }
  }
  if (columns.empty()) return AgentRc::kSuccess;
  if (const int32_t rc = PickColumns(c->keysetBounds, row, columns, out); rc != AgentRc::kSuccess) return rc;
  if (c->needsParamDescs) {
    if (const int32_t rc = scs_p_AddParamDescs(c, descs.data(), static_cast<int32_t>(descs.size()), false);
        rc != AgentRc::kSuccess) {
      DatasetDelete(*out);
      *out = nullptr;
      return rc;
    }
  }
  return AgentRc::kSuccess;
}

int32_t KS_KeySeekWhere(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                        Dataset **outSeekParams) {
  if (outSeekParams == nullptr || analysis == nullptr) return AgentRc::kGeneral;
  *outSeekParams = nullptr;
  if ((direction != 1 && direction != 4) || c->keysetBounds == nullptr) return AgentRc::kGeneral;
  if (const int32_t rc = SCR_SetWhereMarker(analysis); rc != AgentRc::kSuccess) return rc;
  std::string clause = (analysis->flags & SQF_Where) ? "( " : " WHERE ( ";
  std::string conjunct;
  bool first = true;
  for (int32_t i = 1; i <= c->keysetColumnCount; ++i) {
    if (const int32_t rc = KS_KeySeekConjunct(c, i, direction, kind, &conjunct); rc != AgentRc::kSuccess) return rc;
    if (conjunct.empty()) continue;
    if (!first) clause += " OR ";
    clause += conjunct;
    first = false;
  }
  clause += " )";
  if (const int32_t rc = SCR_SpliceAtMarker(analysis, clause); rc != AgentRc::kSuccess) return rc;
  return ks_SeekParamRows(c, direction, kind, outSeekParams);
}

int32_t KS_BuildKeysetSelect(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                             Dataset **outSeekParams) {
  if (outSeekParams == nullptr || analysis == nullptr) return AgentRc::kGeneral;
  *outSeekParams = nullptr;
  std::vector<SortPosition> positions;
  if (const int32_t rc = SortPositions(c, &positions); rc != AgentRc::kSuccess) return rc;
  if (const int32_t rc = SCR_SetSelectListMarker(analysis); rc != AgentRc::kSuccess) return rc;
  const ElemArray *keys = c->keyset->keyColumns;
  std::string list;
  for (int32_t k = 0; k < keys->count; ++k) {
    if (k) list += ", ";
    list += scs_p_ColumnText(TableCount(c), elem_array_get<ColumnDescriptor>(keys, k));
  }
  for (const SortPosition &pos : positions) {
    if (!pos.Extra()) continue;
    ColumnDescriptor names{};
    memcpy(names.columnName, pos.item->columnName, sizeof names.columnName);
    memcpy(names.tableName, pos.item->tableName, sizeof names.tableName);
    memcpy(names.aliasName, pos.item->aliasName, sizeof names.aliasName);
    memcpy(names.ownerName, pos.item->ownerName, sizeof names.ownerName);
    memcpy(names.qualifierName, pos.item->qualifierName, sizeof names.qualifierName);
    list += ", ";
    list += scs_p_ColumnText(TableCount(c), names);
  }
  if (const int32_t rc = SCR_SpliceAtMarker(analysis, list); rc != AgentRc::kSuccess) return rc;
  if (direction == 2 || direction == 3) return AgentRc::kSuccess;
  if (const int32_t rc = ReanalyseOutput(c, analysis); rc != AgentRc::kSuccess) return rc;
  return KS_KeySeekWhere(c, analysis, direction, kind, outSeekParams);
}

int32_t KS_FetchKeysetBlock(ScrollCursor *c, uint16_t orientation, int32_t offset) {
  KeysetObject *ks = c->keyset;
  if (ks == nullptr || ks->keyRows == nullptr || c->analysis == nullptr || c->keysetAnalysis == nullptr ||
      c->keysetSize <= 0)
    return AgentRc::kGeneral;
  if (orientation < 1 || orientation > 6 || orientation == 5) return AgentRc::kGeneral;
  const int32_t k = c->keysetSize;
  const int32_t w = static_cast<int32_t>(ks->keyRows->rowsFilled);
  const BlockRead plan = PlanRead(orientation, offset, k, w);
  // Moving from the current block needs its boundary keys; after a read that found no key there
  // is no block to move from.
  if ((plan.direction == 1 || plan.direction == 4) && c->keysetBounds == nullptr) return err::kNoDataFound;

  c->flags &= static_cast<uint16_t>(~(SCF_RefetchPrepared | SCF_KeyOrderAdded));
  if (int32_t rc = KS_Analyse(c, c->analysis, c->sqlText); rc != AgentRc::kSuccess) return rc;
  if (int32_t rc = KS_KeyOrderBy(c->analysis, c); rc != AgentRc::kSuccess) return rc;
  c->flags |= SCF_KeyOrderAdded;
  if (int32_t rc = KS_Analyse(c, c->keysetAnalysis, c->analysis->outputText); rc != AgentRc::kSuccess) return rc;

  if (c->needsParamDescs) c->paramDescCount = 0;
  Dataset *seek = nullptr;
  int32_t rc = KS_BuildKeysetSelect(c, c->keysetAnalysis, plan.direction, plan.kind, &seek);
  const bool reversed = plan.direction == 4 || plan.direction == 3;
  if (rc == AgentRc::kSuccess && reversed && (rc = ReanalyseOutput(c, c->keysetAnalysis)) == AgentRc::kSuccess &&
      (rc = SCR_ReverseOrderBy(c->keysetAnalysis)) == AgentRc::kSuccess)
    rc = OutputFromTree(c->keysetAnalysis);
  if (rc == AgentRc::kSuccess && seek && c->paramWidthsIncludeTerminator) {
    Dataset *sized = nullptr;
    rc = KS_BuildKeyParamRows(seek, 0, 1, 1, &sized, true, false, false, nullptr, nullptr);
    DatasetDelete(seek);
    seek = sized;
  }
  if (rc != AgentRc::kSuccess) {
    if (seek) DatasetDelete(seek);
    return rc;
  }
  const char *text = c->keysetAnalysis->outputText;
  const AgentHandle work = c->workCursor;
  rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, work, text);
  Dataset *params = nullptr;
  if (rc == AgentRc::kSuccess) {
    rc = BlockParams(c, text, seek, &params);
    seek = nullptr;  // taken
  }
  if (rc == AgentRc::kSuccess && params) {
    rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, work, params);
    if (rc == AgentRc::kSuccess && c->needsParamDescs)
      rc = scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, work, c->paramDescCount, c->paramDescs);
  }
  if (seek) DatasetDelete(seek);
  if (rc == AgentRc::kSuccess) rc = scs_p_Down<&AgentOps::DRV_Execute>(c, work);
  if (rc == AgentRc::kSuccess) {
    SS_KeysetClear(ks);
    rc = ReadBlockRows(c, work, plan.skip, plan.take, ks->keyRows);
  }
  const int32_t closed = scs_p_Down<&AgentOps::DRV_CloseCursor>(c, work);
  if (rc == AgentRc::kSuccess) rc = closed;
  if (rc != AgentRc::kSuccess) return rc;

  const uint32_t held = ks->keyRows->rowsFilled;
  free(ks->rowStatuses);
  ks->rowStatuses = static_cast<int16_t *>(malloc(sizeof(int16_t) * static_cast<size_t>(k)));
  if (ks->rowStatuses == nullptr) return AgentRc::kNoMemory;
  for (int32_t i = 0; i < k; ++i) ks->rowStatuses[i] = static_cast<uint32_t>(i) < held ? kRowSuccess : kRowNoRow;
  if (reversed && held > 1 && (rc = DatasetReverseRows(&ks->keyRows)) != AgentRc::kSuccess) return rc;
  ks->windowStart = 0;
  if (c->keysetBounds) DatasetDelete(c->keysetBounds);
  c->keysetBounds = nullptr;
  if (held == 0) return err::kNoDataFound;
  return scs_p_KeysetBoundaryRows(c, &c->keysetBounds);
}
