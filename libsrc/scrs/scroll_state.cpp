// Scroll-cursor state: initialisation of the three copies, the position, row numbers and
// bookmarks, row statuses, the data-source values the library reads, and the scroll fetch
// of a statement copy with its start-row classes.
#include "scrs/scroll_state.h"

#include <sqlext.h>

#include <climits>
#include <cstring>

#include "seam/connect_lock.h"
#include "seam/driver_errors.h"

namespace {

// Text values are read into a stack buffer of this size, so the longest text scs_GetInfoValue can
// give back is 255 characters and a terminator.
constexpr int32_t kInfoTextBuffer = 256;

// These items are read as 4-byte integers, those of IsTextItem as text; scs_GetInfoValue refuses
// an item in neither list. SQL_FETCH_DIRECTION (8) has to stay here, because scs_ExtendedFetch
// reads it into a 32-bit mask.
bool IsIntegerItem(uint16_t item) {
  switch (item) {
    case 8: case 26: case 28: case 43: case 44: case 72: case 78:
    case 79: case 80: case 82: case 83: case 93: case 99: return true;
    default: return false;
  }
}

bool IsTextItem(uint16_t item) { return item == 11 || item == 17 || item == 29 || item == 47; }

// The SQL_FD_FETCH_* bit of an orientation; 0 for one that has none.
uint32_t FetchDirectionBit(uint16_t orientation) {
  switch (orientation) {
    case SQL_FETCH_NEXT: return SQL_FD_FETCH_NEXT;
    case SQL_FETCH_FIRST: return SQL_FD_FETCH_FIRST;
    case SQL_FETCH_LAST: return SQL_FD_FETCH_LAST;
    case SQL_FETCH_PRIOR: return SQL_FD_FETCH_PRIOR;
    case SQL_FETCH_ABSOLUTE: return SQL_FD_FETCH_ABSOLUTE;
    case SQL_FETCH_RELATIVE: return SQL_FD_FETCH_RELATIVE;
    case kFetchResume: return kFdFetchResume;
    case SQL_FETCH_BOOKMARK: return SQL_FD_FETCH_BOOKMARK;
    default: return 0;
  }
}

// Dynamic cursors and keyset cursors with a keyset window scroll without knowing where they are.
bool DynamicOrMixed(const ScrollCursor *c) {
  return c->cursorType == SCK_Dynamic || (c->cursorType == SCK_Keyset && c->keysetSize > 0);
}

// Static cursors and keyset cursors whose keyset covers the whole result count their rows.
bool WholeResult(const ScrollCursor *c) {
  // A keyset cursor falls on one side or the other by keysetSize: above 0 it is mixed, otherwise
  // whole. A forward-only cursor meets neither test, so it has no row numbers or bookmarks.
  return c->cursorType == SCK_Static || (c->cursorType == SCK_Keyset && c->keysetSize <= 0);
}

// fetchPosition holds either a row within the rowset or one of these three markers; row numbers
// and bookmarks exist only in the first case.
bool OnRowset(int32_t fetchPosition) {
  return fetchPosition != kFetchBeforeFirst && fetchPosition != kFetchAfterLast &&
         fetchPosition != kFetchAppPositioned;
}

// A rowset that lies outside the result: the position moves before the first or after the
// last row and nothing is fetched.
int32_t NoRowset(ScrollCursor *c, int32_t position, uint32_t *rowsFetched) {
  // For either end this sets currentRow along with fetchPosition, so the next relative or prior
  // fetch counts from that end and not from the old rowset.
  scs_SetFetchPosition(c, position);
  if (rowsFetched) *rowsFetched = 0;
  return err::kNoDataFound;
}

}  // namespace

// Sets the defaults and an unfetched position. It leaves fetchDirections and the two status
// pointers alone; scs_CursorInitStmt sets those for a statement.
int32_t scs_CursorInit(ScrollCursor *c, AgentHandle hCursor, AgentHandle hConnection, const AgentBinding *lower,
                       void *owner) {
  c->rowsetSize = 1;
  c->keysetSize = 0;
  // A negative row count means the size of the result is not known yet; the range checks and
  // start-row rules test for that.
  c->rowCount = -1;
  c->cursorType = SCK_ForwardOnly;
  c->concurrency = SQL_CONCUR_READ_ONLY;
  c->simulateCursor = 0;
  c->useBookmarks = 0;
  c->retrieveData = SQL_RD_ON;
  c->valueColumnSource = 1;
  c->useRowVersions = 0;
  c->baseColumnInfo = 0;
  c->addKeyColumns = 0;
  c->fetchPosition = kFetchBeforeFirst;
  c->currentRow = 0;
  c->hCursor = hCursor;
  c->hConnection = hConnection;
  c->lower = lower;
  c->owner = owner;
  return 0;
}

int32_t scs_CursorInitStmt(ScrollCursor *c, AgentHandle hCursor, AgentHandle hConnection, const AgentBinding *lower,
                           void *owner, const ScrollCursor *defaults) {
  scs_CursorInit(c, hCursor, hConnection, lower, owner);
  // Zero means not asked yet: the first scs_ExtendedFetch reads the mask from the data source and
  // keeps it.
  c->fetchDirections = 0;
  // The pointer is cleared without freeing, so the record must not own a status block when this is
  // called.
  c->rowStatus = nullptr;
  c->appRowStatus = nullptr;
  // Only the seven cursor settings are inherited. Row count, position and handles remain those
  // just set, since they belong to this statement alone.
  if (defaults) {
    c->rowsetSize = defaults->rowsetSize;
    c->keysetSize = defaults->keysetSize;
    c->cursorType = defaults->cursorType;
    c->concurrency = defaults->concurrency;
    c->simulateCursor = defaults->simulateCursor;
    c->useBookmarks = defaults->useBookmarks;
    c->retrieveData = defaults->retrieveData;
  }
  return 0;
}

void scs_FreeRowStatus(ScrollCursor *c) { RowStatusBlockFree(&c->rowStatus); }

// Forgets the row count as well as the position, as a new result may have another size; the cursor
// settings and the status block stay.
void scs_ResetPosition(ScrollCursor *c) {
  c->rowCount = -1;
  c->currentRow = 0;
  c->fetchPosition = kFetchBeforeFirst;
}

// The two ends move currentRow too, the application-positioned marker changes only fetchPosition,
// and a plain row must pass the range check. A refused position changes nothing.
int32_t scs_SetFetchPosition(ScrollCursor *c, int32_t position) {
  if (position == kFetchBeforeFirst || position == kFetchAfterLast) {
    c->fetchPosition = c->currentRow = position;
    return 0;
  }
  if (position == kFetchAppPositioned) {
    c->fetchPosition = position;
    return 0;
  }
  // With an unknown row count there is no upper limit to check against, so only negative positions
  // are refused.
  if (position < 0 || (c->rowCount >= 0 && position > c->rowCount)) return err::kRowRange;
  c->fetchPosition = position;
  return 0;
}

// Adds the 0-based index within the rowset to the rowset's first row: with currentRow 21, index 4
// is row 25. The result is 0 whenever no number can be given.
int32_t scs_GetRowNumber(const ScrollCursor *c, uint32_t rowIndex, int32_t *out) {
  if (!out) return err::kInvalidArgument;
  *out = 0;
  // Cursors that do not count their rows answer 0 with success; this is not an error for the
  // caller.
  if (!WholeResult(c)) return 0;
  if (rowIndex >= static_cast<uint32_t>(c->rowsetSize > 0 ? c->rowsetSize : 0)) return err::kInvalidArgument;
  if (!OnRowset(c->fetchPosition)) return err::kCursorState;
  // Statuses are numbered from 1, hence the + 1. A missing block or a row beyond the block also
  // reads as kRowError, so rows that a short last rowset did not fill get no number.
  if (scs_GetRowStatus(c->rowStatus, static_cast<int32_t>(rowIndex) + 1) == kRowError) return err::kCursorPosition;
  *out = c->currentRow + static_cast<int32_t>(rowIndex);
  return 0;
}

// A bookmark is the row number itself, which is why scs_ExtendedFetch can serve a bookmark fetch
// as an absolute one.
int32_t scs_GetBookmark(const ScrollCursor *c, uint32_t rowIndex, uint64_t *out) {
  if (!out || rowIndex >= static_cast<uint32_t>(c->rowsetSize > 0 ? c->rowsetSize : 0)) return err::kInvalidArgument;
  *out = 0;
  if (!OnRowset(c->fetchPosition)) return err::kCursorState;
  // Checked before the row number is asked for, because scs_GetRowNumber would answer 0 with
  // success here and 0 is no usable bookmark.
  if (!WholeResult(c)) return err::kNotCapable;
  int32_t row = 0;
  const int32_t rc = scs_GetRowNumber(c, rowIndex, &row);
  *out = static_cast<uint64_t>(static_cast<uint32_t>(row));
  return rc;
}

// Rows count from 1. Anything outside the block reads as an error row, so callers need no separate
// check for a null block or a short rowset.
uint16_t scs_GetRowStatus(const RowStatusBlock *block, int32_t row) {
  if (!block || !block->statuses || row <= 0 || row > block->rowCount) return kRowError;
  return block->statuses[row - 1];
}

// A row outside the block is ignored without a report, matching the bounds of scs_GetRowStatus.
void scs_SetRowStatus(RowStatusBlock *block, int32_t row, uint16_t status) {
  if (!block || !block->statuses || row <= 0 || row > block->rowCount) return;
  block->statuses[row - 1] = status;
}

int32_t scs_GetInfoValue(const AgentBinding *lower, AgentHandle hConnection, uint16_t item, void *outValue,
                         int32_t bufferLength, int32_t *outLength) {
  int16_t ignored = 0;
  if (IsIntegerItem(item)) {
    // The size is checked even when outValue is null, so a caller asking only for the length must
    // still pass at least 4.
    if (bufferLength < 4) return err::kInvalidArgument;
    int32_t value = 0;
    const int32_t rc =
        AgentCall<&AgentOps::DRV_GetInfo>(lower, hConnection, Info::kConnGetInfoIntBase + item, &value, 4, &ignored);
    if (rc != 0) return rc;
    if (outValue) std::memcpy(outValue, &value, sizeof value);
    if (outLength) *outLength = 4;
    return 0;
  }
  if (!IsTextItem(item)) return err::kOptionRange;
  char text[kInfoTextBuffer] = {};
  const int32_t rc =
      AgentCall<&AgentOps::DRV_GetInfo>(lower, hConnection, Info::kConnGetInfoTextBase + item, text, kInfoTextBuffer,
                                        &ignored);
  if (rc != 0) return rc;
  // Ends the text even if the call filled the whole buffer, so strlen below stays within it.
  text[kInfoTextBuffer - 1] = '\0';
  const auto length = static_cast<int32_t>(std::strlen(text));
  // The full length is stored before the size check, so a caller that gets kTruncated knows how
  // much room to provide.
  if (outLength) *outLength = length;
  // The terminator needs a byte of its own: a text of 10 characters fits only from a bufferLength
  // of 11 on.
  if (length >= bufferLength) {
    if (outValue && bufferLength > 0) std::memcpy(outValue, text, static_cast<size_t>(bufferLength));
    return err::kTruncated;
  }
  if (outValue) std::memcpy(outValue, text, static_cast<size_t>(length) + 1);
  return 0;
}

// The order of the tests decides the class. With 25 rows and a rowset of 10, starts up to -9 are
// before the first row, -8 to 0 partly before, 1 to 16 inside, 17 to 25 run past the end, and 26
// on lie after the last.
StartRowClass scs_p_ClassifyRange(int64_t currentRow, int64_t start, int32_t rowsetSize, int32_t rowCount) {
  const bool known = rowCount >= 0;
  // Without a row count, a start ahead of the current row cannot be judged and must be fetched to
  // find out. A start at or behind it can still be tested against the first row.
  if (!known && start > currentRow) return StartRowClass::kUnknown;
  if (known && start > rowCount) return StartRowClass::kAfterLast;
  // A rowset that starts before the first row is placed from the start of the result, whatever
  // the row count: tested before "runs past the end", which a short result would also meet.
  if (start <= 1 - static_cast<int64_t>(rowsetSize)) return StartRowClass::kBeforeFirst;
  if (start < 1) return StartRowClass::kPartlyBefore;
  if (known && start > static_cast<int64_t>(rowCount) - rowsetSize + 1) return StartRowClass::kRunsPastEnd;
  return StartRowClass::kInside;
}

StartRowClass scs_p_StartRow(uint16_t orientation, int64_t offset, int32_t currentRow, int32_t rowCount,
                             int32_t rowsetSize, int32_t previousRowsetSize, int64_t *start) {
  const bool known = rowCount >= 0;
  // After the last row the cursor stands on an imagined row behind it: with 25 rows that is 26, so
  // a relative move of -1 reaches row 25.
  const int64_t current = currentRow == kFetchAfterLast ? static_cast<int64_t>(rowCount) + 1 : currentRow;
  auto classified = [&](int64_t s) {
    *start = s;
    return scs_p_ClassifyRange(current, s, rowsetSize, rowCount);
  };
  switch (orientation) {
    // Steps over the rowset fetched last, not the one asked for now: from row 11 with an old size
    // of 10 and a new size of 5, the next rowset starts at 21.
    case SQL_FETCH_NEXT: return classified(current + previousRowsetSize);
    case SQL_FETCH_FIRST: *start = 1; return StartRowClass::kInside;
    // The last full rowset of 25 rows in tens starts at 16; a result of 6 rows is shorter than the
    // rowset and starts at 1.
    case SQL_FETCH_LAST: {
      // Without a row count the layer below finds the last rowset itself (start 0).
      const int64_t last = static_cast<int64_t>(rowCount) - rowsetSize + 1;
      *start = !known ? 0 : last < 1 ? 1 : last;
      return StartRowClass::kInside;
    }
    // Going back uses the new size, so that the rowset ends just before the current one: from row
    // 21 with size 5 it starts at 16.
    case SQL_FETCH_PRIOR: return classified(current - rowsetSize);
    case SQL_FETCH_ABSOLUTE: {
      if (offset == 0) {
        *start = 0;
        return StartRowClass::kBeforeFirst;
      }
      if (offset > 0) return classified(offset);
      // A row counted from the end cannot be placed yet, so the negative offset itself goes down
      // as the start row.
      if (!known) {
        *start = offset;
        return StartRowClass::kUnknown;
      }
      // Offset -1 is the last row: 25 + 1 - 1 = 25.
      StartRowClass cls = classified(static_cast<int64_t>(rowCount) + 1 + offset);
      // An offset reaching back further than the rowset size counts as before the first row: with
      // 25 rows and size 10, -30 gives start -4 and no rowset. With 3 rows, -5 gives start -1 but
      // stays within the rowset size, so the first rowset is fetched.
      if (cls == StartRowClass::kPartlyBefore && -offset > rowsetSize) cls = StartRowClass::kBeforeFirst;
      return cls;
    }
    case SQL_FETCH_RELATIVE: return classified(current + offset);
    default: *start = 0; return StartRowClass::kUnknown;
  }
}

int32_t scs_p_LowerFetchScroll(ScrollCursor *c, uint16_t orientation, int32_t startRow, uint32_t *outRowsFetched,
                               int32_t lowerScrolls, void (*lowerFailed)(void *owner)) {
  uint32_t fetched = 0;
  const int32_t rc =
      lowerScrolls ? AgentCall<&AgentOps::DRV_FetchScroll>(c->lower, c->hCursor, &c->rowStatus, startRow, &fetched,
                                                           &c->rowCount, orientation)
                   : AgentCall<&AgentOps::DRV_FetchRowset>(c->lower, c->hCursor, &c->rowStatus, startRow, &fetched,
                                                           &c->rowCount);
  if (rc != 0) {
    if (lowerFailed) lowerFailed(c->owner);
    return rc;
  }
  // Written only on success; after a failure the caller's count is left as it was.
  if (outRowsFetched) *outRowsFetched = fetched;
  return 0;
}

// Slots 41 and 36 of the statement's binding are the cursor library's scroll engines; until
// the library installs them over the agent's table (scrs/cursor_library.cpp) the guarded slot
// call answers 43 for them, and so does this fetch once its checks have passed.
int32_t scs_ExtendedFetch(ScrollCursor *c, uint16_t orientation, int64_t offset, uint32_t *outRowsFetched,
                          int32_t lowerScrolls, void (*lowerFailed)(void *owner)) {
  // The old statuses go before any check, so after a refused fetch every row reads as kRowError
  // and not as a row of the former rowset.
  scs_FreeRowStatus(c);
  // While the size is unchanged both sizes are kept equal. After a change the old one is held,
  // because the next rowset starts behind the rows fetched with it.
  if (!(c->flags & SCF_RowsetSizeChanged)) c->previousRowsetSize = c->rowsetSize;
  if (c->cursorType == SCK_ForwardOnly && orientation != SQL_FETCH_NEXT) return err::kFetchTypeRange;
  // If the read fails the mask stays 0, the request is refused just below, and the next fetch asks
  // again.
  if (c->fetchDirections == 0) {
    ConnectLockGuard guard;
    uint32_t directions = 0;
    if (scs_GetInfoValue(c->lower, c->hConnection, SQL_FETCH_DIRECTION, &directions, 4, nullptr) == 0)
      c->fetchDirections = directions;
  }
  const uint32_t bit = FetchDirectionBit(orientation);
  if (bit == 0 || !(c->fetchDirections & bit)) return err::kFetchTypeRange;
  const bool dynamicOrMixed = DynamicOrMixed(c);
  // A currentRow of -1 means the rowset's place is not known, so orientations that count from it
  // cannot be worked out; first, last and absolute fetches still can.
  if (c->currentRow == -1 && WholeResult(c) &&
      (orientation == SQL_FETCH_NEXT || orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_RELATIVE))
    return err::kFetchTypeRange;

  switch (orientation) {
    case SQL_FETCH_NEXT:
      // A new cursor has currentRow 0, so stepping by a rowset of 10 would start at row 10; the
      // first rowset has to start at row 1.
      if (c->fetchPosition == kFetchBeforeFirst) orientation = SQL_FETCH_FIRST;
      break;
    case SQL_FETCH_PRIOR:
      if (c->fetchPosition == kFetchAfterLast) orientation = SQL_FETCH_LAST;
      break;
    case SQL_FETCH_BOOKMARK:
      if (dynamicOrMixed) return err::kFetchTypeRange;
      // Bookmarks are row numbers from 1 on, so zero or less can match no row.
      if (offset <= 0) return err::kNoDataFound;
      orientation = SQL_FETCH_ABSOLUTE;
      break;
    case SQL_FETCH_ABSOLUTE:
      if (dynamicOrMixed) return err::kFetchTypeRange;
      if (offset == 0) return NoRowset(c, kFetchBeforeFirst, outRowsFetched);
      break;
    case SQL_FETCH_RELATIVE: {
      const bool after = c->fetchPosition == kFetchAfterLast, before = c->fetchPosition == kFetchBeforeFirst;
      // Moving inward from an end is the same as an absolute fetch: 3 from before the first row is
      // row 3, -3 from after the last is the third row from the end. Cursors without absolute
      // positions refuse it.
      if ((after && offset < 0) || (before && offset > 0)) {
        if (dynamicOrMixed) return err::kFetchTypeRange;
        orientation = SQL_FETCH_ABSOLUTE;
      } else if ((after && offset > 0) || (before && offset < 0)) {
        // Moving further outward finds nothing, and the position stays at the end where it is.
        if (outRowsFetched) *outRowsFetched = 0;
        return err::kNoDataFound;
      }
      break;
    }
    default: break;
  }

  int64_t start = 0;
  if (c->cursorType == SCK_ForwardOnly) {
    start = static_cast<int64_t>(c->previousRowsetSize) + c->currentRow;
  } else if (dynamicOrMixed) {
    start = offset;  // the engine below reads the orientation itself
  } else {
    switch (scs_p_StartRow(orientation, offset, c->currentRow, c->rowCount, c->rowsetSize, c->previousRowsetSize,
                           &start)) {
      case StartRowClass::kBeforeFirst: return NoRowset(c, kFetchBeforeFirst, outRowsFetched);
      case StartRowClass::kAfterLast: return NoRowset(c, kFetchAfterLast, outRowsFetched);
      case StartRowClass::kPartlyBefore:
        orientation = SQL_FETCH_FIRST;
        start = 1;
        break;
      // Inside, running past the end and unknown are all fetched; the layer below settles how many
      // rows there are.
      default: break;
    }
  }
  // No result has more rows than a 32-bit count holds: a start beyond it lies outside.
  if (start > INT32_MAX) return NoRowset(c, kFetchAfterLast, outRowsFetched);
  // Both limits have to be tested before start is narrowed to 32 bits for the call below.
  if (start < INT32_MIN) return NoRowset(c, kFetchBeforeFirst, outRowsFetched);

  // Cleared only once the fetch really goes down. A request refused earlier keeps the flag, and
  // with it the size of the rowset last fetched.
  c->flags &= static_cast<uint16_t>(~SCF_RowsetSizeChanged);
  const int32_t rc =
      scs_p_LowerFetchScroll(c, orientation, static_cast<int32_t>(start), outRowsFetched, lowerScrolls, lowerFailed);
  // With an unknown row count only the layer below can tell that the rowset is outside; its two
  // codes then move the position just as the classes above do.
  if (rc == err::kBeforeStart) return NoRowset(c, kFetchBeforeFirst, outRowsFetched);
  if (rc == err::kBeyondEnd) return NoRowset(c, kFetchAfterLast, outRowsFetched);
  if (rc != 0) return rc;
  scs_SetFetchPosition(c, 1);
  if (dynamicOrMixed) {
    // These cursors do not know where their rowset lies in the result, so no row number is kept.
    c->currentRow = -1;
  } else if (start >= 1) {
    c->currentRow = static_cast<int32_t>(start);
  } else {
    // The engine placed the rowset itself (the last rowset, or a row counted from the end, of
    // a result whose size was not known): its first row follows from the row count once the
    // engine has learnt it, else the position is not known.
    const int64_t first = start == 0 ? static_cast<int64_t>(c->rowCount) - c->rowsetSize + 1
                                     : static_cast<int64_t>(c->rowCount) + 1 + start;
    // If 25 rows were learnt, the last rowset of 10 begins at 16, and a start of -3 at 25 + 1 - 3
    // = 23. A result shorter than the rowset gives a value below 1, which becomes row 1.
    c->currentRow = c->rowCount < 0 ? -1 : first < 1 ? 1 : static_cast<int32_t>(first);
  }
  return 0;
}
