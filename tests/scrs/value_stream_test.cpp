// The cache's file pair: the bytes of every value kind, the layout of both files, appends,
// window reads, and reads of damaged files, which must fail rather than write past a cell.
#include "scrs/value_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A data file and an index file, anonymous temporary files closed at the end.
struct FilePair {
  FILE *data = tmpfile();
  FILE *index = tmpfile();
  ~FilePair() {
    if (data) fclose(data);
    if (index) fclose(index);
  }
  static Bytes All(FILE *f) {
    fflush(f);
    fseeko(f, 0, SEEK_END);
    Bytes b(static_cast<size_t>(ftello(f)));
    fseeko(f, 0, SEEK_SET);
    if (!b.empty()) {
      EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
    }
    return b;
  }
  static void Put(FILE *f, const Bytes &b) {
    ASSERT_EQ(ftruncate(fileno(f), 0), 0);
    fseeko(f, 0, SEEK_SET);
    if (!b.empty()) {
      ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    }
    fflush(f);
  }
};

// A row block that frees itself.
struct Rows {
  Dataset ds{};
  Rows() = default;
  // Columns of the given kinds and element sizes, rows allocated, none filled.
  Rows(std::initializer_list<std::pair<int32_t, uint32_t>> columns, uint32_t rows) {
    DatasetInit(&ds, static_cast<uint16_t>(columns.size()));
    for (const auto &[kind, size] : columns) ds.columns[ds.columnCount++] = DatasetColumn{kind, size, nullptr, nullptr};
    EXPECT_EQ(DatasetAllocRows(&ds, rows), 0);
  }
  ~Rows() { DatasetFree(&ds); }
  Dataset *operator->() { return &ds; }
  uint8_t *Cell(uint16_t c, uint32_t r) { return DatasetCell(&ds, c, r); }
};

void Le32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Le64(Bytes &b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes Index(std::initializer_list<uint64_t> offsets) {
  Bytes b;
  for (uint64_t o : offsets) Le64(b, o);
  return b;
}
// Header and column entries of a file of one column.
Bytes Head(int32_t rows, int32_t kind, uint32_t size) {
  Bytes b;
  Le32(b, 1);
  Le32(b, static_cast<uint32_t>(rows));
  Le32(b, static_cast<uint32_t>(kind));
  Le32(b, size);
  return b;
}

struct FixedCase {
  const char *name;
  int32_t kind;
  uint32_t size;
  Bytes cell;
  Bytes encoded;  // the value's bytes behind its indicator
  Bytes back;     // the cell as read back, when not the cell itself
};

const FixedCase kFixed[] = {
    {"nothing", CVT_NONE, 1, {0x5A}, {}, {0}},
    {"fixed char keeps bytes behind the text", CVT_CHAR, 5, {'a', 'b', 0, 'x', 'y'}, {'a', 'b', 0, 'x', 'y'}, {}},
    {"fixed binary", CVT_BINARY, 3, {1, 0, 2}, {1, 0, 2}, {}},
    {"terminated char, whole cell", CVT_SZ, 4, {'a', 'b', 0, 'z'}, {'a', 'b', 0, 'z'}, {}},
    {"fixed wide", CVT_WCHAR, 4, {'a', 0, 'b', 0}, {'a', 0, 'b', 0}, {}},
    {"terminated wide", CVT_WSZ, 4, {'a', 0, 0, 0}, {'a', 0, 0, 0}, {}},
    {"bit zero-extended", CVT_BIT, 1, {0xFE}, {0xFE, 0, 0, 0}, {}},
    {"unsigned 8-bit zero-extended", CVT_UTINYINT, 1, {0x80}, {0x80, 0, 0, 0}, {}},
    {"signed 8-bit sign-extended", CVT_TINYINT, 1, {0xFB}, {0xFB, 0xFF, 0xFF, 0xFF}, {}},
    {"signed 16-bit sign-extended", CVT_SMALLINT, 2, {0xFE, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}, {}},
    {"unsigned 16-bit zero-extended", CVT_USMALLINT, 2, {0xFE, 0xFF}, {0xFE, 0xFF, 0, 0}, {}},
    {"signed 32-bit", CVT_INTEGER, 4, {1, 2, 3, 0x84}, {1, 2, 3, 0x84}, {}},
    {"unsigned 32-bit", CVT_UINTEGER, 4, {0xFF, 0, 0, 0x80}, {0xFF, 0, 0, 0x80}, {}},
    {"float", CVT_REAL, 4, {0, 0, 0x80, 0x3F}, {0, 0, 0x80, 0x3F}, {}},
    {"double", CVT_DOUBLE, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    {"date: year signed, month and day unsigned", CVT_DATE, 6, {0xFF, 0xFF, 0x0C, 0, 0xFF, 0x80},
     {0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0, 0, 0, 0xFF, 0x80, 0, 0}, {}},
    {"time", CVT_TIME, 6, {23, 0, 0xFF, 0xFF, 58, 0}, {23, 0, 0, 0, 0xFF, 0xFF, 0, 0, 58, 0, 0, 0}, {}},
    {"timestamp: 28 bytes", CVT_TIMESTAMP, 16, {0xE8, 0x07, 2, 0, 29, 0, 1, 0, 2, 0, 0x80, 0xFF, 4, 3, 2, 1},
     {0xE8, 0x07, 0, 0, 2, 0, 0, 0, 29, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x80, 0xFF, 0, 0, 4, 3, 2, 1}, {}},
    {"char with 1-byte length", CVT_CHAR_LEN8, 4, {2, 'h', 'i', 0x55}, {2, 0, 0, 0, 'h', 'i'}, {2, 'h', 'i', 0}},
    {"char with 2-byte length", CVT_CHAR_LEN16, 6, {3, 0, 'a', 'b', 'c', 9}, {3, 0, 0, 0, 'a', 'b', 'c'},
     {3, 0, 'a', 'b', 'c', 0}},
    {"binary with 4-byte length", CVT_BINARY_LEN32, 8, {2, 0, 0, 0, 7, 8, 9, 9}, {2, 0, 0, 0, 7, 8},
     {2, 0, 0, 0, 7, 8, 0, 0}},
    {"wide with 4-byte character count", CVT_WCHAR_LEN32, 8, {1, 0, 0, 0, 'z', 0, 9, 9}, {1, 0, 0, 0, 'z', 0},
     {1, 0, 0, 0, 'z', 0, 0, 0}},
    {"binary with 1-byte length, full cell", CVT_BINARY_LEN8, 3, {2, 7, 8}, {2, 0, 0, 0, 7, 8}, {}},
};

// Each kind, as row 0 of a one-column pair with a NULL row 1: the whole data file byte for
// byte, the index, and the cells read back.
TEST(ValueStream, EveryFixedKindIsCodedAsTheFormatSaysAndReadsBack) {
  for (const FixedCase &t : kFixed) {
    SCOPED_TRACE(t.name);
    FilePair f;
    Rows w({{t.kind, t.size}}, 2);
    std::memcpy(w.Cell(0, 0), t.cell.data(), t.size);
    w->columns[0].indicators[0] = 0;
    w->rowsFilled = 2;
    ASSERT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &w.ds, 0, 0), 1);

    Bytes want = Head(2, t.kind, t.size);
    Le32(want, 0);
    want.insert(want.end(), t.encoded.begin(), t.encoded.end());
    Le32(want, 0xFFFFFFFF);
    EXPECT_EQ(FilePair::All(f.data), want);
    EXPECT_EQ(FilePair::All(f.index), Index({16, 16 + 4 + t.encoded.size()}));

    Rows r;
    ASSERT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 0, 0), 1);
    ASSERT_EQ(r->rowsFilled, 2u);
    ASSERT_EQ(r->columns[0].elementSize, t.size);
    const Bytes &back = t.back.empty() ? t.cell : t.back;
    EXPECT_EQ(Bytes(r.Cell(0, 0), r.Cell(0, 0) + t.size), back);
    EXPECT_EQ(r->columns[0].indicators[0], 0);
    EXPECT_EQ(r->columns[0].indicators[1], kIndNull);
  }
}

struct LongCase {
  const char *name;
  int32_t kind;
  std::string value;  // bytes; for wide text two bytes per character
  uint32_t len;       // as the cell states it
};
const LongCase kLong[] = {
    {"narrow text", CVT_CHAR_PTR, "abc", 3},
    {"empty narrow text", CVT_CHAR_PTR, "", 0},
    {"binary with a zero byte", CVT_BINARY_PTR, std::string("a\0b\xFF", 4), 4},
    {"empty binary", CVT_BINARY_PTR, "", 0},
    {"wide text", CVT_WCHAR_PTR, std::string("x\0y\0", 4), 2},
};

// The by-pointer kinds: a length and the bytes; read back into new buffers that texts end
// with a terminator, and an empty binary value without one.
TEST(ValueStream, ByPointerKindsCarryTheirLengthAndBytes) {
  for (const LongCase &t : kLong) {
    SCOPED_TRACE(t.name);
    FilePair f;
    Rows w({{t.kind, sizeof(DatasetLongCell)}}, 1);
    DatasetLongCell lc{t.len, t.value.empty() ? nullptr : std::malloc(t.value.size())};
    if (lc.p) std::memcpy(lc.p, t.value.data(), t.value.size());
    std::memcpy(w.Cell(0, 0), &lc, sizeof lc);
    w->columns[0].indicators[0] = 0;
    w->rowsFilled = 1;
    ASSERT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &w.ds, 0, 0), 1);
    Bytes want = Head(1, t.kind, sizeof(DatasetLongCell));
    Le32(want, 0);
    Le32(want, t.len);
    want.insert(want.end(), t.value.begin(), t.value.end());
    EXPECT_EQ(FilePair::All(f.data), want);

    Rows r;
    ASSERT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 0, 0), 1);
    DatasetLongCell got;
    std::memcpy(&got, r.Cell(0, 0), sizeof got);
    EXPECT_EQ(got.len, t.len);
    if (t.kind == CVT_BINARY_PTR && t.len == 0) {
      EXPECT_EQ(got.p, nullptr);
      continue;
    }
    ASSERT_NE(got.p, nullptr);
    const auto *p = static_cast<const char *>(got.p);
    EXPECT_EQ(std::string(p, t.value.size()), t.value);
    const size_t terminator = t.kind == CVT_WCHAR_PTR ? 2 : t.kind == CVT_CHAR_PTR ? 1 : 0;
    EXPECT_EQ(std::string(p + t.value.size(), terminator), std::string(terminator, '\0'));
  }
}

// A kind the format does not know: a NULL is only its indicator, a present value fails.
TEST(ValueStream, UnknownKindIsCodedOnlyWhenNull) {
  FilePair f;
  Rows w({{40, 4}}, 1);
  w->rowsFilled = 1;
  ASSERT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &w.ds, 0, 0), 1);
  Rows r;
  ASSERT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 0, 0), 1);
  EXPECT_EQ(r->columns[0].indicators[0], kIndNull);

  FilePair g;
  w->columns[0].indicators[0] = 0;
  EXPECT_EQ(vs_dataset_io(VsMode::kEncode, g.data, g.index, &w.ds, 0, 0), 0);
}

// Two columns of 5200 rows, then 200 appended: the first row behind the 24 bytes of header and
// entries, the header and the index counting 5400 rows, windows anywhere reading the right rows.
TEST(ValueStream, AppendExtendsThePairAndWindowsReadAnyRun) {
  FilePair f;
  auto fill = [](Rows &rows, int32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t v = from + static_cast<int32_t>(i);
      std::memcpy(rows.Cell(0, i), &v, 4);
      std::string s(static_cast<size_t>(v % 7), 'q');
      DatasetLongCell lc{static_cast<uint32_t>(s.size()), std::malloc(s.size() + 1)};
      std::memcpy(lc.p, s.c_str(), s.size() + 1);
      std::memcpy(rows.Cell(1, i), &lc, sizeof lc);
      rows->columns[0].indicators[i] = 0;
      rows->columns[1].indicators[i] = v % 5 == 0 ? kIndNull : 0;
    }
    rows->rowsFilled = n;
  };
  Rows first({{CVT_INTEGER, 4}, {CVT_CHAR_PTR, sizeof(DatasetLongCell)}}, 5200);
  fill(first, 0, 5200);
  ASSERT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &first.ds, 0, 0), 1);
  EXPECT_EQ(FilePair::All(f.index).size(), 5200u * 8);
  const Bytes index0 = FilePair::All(f.index);
  EXPECT_EQ(Bytes(index0.begin(), index0.begin() + 8), Index({24}));

  Rows more({{CVT_INTEGER, 4}, {CVT_CHAR_PTR, sizeof(DatasetLongCell)}}, 200);
  fill(more, 5200, 200);
  ASSERT_EQ(vs_dataset_append(f.data, f.index, &more.ds), 1);
  const Bytes data = FilePair::All(f.data);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{2, 0, 0, 0, 0x18, 0x15, 0, 0}));  // 5400
  EXPECT_EQ(FilePair::All(f.index).size(), 5400u * 8);

  struct Window { int32_t first, max, rows; };
  for (const Window w : {Window{5195, 10, 10}, Window{0, 3, 3}, Window{5399, 50, 1}, Window{5000, 0, 400}}) {
    SCOPED_TRACE(w.first);
    Rows r;
    ASSERT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, w.first, w.max), 1);
    ASSERT_EQ(r->rowsFilled, static_cast<uint32_t>(w.rows));
    for (uint32_t i = 0; i < r->rowsFilled; ++i) {
      const int32_t v = w.first + static_cast<int32_t>(i);
      int32_t got;
      std::memcpy(&got, r.Cell(0, i), 4);
      ASSERT_EQ(got, v);
      if (v % 5 == 0) {
        ASSERT_EQ(r->columns[1].indicators[i], kIndNull);
        continue;
      }
      DatasetLongCell lc;
      std::memcpy(&lc, r.Cell(1, i), sizeof lc);
      ASSERT_EQ(std::string(static_cast<const char *>(lc.p)), std::string(static_cast<size_t>(v % 7), 'q'));
    }
  }
  Rows past;
  EXPECT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &past.ds, 5400, 0), 0);
}

TEST(ValueStream, EmptyBlocksAndPairs) {
  // No columns: nothing is written but the header, and nothing is read.
  FilePair f;
  Rows none;
  EXPECT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &none.ds, 0, 0), 0);
  EXPECT_EQ(FilePair::All(f.data).size(), 8u);
  Rows r;
  EXPECT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 0, 0), 0);

  // Appending no rows leaves both files as they were.
  FilePair g;
  Rows one({{CVT_INTEGER, 4}}, 1);
  one->rowsFilled = 1;
  ASSERT_EQ(vs_dataset_io(VsMode::kEncode, g.data, g.index, &one.ds, 0, 0), 1);
  const Bytes data = FilePair::All(g.data), index = FilePair::All(g.index);
  Rows empty({{CVT_INTEGER, 4}}, 0);
  EXPECT_EQ(vs_dataset_append(g.data, g.index, &empty.ds), 1);
  EXPECT_EQ(FilePair::All(g.data), data);
  EXPECT_EQ(FilePair::All(g.index), index);
}

// Damaged pairs fail the read; under the sanitizers a read that wrote past a cell would
// abort instead.
TEST(ValueStream, DamagedFilesFailTheRead) {
  struct Damaged { const char *name; Bytes data; Bytes index; };
  auto file = [](int32_t kind, uint32_t size, Bytes value) {
    Bytes b = Head(1, kind, size);
    Le32(b, 0);
    b.insert(b.end(), value.begin(), value.end());
    return b;
  };
  const Damaged cases[] = {
      {"1-byte count beyond its cell", file(CVT_CHAR_LEN8, 3, {3, 0, 0, 0, 'a', 'b', 'c'}), Index({16})},
      {"2-byte count too wide for its field", file(CVT_CHAR_LEN16, 6, {0, 0, 1, 0}), Index({16})},
      {"4-byte count beyond its cell", file(CVT_BINARY_LEN32, 8, {5, 0, 0, 0, 1, 2, 3, 4, 5}), Index({16})},
      {"character count beyond its cell", file(CVT_WCHAR_LEN32, 8, {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}),
       Index({16})},
      {"long value longer than the file", file(CVT_CHAR_PTR, 16, {0xFF, 0xFF, 0xFF, 0x7F, 'a'}), Index({16})},
      {"value cut short", file(CVT_DOUBLE, 8, {1, 2, 3}), Index({16})},
      {"index past the data", file(CVT_INTEGER, 4, {1, 2, 3, 4}), Index({4096})},
      {"index missing", file(CVT_INTEGER, 4, {1, 2, 3, 4}), {}},
      {"negative element size", file(CVT_CHAR, 0xFFFFFFF0u, {}), Index({16})},
      {"date cell narrower than a date", file(CVT_DATE, 2, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}), Index({16})},
      {"counted cell without room for its count", file(CVT_CHAR_LEN32, 2, {0, 0, 0, 0}), Index({16})},
      {"kind the format does not know", file(40, 4, {1, 2, 3, 4}), Index({16})},
  };
  for (const Damaged &t : cases) {
    SCOPED_TRACE(t.name);
    FilePair f;
    FilePair::Put(f.data, t.data);
    FilePair::Put(f.index, t.index);
    Rows r;
    EXPECT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 0, 0), 0);
  }
}

// Row offsets are 64-bit: a row placed beyond 4 GiB (a sparse file) is found, where a 32-bit
// offset would wrap to the start of the file and read another row.
TEST(ValueStream, RowOffsetsBeyondFourGigabytes) {
  FilePair f;
  Rows w({{CVT_INTEGER, 4}}, 2);
  const int32_t values[2] = {11, 22};
  for (uint32_t i = 0; i < 2; ++i) {
    std::memcpy(w.Cell(0, i), &values[i], 4);
    w->columns[0].indicators[i] = 0;
  }
  w->rowsFilled = 2;
  ASSERT_EQ(vs_dataset_io(VsMode::kEncode, f.data, f.index, &w.ds, 0, 0), 1);
  // Row 1 moves to 5 GiB + 16: its bytes go there and its index entry says so.
  const uint64_t far = (5ull << 30) + 16;
  Bytes row;
  Le32(row, 0);
  Le32(row, 33);
  ASSERT_EQ(fseeko(f.data, static_cast<off_t>(far), SEEK_SET), 0);
  if (fwrite(row.data(), 1, row.size(), f.data) != row.size() || fflush(f.data) != 0)
    GTEST_SKIP() << "no room for a sparse file of 5 GiB here";
  ASSERT_EQ(fseeko(f.index, 8, SEEK_SET), 0);
  const Bytes entry = Index({far});
  ASSERT_EQ(fwrite(entry.data(), 1, 8, f.index), 8u);
  fflush(f.index);

  Rows r;
  ASSERT_EQ(vs_dataset_io(VsMode::kDecode, f.data, f.index, &r.ds, 1, 0), 1);
  ASSERT_EQ(r->rowsFilled, 1u);
  int32_t got;
  std::memcpy(&got, r.Cell(0, 0), 4);
  EXPECT_EQ(got, 33);
}

}  // namespace
