// The cache's file pair: a data file holding the rows of a row block and an index file
// holding where each row starts, and the coder that writes rows into them and reads any
// window of rows back. One coder per encoding serves both directions, so writer and reader
// agree by construction. The pair lives only inside the process that made it; it has no
// magic number and no version.
//
// Data file: header {column count, row count} (two signed 32-bit words), one entry
// {value type, element size} (two signed 32-bit words) per column, then the rows. A row is
// each column's value in column order: the indicator as a signed 32-bit word and, when it is
// 0, the value in its kind's encoding (fixed cells as they stand, 8- and 16-bit numbers and
// the members of dates, times and timestamps widened to 32 bits, counted values and long
// values as a 32-bit count and their bytes). Index file: one signed 64-bit data-file offset
// per row, row i's at byte 8 x i. Every integer is little-endian; nothing is padded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "seam/dataset.h"

// Coding direction.
enum class VsMode : int32_t { kEncode = 0, kDecode = 1 };

// A direction and the open data file; built on the stack by each top-level operation.
struct value_stream {
  VsMode mode;
  FILE *file;
  // Decode only: the data file's size in bytes when the read began, the bound that a stored
  // long-value length must respect before anything is allocated for it.
  int64_t fileSize;
  // Bytes from the start of the file to where coding stands, kept by the coders so that a
  // writer learns each row's offset without asking the stream (a system call per row).
  int64_t position;
};

// Sizes of the format, for callers and tests that look at the files.
inline constexpr int64_t kVsHeaderBytes = 8;
inline constexpr int64_t kVsColumnEntryBytes = 8;
inline constexpr int64_t kVsRowOffsetBytes = 8;

// Every call answers 1 on success and 0 on failure, and writes no diagnostic.

// Mode 0: writes rows first .. of the row block (at most maxRows when it is above 0) into a
// fresh file pair. Mode 1: reads the pair's rows from row first on (at most maxRows when it is
// above 0) into the row block, which the caller has emptied. A row block or file without
// columns, and a first row beyond the last, fail.
int vs_dataset_io(VsMode mode, FILE *dataFile, FILE *indexFile, Dataset *rows, int32_t first, int32_t maxRows);

// Appends every row of the row block behind the pair's rows and updates the header's row
// count. The row block has the layout the pair was written with (not checked). A row block
// without rows leaves both files untouched.
int vs_dataset_append(FILE *dataFile, FILE *indexFile, Dataset *rows);

// One column entry; on read also gives the column room for `rows` rows (zeroed cells, every
// indicator NULL). An entry whose element size is too small for its kind fails the read.
int vs_column_desc(value_stream *vs, DatasetColumn *column, uint32_t rows);

// One value: the column's cell of the row. A count stored for a counted kind that is larger
// than its cell holds, or a long-value length beyond the file, fails the read.
int vs_column_value(value_stream *vs, uint32_t row, DatasetColumn *column);

// A run of count rows. Mode 0 writes rows first .. first + count - 1 of the row block behind
// the pair's rowsBefore rows and rewrites the header; mode 1 reads the pair's rows from first
// on into rows 0 .. count - 1 of the row block.
int vs_rows(value_stream *vs, Dataset *rows, int32_t first, int32_t count, FILE *indexFile, int32_t rowsBefore);
