// A static cursor's result: read once, whole, through the lower forward-only cursor into a
// dataset cache, then served any number of times as runs of rows from an absolute row number
// (scrolling fetches) or from where the last sequential read stopped (plain fetches).
#pragma once

#include <cstdint>

#include "scrs/dataset_cache.h"
#include "seam/agent_ops.h"
#include "seam/dataset.h"

// StaticResultSet::nextRow once a sequential read reached the end of the result.
inline constexpr int32_t kSsNextRowAtEnd = -2;
// SS_GetRows' first row for a sequential read.
inline constexpr int32_t kSsSequential = -1;

struct StaticResultSet {
  Dataset *rows;        // owned: every row, or once the cache spilled the window last read
  int32_t windowStart;  // row (0-based) that rows begins with; -1 after a fill that spilled
  int32_t nextRow;      // where the next sequential read begins; kSsNextRowAtEnd at the end
  DSC cache;
};

// A new set with an empty row block. 0; 15 for a null out; 16 (out null) without memory.
int32_t SS_Init(StaticResultSet **out);
// Frees the rows and the cache's files; window start and next row 0. Null is ignored.
void SS_Reset(StaticResultSet *set);
// Frees everything and sets the pointer to null. Null is ignored.
void SS_Free(StaticResultSet **set);
// Resets the set and reads the lower cursor's whole result into it; the out row count (may be
// null) receives the rows read. 0 or the fill's code.
int32_t SS_GetRsltSet(StaticResultSet *set, const AgentBinding *lower, AgentHandle lowerCursor,
                      int32_t *outRowCount);
// Copies up to n rows from row first (0-based), or from the sequential position when first is
// kSsSequential, into *out (made when null). A sequential read once the end was reached, or
// n = 0, gives a row block without columns; an absolute read sets the sequential position to
// its first row. 0, 15 for a null set or out, a negative n or a first row below
// -1, 16, or the cache's code.
int32_t SS_GetRows(StaticResultSet *set, int32_t first, int32_t n, Dataset **out);
