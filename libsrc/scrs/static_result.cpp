// A static cursor's result, filled once from the lower cursor and served from the dataset
// cache.
#include "scrs/static_result.h"

#include <algorithm>
#include <cstdlib>

#include "util/log.h"

// Reads a lower cursor's whole result into a dataset cache and hands out copies of row runs from
// it. SS_Init comes first, then SS_GetRsltSet fills the cache, and SS_GetRows serves it. The row
// block is shared with the cache: it holds the rows beginning at windowStart, and a read may move
// that window. nextRow carries the sequential position from one read to the next.
int32_t SS_Init(StaticResultSet **out) {
  if (out == nullptr) return 15;
  *out = nullptr;
  auto *set = static_cast<StaticResultSet *>(std::calloc(1, sizeof(StaticResultSet)));
  if (set == nullptr) return 16;
  set->rows = DatasetNew();
  if (set->rows == nullptr) {
    std::free(set);
    return 16;
  }
  DSC_Init(&set->cache);
  *out = set;
  return 0;
}

void SS_Reset(StaticResultSet *set) {
  if (set == nullptr) return;
  DatasetFree(set->rows);
  DSC_Close(&set->cache);
  set->nextRow = 0;
  set->windowStart = 0;
}

void SS_Free(StaticResultSet **set) {
  if (set == nullptr || *set == nullptr) return;
  SS_Reset(*set);
  DatasetDelete((*set)->rows);
  std::free(*set);
  *set = nullptr;
}

int32_t SS_GetRsltSet(StaticResultSet *set, const AgentBinding *lower, AgentHandle lowerCursor,
                      int32_t *outRowCount) {
  if (set == nullptr) return 15;
  SS_Reset(set);
  if (const int32_t rc = DSC_Fill(&set->cache, lower, lowerCursor, set->rows, outRowCount); rc != 0) {
    log_printf(LL_ERROR, __FILE__, __LINE__, "SS_GetRsltSet: Could not fill dataset cache");
    return rc;
  }
  // After a spill the block no longer counts as starting at row 0; -1 marks that no window has
  // been read yet.
  if (set->cache.state == kDscSpilled) set->windowStart = -1;
  return 0;
}

int32_t SS_GetRows(StaticResultSet *set, int32_t first, int32_t n, Dataset **out) {
  if (set == nullptr || out == nullptr || n < 0 || first < kSsSequential) return 15;
  // Only a sequential read stops at the end: an absolute one starts the sequence again.
  if ((first == kSsSequential && set->nextRow == kSsNextRowAtEnd) || n == 0) {
    if (*out == nullptr) {
      *out = DatasetNew();
      if (*out == nullptr) return 16;
    }
    DatasetFree(*out);  // leaves a row block without columns or rows
    return 0;
  }
  const int32_t c = first == kSsSequential ? set->nextRow : first;
  if (const int32_t rc = DSC_GetWindow(&set->cache, c, n, &set->windowStart, set->rows); rc != 0) return rc;
  // Rows the window holds from c onwards. With a window of 50 rows starting at 100 and c = 120, 30
  // are held, so n = 40 copies 30, from index 20. A start beyond the window goes negative and is
  // clamped to 0.
  const int64_t held = static_cast<int64_t>(set->rows->rowsFilled) + set->windowStart - c;
  const uint32_t count = static_cast<uint32_t>(std::clamp<int64_t>(held, 0, n));
  // Remembered so that a failed copy deletes a block made here but merely empties one the caller
  // brought.
  const bool made = *out == nullptr;
  if (const int32_t rc = DatasetCloneLayout(out, set->rows, count); rc != 0) return rc;
  const uint32_t from = static_cast<uint32_t>(c - set->windowStart);
  for (uint32_t i = 0; i < count; ++i) {
    if (const int32_t rc = DatasetCopyRow(*out, set->rows, i, from + i, 0); rc != 0) {
      if (made) {
        DatasetDelete(*out);
        *out = nullptr;
      } else {
        DatasetFree(*out);
      }
      return rc;
    }
  }
  if (first == kSsSequential)
    set->nextRow = count == static_cast<uint32_t>(n) ? set->nextRow + n : kSsNextRowAtEnd;
  else
    set->nextRow = first;
  return 0;
}
