// Row blocks: element sizes, row and column operations, widening, truncation and the
// wide-to-narrow conversion, with NULL, data-at-execution and ignored-row indicators.
// Owned buffers are freed exactly once: the sanitizer build reports leaks and double frees.
#include "seam/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A Dataset with one column per type, each made for values of length n.
struct Block {
  // Value-initialised, so DatasetInit starts from an all-zero struct and not from stray pointers.
  Dataset d{};
  // Sets type and element size for each column before the rows are allocated, because the storage
  // is sized from them. EXPECT is used since a constructor cannot return a value, which the ASSERT
  // macros need; a failed step is reported and construction goes on.
  Block(std::vector<int32_t> types, uint32_t n, uint32_t rows, uint32_t filled) {
    EXPECT_EQ(DatasetInit(&d, static_cast<uint16_t>(types.size())), 0);
    for (size_t c = 0; c < types.size(); ++c) {
      d.columns[c].valueType = types[c];
      d.columns[c].elementSize = DatasetElementSize(types[c], n);
    }
    // DatasetInit received this number as the capacity; the count has to be set by hand before
    // DatasetAllocRows, which allocates nothing for a Dataset without columns.
    d.columnCount = static_cast<uint16_t>(types.size());
    EXPECT_EQ(DatasetAllocRows(&d, rows), 0);
    // Comes after the allocation, which resets the count to 0. The rows counted here are still
    // NULL until a test stores something in them.
    d.rowsFilled = filled;
  }
  // Also releases the buffers that pointer cells own, so a test may leave its stored values
  // behind.
  ~Block() { DatasetFree(&d); }
};

// Decides in Put and Read whether a value consists of 16-bit units or of single bytes.
bool IsWide(int32_t t) { return t == CVT_WCHAR || t == CVT_WSZ || t == CVT_WCHAR_PTR || t == CVT_WCHAR_LEN32; }

// Writes 2 * count bytes. Going through unsigned char keeps a byte such as 0x80 at 0x0080 instead
// of sign-extending it to 0xFF80, and memcpy allows a target without 16-bit alignment.
void PutUnits(uint8_t *to, const char *text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t u = static_cast<unsigned char>(text[i]);
    std::memcpy(to + 2 * i, &u, 2);
  }
}

// Stores an ASCII text in the cell as the column's type lays it out; indicator = its length.
void Put(Dataset *ds, uint16_t c, uint32_t r, const char *text) {
  const DatasetColumn &col = ds->columns[c];
  uint8_t *cell = DatasetCell(ds, c, r);
  // Counted in characters for the wide types too, so the length prefixes and pointer cells below
  // hold characters and not bytes.
  const uint32_t len = static_cast<uint32_t>(std::strlen(text));
  const uint32_t es = col.elementSize;
  switch (col.valueType) {
    // Text longer than the element is cut to fit. Shorter text leaves the rest of the element as
    // it was, which is zero in a fresh row.
    case CVT_CHAR: case CVT_BINARY: std::memcpy(cell, text, std::min(len, es)); break;
    case CVT_CHAR_PTR: case CVT_BINARY_PTR: case CVT_WCHAR_PTR: {
      // The buffer comes from malloc because the Dataset releases it later. It has no terminator:
      // "abc" takes 3 bytes, or 6 in a wide column, with len 3 in both cases. Empty text still
      // gets one byte, so malloc is not asked for a size of 0.
      DatasetLongCell lc{len, std::malloc(len ? len * (IsWide(col.valueType) ? 2 : 1) : 1)};
      if (IsWide(col.valueType)) PutUnits(static_cast<uint8_t *>(lc.p), text, len);
      else std::memcpy(lc.p, text, len);
      // The cell owned its previous buffer, which would leak if simply overwritten. In a fresh row
      // the pointer is null and free does nothing.
      DatasetLongCell old;
      std::memcpy(&old, cell, sizeof old);
      std::free(old.p);
      std::memcpy(cell, &lc, sizeof lc);
      break;
    }
    // Copies the terminator as well and does not check the element size, so the column must be
    // made for at least strlen(text) characters. The length-prefixed cases below rely on the same.
    case CVT_SZ: std::memcpy(cell, text, len + 1); break;
    case CVT_CHAR_LEN8: case CVT_BINARY_LEN8: cell[0] = static_cast<uint8_t>(len); std::memcpy(cell + 1, text, len); break;
    case CVT_CHAR_LEN16: case CVT_BINARY_LEN16: {
      const uint16_t l = static_cast<uint16_t>(len);
      std::memcpy(cell, &l, 2);
      std::memcpy(cell + 2, text, len);
      break;
    }
    case CVT_CHAR_LEN32: case CVT_BINARY_LEN32: std::memcpy(cell, &len, 4); std::memcpy(cell + 4, text, len); break;
    // The element size is in bytes and len in units, hence the division by 2.
    case CVT_WCHAR: PutUnits(cell, text, std::min(len, es / 2)); break;
    // The extra unit is the terminator, taken from the NUL at the end of text.
    case CVT_WSZ: PutUnits(cell, text, len + 1); break;
    case CVT_WCHAR_LEN32: std::memcpy(cell, &len, 4); PutUnits(cell + 4, text, len); break;
    // FAIL returns from the function, so the indicator keeps its old value for a type that is not
    // handled.
    default: FAIL() << "no text layout for type " << col.valueType;
  }
  // Replaces the NULL indicator of a fresh row, without which the stored value would not count as
  // present. Tests that need another indicator must set it after calling Put.
  col.indicators[r] = static_cast<int16_t>(len);
}

// The cell's value through DatasetGetCellBytes, wide units narrowed back to ASCII and the
// zero padding of fixed-width elements dropped.
std::string Read(const Dataset *ds, uint16_t c, uint32_t r) {
  std::vector<uint8_t> buf(4096);
  // Goes in as the capacity of buf and comes back as the number of bytes copied.
  uint32_t len = static_cast<uint32_t>(buf.size());
  EXPECT_EQ(DatasetGetCellBytes(ds, r, c, buf.data(), &len), 0);
  std::string out;
  const int32_t t = ds->columns[c].valueType;
  if (IsWide(t)) {
    // Joins the low and high byte of each unit and keeps the low eight bits, which is enough for
    // the one-byte texts Put stores.
    for (uint32_t i = 0; i + 1 < len; i += 2) out += static_cast<char>(buf[i] | buf[i + 1] << 8);
  } else {
    out.assign(reinterpret_cast<char *>(buf.data()), len);
  }
  // "hello" in an eight-byte element ends at index 4, so erasing starts at 5. For an element of
  // zeros find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty.
  if (t == CVT_CHAR || t == CVT_BINARY || t == CVT_WCHAR) out.erase(out.find_last_not_of('\0') + 1);
  return out;
}

// The same types that Put has a layout for; one added here without a case there ends in its
// default branch.
const int32_t kTextTypes[] = {CVT_CHAR, CVT_BINARY, CVT_CHAR_PTR, CVT_BINARY_PTR, CVT_SZ, CVT_CHAR_LEN8,
                              CVT_CHAR_LEN16, CVT_CHAR_LEN32, CVT_BINARY_LEN8, CVT_BINARY_LEN16,
                              CVT_BINARY_LEN32, CVT_WCHAR, CVT_WSZ, CVT_WCHAR_PTR, CVT_WCHAR_LEN32};

// Sizes at two lengths show how each type depends on n. Type 19 gives 8 and 10: 2 + 5 is rounded
// up to an even 8, while 2 + 8 needs no rounding. Type 20 gives 12 twice, since 4 + 5 is rounded
// up to a multiple of 4 and 4 + 8 already is one. Equal figures therefore do not prove that a size
// is independent of n. The unknown types 99 and -1 take n itself as their size.
TEST(Dataset, ElementSizeOfEveryType) {
  struct Row { int32_t type; uint32_t at5, at8; };
  const Row table[] = {
      {0, 1, 1},   {1, 5, 8},    {2, 1, 1},    {3, 1, 1},   {4, 2, 2},   {5, 4, 4},    {6, 1, 1},
      {7, 2, 2},   {8, 4, 4},    {9, 4, 4},    {10, 8, 8},  {11, 6, 6},  {12, 6, 6},   {13, 16, 16},
      {14, 5, 8},  {15, 16, 16}, {16, 16, 16}, {17, 6, 9},  {18, 6, 9},  {19, 8, 10},  {20, 12, 12},
      {21, 6, 9},  {22, 8, 10},  {23, 12, 12}, {24, 10, 16}, {25, 12, 18}, {26, 16, 16}, {27, 16, 20},
      {99, 5, 8},  {-1, 5, 8},
  };
  for (const Row &r : table) {
    EXPECT_EQ(DatasetElementSize(r.type, 5), r.at5) << "type " << r.type;
    EXPECT_EQ(DatasetElementSize(r.type, 8), r.at8) << "type " << r.type;
  }
  // The cell holds a length and a pointer whatever the value length, so n = 0 must not shrink it.
  EXPECT_EQ(DatasetElementSize(CVT_CHAR_PTR, 0), sizeof(DatasetLongCell));
}

// Rows counted as filled but not yet written must read as NULL. Zeroed storage matters most for
// pointer cells, where stray bytes would later be freed as an address.
TEST(Dataset, FreshRowsAreNullAndZeroed) {
  Block b({CVT_INTEGER, CVT_SZ, CVT_BINARY_PTR}, 7, 3, 3);
  for (uint16_t c = 0; c < 3; ++c) {
    const DatasetColumn &col = b.d.columns[c];
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(col.indicators[r], kIndNull) << c << "," << r;
    // The loop covers one byte past the last row, so the allocation has to include at least one
    // extra zero byte. For CVT_SZ with n = 7 that is 3 * 8 + 1 = 25 bytes.
    for (size_t i = 0; i < 3 * col.elementSize + 1; ++i) ASSERT_EQ(col.values[i], 0) << c;
    uint32_t len = 64;
    char buf[64];
    // Reading a NULL cell succeeds and sets the length to 0; a caller that must tell NULL from an
    // empty value has to look at the indicator.
    EXPECT_EQ(DatasetGetCellBytes(&b.d, 1, c, buf, &len), 0);
    EXPECT_EQ(len, 0u);
  }
  Dataset none{};
  EXPECT_EQ(DatasetInit(&none, 2), 0);
  EXPECT_EQ(DatasetAllocRows(&none, 0), 0);  // nothing for no columns or no rows
  EXPECT_EQ(none.rowsAllocated, 0u);
  DatasetFree(&none);
}

// A length prefix is data and can be larger than its element, so reading must clamp it to the
// space after the prefix. With n = 8 the CVT_CHAR_LEN16 element has 10 bytes, which leaves 8 for a
// stored 60000; the CVT_WCHAR_LEN32 element has 20, which leaves 16. CVT_SZ has no prefix, and
// without a terminator the read ends after all 9 bytes.
TEST(Dataset, StoredLengthsNeverReadPastTheElement) {
  struct Case { int32_t type; uint32_t stored; uint32_t expected; };
  const Case cases[] = {{CVT_CHAR_LEN8, 200, 8}, {CVT_CHAR_LEN16, 60000, 8}, {CVT_BINARY_LEN32, 1u << 30, 8},
                        {CVT_WCHAR_LEN32, 1u << 30, 16}, {CVT_SZ, 0, 9}};
  for (const Case &k : cases) {
    Block b({k.type}, 8, 1, 1);
    uint8_t *cell = DatasetCell(&b.d, 0, 0);
    std::memset(cell, 'x', b.d.columns[0].elementSize);  // no terminator anywhere
    const uint32_t es = b.d.columns[0].elementSize;
    // The prefix is written after the memset, which would otherwise overwrite it with 'x' bytes.
    if (k.type == CVT_CHAR_LEN8) cell[0] = static_cast<uint8_t>(k.stored);
    if (k.type == CVT_CHAR_LEN16) { const uint16_t l = static_cast<uint16_t>(k.stored); std::memcpy(cell, &l, 2); }
    if (k.type == CVT_BINARY_LEN32 || k.type == CVT_WCHAR_LEN32) std::memcpy(cell, &k.stored, 4);
    // A fresh row is NULL and would give length 0 without its prefix being looked at; 0 makes the
    // value present.
    b.d.columns[0].indicators[0] = 0;
    std::vector<uint8_t> buf(4096);
    uint32_t len = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(DatasetGetCellBytes(&b.d, 0, 0, buf.data(), &len), 0);
    EXPECT_EQ(len, k.expected) << "type " << k.type << " element " << es;
  }
}

// Pointer cells own their buffers, so replacing the rows must free what the old cells point to
// before the cells themselves go. The new rows start out NULL and uncounted.
TEST(Dataset, AllocatingRowsAgainReleasesTheOldOnes) {
  Block b({CVT_CHAR_PTR}, 0, 2, 2);
  Put(&b.d, 0, 0, "first");
  Put(&b.d, 0, 1, "second");
  ASSERT_EQ(DatasetAllocRows(&b.d, 3), 0);  // the leak checker sees the two buffers otherwise
  EXPECT_EQ(b.d.rowsAllocated, 3u);
  EXPECT_EQ(b.d.rowsFilled, 0u);
  EXPECT_EQ(b.d.columns[0].indicators[2], kIndNull);
}

TEST(Dataset, EveryTextTypeRoundTripsThroughCellBytes) {
  for (int32_t t : kTextTypes) {
    Block b({t}, 8, 1, 1);
    Put(&b.d, 0, 0, "hello");
    EXPECT_EQ(Read(&b.d, 0, 0), "hello") << "type " << t;
    char buf[8];
    // Too small a buffer is no error: the value is cut to the capacity. For wide types 3 bytes are
    // one and a half units, and the first byte is still 'h' because the low byte of a unit comes
    // first.
    uint32_t len = 3;
    EXPECT_EQ(DatasetGetCellBytes(&b.d, 0, 0, buf, &len), 0);
    EXPECT_EQ(len, 3u) << "type " << t;
    EXPECT_EQ(buf[0], 'h');
    len = 0;
    EXPECT_EQ(DatasetGetCellBytes(&b.d, 0, 0, buf, &len), 0);
    EXPECT_EQ(len, 0u);
  }
}

// The destination has three rows with one filled, so two appends fill it up. Arguments are
// destination, source, destination row, source row and the flag for moving owned buffers.
TEST(Dataset, CopyRowAppendsAtTheFirstUnfilledRowAndRefusesMismatches) {
  Block dst({CVT_INTEGER, CVT_SZ}, 6, 3, 1), src({CVT_INTEGER, CVT_SZ}, 6, 2, 2);
  Put(&dst.d, 1, 0, "dst");
  Put(&src.d, 1, 0, "one");
  Put(&src.d, 1, 1, "two");
  // A special indicator has to travel with its row; the copy of source row 1 further down checks
  // for it.
  src.d.columns[0].indicators[1] = kIndDataAtExec;
  EXPECT_EQ(DatasetCopyRow(&dst.d, &src.d, 2, 0, 0), 0);  // below rows allocated: appends at row 1
  EXPECT_EQ(dst.d.rowsFilled, 2u);
  EXPECT_EQ(Read(&dst.d, 1, 1), "one");
  EXPECT_EQ(DatasetCopyRow(&dst.d, &src.d, 2, 1, 0), 0);  // row equal to the filled count appends
  EXPECT_EQ(dst.d.rowsFilled, 3u);
  EXPECT_EQ(dst.d.columns[0].indicators[2], kIndDataAtExec);
  EXPECT_EQ(DatasetCopyRow(&dst.d, &src.d, 3, 0, 0), kDatasetGeneral);  // row equal to rows allocated
  EXPECT_EQ(DatasetCopyRow(&dst.d, &src.d, 0, 2, 0), kDatasetGeneral);  // source row not filled
  EXPECT_EQ(DatasetCopyRow(&dst.d, &src.d, 0, 1, 0), 0);                // overwrite a filled row
  EXPECT_EQ(Read(&dst.d, 1, 0), "two");
  // Same number of columns but another type in the second one; the next Block has the same first
  // type but fewer columns. Either difference is refused.
  Block other({CVT_INTEGER, CVT_CHAR_LEN8}, 6, 2, 2);
  EXPECT_EQ(DatasetCopyRow(&dst.d, &other.d, 0, 0, 0), kDatasetGeneral);
  Block fewer({CVT_INTEGER}, 6, 2, 2);
  EXPECT_EQ(DatasetCopyRow(&dst.d, &fewer.d, 0, 0, 0), kDatasetGeneral);
}

// The first columns match and the mismatch sits in the second, so a copy that counts the row
// before all columns have passed would leave rowsFilled at 2 with a half-written row.
TEST(Dataset, FailedAppendOfARowDoesNotCountIt) {
  Block dst({CVT_INTEGER, CVT_SZ}, 6, 3, 1);
  Block other({CVT_INTEGER, CVT_CHAR_LEN8}, 6, 1, 1);  // the second column differs
  const int32_t v = 42;
  std::memcpy(DatasetCell(&other.d, 0, 0), &v, 4);
  other.d.columns[0].indicators[0] = 0;
  EXPECT_EQ(DatasetCopyRow(&dst.d, &other.d, 1, 0, 0), kDatasetGeneral);
  EXPECT_EQ(dst.d.rowsFilled, 1u);
  Block same({CVT_INTEGER, CVT_SZ}, 6, 1, 1);
  Put(&same.d, 1, 0, "next");
  ASSERT_EQ(DatasetCopyRow(&dst.d, &same.d, 1, 0, 0), 0);  // the row is still the one to append
  EXPECT_EQ(dst.d.rowsFilled, 2u);
  EXPECT_EQ(Read(&dst.d, 1, 1), "next");
}

// With the last argument 0 each Dataset ends up with a buffer of its own; with 1 the pointer
// changes hands. Both Blocks free their cells at the end of each pass, so a pointer left in two
// cells would be freed twice.
TEST(Dataset, CopyRowDuplicatesOrMovesOwnedBuffers) {
  for (int32_t t : {CVT_CHAR_PTR, CVT_BINARY_PTR, CVT_WCHAR_PTR}) {
    Block dst({t}, 0, 2, 2), src({t}, 0, 2, 2);
    Put(&src.d, 0, 0, "abc");
    Put(&dst.d, 0, 0, "old");  // freed before it is overwritten
    Put(&dst.d, 0, 1, "old");
    // Fetches the raw pointer from a cell, since only the address tells a moved buffer from a
    // duplicated one with the same text.
    auto ptr = [](Dataset *d, uint32_t r) {
      DatasetLongCell c;
      std::memcpy(&c, DatasetCell(d, 0, r), sizeof c);
      return c.p;
    };
    ASSERT_EQ(DatasetCopyRow(&dst.d, &src.d, 0, 0, 0), 0);
    EXPECT_NE(ptr(&dst.d, 0), ptr(&src.d, 0)) << t;
    EXPECT_EQ(Read(&dst.d, 0, 0), "abc");
    void *moved = ptr(&src.d, 0);
    ASSERT_EQ(DatasetCopyRow(&dst.d, &src.d, 1, 0, 1), 0);
    EXPECT_EQ(ptr(&dst.d, 1), moved);
    // The source must forget the buffer it handed over.
    EXPECT_EQ(ptr(&src.d, 0), nullptr);
    // A NULL source value duplicates nothing.
    ASSERT_EQ(DatasetCopyRow(&dst.d, &src.d, 0, 1, 0), 0);
    // The destination held a copy of "abc" from the first call; that buffer has to be freed and
    // its pointer cleared, not just hidden behind a NULL indicator.
    EXPECT_EQ(ptr(&dst.d, 0), nullptr);
    EXPECT_EQ(dst.d.columns[0].indicators[0], kIndNull);
  }
}

// Inserting at row 0 shifts 11 and 22 to rows 1 and 2 together with their indicators and owned
// buffers. The opened row must be zeroed: a leftover pointer there would be the same buffer that
// row 1 now owns.
TEST(Dataset, InsertRowOpensANullRow) {
  Block b({CVT_INTEGER, CVT_CHAR_PTR}, 0, 3, 2);
  int32_t v[2] = {11, 22};
  for (uint32_t r = 0; r < 2; ++r) {
    std::memcpy(DatasetCell(&b.d, 0, r), &v[r], 4);
    b.d.columns[0].indicators[r] = 0;
  }
  Put(&b.d, 1, 0, "x");
  Put(&b.d, 1, 1, "y");
  ASSERT_EQ(DatasetInsertRow(&b.d, 0), 0);
  EXPECT_EQ(b.d.rowsFilled, 3u);
  int32_t got;
  for (uint32_t r = 1; r < 3; ++r) {
    std::memcpy(&got, DatasetCell(&b.d, 0, r), 4);
    EXPECT_EQ(got, v[r - 1]);
  }
  EXPECT_EQ(Read(&b.d, 1, 1), "x");
  EXPECT_EQ(Read(&b.d, 1, 2), "y");
  EXPECT_EQ(b.d.columns[0].indicators[0], kIndNull);
  std::memcpy(&got, DatasetCell(&b.d, 0, 0), 4);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(DatasetInsertRow(&b.d, 0), kDatasetGeneral);  // full
  // Four rows allocated and one filled: row 1 is the end and allowed, while row 2 would leave a
  // gap.
  Block roomy({CVT_INTEGER}, 0, 4, 1);
  EXPECT_EQ(DatasetInsertRow(&roomy.d, 2), kDatasetGeneral);  // beyond the filled rows
  EXPECT_EQ(DatasetInsertRow(&roomy.d, 1), 0);                // at the end
  // A zeroed Dataset has no allocated row to open, so the call fails without touching its null
  // column pointer.
  Dataset empty{};
  EXPECT_EQ(DatasetInsertRow(&empty, 0), kDatasetGeneral);
}

// Follows one Dataset through a chain of column operations, so each step depends on the layout the
// previous one left.
TEST(Dataset, ColumnsAreInsertedRemovedCopiedAndJoined) {
  Block b({CVT_INTEGER, CVT_SZ, CVT_DOUBLE}, 5, 2, 2);
  Put(&b.d, 1, 0, "mid");
  const double d = 2.5;
  std::memcpy(DatasetCell(&b.d, 2, 1), &d, 8);
  b.d.columns[2].indicators[1] = 0;
  // The double moves from index 2 to index 1 with its values and indicators. Index 2 then equals
  // the count and is refused by the second removal.
  ASSERT_EQ(DatasetRemoveColumn(&b.d, 1), 0);
  ASSERT_EQ(b.d.columnCount, 2);
  EXPECT_EQ(b.d.columns[0].valueType, CVT_INTEGER);
  EXPECT_EQ(b.d.columns[1].valueType, CVT_DOUBLE);
  double got;
  std::memcpy(&got, DatasetCell(&b.d, 1, 1), 8);
  EXPECT_EQ(got, 2.5);
  EXPECT_EQ(DatasetRemoveColumn(&b.d, 2), kDatasetGeneral);

  // The new column lands between the integer and the double, and its rows are NULL although the
  // Dataset already has two filled ones. Index 4 is refused below because the count is 3 by then
  // and 3 is the last position for inserting.
  ASSERT_EQ(DatasetInsertColumn(&b.d, 1, CVT_CHAR_PTR, sizeof(DatasetLongCell)), 0);
  EXPECT_EQ(b.d.columnCount, 3);
  EXPECT_EQ(b.d.columnCapacity, 3);
  EXPECT_EQ(b.d.columns[2].valueType, CVT_DOUBLE);
  EXPECT_EQ(b.d.columns[1].indicators[1], kIndNull);
  Put(&b.d, 1, 1, "owned");
  EXPECT_EQ(DatasetInsertColumn(&b.d, 4, CVT_INTEGER, 4), kDatasetGeneral);

  // Copy into a Dataset without rows: it takes the source's filled count.
  Block dst({CVT_INTEGER, CVT_CHAR_PTR}, 0, 0, 0);
  ASSERT_EQ(DatasetCopyColumn(&dst.d, &b.d, 1, 1), 0);
  EXPECT_EQ(dst.d.rowsFilled, 2u);
  EXPECT_EQ(dst.d.rowsAllocated, 2u);
  EXPECT_EQ(Read(&dst.d, 1, 1), "owned");
  EXPECT_EQ(dst.d.columns[0].indicators[1], kIndNull);  // the other column got room too
  EXPECT_EQ(DatasetCopyColumn(&dst.d, &b.d, 0, 1), kDatasetGeneral);  // type mismatch
  EXPECT_EQ(DatasetCopyColumn(&b.d, &b.d, 1, 1), kDatasetGeneral);    // itself

  // Join: the second Dataset's columns come first and give up their storage.
  ASSERT_EQ(DatasetJoinColumns(&b.d, &dst.d), 0);
  // Two columns from dst and three from b. Index 1 is the copied text, index 3 the text b already
  // owned and index 4 the double.
  ASSERT_EQ(b.d.columnCount, 5);
  EXPECT_EQ(b.d.columnCapacity, 5);
  EXPECT_EQ(Read(&b.d, 1, 1), "owned");
  EXPECT_EQ(b.d.columns[4].valueType, CVT_DOUBLE);
  // The storage now belongs to b, and the null pointer keeps the destructor of dst from freeing it
  // again. The layout itself is kept.
  EXPECT_EQ(dst.d.columns[1].values, nullptr);
  EXPECT_EQ(dst.d.columns[1].valueType, CVT_CHAR_PTR);
  // Three filled rows against two cannot be joined side by side.
  Block uneven({CVT_INTEGER}, 0, 3, 3);
  EXPECT_EQ(DatasetJoinColumns(&b.d, &uneven.d), kDatasetGeneral);
}

TEST(Dataset, TruncateCutsOnlyPresentValues) {
  {  // the plain case: NUL-terminated text of element size 11
    Block b({CVT_SZ}, 10, 3, 3);
    Put(&b.d, 0, 0, "abcdef");
    Put(&b.d, 0, 2, "ghijkl");
    ASSERT_EQ(DatasetTruncateValues(&b.d, 3), 0);
    EXPECT_EQ(Read(&b.d, 0, 0), "abc");
    EXPECT_EQ(b.d.columns[0].indicators[1], kIndNull);
    EXPECT_EQ(Read(&b.d, 0, 2), "ghi");
  }
  // Fixed-width types cannot record that a value became shorter, so truncation turns them into the
  // form with a 32-bit length. Types that carry a length or a terminator keep their layout.
  struct Case { int32_t type, after; };
  const Case cases[] = {
      {CVT_CHAR, CVT_CHAR_LEN32},         {CVT_BINARY, CVT_BINARY_LEN32}, {CVT_CHAR_PTR, CVT_CHAR_PTR},
      {CVT_BINARY_PTR, CVT_BINARY_PTR},   {CVT_SZ, CVT_SZ},               {CVT_CHAR_LEN8, CVT_CHAR_LEN8},
      {CVT_CHAR_LEN16, CVT_CHAR_LEN16},   {CVT_CHAR_LEN32, CVT_CHAR_LEN32}, {CVT_BINARY_LEN8, CVT_BINARY_LEN8},
      {CVT_BINARY_LEN16, CVT_BINARY_LEN16}, {CVT_BINARY_LEN32, CVT_BINARY_LEN32}, {CVT_WCHAR, CVT_WCHAR_LEN32},
      {CVT_WSZ, CVT_WSZ},                 {CVT_WCHAR_PTR, CVT_WCHAR_PTR}, {CVT_WCHAR_LEN32, CVT_WCHAR_LEN32},
  };
  // Row 0 has a present value, marked with its length 6. The other three rows hold the same bytes
  // behind an indicator that says there is no value to cut.
  const int16_t marks[] = {0, kIndNull, kIndDataAtExec, kIndIgnoreRow};
  for (const Case &k : cases) {
    Block b({k.type, CVT_INTEGER}, 6, 4, 4);
    for (uint32_t r = 0; r < 4; ++r) {
      Put(&b.d, 0, r, "abcdef");
      b.d.columns[0].indicators[r] = marks[r] == 0 ? 6 : marks[r];
    }
    ASSERT_EQ(DatasetTruncateValues(&b.d, 3), 0) << k.type;
    EXPECT_EQ(b.d.columns[0].valueType, k.after);
    EXPECT_EQ(Read(&b.d, 0, 0), "abc") << k.type;
    for (uint32_t r = 1; r < 4; ++r) EXPECT_EQ(b.d.columns[0].indicators[r], marks[r]) << k.type;
    if (k.after == k.type) {  // rows without a present value keep what they hold
      // Marking the row as present makes its bytes readable again and shows that they were left
      // alone. This works only where the type, and with it the cell layout, did not change.
      b.d.columns[0].indicators[2] = 0;
      EXPECT_EQ(Read(&b.d, 0, 2), "abcdef") << k.type;
    }
  }
  {  // a short column is left alone
    // The values are exactly as long as the limit. CVT_CHAR must then stay fixed-width, and CVT_SZ
    // keeps its 3 + 1 bytes.
    Block b({CVT_SZ, CVT_CHAR}, 3, 1, 1);
    Put(&b.d, 0, 0, "abc");
    Put(&b.d, 1, 0, "xyz");
    ASSERT_EQ(DatasetTruncateValues(&b.d, 3), 0);
    EXPECT_EQ(b.d.columns[0].elementSize, 4u);
    EXPECT_EQ(b.d.columns[1].valueType, CVT_CHAR);
    EXPECT_EQ(Read(&b.d, 1, 0), "xyz");
  }
}

// A fixed column has no stored length, so widening has to supply one. With measure set, trailing
// zeros of character types are not counted: "ab" in four characters gives 2. Without it the full
// width of 4 counts. Binary values keep 4 either way, since a zero byte there may be data. Wide
// lengths are in characters, so four units count as 4 and not 8.
TEST(Dataset, WidenGivesFixedValuesTheirLength) {
  struct Case { int32_t type; uint32_t n; int measure; int32_t after; const char *value; uint32_t length; };
  const Case cases[] = {
      {CVT_CHAR, 4, 1, CVT_CHAR_LEN32, "ab", 2},
      {CVT_CHAR, 4, 0, CVT_CHAR_LEN32, "ab", 4},
      {CVT_BINARY, 4, 1, CVT_BINARY_LEN32, "ab", 4},
      {CVT_WCHAR, 4, 1, CVT_WCHAR_LEN32, "ab", 2},
      {CVT_WCHAR, 4, 0, CVT_WCHAR_LEN32, "ab", 4},
  };
  for (const Case &k : cases) {
    Block b({k.type}, k.n, 3, 3);
    Put(&b.d, 0, 0, k.value);
    // Row 1 stays NULL and row 2 becomes data-at-execution, so widening meets all three kinds of
    // row.
    b.d.columns[0].indicators[2] = kIndDataAtExec;
    ASSERT_EQ(DatasetWidenColumn(&b.d, 0, 20, k.measure), 0);
    const DatasetColumn &col = b.d.columns[0];
    EXPECT_EQ(col.valueType, k.after);
    EXPECT_EQ(col.elementSize, DatasetElementSize(k.after, 20));
    uint32_t len;
    std::memcpy(&len, DatasetCell(&b.d, 0, 0), 4);
    EXPECT_EQ(len, k.length) << k.type << " measure " << k.measure;
    // An unmeasured value still contains its zero padding, and c_str() cuts the string at the
    // first NUL before the comparison.
    EXPECT_EQ(std::string(Read(&b.d, 0, 0).c_str()), k.value);
    std::memcpy(&len, DatasetCell(&b.d, 0, 1), 4);
    EXPECT_EQ(len, 0u);  // NULL rows get length 0
    EXPECT_EQ(col.indicators[1], kIndNull);
    EXPECT_EQ(col.indicators[2], kIndDataAtExec);
  }
  {  // variable-length types keep their type and grow
    // At n = 40 the terminated text needs 41 bytes and the two-byte prefix form 42, while the
    // integer ignores n.
    Block b({CVT_SZ, CVT_CHAR_LEN16, CVT_INTEGER}, 5, 1, 1);
    Put(&b.d, 0, 0, "abcde");
    Put(&b.d, 1, 0, "abcde");
    for (uint16_t c = 0; c < 3; ++c) ASSERT_EQ(DatasetWidenColumn(&b.d, c, 40, 0), 0);
    EXPECT_EQ(b.d.columns[0].elementSize, 41u);
    EXPECT_EQ(b.d.columns[1].elementSize, 42u);
    EXPECT_EQ(b.d.columns[2].elementSize, 4u);
    EXPECT_EQ(Read(&b.d, 0, 0), "abcde");
    EXPECT_EQ(Read(&b.d, 1, 0), "abcde");
  }
  {  // owned buffers get room for n bytes (the sanitizer checks the writes below)
    Block b({CVT_BINARY_PTR, CVT_WCHAR_PTR}, 0, 1, 1);
    Put(&b.d, 0, 0, "abc");
    Put(&b.d, 1, 0, "abc");
    ASSERT_EQ(DatasetWidenColumn(&b.d, 0, 32, 0), 0);
    ASSERT_EQ(DatasetWidenColumn(&b.d, 1, 32, 0), 0);
    for (uint16_t c = 0; c < 2; ++c) {
      DatasetLongCell lc;
      std::memcpy(&lc, DatasetCell(&b.d, c, 0), sizeof lc);
      EXPECT_EQ(lc.len, 3u);
      EXPECT_EQ(Read(&b.d, c, 0), "abc");
      // Fills the buffer from the end of the value up to byte 32. The text takes 3 bytes in column
      // 0 and 6 in the wide column 1, which leaves 29 and 26 to write.
      std::memset(static_cast<char *>(lc.p) + (c ? 6 : 3), 'z', 32 - (c ? 6 : 3));
    }
  }
}

TEST(Dataset, WidenNeverShrinksWhatAFixedWideColumnHolds) {
  // Asked for fewer characters than the column already holds, a fixed wide column still
  // becomes length-prefixed (its element is smaller than the prefixed form for n), and
  // the new element must keep every character (the sanitizer checks the writes).
  struct Case { uint32_t chars, n; int measure; };
  // For {5, 4} the column has 10 bytes and the prefixed form for four characters 4 + 8 = 12, so it
  // is converted. Five characters need 4 + 10 = 14, rounded up to 16; an element sized from n
  // alone would be 4 bytes short of that.
  const Case cases[] = {{5, 4, 0}, {5, 4, 1}, {3, 2, 0}, {7, 5, 0}, {7, 6, 1}};
  for (const Case &k : cases) {
    Block b({CVT_WCHAR}, k.chars, 2, 2);
    // There is no zero unit in the text, so measured and unmeasured lengths agree and both must
    // give back every character.
    const std::string full(k.chars, 'q');
    Put(&b.d, 0, 0, full.c_str());
    Put(&b.d, 0, 1, full.c_str());
    ASSERT_EQ(DatasetWidenColumn(&b.d, 0, k.n, k.measure), 0);
    EXPECT_EQ(b.d.columns[0].valueType, CVT_WCHAR_LEN32) << k.chars << " to " << k.n;
    EXPECT_GE(b.d.columns[0].elementSize, DatasetElementSize(CVT_WCHAR_LEN32, k.chars));
    for (uint32_t r = 0; r < 2; ++r) EXPECT_EQ(Read(&b.d, 0, r), full) << k.chars << " to " << k.n << " row " << r;
  }
}

// Each 16-bit unit becomes one byte, so the result fits in the space of the original and lengths
// in characters stay the same. Fixed wide columns become terminated text: "abcd" used 8 bytes and
// needs 4 plus the NUL.
TEST(Dataset, WideToNarrowConvertsPresentValuesInPlace) {
  struct Case { int32_t type, after; };
  const Case cases[] = {{CVT_WCHAR, CVT_SZ}, {CVT_WSZ, CVT_SZ}, {CVT_WCHAR_PTR, CVT_CHAR_PTR},
                        {CVT_WCHAR_LEN32, CVT_CHAR_LEN32}};
  for (const Case &k : cases) {
    Block b({k.type}, 4, 3, 3);
    Put(&b.d, 0, 0, "abcd");
    Put(&b.d, 0, 2, "wxyz");
    // A euro sign and a character outside the code page in the last row.
    uint8_t *units = DatasetCell(&b.d, 0, 2);
    // The characters are not at the start of the cell for every type: a pointer cell keeps them in
    // its buffer, a prefixed one after its four length bytes.
    if (k.type == CVT_WCHAR_PTR) {
      DatasetLongCell lc;
      std::memcpy(&lc, units, sizeof lc);
      units = static_cast<uint8_t *>(lc.p);
    } else if (k.type == CVT_WCHAR_LEN32) {
      units += 4;
    }
    const uint16_t euro = 0x20AC, han = 0x4E2D;
    // Replaces 'w' and 'x' of "wxyz". The euro sign becomes the single byte 0x80, as in
    // Windows-1252, and the character without a counterpart becomes '?', so "yz" keeps its
    // position.
    std::memcpy(units, &euro, 2);
    std::memcpy(units + 2, &han, 2);
    ASSERT_EQ(DatasetWideToNarrow(&b.d), 0);
    EXPECT_EQ(b.d.columns[0].valueType, k.after);
    EXPECT_EQ(Read(&b.d, 0, 0), "abcd") << k.type;
    EXPECT_EQ(Read(&b.d, 0, 2), "\x80?yz") << k.type;
    EXPECT_EQ(b.d.columns[0].indicators[1], kIndNull);
    if (k.after == CVT_SZ) {
      EXPECT_EQ(DatasetCell(&b.d, 0, 0)[4], 0) << "terminated";
    }
  }
}

// Clone leaves the source with its buffers and gives the copy new ones; append takes the buffers
// out of the copy. The source has four rows allocated and two filled, and the clone is allocated
// for the filled ones only.
TEST(Dataset, CloneDuplicatesAndAppendMovesOwnedBuffers) {
  Block b({CVT_INTEGER, CVT_CHAR_PTR, CVT_WCHAR_PTR}, 0, 4, 2);
  Put(&b.d, 1, 0, "first");
  Put(&b.d, 2, 1, "second");
  Put(&b.d, 1, 1, "stale");  // a buffer behind a NULL indicator stays with its column
  b.d.columns[1].indicators[1] = kIndNull;
  Dataset *copy = nullptr;
  ASSERT_EQ(DatasetClone(&copy, &b.d), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->columnCapacity, 3);
  EXPECT_EQ(copy->rowsAllocated, 2u);
  EXPECT_EQ(copy->rowsFilled, 2u);
  EXPECT_EQ(Read(copy, 1, 0), "first");
  EXPECT_EQ(Read(copy, 2, 1), "second");
  DatasetLongCell stale;
  std::memcpy(&stale, DatasetCell(copy, 1, 1), sizeof stale);
  // The clone must not take over the pointer behind a NULL indicator, or both Datasets would free
  // the same buffer.
  EXPECT_EQ(stale.p, nullptr);
  int equal = 0;
  ASSERT_EQ(DatasetRowsEqual(&b.d, 0, copy, 0, &equal), 0);
  EXPECT_EQ(equal, 1);

  // Two rows go behind the two filled ones and exactly use up the four allocated, so the cloned
  // rows 0 and 1 are found at 2 and 3.
  ASSERT_EQ(DatasetAppend(&b.d, copy), 0);
  EXPECT_EQ(b.d.rowsFilled, 4u);
  EXPECT_EQ(b.d.rowsAllocated, 4u);
  EXPECT_EQ(Read(&b.d, 1, 2), "first");
  EXPECT_EQ(Read(&b.d, 2, 3), "second");
  DatasetLongCell lc;
  std::memcpy(&lc, DatasetCell(copy, 1, 0), sizeof lc);
  EXPECT_EQ(lc.p, nullptr);  // moved
  DatasetDelete(copy);       // frees nothing twice

  Block mismatch({CVT_INTEGER}, 0, 1, 1);
  EXPECT_EQ(DatasetAppend(&b.d, &mismatch.d), kDatasetGeneral);
  EXPECT_EQ(DatasetAppend(&b.d, &b.d), kDatasetGeneral);

  // Without filled rows a clone gets the column capacity but no columns. DatasetCloneLayout is the
  // call that carries the layout over.
  Block unfilled({CVT_INTEGER}, 0, 3, 0);
  Dataset *bare = nullptr;
  ASSERT_EQ(DatasetClone(&bare, &unfilled.d), 0);
  EXPECT_EQ(bare->columnCapacity, 1);
  EXPECT_EQ(bare->columnCount, 0);
  DatasetDelete(bare);
}

TEST(Dataset, ReverseRowsAndRowEquality) {
  Dataset *ds = DatasetNew();
  ASSERT_EQ(DatasetInit(ds, 2), 0);
  // Type and element size are given here, and the two null pointers are the values and indicators
  // that DatasetAllocRows fills in. Five bytes hold four characters and the terminator, matching
  // the Block made with n = 4 below.
  ds->columns[0] = {CVT_SZ, 5, nullptr, nullptr};
  ds->columns[1] = {CVT_BINARY_PTR, sizeof(DatasetLongCell), nullptr, nullptr};
  ds->columnCount = 2;
  ASSERT_EQ(DatasetAllocRows(ds, 3), 0);
  ds->rowsFilled = 3;
  const char *words[] = {"one", "two", "six"};
  for (uint32_t r = 0; r < 3; ++r) {
    Put(ds, 0, r, words[r]);
    Put(ds, 1, r, words[r]);
  }
  // The call gets the address of the pointer, so everything after it has to go through ds and not
  // through an earlier copy of the pointer.
  ASSERT_EQ(DatasetReverseRows(&ds), 0);
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(Read(ds, 0, r), words[2 - r]);
    EXPECT_EQ(Read(ds, 1, r), words[2 - r]);
  }
  Block other({CVT_SZ, CVT_BINARY_PTR}, 4, 2, 2);
  Put(&other.d, 0, 0, "six");
  Put(&other.d, 1, 0, "six");
  Put(&other.d, 0, 1, "six");
  // Same length as "six" but other content, so the comparison has to follow the pointer into the
  // owned buffer.
  Put(&other.d, 1, 1, "sox");
  other.d.columns[0].indicators[0] = 7;  // indicators are not compared
  // Neither possible answer, so a result that was not written would show up.
  int equal = -1;
  ASSERT_EQ(DatasetRowsEqual(ds, 0, &other.d, 0, &equal), 0);
  EXPECT_EQ(equal, 1);
  ASSERT_EQ(DatasetRowsEqual(ds, 0, &other.d, 1, &equal), 0);
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(DatasetRowsEqual(ds, 0, &other.d, 2, &equal), kDatasetGeneral);
  DatasetDelete(ds);
}

// Source and target are the same Dataset here. Emptying the target first would destroy the layout
// that is about to be copied, so the layout has to survive that step. Capacity 3 and count 2
// differ on purpose, to show that both are kept.
TEST(Dataset, CloneLayoutOntoItselfKeepsTheLayout) {
  Dataset *ds = DatasetNew();
  ASSERT_EQ(DatasetInit(ds, 3), 0);
  ds->columns[0] = {CVT_CHAR_PTR, sizeof(DatasetLongCell), nullptr, nullptr};
  ds->columns[1] = {CVT_CHAR_LEN16, DatasetElementSize(CVT_CHAR_LEN16, 9), nullptr, nullptr};
  ds->columnCount = 2;
  ASSERT_EQ(DatasetAllocRows(ds, 2), 0);
  ds->rowsFilled = 2;
  Put(ds, 0, 0, "owned");
  Put(ds, 1, 1, "text");
  Dataset *same = ds;
  ASSERT_EQ(DatasetCloneLayout(&same, ds, 5), 0);  // the owned buffer goes, the layout stays
  EXPECT_EQ(same, ds);
  EXPECT_EQ(ds->columnCapacity, 3);
  EXPECT_EQ(ds->columnCount, 2);
  EXPECT_EQ(ds->rowsAllocated, 5u);
  EXPECT_EQ(ds->rowsFilled, 0u);
  EXPECT_EQ(ds->columns[0].valueType, CVT_CHAR_PTR);
  EXPECT_EQ(ds->columns[1].valueType, CVT_CHAR_LEN16);
  EXPECT_EQ(ds->columns[1].elementSize, DatasetElementSize(CVT_CHAR_LEN16, 9));
  for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(ds->columns[1].indicators[r], kIndNull);
  DatasetDelete(ds);
}

// Both sides have one filled row but different allocations. The joined Dataset has a single row
// count for all columns, so it can hold at most the smaller number of rows. With {4, 2}, "a-stale"
// sits in row 3, which is out of reach after the join, and its buffer has to be freed during it.
TEST(Dataset, JoinOfUnequalAllocationsKeepsOwnershipExact) {
  struct Case { uint32_t firstRows, secondRows; };
  const Case cases[] = {{4, 2}, {2, 4}, {3, 3}};
  for (const Case &k : cases) {
    Block a({CVT_CHAR_PTR}, 0, k.firstRows, 1), b({CVT_BINARY_PTR}, 0, k.secondRows, 1);
    Put(&a.d, 0, 0, "a0");
    Put(&b.d, 0, 0, "b0");
    // Buffers left in rows past the filled ones still belong to their columns.
    Put(&a.d, 0, k.firstRows - 1, "a-stale");
    Put(&b.d, 0, k.secondRows - 1, "b-stale");
    // Put marked the rows as present; they are set back to NULL so that the buffers are reachable
    // only through the cells.
    a.d.columns[0].indicators[k.firstRows - 1] = kIndNull;
    b.d.columns[0].indicators[k.secondRows - 1] = kIndNull;
    ASSERT_EQ(DatasetJoinColumns(&a.d, &b.d), 0);
    ASSERT_EQ(a.d.columnCount, 2);
    EXPECT_EQ(a.d.rowsFilled, 1u);
    EXPECT_EQ(Read(&a.d, 0, 0), "b0");
    EXPECT_EQ(Read(&a.d, 1, 0), "a0");
    EXPECT_LE(a.d.rowsAllocated, std::min(k.firstRows, k.secondRows));
    // The second Dataset gave its storage away: it holds no rows, and row operations on it
    // fail instead of writing through its emptied columns.
    EXPECT_EQ(b.d.rowsAllocated, 0u);
    EXPECT_EQ(b.d.rowsFilled, 0u);
    EXPECT_EQ(DatasetInsertRow(&b.d, 0), kDatasetGeneral);
    EXPECT_EQ(DatasetCopyRow(&b.d, &b.d, 0, 0, 0), kDatasetGeneral);
  }  // the leak checker sees any buffer the joined Dataset lost track of
}

TEST(Dataset, LayoutsFromColumnInfoAndCloneLayout) {
  ColumnInfo *info = ColumnInfoAlloc(3);
  ASSERT_NE(info, nullptr);
  const int32_t types[] = {CVT_CHAR_LEN16, CVT_WSZ, CVT_TIMESTAMP};
  for (int i = 0; i < 3; ++i) {
    info[i].valueType = types[i];
    info[i].valueLength = 5;
    // Allocated with strdup because ColumnInfoFree releases each text along with the array.
    info[i].catalogName = strdup("cat");
    info[i].ownerName = strdup("owner");
    info[i].tableName = strdup("table");
    info[i].fullName = strdup("full");
  }
  Dataset ds{};
  ASSERT_EQ(DatasetFromColumnInfo(info, 3, 4, &ds), 0);
  EXPECT_EQ(ds.columnCount, 3);
  EXPECT_EQ(ds.rowsAllocated, 4u);
  for (int i = 0; i < 3; ++i) {
    int32_t t;
    uint32_t es;
    ASSERT_EQ(DatasetColumnType(&ds, static_cast<uint16_t>(i), &t, &es), 0);
    EXPECT_EQ(t, types[i]);
    EXPECT_EQ(es, DatasetElementSize(types[i], 5));
  }
  // Index 3 equals the count and is refused before the null output pointers are used.
  EXPECT_EQ(DatasetColumnType(&ds, 3, nullptr, nullptr), kDatasetGeneral);
  // ds is still used after this, so its layout must not refer to the freed array.
  ColumnInfoFree(info, 3);  // all twelve texts go with it

  // A null target makes the call create the Dataset, which then has to be released with
  // DatasetDelete.
  Dataset *fresh = nullptr;
  ASSERT_EQ(DatasetCloneLayout(&fresh, &ds, 2), 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->columnCount, 3);
  EXPECT_EQ(fresh->rowsAllocated, 2u);
  EXPECT_EQ(fresh->rowsFilled, 0u);
  // An existing Dataset is emptied first, owned buffers included.
  Block old({CVT_CHAR_PTR}, 0, 1, 1);
  Put(&old.d, 0, 0, "goes");
  // This Dataset lives inside a Block, so it must be refilled in place; the Block's destructor
  // then frees the new contents.
  Dataset *reuse = &old.d;
  ASSERT_EQ(DatasetCloneLayout(&reuse, &ds, 1), 0);
  EXPECT_EQ(reuse, &old.d);
  EXPECT_EQ(old.d.columnCount, 3);
  EXPECT_EQ(old.d.columns[0].valueType, CVT_CHAR_LEN16);
  // DatasetDelete releases the struct as well as its contents; ds is a local variable and gets
  // DatasetFree, which releases the contents alone.
  DatasetDelete(fresh);
  DatasetFree(&ds);
}

}  // namespace
