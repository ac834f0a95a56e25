// Positioned update, delete and add of rows of a cursor's current rowset (the library's
// SQLSetPos, slot 37, and scs_SetPosRun in scroll_cursor.h). Codes are agent result codes:
// 0, or 15, 16, 17, 21, 43, 64, 81, 87, 88, 89, 91, 92, 102, 103 or a failed statement's code.
#pragma once

#include <cstdint>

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
