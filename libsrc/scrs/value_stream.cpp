// The cache's file pair, coded one value at a time through the stream's buffered I/O. Each
// coder serves both directions: it writes the value in memory, or reads it back into the same
// place, by the stream's mode.
#include "scrs/value_stream.h"

#include <sys/stat.h>

#include <bit>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "the files are little-endian, as memory here is");

namespace {

bool Decoding(const value_stream *vs) { return vs->mode == VsMode::kDecode; }

// A file pair belongs to one cursor, which one thread uses at a time, so the stream's lock
// would only cost time: every access is unlocked.

// n raw bytes; n = 0 succeeds without touching the file.
int vs_bytes(value_stream *vs, void *p, size_t n) {
  if (n == 0) return 1;
  const size_t done = Decoding(vs) ? fread_unlocked(p, 1, n, vs->file) : fwrite_unlocked(p, 1, n, vs->file);
  vs->position += static_cast<int64_t>(done);
  return done == n ? 1 : 0;
}

// A word of N bytes as it stands, byte by byte through the stream's inline buffer access: for
// the many short values of a row far cheaper than a library call each.
template <size_t N>
int vs_word(value_stream *vs, void *p) {
  unsigned char b[N];
  if (Decoding(vs)) {
    for (size_t i = 0; i < N; ++i) {
      const int c = getc_unlocked(vs->file);
      if (c == EOF) return 0;  // a short read leaves the value as it was
      b[i] = static_cast<unsigned char>(c);
    }
    std::memcpy(p, b, N);
  } else {
    std::memcpy(b, p, N);
    for (size_t i = 0; i < N; ++i)
      if (putc_unlocked(b[i], vs->file) == EOF) return 0;
  }
  vs->position += static_cast<int64_t>(N);
  return 1;
}

int vs_int32(value_stream *vs, void *p) { return vs_word<4>(vs, p); }
int vs_int64(value_stream *vs, void *p) { return vs_word<8>(vs, p); }

// A narrow integer as a 32-bit word, widened with its own signedness; on read the low bits are
// stored. Members may lie unaligned in a cell, hence the copies.
template <typename Narrow>
int vs_widened(value_stream *vs, void *p) {
  using Wide = std::conditional_t<std::is_signed_v<Narrow>, int32_t, uint32_t>;
  Narrow v;
  Wide w;
  if (Decoding(vs)) {
    if (!vs_int32(vs, &w)) return 0;
    v = static_cast<Narrow>(w);
    std::memcpy(p, &v, sizeof v);
    return 1;
  }
  std::memcpy(&v, p, sizeof v);
  w = v;
  return vs_int32(vs, &w);
}
int vs_uchar(value_stream *vs, void *p) { return vs_widened<uint8_t>(vs, p); }
int vs_schar(value_stream *vs, void *p) { return vs_widened<int8_t>(vs, p); }
int vs_ushort(value_stream *vs, void *p) { return vs_widened<uint16_t>(vs, p); }
int vs_short(value_stream *vs, void *p) { return vs_widened<int16_t>(vs, p); }

// Dates, times and timestamps member by member: years signed, the other 16-bit members
// unsigned, the fraction as it stands.
int vs_date(value_stream *vs, uint8_t *cell) {
  return vs_short(vs, cell + offsetof(DatasetDate, year)) && vs_ushort(vs, cell + offsetof(DatasetDate, month)) &&
         vs_ushort(vs, cell + offsetof(DatasetDate, day));
}
int vs_time(value_stream *vs, uint8_t *cell) {
  return vs_ushort(vs, cell + offsetof(DatasetTime, hour)) && vs_ushort(vs, cell + offsetof(DatasetTime, minute)) &&
         vs_ushort(vs, cell + offsetof(DatasetTime, second));
}
int vs_timestamp(value_stream *vs, uint8_t *cell) {
  return vs_short(vs, cell + offsetof(DatasetTimestamp, year)) &&
         vs_ushort(vs, cell + offsetof(DatasetTimestamp, month)) &&
         vs_ushort(vs, cell + offsetof(DatasetTimestamp, day)) &&
         vs_ushort(vs, cell + offsetof(DatasetTimestamp, hour)) &&
         vs_ushort(vs, cell + offsetof(DatasetTimestamp, minute)) &&
         vs_ushort(vs, cell + offsetof(DatasetTimestamp, second)) &&
         vs_int32(vs, cell + offsetof(DatasetTimestamp, fraction));
}

// A count of countBytes (1, 2 or 4) at the start of the cell, then that many units of
// unitBytes behind it. A count the cell cannot hold fails either way: on write it would read
// past the cell, on read it would write past it (a damaged file).
int vs_counted(value_stream *vs, uint8_t *cell, uint32_t elementSize, uint32_t countBytes, uint32_t unitBytes) {
  uint32_t count = 0;
  if (Decoding(vs)) {
    if (!vs_int32(vs, &count)) return 0;
    if (countBytes < 4 && count >> (8 * countBytes) != 0) return 0;
  } else {
    std::memcpy(&count, cell, countBytes);  // little-endian: the low bytes of the word
    if (!vs_int32(vs, &count)) return 0;
  }
  const uint64_t room = elementSize > countBytes ? elementSize - countBytes : 0;
  const uint64_t bytes = static_cast<uint64_t>(count) * unitBytes;
  if (bytes > room) return 0;
  if (!vs_bytes(vs, cell + countBytes, static_cast<size_t>(bytes))) return 0;
  if (Decoding(vs)) std::memcpy(cell, &count, countBytes);
  return 1;
}

// The {length, pointer} cell of the by-pointer kinds. On read a new buffer is always made
// (a length the file cannot hold fails first) and replaces whatever the cell held; texts get
// a terminator behind their length.
int vs_long_value(value_stream *vs, uint8_t *cell, int32_t kind) {
  DatasetLongCell lc;
  std::memcpy(&lc, cell, sizeof lc);
  const uint64_t unit = kind == CVT_WCHAR_PTR ? 2 : 1;
  if (!Decoding(vs)) {
    if (!vs_int32(vs, &lc.len)) return 0;
    if (lc.len != 0 && lc.p == nullptr) return 0;
    return vs_bytes(vs, lc.p, static_cast<size_t>(lc.len * unit));
  }
  uint32_t len = 0;
  if (!vs_int32(vs, &len)) return 0;
  const uint64_t bytes = len * unit;
  if (static_cast<int64_t>(bytes) > vs->fileSize) return 0;
  const uint64_t terminator = kind == CVT_BINARY_PTR ? 0 : unit;
  void *buffer = nullptr;
  if (bytes + terminator != 0) {
    buffer = std::malloc(static_cast<size_t>(bytes + terminator));
    if (buffer == nullptr) return 0;
  }
  if (!vs_bytes(vs, buffer, static_cast<size_t>(bytes))) {
    std::free(buffer);
    return 0;
  }
  if (terminator != 0) std::memset(static_cast<uint8_t *>(buffer) + bytes, 0, static_cast<size_t>(terminator));
  std::free(lc.p);
  lc.len = len;
  lc.p = buffer;
  std::memcpy(cell, &lc, sizeof lc);
  return 1;
}

int CodeCell(value_stream *vs, uint8_t *cell, const DatasetColumn &col) {
  switch (col.valueType) {
    case CVT_NONE: return 1;
    case CVT_CHAR:
    case CVT_BINARY:
    case CVT_SZ:
    case CVT_WCHAR:
    case CVT_WSZ: return vs_bytes(vs, cell, col.elementSize);
    case CVT_BIT:
    case CVT_UTINYINT: return vs_uchar(vs, cell);
    case CVT_TINYINT: return vs_schar(vs, cell);
    case CVT_SMALLINT: return vs_short(vs, cell);
    case CVT_USMALLINT: return vs_ushort(vs, cell);
    case CVT_INTEGER:
    case CVT_UINTEGER:
    case CVT_REAL: return vs_int32(vs, cell);
    case CVT_DOUBLE: return vs_int64(vs, cell);
    case CVT_DATE: return vs_date(vs, cell);
    case CVT_TIME: return vs_time(vs, cell);
    case CVT_TIMESTAMP: return vs_timestamp(vs, cell);
    case CVT_CHAR_PTR:
    case CVT_BINARY_PTR:
    case CVT_WCHAR_PTR: return vs_long_value(vs, cell, col.valueType);
    case CVT_CHAR_LEN8:
    case CVT_BINARY_LEN8: return vs_counted(vs, cell, col.elementSize, 1, 1);
    case CVT_CHAR_LEN16:
    case CVT_BINARY_LEN16: return vs_counted(vs, cell, col.elementSize, 2, 1);
    case CVT_CHAR_LEN32:
    case CVT_BINARY_LEN32: return vs_counted(vs, cell, col.elementSize, 4, 1);
    case CVT_WCHAR_LEN32: return vs_counted(vs, cell, col.elementSize, 4, 2);
    default: return 0;  // a kind the format cannot code
  }
}

int Seek(FILE *f, int64_t offset, int whence) { return fseeko(f, static_cast<off_t>(offset), whence) == 0 ? 1 : 0; }

// The header: column count (the reader keeps its low 16 bits) and row count.
int CodeHeader(value_stream *vs, uint16_t *columns, int32_t *rowCount) {
  int32_t c = *columns;
  if (!vs_int32(vs, &c) || !vs_int32(vs, rowCount)) return 0;
  *columns = static_cast<uint16_t>(c);
  return 1;
}

}  // namespace

int vs_column_desc(value_stream *vs, DatasetColumn *column, uint32_t rows) {
  int32_t kind = column->valueType;
  int32_t size = static_cast<int32_t>(column->elementSize);
  if (!vs_int32(vs, &kind) || !vs_int32(vs, &size)) return 0;
  if (!Decoding(vs)) return 1;
  // A cell narrower than its kind's value (a damaged entry) would be written past.
  if (size < 0 || (!DatasetTypeOwnsBuffers(kind) && static_cast<uint32_t>(size) < DatasetElementSize(kind, 0)))
    return 0;
  column->valueType = kind;
  column->elementSize = DatasetTypeOwnsBuffers(kind) ? sizeof(DatasetLongCell) : static_cast<uint32_t>(size);
  return DatasetColumnAllocRows(column, rows) == kDatasetOk ? 1 : 0;
}

int vs_column_value(value_stream *vs, uint32_t row, DatasetColumn *column) {
  if (DatasetTypeOwnsBuffers(column->valueType)) column->elementSize = sizeof(DatasetLongCell);
  if (!vs_short(vs, &column->indicators[row])) return 0;
  if (column->indicators[row] != 0) return 1;  // NULL and the other markers carry no value
  return CodeCell(vs, column->values + static_cast<size_t>(row) * column->elementSize, *column);
}

int vs_rows(value_stream *vs, Dataset *rows, int32_t first, int32_t count, FILE *indexFile, int32_t rowsBefore) {
  value_stream index{vs->mode, indexFile, 0, 0};
  int64_t offset = 0;
  if (Decoding(vs)) {
    if (!Seek(indexFile, first * kVsRowOffsetBytes, SEEK_SET) || !vs_int64(&index, &offset) ||
        !Seek(vs->file, offset, SEEK_SET))
      return 0;
  } else {
    if (!Seek(indexFile, 0, SEEK_END) || !Seek(vs->file, 0, SEEK_END)) return 0;
    vs->position = ftello(vs->file);
    if (vs->position < 0) return 0;
    if (static_cast<int64_t>(count) + rowsBefore > INT32_MAX) return 0;
  }
  const uint32_t from = Decoding(vs) ? 0 : static_cast<uint32_t>(first);
  for (uint32_t r = from; r < from + static_cast<uint32_t>(count); ++r) {
    int64_t rowStart = vs->position;
    for (uint16_t c = 0; c < rows->columnCount; ++c)
      if (!vs_column_value(vs, r, &rows->columns[c])) return 0;
    if (!Decoding(vs) && !vs_int64(&index, &rowStart)) return 0;
  }
  if (Decoding(vs)) return 1;
  uint16_t columns = rows->columnCount;
  int32_t total = count + rowsBefore;
  return Seek(vs->file, 0, SEEK_SET) && CodeHeader(vs, &columns, &total);
}

int vs_dataset_io(VsMode mode, FILE *dataFile, FILE *indexFile, Dataset *rows, int32_t first, int32_t maxRows) {
  if (dataFile == nullptr || indexFile == nullptr || rows == nullptr || first < 0) return 0;
  value_stream vs{mode, dataFile, 0, 0};
  if (!Seek(dataFile, 0, SEEK_SET)) return 0;
  uint16_t columns = rows->columnCount;
  int32_t rowCount = rows->rowsFilled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows->rowsFilled);
  if (Decoding(&vs)) {
    struct stat st;
    if (fstat(fileno(dataFile), &st) != 0) return 0;
    vs.fileSize = st.st_size;
  }
  if (!CodeHeader(&vs, &columns, &rowCount)) return 0;
  if (columns == 0) return 0;
  if (first > rowCount - 1) return 0;
  int32_t n = rowCount - first;
  if (maxRows > 0 && maxRows < n) n = maxRows;
  if (Decoding(&vs)) {
    if (DatasetInit(rows, columns) != kDatasetOk) return 0;
    rows->columnCount = columns;
    rows->rowsFilled = rows->rowsAllocated = static_cast<uint32_t>(n);
  }
  for (uint16_t c = 0; c < columns; ++c)
    if (!vs_column_desc(&vs, &rows->columns[c], static_cast<uint32_t>(n))) return 0;
  return vs_rows(&vs, rows, first, n, indexFile, 0);
}

int vs_dataset_append(FILE *dataFile, FILE *indexFile, Dataset *rows) {
  if (dataFile == nullptr || indexFile == nullptr || rows == nullptr) return 0;
  if (rows->rowsFilled == 0) return 1;
  if (rows->rowsFilled > INT32_MAX) return 0;
  value_stream vs{VsMode::kDecode, dataFile, 0, 0};
  uint16_t columns = 0;
  int32_t before = 0;
  if (!Seek(dataFile, 0, SEEK_SET) || !CodeHeader(&vs, &columns, &before)) return 0;
  vs.mode = VsMode::kEncode;
  return vs_rows(&vs, rows, 0, static_cast<int32_t>(rows->rowsFilled), indexFile, before);
}
