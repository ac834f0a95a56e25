// Row blocks: column-major storage, per-row indicators, owned {length, pointer} cells.
#include "seam/dataset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/textconv.h"

namespace {

// Ceiling for the element sizes computed in 64 bits below, so a huge length saturates instead of
// wrapping: CVT_WCHAR with n 0x80000000 needs 0x100000000 bytes and gets 0xFFFFFFF0 rather than 0.
constexpr uint32_t kMaxElement = 0xFFFFFFF0u;

uint32_t Clamp(uint64_t v) { return v > kMaxElement ? kMaxElement : static_cast<uint32_t>(v); }
uint64_t RoundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Cells live in plain byte storage, so this and its siblings go through memcpy, which needs no
// alignment at the address. The result is a copy; a changed cell has to be stored with PutLong.
DatasetLongCell GetLong(const uint8_t *cell) {
  DatasetLongCell c;
  std::memcpy(&c, cell, sizeof c);
  return c;
}
void PutLong(uint8_t *cell, const DatasetLongCell &c) { std::memcpy(cell, &c, sizeof c); }

uint32_t GetU32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void PutU32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint16_t GetU16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void PutU16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// Units of a NUL-terminated UCS-2 text held in at most maxUnits units.
uint32_t WideLen(const uint8_t *p, uint32_t maxUnits) {
  uint32_t i = 0;
  while (i < maxUnits && GetU16(p + 2 * i) != 0) ++i;
  return i;
}

// Bytes an owned buffer of a cell holds: 15 and 16 count bytes, 26 characters.
size_t OwnedBytes(int32_t type, uint32_t len) {
  return type == CVT_WCHAR_PTR ? static_cast<size_t>(len) * 2 : len;
}

// A copy of an owned buffer (at least one byte, so that a present empty value stays present).
void *DupBuffer(const void *p, size_t bytes) {
  void *q = std::malloc(bytes ? bytes : 1);
  if (q != nullptr && bytes != 0) std::memcpy(q, p, bytes);
  return q;
}

// The extra byte keeps the request above zero when elementSize is 0; calloc may answer null for
// zero bytes, which AllocStorage would take for exhausted memory.
size_t ValuesBytes(uint32_t rows, uint32_t elementSize) {
  return static_cast<size_t>(rows) * elementSize + 1;
}

// Storage for one column, not yet attached: values zeroed, indicators -1.
bool AllocStorage(uint32_t rows, uint32_t elementSize, uint8_t **values, int16_t **indicators) {
  *values = nullptr;
  *indicators = nullptr;
  // No rows means two null pointers and success, so a null values pointer is a normal state that
  // the other functions have to allow for.
  if (rows == 0) return true;
  *values = static_cast<uint8_t *>(std::calloc(ValuesBytes(rows, elementSize), 1));
  *indicators = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * rows));
  if (*values == nullptr || *indicators == nullptr) {
    std::free(*values);
    std::free(*indicators);
    *values = nullptr;
    *indicators = nullptr;
    return false;
  }
  for (uint32_t r = 0; r < rows; ++r) (*indicators)[r] = kIndNull;
  return true;
}

// Frees every non-null owned pointer of rows [from, to) of a column.
void FreeOwned(DatasetColumn *col, uint32_t from, uint32_t to) {
  // Other types keep their bytes inside the element, so there is nothing to free. For owning types
  // the walk relies on unused cells being zero, as calloc leaves them, and on the range staying
  // within the allocated rows.
  if (col->values == nullptr || !DatasetTypeOwnsBuffers(col->valueType)) return;
  for (uint32_t r = from; r < to; ++r) {
    uint8_t *cell = col->values + static_cast<size_t>(r) * col->elementSize;
    DatasetLongCell c = GetLong(cell);
    if (c.p != nullptr) {
      std::free(c.p);
      c.p = nullptr;
      PutLong(cell, c);
    }
  }
}

bool SameLayout(const DatasetColumn &a, const DatasetColumn &b) {
  return a.valueType == b.valueType && a.elementSize == b.elementSize;
}

// Copies one cell of the same layout; owned buffers are handed over (move) or
// duplicated for a present value. The destination's own buffer is freed first.
bool CopyCell(DatasetColumn *dc, uint32_t dr, DatasetColumn *sc, uint32_t sr, bool move) {
  uint8_t *d = dc->values + static_cast<size_t>(dr) * dc->elementSize;
  uint8_t *s = sc->values + static_cast<size_t>(sr) * sc->elementSize;
  const int16_t ind = sc->indicators[sr];
  if (DatasetTypeOwnsBuffers(dc->valueType)) {
    DatasetLongCell old = GetLong(d);
    DatasetLongCell src = GetLong(s);
    // The length travels even when no buffer does: a copied null value keeps its len with a null
    // pointer. A move takes the pointer whatever the indicator says and clears it in the source,
    // so one cell owns it.
    DatasetLongCell out{src.len, nullptr};
    if (move) {
      out.p = src.p;
      src.p = nullptr;
      PutLong(s, src);
    } else if (ind >= 0 && src.p != nullptr) {
      out.p = DupBuffer(src.p, OwnedBytes(sc->valueType, src.len));
      if (out.p == nullptr) return false;
    }
    // Freed only once the new buffer exists, so a failed duplicate leaves the destination cell as
    // it was.
    std::free(old.p);
    PutLong(d, out);
  } else {
    std::memmove(d, s, dc->elementSize);
  }
  dc->indicators[dr] = ind;
  return true;
}

// rows must be the count the storage was allocated with, since owned buffers in unfilled rows are
// freed too. The type and element size stay, so the column can be given new rows afterwards.
void ReleaseStorage(DatasetColumn *col, uint32_t rows) {
  FreeOwned(col, 0, rows);
  std::free(col->values);
  std::free(col->indicators);
  col->values = nullptr;
  col->indicators = nullptr;
}

}  // namespace

// Turns a length of n characters or bytes into the bytes one cell takes, with its prefix or
// terminator. For n 5, CVT_SZ takes 6, CVT_CHAR_LEN16 takes 7 rounded to 8, CVT_CHAR_LEN32 takes 9
// rounded to 12, and CVT_WCHAR_LEN32 takes 14 rounded to 16. Rounding keeps the next row's count
// aligned.
uint32_t DatasetElementSize(int32_t type, uint32_t n) {
  const uint64_t w = n;
  switch (type) {
    case CVT_NONE: case CVT_BIT: case CVT_TINYINT: case CVT_UTINYINT: return 1;
    case CVT_SMALLINT: case CVT_USMALLINT: return 2;
    case CVT_INTEGER: case CVT_UINTEGER: case CVT_REAL: return 4;
    case CVT_DOUBLE: return 8;
    case CVT_DATE: case CVT_TIME: return 6;
    case CVT_TIMESTAMP: return 16;
    case CVT_CHAR_PTR: case CVT_BINARY_PTR: case CVT_WCHAR_PTR: return sizeof(DatasetLongCell);
    case CVT_SZ: case CVT_CHAR_LEN8: case CVT_BINARY_LEN8: return Clamp(w + 1);
    case CVT_CHAR_LEN16: case CVT_BINARY_LEN16: return Clamp(RoundUp(w + 2, 2));
    case CVT_CHAR_LEN32: case CVT_BINARY_LEN32: return Clamp(RoundUp(w + 4, 4));
    case CVT_WCHAR: return Clamp(2 * w);
    case CVT_WSZ: return Clamp(2 * w + 2);
    case CVT_WCHAR_LEN32: return Clamp(RoundUp(2 * w + 4, 4));
    default: return n;  // 1, 14 and codes without further meaning
  }
}

// All-zero is the empty Dataset, so the result can go straight to DatasetFree or DatasetDelete
// without DatasetInit.
Dataset *DatasetNew() { return static_cast<Dataset *>(std::calloc(1, sizeof(Dataset))); }

void DatasetDelete(Dataset *ds) {
  if (ds == nullptr) return;
  DatasetFree(ds);
  std::free(ds);
}

// Overwrites the Dataset without releasing anything, so it must be empty or already freed.
// columnCount stays 0; the caller fills in the column types and then sets the count.
int32_t DatasetInit(Dataset *ds, uint16_t columnCapacity) {
  if (ds == nullptr) return kDatasetGeneral;
  *ds = Dataset{};
  if (columnCapacity == 0) return kDatasetOk;
  ds->columns = static_cast<DatasetColumn *>(std::calloc(columnCapacity, sizeof(DatasetColumn)));
  if (ds->columns == nullptr) return kDatasetNoMemory;
  ds->columnCapacity = columnCapacity;
  return kDatasetOk;
}

int32_t DatasetColumnAllocRows(DatasetColumn *col, uint32_t rows) {
  if (col == nullptr) return kDatasetGeneral;
  return AllocStorage(rows, col->elementSize, &col->values, &col->indicators) ? kDatasetOk : kDatasetNoMemory;
}

int32_t DatasetColumnFree(DatasetColumn *col, uint32_t rows) {
  if (col == nullptr) return kDatasetGeneral;
  ReleaseStorage(col, rows);
  return kDatasetOk;
}

int32_t DatasetAllocRows(Dataset *ds, uint32_t rows) {
  if (ds == nullptr) return kDatasetGeneral;
  if (ds->columnCount > ds->columnCapacity || (ds->columnCount != 0 && ds->columns == nullptr))
    return kDatasetNoMemory;
  // Storage of an earlier allocation goes first, so nothing it owned is lost.
  for (uint16_t c = 0; c < ds->columnCount; ++c) ReleaseStorage(&ds->columns[c], ds->rowsAllocated);
  ds->rowsAllocated = 0;
  ds->rowsFilled = 0;
  for (uint16_t c = 0; c < ds->columnCount; ++c) {
    if (DatasetColumnAllocRows(&ds->columns[c], rows) != kDatasetOk) {
      // Column c cleaned up after itself and the later ones have no storage, so only those before
      // it are released, with the new row count because rowsAllocated is still 0.
      for (uint16_t k = 0; k < c; ++k) ReleaseStorage(&ds->columns[k], rows);
      return kDatasetNoMemory;
    }
  }
  ds->rowsAllocated = rows;
  return kDatasetOk;
}

// Walks the full columnCapacity, not just columnCount, so storage left in a spare column goes too.
// The Dataset itself survives, zeroed, and a second call finds nothing to free.
int32_t DatasetFree(Dataset *ds) {
  if (ds == nullptr) return kDatasetGeneral;
  if (ds->columns != nullptr)
    for (uint16_t c = 0; c < ds->columnCapacity; ++c) ReleaseStorage(&ds->columns[c], ds->rowsAllocated);
  std::free(ds->columns);
  *ds = Dataset{};
  return kDatasetOk;
}

int32_t DatasetColumnType(const Dataset *ds, uint16_t column, int32_t *valueType, uint32_t *elementSize) {
  if (ds == nullptr || column >= ds->columnCount || ds->columns == nullptr) return kDatasetGeneral;
  if (valueType) *valueType = ds->columns[column].valueType;
  if (elementSize) *elementSize = ds->columns[column].elementSize;
  return kDatasetOk;
}

// ds must own nothing on entry, since DatasetInit overwrites it. If the rows cannot be allocated
// the column array stays in ds, so the caller still has to call DatasetFree.
int32_t DatasetFromColumnInfo(const ColumnInfo *info, uint16_t count, uint32_t rows, Dataset *ds) {
  if (ds == nullptr || (info == nullptr && count != 0)) return kDatasetGeneral;
  if (DatasetInit(ds, count) != kDatasetOk) return kDatasetNoMemory;
  for (uint16_t c = 0; c < count; ++c) {
    ds->columns[c].valueType = info[c].valueType;
    ds->columns[c].elementSize = DatasetElementSize(info[c].valueType, info[c].valueLength);
  }
  ds->columnCount = count;
  return DatasetAllocRows(ds, rows);
}

// Gives *pds the source's column types with room for rows, none of them filled. A null *pds gets a
// new Dataset; an existing one loses its contents and is reused. When memory runs out a new one is
// deleted and *pds stays null, while an existing one is left empty.
int32_t DatasetCloneLayout(Dataset **pds, const Dataset *source, uint32_t rows) {
  if (pds == nullptr || source == nullptr || source->columnCount > source->columnCapacity) return kDatasetGeneral;
  const bool created = *pds == nullptr;
  Dataset *ds = created ? DatasetNew() : *pds;
  if (ds == nullptr) return kDatasetNoMemory;
  if (ds == source) {
    // Emptying the Dataset would lose the layout it is to keep: drop only its storage.
    for (uint16_t c = ds->columnCount; c < ds->columnCapacity; ++c)
      ReleaseStorage(&ds->columns[c], ds->rowsAllocated);
    const int32_t rc = DatasetAllocRows(ds, rows);
    if (rc != kDatasetOk) DatasetFree(ds);
    return rc;
  }
  DatasetFree(ds);
  int32_t rc = DatasetInit(ds, source->columnCapacity);
  if (rc == kDatasetOk) {
    for (uint16_t c = 0; c < source->columnCount; ++c) {
      ds->columns[c].valueType = source->columns[c].valueType;
      ds->columns[c].elementSize = source->columns[c].elementSize;
    }
    ds->columnCount = source->columnCount;
    rc = DatasetAllocRows(ds, rows);
  }
  if (rc != kDatasetOk) {
    if (created) DatasetDelete(ds);
    else DatasetFree(ds);
    return rc;
  }
  *pds = ds;
  return kDatasetOk;
}

// Makes a deep copy trimmed to the filled rows: 3 filled of 10 allocated gives a clone with 3 of
// each. With no filled rows the clone keeps only the column capacity and its columnCount is 0.
int32_t DatasetClone(Dataset **out, const Dataset *source) {
  if (out == nullptr) return kDatasetGeneral;
  *out = nullptr;
  if (source == nullptr || source->columnCount > source->columnCapacity) return kDatasetGeneral;
  Dataset *ds = DatasetNew();
  if (ds == nullptr || DatasetInit(ds, source->columnCapacity) != kDatasetOk) {
    DatasetDelete(ds);
    return kDatasetNoMemory;
  }
  const uint32_t rows = source->rowsFilled;
  if (rows != 0) {
    ds->columnCount = source->columnCount;
    // Both counts are set before the columns are filled, so that DatasetDelete, on a failure
    // below, walks the right cells; those not yet written are zero and own nothing.
    ds->rowsAllocated = rows;
    for (uint16_t c = 0; c < source->columnCount; ++c) {
      const DatasetColumn &s = source->columns[c];
      DatasetColumn &d = ds->columns[c];
      d.valueType = s.valueType;
      d.elementSize = s.elementSize;
      if (!AllocStorage(rows, d.elementSize, &d.values, &d.indicators)) {
        DatasetDelete(ds);
        return kDatasetNoMemory;
      }
      std::memcpy(d.indicators, s.indicators, sizeof(int16_t) * rows);
      if (!DatasetTypeOwnsBuffers(s.valueType)) {
        std::memcpy(d.values, s.values, static_cast<size_t>(rows) * s.elementSize);
        continue;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        DatasetLongCell sc = GetLong(s.values + static_cast<size_t>(r) * s.elementSize);
        DatasetLongCell dc{sc.len, nullptr};
        if (s.indicators[r] >= 0 && sc.p != nullptr) {
          dc.p = DupBuffer(sc.p, OwnedBytes(s.valueType, sc.len));
          if (dc.p == nullptr) {
            DatasetDelete(ds);
            return kDatasetNoMemory;
          }
        }
        PutLong(d.values + static_cast<size_t>(r) * d.elementSize, dc);
      }
    }
    ds->rowsFilled = rows;
  }
  *out = ds;
  return kDatasetOk;
}

ColumnInfo *ColumnInfoAlloc(uint16_t count) {
  return static_cast<ColumnInfo *>(std::calloc(count ? count : 1, sizeof(ColumnInfo)));
}

void ColumnInfoFree(ColumnInfo *info, uint16_t count) {
  if (info == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) {
    std::free(info[i].catalogName);
    std::free(info[i].ownerName);
    std::free(info[i].tableName);
    std::free(info[i].fullName);
  }
  std::free(info);
}

// Overwrites a filled row or appends one. With 3 rows filled of 10, a destRow of 7 writes row 3
// and rowsFilled becomes 4, so the filled rows have no gap. After a move the source still counts
// the row, but its owned buffers are gone.
int32_t DatasetCopyRow(Dataset *dest, Dataset *source, uint32_t destRow, uint32_t sourceRow, int move) {
  if (dest == nullptr || source == nullptr) return kDatasetGeneral;
  if (sourceRow >= source->rowsFilled || destRow >= dest->rowsAllocated) return kDatasetGeneral;
  if (dest->columnCount != source->columnCount) return kDatasetGeneral;
  if (dest == source && destRow == sourceRow) return kDatasetOk;
  const bool append = destRow >= dest->rowsFilled;
  if (append) destRow = dest->rowsFilled;
  for (uint16_t c = 0; c < dest->columnCount; ++c) {
    if (!SameLayout(dest->columns[c], source->columns[c])) return kDatasetGeneral;
    if (!CopyCell(&dest->columns[c], destRow, &source->columns[c], sourceRow, move != 0)) return kDatasetNoMemory;
  }
  // A row that failed half-way stays unfilled, so no caller reads it as data.
  if (append) ++dest->rowsFilled;
  return kDatasetOk;
}

// Grows the destination to exactly the filled rows of both: 4 filled of 10 plus 3 from the source
// gives 7 allocated and 7 filled. Owned buffers change hands instead of being duplicated. The
// source keeps its row count, indicators and lengths, but its owned pointers are null afterwards.
int32_t DatasetAppend(Dataset *dest, Dataset *source) {
  if (dest == nullptr || source == nullptr || dest == source) return kDatasetGeneral;
  if (dest->columnCount != source->columnCount) return kDatasetGeneral;
  for (uint16_t c = 0; c < dest->columnCount; ++c)
    if (!SameLayout(dest->columns[c], source->columns[c])) return kDatasetGeneral;
  if (source->rowsFilled == 0) return kDatasetOk;
  const uint32_t have = dest->rowsFilled, add = source->rowsFilled;
  if (static_cast<uint64_t>(have) + add > 0xFFFFFFFFu) return kDatasetNoMemory;
  const uint32_t total = have + add;
  const uint16_t n = dest->columnCount;
  // Allocate every new column first, so that running out of memory changes nothing.
  auto *fresh = static_cast<DatasetColumn *>(std::calloc(n ? n : 1, sizeof(DatasetColumn)));
  if (fresh == nullptr) return kDatasetNoMemory;
  for (uint16_t c = 0; c < n; ++c) {
    fresh[c] = dest->columns[c];
    if (!AllocStorage(total, fresh[c].elementSize, &fresh[c].values, &fresh[c].indicators)) {
      for (uint16_t k = 0; k < c; ++k) {
        std::free(fresh[k].values);
        std::free(fresh[k].indicators);
      }
      std::free(fresh);
      return kDatasetNoMemory;
    }
  }
  for (uint16_t c = 0; c < n; ++c) {
    DatasetColumn &d = dest->columns[c];
    DatasetColumn &s = source->columns[c];
    DatasetColumn &f = fresh[c];
    const size_t es = f.elementSize;
    if (have) {
      std::memcpy(f.values, d.values, have * es);
      std::memcpy(f.indicators, d.indicators, sizeof(int16_t) * have);
    }
    std::memcpy(f.values + have * es, s.values, add * es);
    std::memcpy(f.indicators + have, s.indicators, sizeof(int16_t) * add);
    // The destination's rows now live in the new column; what lay beyond them is dropped.
    FreeOwned(&d, have, dest->rowsAllocated);
    // Frees only the arrays: the buffers of the filled rows are now reached through the new
    // column, and ReleaseStorage would free them too.
    std::free(d.values);
    std::free(d.indicators);
    d.values = f.values;
    d.indicators = f.indicators;
    // Owned buffers moved: the source no longer holds them.
    if (DatasetTypeOwnsBuffers(s.valueType))
      for (uint32_t r = 0; r < add; ++r) {
        uint8_t *cell = s.values + static_cast<size_t>(r) * es;
        DatasetLongCell sc = GetLong(cell);
        sc.p = nullptr;
        PutLong(cell, sc);
      }
  }
  std::free(fresh);
  dest->rowsAllocated = total;
  dest->rowsFilled = total;
  return kDatasetOk;
}

// Opens a null row at position within the existing room and never reallocates, so a full Dataset
// is refused. With 4 rows filled and position 1, rows 1 to 3 move to 2 to 4.
int32_t DatasetInsertRow(Dataset *ds, uint32_t position) {
  if (ds == nullptr || ds->columnCount == 0 || ds->rowsFilled >= ds->rowsAllocated || position > ds->rowsFilled)
    return kDatasetGeneral;
  for (uint16_t c = 0; c < ds->columnCount; ++c) {
    DatasetColumn &col = ds->columns[c];
    const size_t es = col.elementSize;
    FreeOwned(&col, ds->rowsFilled, ds->rowsFilled + 1);  // the unfilled row about to be covered
    std::memmove(col.values + (position + 1) * es, col.values + position * es, (ds->rowsFilled - position) * es);
    std::memmove(col.indicators + position + 1, col.indicators + position,
                 sizeof(int16_t) * (ds->rowsFilled - position));
    // The cell's old buffer pointer has moved down with its row, so the leftover copy is zeroed
    // rather than freed; two cells would otherwise own one buffer.
    std::memset(col.values + position * es, 0, es);
    col.indicators[position] = kIndNull;
  }
  ++ds->rowsFilled;
  return kDatasetOk;
}

int32_t DatasetReverseRows(Dataset **pds) {
  if (pds == nullptr || *pds == nullptr) return kDatasetGeneral;
  Dataset *old = *pds;
  Dataset *ds = nullptr;
  int32_t rc = DatasetCloneLayout(&ds, old, old->rowsAllocated);
  if (rc != kDatasetOk) return rc;
  const uint32_t rows = old->rowsFilled;
  for (uint16_t c = 0; c < old->columnCount; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      CopyCell(&ds->columns[c], r, &old->columns[c], rows - 1 - r, true);  // a move cannot fail
  ds->rowsFilled = rows;
  // The moves left the old filled cells without buffers, so this frees only what unfilled rows
  // still owned, plus the arrays.
  DatasetDelete(old);
  *pds = ds;
  return kDatasetOk;
}

// *equal is written only when both rows exist and the layouts match. Types without owned buffers
// are compared over the whole element, so bytes behind a terminator or beyond a length prefix
// count, and indicators play no part.
int32_t DatasetRowsEqual(const Dataset *a, uint32_t rowA, const Dataset *b, uint32_t rowB, int *equal) {
  if (a == nullptr || b == nullptr || equal == nullptr) return kDatasetGeneral;
  if (rowA >= a->rowsFilled || rowB >= b->rowsFilled || a->columnCount != b->columnCount) return kDatasetGeneral;
  for (uint16_t c = 0; c < a->columnCount; ++c)
    if (!SameLayout(a->columns[c], b->columns[c])) return kDatasetGeneral;
  *equal = 1;
  for (uint16_t c = 0; c < a->columnCount && *equal; ++c) {
    const DatasetColumn &ca = a->columns[c];
    const uint8_t *pa = DatasetCell(a, c, rowA);
    const uint8_t *pb = DatasetCell(b, c, rowB);
    if (DatasetTypeOwnsBuffers(ca.valueType)) {
      const DatasetLongCell la = GetLong(pa), lb = GetLong(pb);
      const size_t bytes = OwnedBytes(ca.valueType, la.len);
      // Lengths decide first: two empty values are equal whatever their pointers. When a nonzero
      // length has a null pointer on either side, the values are equal only if both are null.
      if (la.len != lb.len) *equal = 0;
      else if (bytes == 0) continue;
      else if (la.p == nullptr || lb.p == nullptr) *equal = la.p == lb.p;
      else *equal = std::memcmp(la.p, lb.p, bytes) == 0;
    } else {
      *equal = std::memcmp(pa, pb, ca.elementSize) == 0;
    }
  }
  return kDatasetOk;
}

// Points into the cell or its owned buffer without copying, so the result holds only while the
// cell is unchanged. The length is in bytes, without prefix or terminator. Indicators are not
// looked at; DatasetGetCellBytes tests for null before calling.
void DatasetCellValue(const DatasetColumn &col, uint32_t row, const uint8_t **bytes, uint32_t *length) {
  const uint32_t es = col.elementSize;
  const uint8_t *cell = col.values + static_cast<size_t>(row) * es;
  const uint8_t *src = cell;
  size_t n = es;
  switch (col.valueType) {
    case CVT_CHAR_PTR: case CVT_BINARY_PTR: case CVT_WCHAR_PTR: {
      const DatasetLongCell lc = GetLong(cell);
      src = static_cast<const uint8_t *>(lc.p);
      n = src ? OwnedBytes(col.valueType, lc.len) : 0;
      break;
    }
    case CVT_SZ: n = strnlen(reinterpret_cast<const char *>(cell), es); break;
    // A stored count is capped at what the element holds: with es 6 and a count of 9 the length is
    // 5, so no reader runs into the next cell.
    case CVT_CHAR_LEN8: case CVT_BINARY_LEN8:
      src = cell + 1; n = es > 1 ? std::min<size_t>(cell[0], es - 1) : 0; break;
    case CVT_CHAR_LEN16: case CVT_BINARY_LEN16:
      src = cell + 2; n = es > 2 ? std::min<size_t>(GetU16(cell), es - 2) : 0; break;
    case CVT_CHAR_LEN32: case CVT_BINARY_LEN32:
      src = cell + 4; n = es > 4 ? std::min<size_t>(GetU32(cell), es - 4) : 0; break;
    case CVT_WSZ: n = 2 * static_cast<size_t>(WideLen(cell, es / 2)); break;
    // This count is in characters: with es 16, a count of 5 gives 10 bytes, while a count of 7
    // would need 14 and is capped at 12.
    case CVT_WCHAR_LEN32:
      src = cell + 4; n = es > 4 ? std::min<size_t>(2 * static_cast<size_t>(GetU32(cell)), es - 4) : 0; break;
    default: break;
  }
  *bytes = src;
  *length = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

// length carries the buffer's room in and the bytes copied out. A 12-byte value with room for 8
// gives 8 bytes and kDatasetOk, so truncation is not reported. A null value, no room or a null
// buffer gives length 0.
int32_t DatasetGetCellBytes(const Dataset *ds, uint32_t row, uint16_t column, void *buffer, uint32_t *length) {
  if (ds == nullptr || length == nullptr || column >= ds->columnCount || row >= ds->rowsAllocated)
    return kDatasetGeneral;
  const uint32_t room = *length;
  *length = 0;
  const DatasetColumn &col = ds->columns[column];
  if (col.indicators[row] < 0 || room == 0) return kDatasetOk;
  const uint8_t *src = nullptr;
  uint32_t bytes = 0;
  DatasetCellValue(col, row, &src, &bytes);
  const size_t n = std::min<size_t>(bytes, room);
  if (n != 0 && buffer != nullptr) std::memcpy(buffer, src, n);
  *length = buffer != nullptr ? static_cast<uint32_t>(n) : 0;
  return kDatasetOk;
}

// Builds a new array of exactly n + 1 columns, the new one holding null values for the allocated
// rows. With 3 columns and position 1, column 0 stays, 1 becomes 2 and 2 becomes 3. Existing
// storage moves by pointer, and ds is unchanged until both allocations have succeeded.
int32_t DatasetInsertColumn(Dataset *ds, uint16_t position, int32_t valueType, uint32_t elementSize) {
  if (ds == nullptr || position > ds->columnCount || ds->columnCount == 0xFFFF) return kDatasetGeneral;
  const uint16_t n = ds->columnCount;
  auto *cols = static_cast<DatasetColumn *>(std::calloc(n + 1, sizeof(DatasetColumn)));
  if (cols == nullptr) return kDatasetNoMemory;
  DatasetColumn &fresh = cols[position];
  fresh.valueType = valueType;
  fresh.elementSize = elementSize;
  if (!AllocStorage(ds->rowsAllocated, elementSize, &fresh.values, &fresh.indicators)) {
    std::free(cols);
    return kDatasetNoMemory;
  }
  for (uint16_t c = 0; c < n; ++c) cols[c < position ? c : c + 1] = ds->columns[c];
  if (ds->columns != nullptr)
    for (uint16_t c = n; c < ds->columnCapacity; ++c) ReleaseStorage(&ds->columns[c], ds->rowsAllocated);
  std::free(ds->columns);
  ds->columns = cols;
  ds->columnCount = n + 1;
  ds->columnCapacity = n + 1;
  return kDatasetOk;
}

int32_t DatasetRemoveColumn(Dataset *ds, uint16_t column) {
  if (ds == nullptr || column >= ds->columnCount) return kDatasetGeneral;
  ReleaseStorage(&ds->columns[column], ds->rowsAllocated);
  std::memmove(&ds->columns[column], &ds->columns[column + 1],
               sizeof(DatasetColumn) * (ds->columnCount - column - 1));
  // The shift leaves the last column's pointers in two places; clearing the vacated entry matters
  // because DatasetFree walks the full capacity and would free them twice.
  ds->columns[ds->columnCount - 1] = DatasetColumn{};
  --ds->columnCount;
  return kDatasetOk;
}

// Replaces a column with a copy of the source's filled rows. A destination that already has rows
// must have the same number. An empty one adopts the source's count: with 10 allocated, none
// filled, and 4 rows in the source, it ends with 4 allocated and filled, its other columns reading
// as null.
int32_t DatasetCopyColumn(Dataset *dest, const Dataset *source, uint16_t destColumn, uint16_t sourceColumn) {
  if (dest == nullptr || source == nullptr) return kDatasetGeneral;
  if (destColumn >= dest->columnCount || sourceColumn >= source->columnCount) return kDatasetGeneral;
  if (dest == source && destColumn == sourceColumn) return kDatasetGeneral;
  DatasetColumn &d = dest->columns[destColumn];
  const DatasetColumn &s = source->columns[sourceColumn];
  if (!SameLayout(d, s)) return kDatasetGeneral;
  if (dest->rowsFilled != 0 && dest->rowsFilled != source->rowsFilled) return kDatasetGeneral;
  const uint32_t rows = source->rowsFilled;
  const bool adopt = dest->rowsFilled == 0;
  const uint32_t alloc = adopt ? rows : dest->rowsAllocated;
  uint8_t *values;
  int16_t *inds;
  if (!AllocStorage(alloc, d.elementSize, &values, &inds)) return kDatasetNoMemory;
  DatasetColumn fresh{d.valueType, d.elementSize, inds, values};
  for (uint32_t r = 0; r < rows; ++r) {
    if (DatasetTypeOwnsBuffers(s.valueType)) {
      // Casting away const works here because CopyCell writes to its source only when moving, and
      // this call duplicates.
      if (!CopyCell(&fresh, r, const_cast<DatasetColumn *>(&s), r, false)) {
        ReleaseStorage(&fresh, alloc);
        return kDatasetNoMemory;
      }
    } else {
      std::memcpy(values + static_cast<size_t>(r) * s.elementSize, s.values + static_cast<size_t>(r) * s.elementSize,
                  s.elementSize);
      inds[r] = s.indicators[r];
    }
  }
  if (adopt && alloc != dest->rowsAllocated) {
    // The other columns hold no rows yet; give them room for the new row count. All new
    // storage is made before any column changes, so running out of memory leaves every
    // column sized for the Dataset's rows allocated.
    auto *room = static_cast<DatasetColumn *>(std::calloc(dest->columnCount, sizeof(DatasetColumn)));
    bool ok = room != nullptr;
    for (uint16_t c = 0; ok && c < dest->columnCount; ++c)
      if (c != destColumn) ok = AllocStorage(alloc, dest->columns[c].elementSize, &room[c].values, &room[c].indicators);
    if (!ok) {
      if (room != nullptr)
        for (uint16_t c = 0; c < dest->columnCount; ++c) {
          std::free(room[c].values);
          std::free(room[c].indicators);
        }
      std::free(room);
      ReleaseStorage(&fresh, alloc);
      return kDatasetNoMemory;
    }
    for (uint16_t c = 0; c < dest->columnCount; ++c) {
      if (c == destColumn) continue;
      DatasetColumn &o = dest->columns[c];
      ReleaseStorage(&o, dest->rowsAllocated);
      o.values = room[c].values;
      o.indicators = room[c].indicators;
    }
    std::free(room);
  }
  ReleaseStorage(&d, dest->rowsAllocated);
  d = fresh;
  if (adopt) {
    dest->rowsAllocated = alloc;
    dest->rowsFilled = rows;
  }
  return kDatasetOk;
}

// Puts the second Dataset's columns in front: 2 from second and 3 from ds give second's at 0 and 1
// and ds's at 2 to 4. Storage moves without copying, and second keeps its layout but has no rows.
// With 10 and 6 rows allocated the result counts 6.
int32_t DatasetJoinColumns(Dataset *ds, Dataset *second) {
  if (ds == nullptr || second == nullptr || ds == second || ds->columns == nullptr || second->columns == nullptr)
    return kDatasetGeneral;
  if (ds->rowsFilled != second->rowsFilled) return kDatasetGeneral;
  const uint32_t total = static_cast<uint32_t>(ds->columnCount) + second->columnCount;
  if (total > 0xFFFF) return kDatasetGeneral;
  auto *cols = static_cast<DatasetColumn *>(std::calloc(total ? total : 1, sizeof(DatasetColumn)));
  if (cols == nullptr) return kDatasetNoMemory;
  // The joined columns keep room for the smaller of the two allocations; buffers that the
  // larger side still owns in rows beyond it (all unfilled) are freed now, since the
  // joined Dataset no longer counts those rows.
  const uint32_t keep = std::min(ds->rowsAllocated, second->rowsAllocated);
  // Must run before the columns move: the loop below nulls second's value pointers, and later
  // releases go by the smaller count and would miss these buffers.
  for (uint16_t c = 0; c < second->columnCount; ++c) FreeOwned(&second->columns[c], keep, second->rowsAllocated);
  for (uint16_t c = 0; c < ds->columnCount; ++c) FreeOwned(&ds->columns[c], keep, ds->rowsAllocated);
  for (uint16_t c = 0; c < second->columnCount; ++c) {
    cols[c] = second->columns[c];
    second->columns[c].values = nullptr;
    second->columns[c].indicators = nullptr;
  }
  for (uint16_t c = 0; c < ds->columnCount; ++c) cols[second->columnCount + c] = ds->columns[c];
  for (uint16_t c = ds->columnCount; c < ds->columnCapacity; ++c) ReleaseStorage(&ds->columns[c], ds->rowsAllocated);
  std::free(ds->columns);
  ds->columns = cols;
  ds->columnCount = static_cast<uint16_t>(total);
  ds->columnCapacity = static_cast<uint16_t>(total);
  ds->rowsAllocated = keep;
  // The second Dataset's columns have no storage left: it holds no rows now.
  for (uint16_t c = second->columnCount; c < second->columnCapacity; ++c)
    ReleaseStorage(&second->columns[c], second->rowsAllocated);
  second->rowsAllocated = 0;
  second->rowsFilled = 0;
  return kDatasetOk;
}

// Makes room for values of length n, never shrinking an element. Owned buffers are replaced one by
// one, fixed types that are too small become length-prefixed with a 32-bit count, and prefixed and
// terminated types get larger elements. measure matters only when a fixed character type is
// converted: it stops the count at the first NUL.
int32_t DatasetWidenColumn(Dataset *ds, uint16_t column, uint32_t n, int measure) {
  if (ds == nullptr || column >= ds->columnCount) return kDatasetGeneral;
  DatasetColumn &col = ds->columns[column];
  const int32_t t = col.valueType;
  const uint32_t es = col.elementSize;

  if (t == CVT_CHAR_PTR || t == CVT_BINARY_PTR || t == CVT_WCHAR_PTR) {
    for (uint32_t r = 0; r < ds->rowsFilled; ++r) {
      if (col.indicators[r] < 0) continue;
      uint8_t *cell = DatasetCell(ds, column, r);
      DatasetLongCell lc = GetLong(cell);
      const size_t have = OwnedBytes(t, lc.len);
      // n counts bytes here, also for CVT_WCHAR_PTR. Only the buffer grows, with a zeroed tail;
      // len keeps saying how much is data. If memory runs out midway, rows already done keep their
      // larger buffers and remain valid.
      if (have >= n) continue;
      void *p = std::calloc(n, 1);
      if (p == nullptr) return kDatasetNoMemory;
      if (lc.p != nullptr && have != 0) std::memcpy(p, lc.p, have);
      std::free(lc.p);
      lc.p = p;
      PutLong(cell, lc);
    }
    return kDatasetOk;
  }

  int32_t nt = t;
  switch (t) {
    case CVT_CHAR: if (es < n) nt = CVT_CHAR_LEN32; break;
    case CVT_BINARY: if (es < n) nt = CVT_BINARY_LEN32; break;
    // Judged by the size of the prefixed form: 5 characters take 10 bytes, and for n 4 the
    // prefixed element needs 12, so the column is converted although 4 characters would fit. The
    // new size is then taken for 5 characters, 16 bytes.
    case CVT_WCHAR: if (es < DatasetElementSize(CVT_WCHAR_LEN32, n)) nt = CVT_WCHAR_LEN32; break;
    case CVT_SZ: case CVT_CHAR_LEN8: case CVT_CHAR_LEN16: case CVT_CHAR_LEN32: case CVT_BINARY_LEN8:
    case CVT_BINARY_LEN16: case CVT_BINARY_LEN32: case CVT_WSZ: case CVT_WCHAR_LEN32:
      if (DatasetElementSize(t, n) <= es) return kDatasetOk;
      break;
    default: return kDatasetOk;  // 0, 2-13 and codes without meaning here
  }
  if (nt == t && (t == CVT_CHAR || t == CVT_BINARY || t == CVT_WCHAR)) return kDatasetOk;

  // A fixed wide column may turn length-prefixed for an n below the characters it holds;
  // its new elements still hold them all.
  const uint32_t nes = DatasetElementSize(nt, t == CVT_WCHAR && nt != t ? std::max(n, es / 2) : n);
  uint8_t *values;
  int16_t *inds;
  if (!AllocStorage(ds->rowsAllocated, nes, &values, &inds)) return kDatasetNoMemory;
  if (ds->rowsAllocated) std::memcpy(inds, col.indicators, sizeof(int16_t) * ds->rowsAllocated);
  for (uint32_t r = 0; r < ds->rowsFilled; ++r) {
    const uint8_t *from = col.values + static_cast<size_t>(r) * es;
    uint8_t *to = values + static_cast<size_t>(r) * nes;
    const bool present = col.indicators[r] >= 0;
    if (nt == t) {
      if (present) std::memcpy(to, from, es);
      continue;
    }
    if (!present) continue;  // the zeroed element already says length 0
    uint32_t len;
    if (t == CVT_CHAR) {
      // A 10-byte element holding abc and a NUL gets a count of 3 when measuring and 10 otherwise,
      // trailing bytes included.
      len = measure ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(from), es)) : es;
      PutU32(to, len);
      std::memcpy(to + 4, from, len);
    } else if (t == CVT_BINARY) {
      PutU32(to, es);
      std::memcpy(to + 4, from, es);
    } else {  // CVT_WCHAR
      len = measure ? WideLen(from, es / 2) : es / 2;
      PutU32(to, len);
      std::memcpy(to + 4, from, static_cast<size_t>(len) * 2);
    }
  }
  std::free(col.values);
  std::free(col.indicators);
  col.values = values;
  col.indicators = inds;
  col.valueType = nt;
  col.elementSize = nes;
  return kDatasetOk;
}

// Cuts present values to at most n characters or bytes. Fixed elements cannot record a shorter
// length, so those longer than n are first turned into prefixed ones by DatasetWidenColumn, and
// the row loop then lowers the count. An error leaves earlier columns already cut.
int32_t DatasetTruncateValues(Dataset *ds, uint32_t n) {
  if (ds == nullptr) return kDatasetGeneral;
  for (uint16_t c = 0; c < ds->columnCount; ++c) {
    DatasetColumn *col = &ds->columns[c];
    const uint32_t es = col->elementSize;
    int32_t rc = kDatasetOk;
    switch (col->valueType) {
      case CVT_CHAR: case CVT_BINARY:
        // Asking for es + 1 makes the widening's es < n test true and so forces the conversion:
        // with es 10 and n 4 the element becomes 16 bytes with count 10, which the loop lowers to
        // 4.
        if (es > n) rc = DatasetWidenColumn(ds, c, es + 1, 0);
        break;
      case CVT_WCHAR:
        if (es / 2 > n) rc = DatasetWidenColumn(ds, c, es / 2 + 1, 0);
        break;
      case CVT_SZ:
        if (es == 0 || es - 1 <= n) continue;
        break;
      case CVT_WSZ:
        if (es < 2 || (es - 2) / 2 <= n) continue;
        break;
      default: break;
    }
    if (rc != kDatasetOk) return rc;
    col = &ds->columns[c];
    for (uint32_t r = 0; r < ds->rowsFilled; ++r) {
      if (col->indicators[r] < 0) continue;
      uint8_t *cell = DatasetCell(ds, c, r);
      switch (col->valueType) {
        case CVT_CHAR_PTR: case CVT_BINARY_PTR: case CVT_WCHAR_PTR: {
          DatasetLongCell lc = GetLong(cell);
          if (lc.len > n) lc.len = n;
          PutLong(cell, lc);
          break;
        }
        case CVT_CHAR_LEN32: case CVT_BINARY_LEN32: case CVT_WCHAR_LEN32:
          if (GetU32(cell) > n) PutU32(cell, n);
          break;
        case CVT_CHAR_LEN8: case CVT_BINARY_LEN8:
          if (cell[0] > n) cell[0] = static_cast<uint8_t>(n);
          break;
        case CVT_CHAR_LEN16: case CVT_BINARY_LEN16:
          if (GetU16(cell) > n) PutU16(cell, static_cast<uint16_t>(n));
          break;
        case CVT_SZ:
          if (n < col->elementSize) cell[n] = 0;
          break;
        case CVT_WSZ:
          // Writes the NUL only if both its bytes fit: with element size 10 and n 3 it covers
          // bytes 6 and 7. The 64-bit product keeps a large n from wrapping past the test.
          if (2 * static_cast<uint64_t>(n) + 1 < col->elementSize) PutU16(cell + 2 * static_cast<size_t>(n), 0);
          break;
        default: break;
      }
    }
  }
  return kDatasetOk;
}

// Converts wide columns in place and leaves element sizes as they are, so a 10-byte CVT_WCHAR
// becomes a 10-byte CVT_SZ with up to 5 characters. Only present values in filled rows are
// converted, though the type changes for the whole column.
int32_t DatasetWideToNarrow(Dataset *ds) {
  if (ds == nullptr) return kDatasetGeneral;
  for (uint16_t c = 0; c < ds->columnCount; ++c) {
    DatasetColumn &col = ds->columns[c];
    const uint32_t es = col.elementSize;
    int32_t nt;
    switch (col.valueType) {
      case CVT_WCHAR: nt = CVT_SZ; break;
      case CVT_WSZ: nt = CVT_SZ; break;
      case CVT_WCHAR_PTR: nt = CVT_CHAR_PTR; break;
      case CVT_WCHAR_LEN32: nt = CVT_CHAR_LEN32; break;
      default: continue;
    }
    for (uint32_t r = 0; r < ds->rowsFilled; ++r) {
      if (col.indicators[r] < 0) continue;
      uint8_t *cell = DatasetCell(ds, c, r);
      // Byte i is written at offset i after unit i was read at offset 2 * i, so the output never
      // reaches a unit still to be read.
      uint8_t *text = cell;  // where the units are and the bytes go (in place, front to back)
      uint32_t units = 0;
      bool terminate = true;
      switch (col.valueType) {
        case CVT_WCHAR: units = es / 2; break;
        case CVT_WSZ: units = WideLen(cell, es / 2); break;
        case CVT_WCHAR_PTR: {
          const DatasetLongCell lc = GetLong(cell);
          text = static_cast<uint8_t *>(lc.p);
          units = text ? lc.len : 0;
          terminate = false;
          break;
        }
        default:  // CVT_WCHAR_LEN32
          text = cell + 4;
          units = es > 4 ? std::min<uint32_t>(GetU32(cell), (es - 4) / 2) : 0;
          terminate = false;
          break;
      }
      // One byte per unit keeps every length and count the same number.
      for (uint32_t i = 0; i < units; ++i) text[i] = unicode_to_ansi_byte(GetU16(text + 2 * static_cast<size_t>(i)));
      if (terminate && units < es) text[units] = 0;
    }
    // Changed after the rows, since the loop above still switches on the old type.
    col.valueType = nt;
  }
  return kDatasetOk;
}
