// The statements a keyset is read and re-read by: the analysed SELECT rewritten at the
// analyser's marker (key columns as the select list, the ORDER BY completed by the keys, a
// WHERE naming sets of key values), the one-row parameter blocks built from key rows, and the
// placing of generated parameters among the application's.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/sql_analysis.h"
#include "scrs/sql_clauses.h"
#include "scrs/table_metadata.h"
#include "seam/driver_errors.h"

using err::kGeneral;
using err::kMemory;

namespace {

// A missing keyset, missing key columns and an empty list all come back as null, so the rewrites
// below need one test before they index the keys.
const ElemArray *Keys(const KeysetObject *keyset) {
  return keyset != nullptr && keyset->keyColumns != nullptr && keyset->keyColumns->count > 0 ? keyset->keyColumns
                                                                                               : nullptr;
}

const ColumnDescriptor &Key(const ElemArray *keys, int32_t k) { return elem_array_get<ColumnDescriptor>(keys, k); }

// Plants the marker, builds the clause and splices it in as the analysis's output text.
template <typename Build>
int32_t RewriteAtMarker(SqlAnalysis *analysis, int32_t (*plant)(SqlAnalysis *), Build build) {
  if (analysis == nullptr) return kGeneral;
  // The marker is planted before the clause is built, and the builder gets the analysis to choose
  // its opening words by the clauses the statement already has. An allocation failure inside the
  // builder is turned into a return code here and doesn't reach the caller as an exception.
  if (const int32_t rc = plant(analysis); rc != 0) return rc;
  try {
    std::string clause;
    build(analysis, clause);
    return SCR_SpliceAtMarker(analysis, clause);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
}

}  // namespace

// The keys appear in keyColumns order. KS_KeyRefetchWhere names them in that same order, so column
// k of a key row supplies the value for the k-th marker of a set.
int32_t KS_KeySelectList(SqlAnalysis *analysis, const KeysetObject *keyset) {
  const ElemArray *keys = Keys(keyset);
  if (keys == nullptr) return kGeneral;
  return RewriteAtMarker(analysis, SCR_SetSelectListMarker, [&](SqlAnalysis *, std::string &clause) {
    for (int32_t k = 0; k < keys->count; ++k) {
      if (k > 0) clause += ", ";
      clause += scs_p_ColumnText(keyset->tableCount, Key(keys, k));
    }
  });
}

// Keys with a non-zero sortMark are passed over; the others are appended in keyColumns order. With
// one item in the statement's ORDER BY, a limit of 2 and two unmarked keys, the first key becomes
// the second item and the loop stops before the other.
int32_t KS_KeyOrderBy(SqlAnalysis *analysis, const ScrollCursor *c) {
  const ElemArray *keys = c != nullptr ? Keys(c->keyset) : nullptr;
  if (keys == nullptr) return kGeneral;
  return RewriteAtMarker(analysis, SCR_SetOrderByMarker, [&](SqlAnalysis *a, std::string &clause) {
    const bool continues = (a->flags & SQF_OrderBy) != 0;
    // The statement's own items count towards the limit, but only when the analysed text really
    // has an ORDER BY to continue.
    int32_t items = continues && c->orderBy != nullptr ? c->orderBy->count : 0;
    for (int32_t k = 0; k < keys->count; ++k) {
      const ColumnDescriptor &key = Key(keys, k);
      if (key.sortMark != 0) continue;
      // A data source's limit on ORDER BY columns leaves the rest of the keys out.
      if (c->maxOrderByColumns != 0 && items >= c->maxOrderByColumns) break;
      // The clause is opened only once, and only for a statement without one. A continued ORDER BY
      // takes a comma even if its items could not be counted.
      clause += items == 0 && !continues ? " ORDER BY " : ", ";
      clause += scs_p_ColumnText(c->keyset->tableCount, key);
      ++items;
    }
  });
}

// Two keys K1 and K2 with n = 2 give "( K1 = ? AND K2 = ? OR K1 = ? AND K2 = ? )". AND binds
// tighter than OR, so the sets need no parentheses of their own, while the outer pair keeps the
// ORs apart from the statement's own condition.
int32_t KS_KeyRefetchWhere(SqlAnalysis *analysis, const KeysetObject *keyset, int32_t n) {
  const ElemArray *keys = Keys(keyset);
  if (keys == nullptr || n <= 0) return kGeneral;
  return RewriteAtMarker(analysis, SCR_SetWhereMarker, [&](SqlAnalysis *a, std::string &clause) {
    std::string group;
    for (int32_t k = 0; k < keys->count; ++k) {
      if (k > 0) group += " AND ";
      group += scs_p_ColumnText(keyset->tableCount, Key(keys, k));
      group += " = ?";
    }
    // Four characters for each " OR "; the 16 cover " WHERE " and the outer parentheses, 11
    // characters together.
    clause.reserve(static_cast<size_t>(n) * (group.size() + 4) + 16);
    // With a WHERE of its own the statement's condition follows as "AND (...)".
    if (!(a->flags & SQF_Where)) clause += " WHERE ";
    clause += "( ";
    for (int32_t g = 0; g < n; ++g) {
      if (g > 0) clause += " OR ";
      clause += group;
    }
    clause += " )";
  });
}

int32_t KS_AppendForUpdate(SqlAnalysis *analysis) {
  if (analysis == nullptr || analysis->outputText == nullptr) return kGeneral;
  static constexpr char kForUpdate[] = " FOR UPDATE";
  const size_t n = std::strlen(analysis->outputText);
  // The result goes to a separate pointer because a failed realloc leaves the old text allocated,
  // and the analysis must go on owning it.
  auto *longer = static_cast<char *>(std::realloc(analysis->outputText, n + sizeof kForUpdate));
  if (longer == nullptr) return kMemory;
  // The size of the array counts its terminator, so these 12 bytes also end the new text.
  std::memcpy(longer + n, kForUpdate, sizeof kForUpdate);
  analysis->outputText = longer;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Parameter rows.

namespace {

// Characters of fixed-width text without its trailing blanks and NULs.
uint32_t TrimmedLength(const uint8_t *p, uint32_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return n;
}
// Length in 16-bit units, not bytes. The units are put together from single bytes, low byte first,
// so the cell needs no alignment. The bytes 41 00 20 00 00 00 are three units and come back as 1.
uint32_t TrimmedUnits(const uint8_t *p, uint32_t units) {
  while (units > 0) {
    const uint8_t *u = p + 2 * (units - 1);
    const uint16_t v = static_cast<uint16_t>(u[0] | (u[1] << 8));
    if (v != ' ' && v != 0) break;
    --units;
  }
  return units;
}
// Stops at the first zero unit, or at the end of the cell when it holds none, so an unterminated
// value is not read past its cell.
uint32_t WideTerminated(const uint8_t *p, uint32_t units) {
  uint32_t n = 0;
  while (n < units && (p[2 * n] != 0 || p[2 * n + 1] != 0)) ++n;
  return n;
}

// The element size of a parameter made from a key cell.
uint32_t ParamElementSize(const DatasetColumn &col, uint32_t row, bool terminator, bool trim) {
  const uint8_t *cell = col.values + static_cast<size_t>(row) * col.elementSize;
  // A null cell's bytes are not measured: it counts as length 0 below wherever the size depends on
  // the content.
  const bool present = col.indicators[row] != kIndNull;
  switch (col.valueType) {
    // Sized to the value and its terminator: "abc" in a 20-byte cell gives 4, a null gives 1.
    case CVT_SZ: return (present ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(cell), col.elementSize)) : 0) + 1;
    case CVT_WSZ: return 2 * (present ? WideTerminated(cell, col.elementSize / 2) : 0) + 2;
    case CVT_CHAR: {
      // Trimmed text keeps at least one character, so an all-blank or null key still has a cell of
      // non-zero size. "AB" padded to 10 gives 2, or 3 with a terminator; untrimmed it gives 10 or
      // 11.
      const uint32_t n = trim ? std::max<uint32_t>(present ? TrimmedLength(cell, col.elementSize) : 0, 1) : col.elementSize;
      return n + (terminator ? 1 : 0);
    }
    case CVT_WCHAR: {
      const uint32_t n =
          trim ? 2 * std::max<uint32_t>(present ? TrimmedUnits(cell, col.elementSize / 2) : 0, 1) : col.elementSize;
      return n + (terminator ? 2 : 0);
    }
    default: return col.elementSize;
  }
}

// Copies one cell; by-pointer values get buffers of their own. False when memory runs out.
bool CopyKeyCell(const DatasetColumn &from, uint32_t row, DatasetColumn &to) {
  to.indicators[0] = from.indicators[row];
  const uint8_t *cell = from.values + static_cast<size_t>(row) * from.elementSize;
  if (DatasetTypeOwnsBuffers(from.valueType)) {
    DatasetLongCell src;
    std::memcpy(&src, cell, sizeof src);
    // The length is kept as it stands, in characters for the wide type, and doubled only for the
    // byte count. Sharing the source's pointer instead would leave two datasets owning one buffer.
    DatasetLongCell dst{src.len, nullptr};
    if (src.p != nullptr) {
      const size_t bytes = from.valueType == CVT_WCHAR_PTR ? size_t{src.len} * 2 : size_t{src.len};
      // A value of length 0 still gets a buffer, so it stays distinct from a cell whose pointer is
      // null.
      dst.p = std::malloc(bytes > 0 ? bytes : 1);
      if (dst.p == nullptr) return false;
      std::memcpy(dst.p, src.p, bytes);
    }
    std::memcpy(to.values, &dst, sizeof dst);
    return true;
  }
  // The zeroed rest of a wider cell is the terminator or the padding.
  std::memcpy(to.values, cell, std::min(from.elementSize, to.elementSize));
  return true;
}

}  // namespace

// Builds a single row whose columns are all the groups' key values side by side: 2 key columns and
// 3 groups make 6 columns. With 5 rows filled, first 3 and 4 groups for 4 rows, the span is 2 and
// the groups take rows 3, 4, 4, 4. The caller owns the result, and *out is null on failure.
int32_t KS_BuildKeyParamRows(const Dataset *keyRows, uint32_t first, uint32_t groups, uint32_t rows, Dataset **out,
                             bool terminator, bool trim, bool dropNulls, uint16_t *outDropped, uint16_t *dropMap) {
  if (out != nullptr) *out = nullptr;
  if (keyRows == nullptr || keyRows->columns == nullptr || keyRows->columnCount == 0 || out == nullptr || groups == 0 ||
      rows == 0 || groups < rows || (dropNulls && (outDropped == nullptr || dropMap == nullptr)) ||
      first >= keyRows->rowsFilled)
    return kGeneral;
  const uint16_t cols = keyRows->columnCount;
  const uint32_t span = std::min(rows, keyRows->rowsFilled - first);
  uint16_t dropped = 0;
  // A column goes as soon as one row of the span has a null in it, and then for every group,
  // because all groups share one set of columns. dropMap and outDropped tell the caller which
  // comparisons to leave out of the statement.
  if (dropNulls) {
    for (uint16_t k = 0; k < cols; ++k) {
      dropMap[k] = 0;
      for (uint32_t r = first; r < first + span && !dropMap[k]; ++r)
        if (keyRows->columns[k].indicators[r] == kIndNull) dropMap[k] = 1;
      dropped = static_cast<uint16_t>(dropped + dropMap[k]);
    }
    *outDropped = dropped;
  }
  // Computed in 64 bits so that a large group count cannot wrap before the test against the 16-bit
  // column count. Dropping all key columns gives 0 and is refused, as no parameter would be left.
  const uint64_t total = uint64_t{static_cast<uint32_t>(cols - dropped)} * groups;
  if (total == 0 || total > 0xFFFF) return kGeneral;
  Dataset *ds = DatasetNew();
  if (ds == nullptr || DatasetInit(ds, static_cast<uint16_t>(total)) != kDatasetOk) {
    DatasetDelete(ds);
    return kMemory;
  }
  // Group g takes key row first + g until the rows run out; the spare groups of a statement
  // made for more keys repeat the last one.
  auto rowOf = [&](uint32_t g) { return first + std::min(g, span - 1); };
  uint16_t at = 0;
  // The sizes are settled in a first pass because the row is allocated from them. The second pass
  // must skip the same columns in the same order, or values would land in cells sized for others.
  for (uint32_t g = 0; g < groups; ++g)
    for (uint16_t k = 0; k < cols; ++k) {
      if (dropNulls && dropMap[k]) continue;
      DatasetColumn &p = ds->columns[at++];
      p.valueType = keyRows->columns[k].valueType;
      p.elementSize = ParamElementSize(keyRows->columns[k], rowOf(g), terminator, trim);
    }
  ds->columnCount = at;
  if (DatasetAllocRows(ds, 1) != kDatasetOk) {
    ds->columnCount = 0;
    DatasetDelete(ds);
    return kMemory;
  }
  at = 0;
  for (uint32_t g = 0; g < groups; ++g)
    for (uint16_t k = 0; k < cols; ++k) {
      if (dropNulls && dropMap[k]) continue;
      // A failed copy leaves its target cell unwritten, so deleting the dataset releases just the
      // buffers of the cells copied before.
      if (!CopyKeyCell(keyRows->columns[k], rowOf(g), ds->columns[at++])) {
        DatasetDelete(ds);
        return kMemory;
      }
    }
  ds->rowsFilled = 1;
  *out = ds;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Placing parameters.

namespace {

using namespace ifx::scrs;

// The two "before" counts double as zero-based positions: with 2 markers ahead of a clause, its
// first marker is number 2.
struct MarkerCounts {
  int32_t all = 0;
  int32_t selectList = 0;   // markers in the select list
  int32_t beforeSelect = 0; // markers ahead of the select list
  int32_t where = 0;        // markers in the query's own WHERE clause
  int32_t beforeWhere = 0;  // markers ahead of that clause
};

// Where a node's first marker stands among all markers (pre-order is text order).
int32_t IndexOf(const NodeList &all, const NodeList &part, int32_t fallback) {
  if (part.count() == 0) return fallback;
  // Nodes are compared by identity, so both lists must have been collected from the same tree.
  for (int32_t i = 0; i < all.count(); ++i)
    if (all[i] == part[0]) return i;
  return fallback;
}

int32_t CountMarkers(const char *text, MarkerCounts *out) {
  // The destructor frees the analysis on every return below, the failing ones included.
  struct Owned {
    SqlAnalysis a;
    Owned() { SCR_AnalysisInit(&a); }
    ~Owned() { SCR_AnalysisFree(&a); }
  } parsed;
  // The FOR UPDATE of lock concurrency is not the analyser's to read; it holds no markers.
  std::string_view statement = text;
  static constexpr std::string_view kForUpdate = " FOR UPDATE";
  if (statement.size() >= kForUpdate.size() &&
      strncasecmp(statement.data() + statement.size() - kForUpdate.size(), kForUpdate.data(), kForUpdate.size()) == 0)
    statement.remove_suffix(kForUpdate.size());
  std::string copy;
  try {
    // The shortened view has no terminator at its new end, so the analyser needs a copy that does.
    copy.assign(statement);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
  if (const int32_t rc = SCR_AnalyseSQL(&parsed.a, copy.c_str(), true, true); rc != 0) return rc;
  if (parsed.a.tree == nullptr) return kGeneral;
  NodeList all, select, where;
  SqlNode *query = StatementQuery(&parsed.a);
  SqlNode *list = query != nullptr ? QuerySelectList(query) : nullptr;
  SqlNode *whereClause = query != nullptr ? BodyClause(QueryBody(query), SqlNodeKind::OptionalWhere) : nullptr;
  if (CollectBelow(parsed.a.tree, SqlNodeKind::ParameterMarker, &all) != 0) return kMemory;
  if (list != nullptr && CollectBelow(list, SqlNodeKind::ParameterMarker, &select) != 0) return kMemory;
  if (Present(whereClause) && CollectBelow(whereClause, SqlNodeKind::ParameterMarker, &where) != 0) return kMemory;
  out->all = all.count();
  out->selectList = select.nodes != nullptr ? select.count() : 0;
  out->beforeSelect = select.nodes != nullptr ? IndexOf(all, select, 0) : 0;
  out->where = where.nodes != nullptr ? where.count() : 0;
  // A WHERE without markers is placed after all of them; a select list without markers is placed
  // at 0.
  out->beforeWhere = where.nodes != nullptr ? IndexOf(all, where, out->all) : out->all;
  return 0;
}

// Copies of the columns [from, to) of a one-block parameter set.
int32_t ColumnRange(const Dataset *source, uint16_t from, uint16_t to, Dataset **out) {
  *out = nullptr;
  Dataset *copy = nullptr;
  if (const int32_t rc = DatasetClone(&copy, source); rc != 0) return rc;
  for (int32_t col = copy->columnCount - 1; col >= 0; --col)
    if (col < from || col >= to) (void)DatasetRemoveColumn(copy, static_cast<uint16_t>(col));
  *out = copy;
  return 0;
}

}  // namespace

// Derives the plan by comparing the marker counts of the application's text and the rewritten one.
// Take "SELECT a + ? FROM t WHERE b = ?" rewritten to "SELECT k FROM t WHERE ( k = ? ) AND (b =
// ?)" with 1 generated marker. The application has 2 markers, 1 of them in the select list; the
// new text has 2, none there. The plan drops 1 from position 0, puts 0 of the kept ones first and
// then the generated one.
int32_t KS_PlanParams(const ScrollCursor *c, const char *text, uint16_t generated, KeyParamPlan *plan) {
  if (c == nullptr || c->sqlText == nullptr || text == nullptr || plan == nullptr) return kGeneral;
  MarkerCounts app, gen;
  if (const int32_t rc = CountMarkers(c->sqlText, &app); rc != 0) return rc;
  if (const int32_t rc = CountMarkers(text, &gen); rc != 0) return rc;
  // The generated block opens the WHERE clause; a select list the rewrite replaced lost its markers.
  if (gen.where < generated) return kGeneral;
  const bool replaced = gen.selectList != app.selectList;
  // A select list that changed must have lost all its markers; a partial loss would not tell which
  // of the values to leave out.
  if (replaced && gen.selectList != 0) return kGeneral;
  const int32_t dropCount = replaced ? app.selectList : 0;
  // What remains after taking off the generated markers must be exactly the application's kept
  // ones. In the example above, 2 - 1 equals 2 - 1.
  if (gen.all - generated != app.all - dropCount) return kGeneral;
  plan->appMarkers = static_cast<uint16_t>(app.all);
  plan->dropFirst = static_cast<uint16_t>(replaced ? app.beforeSelect : 0);
  plan->dropCount = static_cast<uint16_t>(dropCount);
  // With nothing generated there is no place to split at, so all kept markers count as standing
  // before.
  plan->appBefore = static_cast<uint16_t>(generated > 0 ? gen.beforeWhere : gen.all);
  plan->generated = generated;
  return 0;
}

// Takes generated in every case: it is deleted on failure, joined into the result, or handed back
// as the result itself. The application's block is only read, since the work is done on a clone.
int32_t KS_ApplyParamPlan(const KeyParamPlan &plan, const Dataset *appParams, Dataset *generated, Dataset **out) {
  if (out == nullptr) {
    DatasetDelete(generated);
    return kGeneral;
  }
  *out = nullptr;
  const uint16_t appColumns = appParams != nullptr ? appParams->columnCount : 0;
  const uint16_t genColumns = generated != nullptr ? generated->columnCount : 0;
  if (appColumns != plan.appMarkers || genColumns != plan.generated ||
      plan.dropFirst + plan.dropCount > plan.appMarkers || plan.appBefore > plan.appMarkers - plan.dropCount) {
    DatasetDelete(generated);
    return kGeneral;
  }
  const uint16_t kept = static_cast<uint16_t>(plan.appMarkers - plan.dropCount);
  // With no application value left the generated block is the whole answer. It may be null, which
  // tells the caller that the statement has no parameters.
  if (kept == 0) {
    *out = generated;
    return 0;
  }
  Dataset *after = nullptr;
  int32_t rc = DatasetClone(&after, appParams);
  // The position stays the same because each removal moves the following columns down by one.
  for (uint16_t i = 0; rc == 0 && i < plan.dropCount; ++i) rc = DatasetRemoveColumn(after, plan.dropFirst);
  Dataset *before = nullptr;
  if (rc == 0 && generated != nullptr) {
    // The kept columns are split at appBefore. Kept values x and y with appBefore 1 and generated
    // g1 and g2 give y, then g1 g2 y, then x g1 g2 y.
    rc = ColumnRange(after, 0, plan.appBefore, &before);
    for (uint16_t i = 0; rc == 0 && i < plan.appBefore; ++i) rc = DatasetRemoveColumn(after, 0);
    // Joining puts the second block's columns in front of the first's.
    if (rc == 0) rc = DatasetJoinColumns(after, generated);
    if (rc == 0 && before->columnCount > 0) rc = DatasetJoinColumns(after, before);
  }
  DatasetDelete(before);
  DatasetDelete(generated);
  if (rc != 0) {
    DatasetDelete(after);
    return rc;
  }
  *out = after;
  return 0;
}

int32_t KS_PlaceParamDescs(ScrollCursor *c, const KeyParamPlan &plan, const ParamDescriptor *generated,
                           uint16_t count) {
  if (c == nullptr || (count > 0 && generated == nullptr) || count != plan.generated ||
      plan.dropFirst + plan.dropCount > plan.appMarkers)
    return kGeneral;
  if (c->appParamDescCount == 0 && plan.appMarkers > 0) {
    // Without the application's descriptions no marker is described: the values' own kinds stand.
    std::free(c->paramDescs);
    c->paramDescs = nullptr;
    c->paramDescCount = 0;
    return 0;
  }
  // One description per marker of the application's text is required, as the loop below uses the
  // marker number as its index.
  if (c->appParamDescCount != plan.appMarkers) return kGeneral;
  const size_t total = size_t{plan.appMarkers} - plan.dropCount + count;
  auto *placed = static_cast<ParamDescriptor *>(std::calloc(total > 0 ? total : 1, sizeof(ParamDescriptor)));
  if (placed == nullptr) return kMemory;
  size_t n = 0;
  uint16_t keptSoFar = 0;
  // The loop runs one step past the last marker so that a generated block belonging at the very
  // end is still placed.
  for (uint16_t i = 0; i <= plan.appMarkers; ++i) {
    // n equals keptSoFar only while no generated description has been placed. Without that test a
    // dropped marker, which doesn't advance keptSoFar, would let the block in twice: with
    // appBefore 0 and marker 0 dropped, both i = 0 and i = 1 find keptSoFar at 0.
    if (keptSoFar == plan.appBefore && n == keptSoFar)
      for (uint16_t g = 0; g < count; ++g) placed[n++] = generated[g];
    if (i == plan.appMarkers) break;
    if (i >= plan.dropFirst && i < plan.dropFirst + plan.dropCount) continue;
    placed[n++] = c->appParamDescs[i];
    ++keptSoFar;
  }
  // The old array is released only after the new one is complete, so the error returns above leave
  // the cursor's descriptions as they were.
  std::free(c->paramDescs);
  c->paramDescs = placed;
  c->paramDescCount = static_cast<uint16_t>(n);
  return 0;
}

// Plans and applies in one call, for a caller with a single block to place. The number of
// generated markers is taken from the block itself, and a null block counts as none.
int32_t KS_PlaceParams(const ScrollCursor *c, const char *text, Dataset *generated, Dataset **out) {
  KeyParamPlan plan{};
  const uint16_t count = generated != nullptr ? generated->columnCount : 0;
  if (const int32_t rc = KS_PlanParams(c, text, count, &plan); rc != 0) {
    // KS_ApplyParamPlan is not reached on this path, so the block it would have taken is deleted
    // here, and the caller gives up generated whatever the outcome.
    DatasetDelete(generated);
    if (out != nullptr) *out = nullptr;
    return rc;
  }
  return KS_ApplyParamPlan(plan, c->appParams, generated, out);
}
