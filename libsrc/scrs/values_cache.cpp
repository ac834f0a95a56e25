// The values cache of optimistic concurrency, the values statement that fills it, its refresh
// after the cursor's own updates, and the row locks of lock concurrency.
#include "scrs/values_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/generated_statements.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/scroll_engines.h"
#include "scrs/sql_analysis.h"
#include "scrs/table_metadata.h"
#include "util/log.h"

namespace {

bool KeepQualifier(const ScrollCursor *c) { return c->noCatalogUsage == 0; }

int32_t HandParams(ScrollCursor *c, AgentHandle cursor, Dataset *params) {
  int32_t rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, cursor, params);
  if (rc == AgentRc::kSuccess && c->needsParamDescs)
    rc = scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, cursor, c->paramDescCount, c->paramDescs);
  return rc;
}

// paramDescs := the generated descriptions, at their place among the application's by the plan
// when the application's parameters go along.
int32_t PlaceDescs(ScrollCursor *c, const KeyParamPlan *plan, const std::vector<ParamDescriptor> &generated) {
  if (plan != nullptr)
    return KS_PlaceParamDescs(c, *plan, generated.data(), static_cast<uint16_t>(generated.size()));
  return scs_p_SetParamDescList(c, generated);
}

// Prepares the values statement made from source on the refetch cursor.
int32_t PrepareValues(ScrollCursor *c, const char *source) {
  c->refetchPrepared = 0;
  if (const int32_t rc = scs_p_PrepareValuesSelect(c, source, c->refetchAnalysis); rc != AgentRc::kSuccess) return rc;
  if (const int32_t rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->refetchCursor, c->refetchAnalysis->outputText);
      rc != AgentRc::kSuccess)
    return rc;
  c->refetchPrepared = kRefetchValuesPrepared;
  return AgentRc::kSuccess;
}

// A static cursor's values: the whole result of the values statement, in the static result's
// order, through the values cache's own dataset cache.
int32_t FillWhole(ScrollCursor *c, Dataset *params) {
  if (params != nullptr) {
    // The values statement's own select list drops the application's markers the fetched one
    // had there; the others keep their places.
    KeyParamPlan plan{};
    int32_t rc = KS_PlanParams(c, c->refetchAnalysis->outputText, 0, &plan);
    Dataset *placed = nullptr;
    if (rc == AgentRc::kSuccess) rc = KS_ApplyParamPlan(plan, params, nullptr, &placed);
    DatasetDelete(params);
    if (rc == AgentRc::kSuccess && c->needsParamDescs) rc = PlaceDescs(c, &plan, {});
    if (rc != AgentRc::kSuccess) {
      DatasetDelete(placed);
      return rc;
    }
    if (placed != nullptr && (rc = HandParams(c, c->refetchCursor, placed)) != AgentRc::kSuccess) return rc;
  }
  if (const int32_t rc = scs_p_Down<&AgentOps::DRV_Execute>(c, c->refetchCursor); rc != AgentRc::kSuccess) return rc;
  if (c->valuesDsc == nullptr) {
    c->valuesDsc = static_cast<DSC *>(malloc(sizeof(DSC)));
    if (c->valuesDsc == nullptr) return AgentRc::kNoMemory;
    DSC_Init(c->valuesDsc);
  }
  DSC_Close(c->valuesDsc);
  const int32_t rc = DSC_Fill(c->valuesDsc, scs_p_LowerBinding(), c->refetchCursor, c->valuesCache, nullptr);
  if (rc != AgentRc::kSuccess) {
    log_printf(LL_ERROR, __FILE__, __LINE__,
               "scs_p_GetOptConcColVals: Could not fill optimistic concurrency values cache");
    return rc;
  }
  c->firstValuesRow = c->valuesDsc->state == kDscSpilled ? -1 : 0;
  return AgentRc::kSuccess;
}

// The values of the key rows from keyset row start on, batch by batch, in key order.
int32_t FillByKeys(ScrollCursor *c, Dataset *params, int32_t start, int32_t batches, int32_t perBatch,
                   int32_t lastBatch) {
  if (batches > 1 && params != nullptr) {
    DatasetDelete(params);
    params = nullptr;
  }
  const int64_t first = scs_p_KeyRowOf(c, start);
  const int64_t count = batches > 0 ? int64_t{batches - 1} * perBatch + lastBatch : 0;
  if (c->keyset == nullptr || first < 0 || count < 0 || first + count > 0xFFFFFFFF) {
    DatasetDelete(params);
    return AgentRc::kGeneral;
  }
  if (const int32_t rc = scs_p_ReadByKeys(c, c->refetchCursor, c->refetchAnalysis->outputText, c->keyset->keyRows,
                                          static_cast<uint32_t>(first), static_cast<uint32_t>(count), perBatch, params,
                                          c->valuesCache);
      rc != AgentRc::kSuccess)
    return rc;
  // Keys whose rows another connection deleted come back as no row: the check puts an empty row
  // with status deleted at their place, so that cache rows line up with the rowset.
  if (c->cursorType == SCK_Keyset && c->keyset->keyRows && c->keyset->rowStatuses) {
    const int64_t expected =
        std::min<int64_t>(c->rowsetSize, int64_t{scs_p_KeyRowsHeld(c)} - scs_p_KeyRowOf(c, c->currentRow - 1));
    if (int64_t{c->valuesCache->rowsFilled} < expected)
      return scs_p_RefetchByKeys(c, c->valuesCache, c->keyset->keyRows, c->currentRow - 1, c->keyset->windowStart,
                                 c->keyset->rowStatuses);
  }
  return AgentRc::kSuccess;
}

// Empties the values cache (or makes it) and fills it from the values statement of source.
int32_t Fill(ScrollCursor *c, Dataset *params, const char *source, bool byKeys, int32_t start, int32_t batches,
             int32_t perBatch, int32_t lastBatch) {
  if (c->valuesCache != nullptr) {
    (void)DatasetFree(c->valuesCache);
  } else if ((c->valuesCache = DatasetNew()) == nullptr) {
    if (params) DatasetDelete(params);
    return AgentRc::kNoMemory;
  }
  if (c->cursorType == SCK_Dynamic || !(c->refetchPrepared & kRefetchValuesPrepared)) {
    if (const int32_t rc = PrepareValues(c, source); rc != AgentRc::kSuccess) {
      if (params) DatasetDelete(params);
      return rc;
    }
  }
  if (!byKeys) return FillWhole(c, params);
  return FillByKeys(c, params, start, batches, perBatch, lastBatch);
}

// Moves a copy of the analysis's output text into a string.
std::string OutputText(const SqlAnalysis &a) { return a.outputText ? a.outputText : ""; }

struct LocalAnalysis {
  SqlAnalysis a{};
  LocalAnalysis() { SCR_AnalysisInit(&a); }
  LocalAnalysis(const LocalAnalysis &) = delete;
  LocalAnalysis &operator=(const LocalAnalysis &) = delete;
  ~LocalAnalysis() { SCR_AnalysisFree(&a); }
};

}  // namespace

int32_t scs_p_ReadByKeys(ScrollCursor *c, AgentHandle cursor, const char *text, const Dataset *keyRows, uint32_t first,
                         uint32_t count, int32_t perBatch, Dataset *params, Dataset *into) {
  // A single batch's parameters are the ones its keys give: they are made again from the keys.
  DatasetDelete(params);
  if (count == 0) return AgentRc::kSuccess;
  if (perBatch <= 0 || keyRows == nullptr || into == nullptr) return AgentRc::kGeneral;
  int32_t keyColumns = 0;
  (void)scs_p_KeyDescs(c, &keyColumns);
  KeyParamPlan plan{};
  if (const int32_t rc = KS_PlanParams(c, text, static_cast<uint16_t>(perBatch * keyColumns), &plan);
      rc != AgentRc::kSuccess)
    return rc;
  return KS_RunKeyBatches(c, cursor, plan, keyRows, first, count, static_cast<uint32_t>(perBatch), into, nullptr);
}

int32_t scs_p_PrepareValuesSelect(ScrollCursor *c, const char *text, SqlAnalysis *analysis) {
  if (c == nullptr || analysis == nullptr) return AgentRc::kGeneral;
  SCR_AnalysisFree(analysis);
  int32_t rc = SCR_AnalyseSQL(analysis, text ? text : "", true, KeepQualifier(c));
  if (rc != AgentRc::kSuccess) {
    log_printf(LL_DEBUG, __FILE__, __LINE__, "SCR_AnalyseSQL failed: %s", text ? text : "");
    log_printf(LL_DEBUG, __FILE__, __LINE__, "%s", analysis->errorText ? analysis->errorText : "");
    log_printf(LL_DEBUG, __FILE__, __LINE__, "%s", analysis->outputText ? analysis->outputText : "");
    return rc;
  }
  if ((rc = SCR_SetSelectListMarker(analysis)) != AgentRc::kSuccess) return rc;
  const ElemArray *columns = scs_p_ValueColumns(c);
  if (columns == nullptr || columns->count == 0) return AgentRc::kGeneral;
  const int32_t tableCount = c->tables ? c->tables->count : 1;
  std::string list;
  for (int32_t i = 0; i < columns->count; ++i) {
    const auto &d = elem_array_get<ColumnDescriptor>(columns, i);
    if (i > 0) list += ", ";
    list += tableCount >= 2 ? scs_p_ColumnText(tableCount, d) : std::string(d.columnName);
  }
  return SCR_SpliceAtMarker(analysis, list);
}

int32_t scs_p_GetOptConcColVals(ScrollCursor *c, Dataset *params, int32_t start, int32_t batches,
                                int32_t rowsPerBatch, int32_t lastBatch) {
  if (c == nullptr || c->analysis == nullptr) {
    if (params) DatasetDelete(params);
    return AgentRc::kGeneral;
  }
  // The statement the engine read last: its rewrite when it made one, else the statement.
  const char *fetched = c->analysis->outputText ? c->analysis->outputText : c->sqlText;
  return Fill(c, params, fetched, c->cursorType != SCK_Static, start, batches, rowsPerBatch,
              lastBatch);
}

int32_t scs_p_KeyedRereadText(ScrollCursor *c, int32_t keys, std::string *out) {
  // Made in an analysis of its own, so that the one the scroll engine keeps stays as it is.
  LocalAnalysis keyed;
  int32_t rc = SCR_AnalyseSQL(&keyed.a, c->sqlText ? c->sqlText : "", true, KeepQualifier(c));
  if (rc == AgentRc::kSuccess) rc = KS_KeyOrderBy(&keyed.a, c);
  if (rc == AgentRc::kSuccess) {
    const std::string ordered = OutputText(keyed.a);
    rc = SCR_AnalyseSQL(&keyed.a, ordered.c_str(), true, KeepQualifier(c));
  }
  if (rc == AgentRc::kSuccess) rc = KS_KeyRefetchWhere(&keyed.a, c->keyset, keys);
  if (rc == AgentRc::kSuccess) *out = OutputText(keyed.a);
  return rc;
}

int32_t scs_p_RefreshOptConcColVals(ScrollCursor *c, const uint32_t *rows, uint32_t count) {
  if (c == nullptr || (count > 0 && rows == nullptr)) return AgentRc::kGeneral;
  if (count == 0) return AgentRc::kSuccess;
  int32_t batches = 0, lastBatch = 0, perBatch = 0;
  if (const int32_t rc = scs_p_RefetchBatchSizes(c, &batches, &lastBatch, &perBatch); rc != AgentRc::kSuccess)
    return rc;
  std::string keyed;
  if (const int32_t rc = scs_p_KeyedRereadText(c, perBatch, &keyed); rc != AgentRc::kSuccess) return rc;

  // The rowset's first keyset row: a dynamic cursor's key rows are its rowset.
  const int32_t start = c->cursorType == SCK_Dynamic ? 0 : c->currentRow - 1;
  // A static cursor's cache holds its whole result, other cursors' the rowset.
  const int64_t firstCacheRow =
      c->cursorType != SCK_Static || c->valueColumnSource == 2
          ? 0
          : int64_t{start} - (c->valuesDsc && c->valuesDsc->state == kDscSpilled ? c->firstValuesRow : 0);
  Dataset *held = c->valuesCache;
  c->valuesCache = nullptr;
  c->refetchPrepared = 0;
  int32_t rc = Fill(c, nullptr, keyed.c_str(), true, start, batches, perBatch, lastBatch);
  for (uint32_t i = 0; rc == AgentRc::kSuccess && i < count; ++i) {
    const int64_t dest = firstCacheRow + rows[i];
    if (held == nullptr || dest < 0 || dest > 0xFFFFFFFF) {
      rc = AgentRc::kGeneral;
      break;
    }
    rc = DatasetCopyRow(held, c->valuesCache, static_cast<uint32_t>(dest), rows[i], 0);
  }
  if (c->valuesCache) DatasetDelete(c->valuesCache);
  c->valuesCache = held;
  // The refetch cursor now holds the keyed values statement; the next fill prepares its own.
  c->refetchPrepared = 0;
  return rc;
}

int32_t scs_p_LockRows(ScrollCursor *c, int32_t first, int32_t count) {
  if (c == nullptr || c->keyset == nullptr || first < 0 || count <= 0) return AgentRc::kSuccess;
  const KeysetObject *ks = c->keyset;
  const int64_t held = scs_p_KeyRowsHeld(c);
  int64_t last = int64_t{first} + count - 1;
  if (!(c->keyset->cache.state == kDscSpilled) && last > held - 1) last = held - 1;
  std::vector<int64_t> wanted;
  for (int64_t m = first; m <= last; ++m) {
    const int64_t k = scs_p_KeyRowOf(c, m);
    if (k < 0 || k >= held) continue;
    const int16_t status = ks->rowStatuses ? ks->rowStatuses[m] : kRowSuccess;
    if (status == kRowSuccess || status == kRowUpdated) wanted.push_back(k);
  }
  if (wanted.empty()) return AgentRc::kSuccess;
  if (c->needsParamDescs) {
    if (const int32_t rc = PlaceDescs(c, nullptr, scs_p_KeySetDescs(c, 2)); rc != AgentRc::kSuccess) return rc;
  }
  const std::string text = scs_p_LockText(c);
  int32_t rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->workCursor, text.c_str());
  if (rc == AgentRc::kSuccess && c->needsParamDescs)
    rc = scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, c->workCursor, c->paramDescCount, c->paramDescs);
  if (rc != AgentRc::kSuccess) return rc;
  size_t locked = 0;
  for (int64_t k : wanted) {
    Dataset *row = nullptr;
    if (KS_BuildKeyParamRows(ks->keyRows, static_cast<uint32_t>(k), 2, 1, &row, c->paramWidthsIncludeTerminator != 0,
                             false, false, nullptr, nullptr) != AgentRc::kSuccess)
      break;
    int32_t affected = 0;
    if (scs_p_RunWorkRow(c, row, false, &affected) != AgentRc::kSuccess || affected < 1) break;
    ++locked;
  }
  if (locked < wanted.size()) {
    log_printf(LL_ERROR, __FILE__, __LINE__, "scs_p_LockRows: Couldn't acquire row lock(s).");
    return ScsRc::kErrorInRow;
  }
  return AgentRc::kSuccess;
}
