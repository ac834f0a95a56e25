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
