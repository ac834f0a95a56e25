// The dataset cache: keeps the whole result of a lower cursor (a static result, a keyset, the
// values cache). It reads the result 200 rows at a time into its owner's row block; up to
// 5000 rows stay there in memory, a larger result moves into a pair of temporary files
// (scrs/value_stream.h) and is read back in windows of rows around the rows a fetch asks for.
//
// The row block and the window start (the row number of the first row it holds, -1 when it
// holds no window) belong to the owner; the cache only fills them.
//
// Temporary files live in the platform's temporary folder, are created exclusively with mode
// 0600 without following links, and are unlinked as soon as they are open: closing them, or
// the end of the process however it comes, leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>

#include "seam/agent_ops.h"
#include "seam/dataset.h"

enum DscState : int32_t {
  kDscInMemory = 0,  // every row is in the owner's row block; no files
  kDscOpened = 1,    // files open, nothing written yet (only inside a fill)
  kDscSpilled = 2,   // the rows are in the file pair
};

inline constexpr int32_t kDscBatchRows = 200;        // rows per fetch from the lower cursor
inline constexpr int32_t kDscMemoryRows = 5000;      // most rows kept in memory
inline constexpr int32_t kDscInitialWindowRows = 5000;

// Embedded in its owner (static result, keyset, scroll cursor).
struct DSC {
  int32_t state;       // DscState
  FILE *dataFile;      // or null
  FILE *indexFile;     // or null
  int32_t windowRows;  // rows per window read: 5000, then twice the largest request; never shrinks
};

// State 0, no files, window rows 5000. Returns the cache.
DSC *DSC_Init(DSC *cache);

// Closes (and so deletes) both files and sets the state to 0; the window rows stay. A closed
// cache only gets state 0 again.
void DSC_Close(DSC *cache);

// Creates the data file and then the index file, both counting from 0. 0 and state 1, or 15
// with no file left open and the state unchanged.
int32_t dsc_Open(DSC *cache);

// A stream on a new, already unlinked temporary file named "zeltmp<tick>-<thread>-<n>" (lower-
// case hexadecimal) in the temporary folder, n taken from the counter and the counter advanced;
// a name that exists is skipped for the next. Null when no file can be made.
FILE *dsc_OpenTempFile(int32_t *counter);

// Reads every remaining row of the lower cursor into the owner's row block, spilling into the
// file pair once it holds more than 5000 rows. A cache still open from an earlier fill is
// closed first.
// 0 or a DriverErrorCode (the lower fetch's own, or 15); the total out (may be null) receives
// the rows read, except when the files could not be made.
int32_t DSC_Fill(DSC *cache, const AgentBinding *lower, AgentHandle lowerCursor, Dataset *rows, int32_t *outTotal);

// Makes rows first .. first + n - 1 (0-based) present in the owner's row block, reading a
// window from the files when the cache spilled and the held window lacks them, and sets the
// window start to the first row the block holds. 0, or 15 (the window start unchanged).
int32_t DSC_GetWindow(DSC *cache, int32_t first, int32_t n, int32_t *windowStart, Dataset *rows);
