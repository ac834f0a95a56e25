// Positioned update, delete and add of rows of a cursor's current rowset (the library's
// SQLSetPos, slot 37, and scs_SetPosRun in scroll_cursor.h). Codes are agent result codes:
// 0, or 15, 16, 17, 21, 43, 64, 81, 87, 88, 89, 91, 92, 102, 103 or a failed statement's code.
#pragma once

#include <cstdint>
#include <vector>

#include "scrs/scroll_cursor.h"

// Operation 1 (refresh) 43; 2 update, 3 delete, 4 add; 0 and any other 0. Update and add need
// the out statuses, the row block and the column numbers, delete the out statuses: else 21.
// Takes the row block and the column numbers.
int32_t scs_p_SetPosDispatch(ScrollCursor *c, int32_t row, uint16_t operation, uint16_t **outStatuses,
                             uint32_t *outCount, Dataset *block, uint16_t *columns);
// Row n of the rowset (1-based), or kFetchAppPositioned for the whole rowset. Each writes the
// keyset statuses of the rows it changed and hands out a copy (update and delete) or statuses
// of its own (add); each releases the row block and column numbers it was given.
int32_t scs_p_PosUpdate(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *block,
                        uint16_t *columns);
int32_t scs_p_PosDelete(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *marks);
int32_t scs_p_PosInsert(ScrollCursor *c, int32_t row, uint16_t **outStatuses, uint32_t *outCount, Dataset *block,
                        uint16_t *columns);

// ---------------------------------------------------------------------------------------
// What updates and deletes by bookmark share with these.

// One row an update or delete changes: its keyset row (whose key is held), the row of its old
// values in the values cache, and its row in the row block of new values.
struct RowChange {
  int64_t keysetRow;
  int64_t valuesRow;
  uint32_t blockRow;
};
// Updates (columns given: the block's lower column numbers) or deletes each row by its key,
// under values concurrency only while it still holds its old values; outcome[i] and the row's
// keyset status become 2 (updated) or 1 (deleted), or 5, and changed counts the rows done.
// The work cursor's messages accumulate from the first row on. 0, 17, 21 (read-only
// concurrency) or the code of a statement that could not be prepared (the rows after it are
// not tried).
int32_t scs_p_ChangeRows(ScrollCursor *c, const Dataset *block, const uint16_t *columns,
                         const std::vector<RowChange> &rows, std::vector<uint16_t> *outcome, int32_t *changed);
// The end of an update, delete or add, whatever its result: the pending row block and column
// numbers are released, and the messages of every statement run replace the user's cursor's.
void scs_p_EndRowOperation(ScrollCursor *c);
