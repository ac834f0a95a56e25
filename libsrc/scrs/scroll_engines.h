// What the scroll engines offer the library's other modules besides slots 36 and 41.
#pragma once

#include <cstdint>

#include "scrs/scroll_cursor.h"

// The deleted-row check: re-reads the keys of the rowset from keyset row r on (window start
// w) by the statement order rows were read in, puts each row of rows at the place of its key
// (an update by another user can move a row in that order), and gives each key that no longer
// comes back an empty row and status 1 (deleted), so that rows line up with the keys. 0 or the
// re-read's code.
int32_t scs_p_RefetchByKeys(ScrollCursor *c, Dataset *rows, const Dataset *keyRows, int32_t r, int32_t w,
                            int16_t *statuses);
// The first and last row of the key rows as a new two-row block (all keyset-select columns);
// the key rows are then cut to the key columns. 0 or a code (out null).
int32_t scs_p_KeysetBoundaryRows(ScrollCursor *c, Dataset **out);

// Prepares the keyed re-read of whole rows on the lower cursor: the statement in keyset order
// with a predicate for b keys, FOR UPDATE under lock concurrency when rows are not locked by
// updates. The statement stays until the rowset size changes. 0 or a code.
int32_t scs_p_PrepareKeyedReread(ScrollCursor *c, int32_t b);
// The rows of keyset rows r (0-based) on, re-read by key into the block; their keys are key rows
// from r - windowStart on (a window start of -1 counts as 0). currentRow := r + 1, the keyed re-read statement (re)prepared on the lower
// cursor when needed, the batches run, vanished keys marked deleted, the values cache filled or
// the rows locked as the concurrency asks, and the keyset's statuses given to the rows.
// 0 or a code.
int32_t scs_p_KeyedRowsRead(ScrollCursor *c, RowStatusBlock *block, int32_t r);
// The engines of mixed and dynamic cursors (keyed_rowset_engines.cpp): orientation 1 next,
// 2 first, 3 last, 4 prior, 6 relative; 38 for any other. 0, 82, 85, 86 or a code.
int32_t scs_p_KeysetWindowFetch(ScrollCursor *c, int32_t offset, uint16_t orientation, RowStatusBlock *block);
int32_t scs_p_DynamicFetch(ScrollCursor *c, int32_t offset, uint16_t orientation, RowStatusBlock *block);
// A fresh key block for the orientation and its rows by key, read again (the same block) up to
// three times while rows vanish between the two reads; then 101. 0, 82 or a code.
int32_t scs_p_KeyedRowsetFetch(ScrollCursor *c, uint16_t orientation, int32_t offset, RowStatusBlock *block);
