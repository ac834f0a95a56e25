// Reading keysets: the whole keyset of a statement into the keyset's dataset cache, and the
// re-read of a run of keys that tells which rows still exist.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/sql_analysis.h"
#include "scrs/table_metadata.h"
#include "util/log.h"

namespace {

// Hands a generated statement its parameters and their descriptions by the plan: the generated
// block (taken; may be null) and the application's values when they travel with the statement.
int32_t SetPlacedParams(ScrollCursor *c, AgentHandle helper, const KeyParamPlan &plan, Dataset *generated,
                        const std::vector<ParamDescriptor> &generatedDescs, Dataset **copyOut) {
  Dataset *params = nullptr;
  const Dataset *app = (c->flags & SCF_KeepParams) ? c->appParams : nullptr;
  // KS_ApplyParamPlan takes generated on success and on failure alike, so from here on only
  // params, the joined block, is left to deal with.
  if (const int32_t rc = KS_ApplyParamPlan(plan, app, generated, &params); rc != AgentRc::kSuccess) return rc;
  // The copy is made before params goes down to the driver. It replaces the one an earlier batch
  // left, so after several batches the caller holds the parameters of the last one that had any.
  if (copyOut != nullptr && params != nullptr) {
    DatasetDelete(*copyOut);
    *copyOut = nullptr;
    if (const int32_t rc = DatasetClone(copyOut, params); rc != AgentRc::kSuccess) {
      DatasetDelete(params);
      return rc;
    }
  }
  if (params != nullptr) {
    if (const int32_t rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, helper, params); rc != AgentRc::kSuccess)
      return rc;
  }
  if (!c->needsParamDescs) return AgentRc::kSuccess;
  // The descriptions are placed by the same plan as the values, which keeps each marker's
  // description and value at the same position. The result lands in c->paramDescs, from where the
  // next call sends it.
  const int32_t rc =
      KS_PlaceParamDescs(c, plan, generatedDescs.data(), static_cast<uint16_t>(generatedDescs.size()));
  if (rc != AgentRc::kSuccess) return rc;
  return scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, helper, c->paramDescCount, c->paramDescs);
}

// Rows of a batch after those already read: the first batch gives out its layout.
int32_t AppendRows(Dataset *out, Dataset *batch) {
  // An empty out takes over the batch whole, columns included. The exchange leaves out's former
  // empty state in batch, so the caller can free batch afterwards without touching the rows just
  // handed over.
  if (out->columnCount == 0) {
    std::swap(*out, *batch);
    return AgentRc::kSuccess;
  }
  return DatasetAppend(out, batch);
}

}  // namespace

// Rewrites are chained by passing an analysis its own outputText, so text may point into memory
// that the new analysis is about to free. A null text is analysed as an empty one.
int32_t KS_Analyse(const ScrollCursor *c, SqlAnalysis *analysis, const char *text) {
  // The analysis frees its texts before it reads the new one.
  std::string copy;
  try {
    copy = text != nullptr ? text : "";
  } catch (const std::bad_alloc &) {
    return AgentRc::kNoMemory;
  }
  const int32_t rc = SCR_AnalyseSQL(analysis, copy.c_str(), false, c->noCatalogUsage == 0);
  if (rc != AgentRc::kSuccess) {
    log_printf(LL_DEBUG, __FILE__, __LINE__, "SCR_AnalyseSQL failed: %s", copy.c_str());
    log_printf(LL_DEBUG, __FILE__, __LINE__, "%s", analysis->errorText ? analysis->errorText : "");
    log_printf(LL_DEBUG, __FILE__, __LINE__, "%s", analysis->outputText ? analysis->outputText : "");
  }
  return rc;
}

// Each batch fills the same b sets of key markers, so one prepared text serves any count. With
// count 7 and b 3 the batches start at 0, 3 and 6 and hold 3, 3 and 1 keys; the last one repeats
// its key to fill the statement. A count of 0 executes nothing and succeeds with out unchanged.
// The last batch's result is left open for the caller to close.
int32_t KS_RunKeyBatches(ScrollCursor *c, AgentHandle cursor, const KeyParamPlan &plan, const Dataset *keyRows,
                         uint32_t first, uint32_t count, uint32_t b, Dataset *out, Dataset **lastParams) {
  if (c == nullptr || c->keyset == nullptr || c->keyset->keyColumns == nullptr || keyRows == nullptr ||
      out == nullptr || b == 0 || b > 0xFFFF)
    return AgentRc::kGeneral;
  if (lastParams != nullptr) *lastParams = nullptr;
  const ElemArray *keys = c->keyset->keyColumns;
  std::vector<ParamDescriptor> keyDescs;
  try {
    if (c->needsParamDescs) {
      keyDescs.reserve(size_t{b} * static_cast<size_t>(keys->count));
      // Set by set, and key by key within a set: the order in which KS_BuildKeyParamRows lays out
      // the values.
      for (uint32_t g = 0; g < b; ++g)
        for (int32_t k = 0; k < keys->count; ++k)
          keyDescs.push_back(scs_p_MakeParamDesc(elem_array_get<ColumnDescriptor>(keys, k)));
    }
  } catch (const std::bad_alloc &) {
    return AgentRc::kNoMemory;
  }
  for (uint32_t done = 0; done < count; done += b) {
    // Every batch after the first runs the statement again over a closed result.
    if (done > 0) (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, cursor);
    const uint32_t n = std::min(b, count - done);
    Dataset *keyParams = nullptr;
    int32_t rc = KS_BuildKeyParamRows(keyRows, first + done, b, n, &keyParams, c->paramWidthsIncludeTerminator != 0,
                                      false, false, nullptr, nullptr);
    if (rc != AgentRc::kSuccess) return rc;
    if ((rc = SetPlacedParams(c, cursor, plan, keyParams, keyDescs, lastParams)) != AgentRc::kSuccess ||
        (rc = scs_p_Down<&AgentOps::DRV_Execute>(c, cursor)) != AgentRc::kSuccess)
      return rc;
    Dataset batch{};
    rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, cursor, static_cast<uint16_t>(b), &batch);
    // No data is a normal answer here: the keys of this batch may all have lost their rows. The
    // rows of the batches are gathered in out, which can therefore end with fewer rows than count.
    if (rc == AgentRc::kSuccess || rc == AgentRc::kNoData) rc = AppendRows(out, &batch);
    DatasetFree(&batch);
    if (rc != AgentRc::kSuccess) return rc;
  }
  return AgentRc::kSuccess;
}

int32_t KS_GetKeySet_KSD(ScrollCursor *c) {
  if (c == nullptr || c->keyset == nullptr || c->analysis == nullptr || c->keysetAnalysis == nullptr)
    return AgentRc::kGeneral;
  int32_t rc;
  if (c->flags & SCF_RefetchPrepared) {
    // Both flags go together: analysing sqlText again discards the ORDER BY that was completed by
    // the keys, so the next step has to add it once more.
    c->flags &= static_cast<uint16_t>(~(SCF_RefetchPrepared | SCF_KeyOrderAdded));
    if ((rc = KS_Analyse(c, c->analysis, c->sqlText)) != AgentRc::kSuccess) return rc;
  }
  // The flag is set only after the rewrite has succeeded, and it keeps a second call from
  // appending the same keys to the ORDER BY again.
  if (!(c->flags & SCF_KeyOrderAdded)) {
    if ((rc = KS_KeyOrderBy(c->analysis, c)) != AgentRc::kSuccess) return rc;
    c->flags |= SCF_KeyOrderAdded;
  }
  SCR_AnalysisFree(c->keysetAnalysis);
  // The keyset SELECT starts from the text already ordered by the keys, in an analysis of its own,
  // so that c->analysis keeps the application's select list.
  if ((rc = KS_Analyse(c, c->keysetAnalysis, c->analysis->outputText)) != AgentRc::kSuccess) return rc;
  if ((rc = KS_KeySelectList(c->keysetAnalysis, c->keyset)) != AgentRc::kSuccess) return rc;
  const char *text = c->keysetAnalysis->outputText;
  if ((rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->workCursor, text)) != AgentRc::kSuccess) {
    // The server's reasons for refusing the keyset SELECT are the application's to see.
    AgentMessageQueue *own = scs_p_CursorQueue(c->hCursor);
    scs_p_ClearDiagList(own);
    scs_p_MoveDiagList(own, scs_p_CursorQueue(c->workCursor));
    return rc;
  }
  KeyParamPlan plan{};
  // No markers are generated for this statement; the plan only leaves out the application's
  // parameters that stood in the replaced select list.
  if ((rc = KS_PlanParams(c, text, 0, &plan)) != AgentRc::kSuccess) return rc;
  if ((rc = SetPlacedParams(c, c->workCursor, plan, nullptr, {}, nullptr)) != AgentRc::kSuccess) return rc;
  if ((rc = scs_p_Down<&AgentOps::DRV_Execute>(c, c->workCursor)) != AgentRc::kSuccess) return rc;

  KeysetObject *ks = c->keyset;
  // The old keyset is given up only now, after the new statement has executed, so a refused
  // prepare or execute leaves it as it was. It has to be empty before DSC_Fill reads into keyRows.
  SS_KeysetClear(ks);
  int32_t total = 0;
  if ((rc = DSC_Fill(&ks->cache, c->lower, c->workCursor, ks->keyRows, &total)) != AgentRc::kSuccess) {
    log_printf(LL_ERROR, __FILE__, __LINE__, "KS_GetKeySet_KSD: Could not fill dataset cache");
    return rc;
  }
  (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->workCursor);
  c->rowCount = total;
  ks->windowStart = ks->cache.state == kDscSpilled ? -1 : 0;
  // An empty keyset still gets one element, so a null here means that memory ran out and not that
  // there were no keys.
  ks->rowStatuses = static_cast<int16_t *>(std::calloc(total > 0 ? static_cast<size_t>(total) : 1, sizeof(int16_t)));
  return ks->rowStatuses != nullptr ? AgentRc::kSuccess : AgentRc::kNoMemory;
}

int32_t KS_RefetchKeyBatch(ScrollCursor *c, const Dataset *keyRows, uint32_t firstKeyRow, Dataset **out) {
  if (out == nullptr) return AgentRc::kGeneral;
  *out = nullptr;
  if (c == nullptr || keyRows == nullptr || c->keyset == nullptr || c->keyset->keyColumns == nullptr ||
      c->refetchAnalysis == nullptr)
    return AgentRc::kGeneral;
  Dataset *rows = DatasetNew();
  if (rows == nullptr) return AgentRc::kNoMemory;
  auto fail = [&](int32_t rc) {
    DatasetDelete(rows);
    return rc;
  };
  // b is the number of key sets in the WHERE clause. The clause, the marker count of the plan and
  // the batches must all use this same value.
  int32_t b = 0;
  int32_t rc = scs_p_RefetchBatchSizes(c, nullptr, nullptr, &b);
  if (rc != AgentRc::kSuccess) return fail(rc);

  SqlAnalysis *a = c->refetchAnalysis;
  // A dynamic cursor prepares the statement on every call; the other types do so once and then
  // rely on the text still held in the analysis.
  if (c->cursorType == SCK_Dynamic || !(c->refetchPrepared & kRefetchKeyedPrepared)) {
    c->refetchPrepared = 0;
    // Each rewrite leaves a new output text, which is analysed again before the next rewrite looks
    // for its place in it. The mark in refetchPrepared was cleared first and returns only after
    // the prepare, so a failure anywhere in the chain makes the next call start over.
    if ((rc = KS_Analyse(c, a, c->sqlText)) != AgentRc::kSuccess || (rc = KS_KeyOrderBy(a, c)) != AgentRc::kSuccess ||
        (rc = KS_Analyse(c, a, a->outputText)) != AgentRc::kSuccess ||
        (rc = KS_KeySelectList(a, c->keyset)) != AgentRc::kSuccess ||
        (rc = KS_Analyse(c, a, a->outputText)) != AgentRc::kSuccess ||
        (rc = KS_KeyRefetchWhere(a, c->keyset, b)) != AgentRc::kSuccess ||
        (rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->refetchCursor, a->outputText)) != AgentRc::kSuccess)
      return fail(rc);
    c->refetchPrepared |= kRefetchKeyedPrepared;
  }
  const ElemArray *keys = c->keyset->keyColumns;
  KeyParamPlan plan{};
  if ((rc = KS_PlanParams(c, a->outputText, static_cast<uint16_t>(b * keys->count), &plan)) != AgentRc::kSuccess)
    return fail(rc);
  // The run covers one rowset's keys, or fewer when the keys end first.
  const uint32_t available = keyRows->rowsFilled > firstKeyRow ? keyRows->rowsFilled - firstKeyRow : 0;
  // With 25 keys filled, a start at 20 and a rowset of 10, only 5 are wanted. A start at or past
  // the end gives 0, and the caller receives an empty dataset with success.
  const uint32_t wanted = std::min<uint32_t>(available, static_cast<uint32_t>(c->rowsetSize > 0 ? c->rowsetSize : 1));
  rc = KS_RunKeyBatches(c, c->refetchCursor, plan, keyRows, firstKeyRow, wanted, static_cast<uint32_t>(b), rows,
                        nullptr);
  (void)scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->refetchCursor);
  if (rc != AgentRc::kSuccess) return fail(rc);
  *out = rows;
  return AgentRc::kSuccess;
}
