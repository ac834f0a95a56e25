// The cursor library's own side of the scroll state: the start row of a scroll fetch and the
// class of the rowset it asks for, and the fetch through the layer below. The calls the other
// layers make on a ScrollCursor are declared with the record (scrs/scroll_cursor.h).
#pragma once

#include <cstdint>

#include "scrs/scroll_cursor.h"

// ODBC 2's SQL_FETCH_RESUME and its SQL_FD_FETCH_RESUME bit, which current headers no longer name.
inline constexpr uint16_t kFetchResume = 7;
inline constexpr uint32_t kFdFetchResume = 0x40;

// Where a requested rowset lies against the result.
enum class StartRowClass : int32_t {
  kUnknown = 0,       // the row count is not known and the rowset lies ahead: fetch
  kBeforeFirst = 1,   // wholly before the first row
  kPartlyBefore = 2,  // starts before the first row: fetched as the first rowset
  kInside = 3,
  kRunsPastEnd = 4,   // runs past the last row: fetched, fewer rows come back
  kAfterLast = 5,     // wholly after the last row
};

// The class of the rowset of rowsetSize rows from start, seen from currentRow.
StartRowClass scs_p_ClassifyRange(int64_t currentRow, int64_t start, int32_t rowsetSize, int32_t rowCount);

// The start row of a scroll fetch on a static or whole-keyset cursor, and its class. A row
// count of -1 is not known; a currentRow of kFetchAfterLast counts as rowCount + 1.
StartRowClass scs_p_StartRow(uint16_t orientation, int64_t offset, int32_t currentRow, int32_t rowCount,
                             int32_t rowsetSize, int32_t previousRowsetSize, int64_t *start);

// The fetch below for scs_ExtendedFetch: slot 41 (with the orientation) when lowerScrolls,
// else slot 36, through the cursor's lower binding; the new row-status block goes to
// rowStatus and the row count may change. lowerFailed(owner) runs after a failure.
int32_t scs_p_LowerFetchScroll(ScrollCursor *cursor, uint16_t orientation, int32_t startRow, uint32_t *outRowsFetched,
                               int32_t lowerScrolls, void (*lowerFailed)(void *owner));
