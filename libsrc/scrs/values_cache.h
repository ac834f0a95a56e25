// The values cache of optimistic concurrency (the values each cursor row held when it was
// fetched last), the values statement that reads it, and the row locks of lock concurrency
// taken by keyed updates. Codes are agent result codes.
#pragma once

#include <cstdint>
#include <string>

#include "scrs/scroll_cursor.h"

struct SqlAnalysis;

// Fills the values cache: a static cursor's whole result, else the rows of the current key
// rows from keyset row start on in batches (as scs_p_RefetchBatchSizes gives them). params,
// when given, is taken (the refetch cursor owns it). 0 or a code.
int32_t scs_p_GetOptConcColVals(ScrollCursor *c, Dataset *params, int32_t start, int32_t batches,
                                int32_t rowsPerBatch, int32_t lastBatch);
// Analyses text into analysis and makes its output text the values statement. 0, 15 or the
// analyser's code.
int32_t scs_p_PrepareValuesSelect(ScrollCursor *c, const char *text, SqlAnalysis *analysis);
// Re-reads the values of the listed 0-based rowset rows into the values cache. 0 or a code.
int32_t scs_p_RefreshOptConcColVals(ScrollCursor *c, const uint32_t *rows, uint32_t count);
// Locks keyset rows first .. first + count - 1 whose status is 0 or 2 by keyed updates that set
// the key columns to themselves. 0, 81, or a failed statement's code.
int32_t scs_p_LockRows(ScrollCursor *c, int32_t first, int32_t count);

// Reads the rows of text, a keyed re-read prepared on cursor whose WHERE clause opens with
// perBatch key sets, for count key rows from first on (KS_RunKeyBatches, with the application's
// parameters at their places by the statement's plan). params, a single batch's own, is taken
// and made again from its keys. The rows are appended to into. 0 or a code.
int32_t scs_p_ReadByKeys(ScrollCursor *c, AgentHandle cursor, const char *text, const Dataset *keyRows, uint32_t first,
                         uint32_t count, int32_t perBatch, Dataset *params, Dataset *into);
// The keyed re-read of the cursor's statement for keys key sets: its key ORDER BY and its WHERE
// clause opened by the keys' predicate. 0 or the analyser's or rewrite's code.
int32_t scs_p_KeyedRereadText(ScrollCursor *c, int32_t keys, std::string *out);
