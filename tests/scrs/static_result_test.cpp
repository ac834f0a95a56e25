// Static results over the dataset cache: sequential and absolute reads, the end of the
// result, and large results read back through windows; the keyset record's life cycle.
#include "scrs/static_result.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "scrs/analysis_records.h"
#include "cache_fixture.h"
#include "scrs/keyset_object.h"

namespace {

struct Set {
  StaticResultSet *set = nullptr;
  Dataset *out = nullptr;
  Set() { EXPECT_EQ(SS_Init(&set), 0); }
  ~Set() {
    SS_Free(&set);
    DatasetDelete(out);
  }
  int32_t Fill(int32_t rows, bool longText = false) {
    FakeResult f;
    f.rows = rows;
    f.longText = longText;
    int32_t count = -1;
    const int32_t rc = SS_GetRsltSet(set, &f.binding, 1, &count);
    EXPECT_EQ(count, rows);
    return rc;
  }
  // Reads and checks that out holds rows from..from + n - 1 of the result.
  void Expect(int32_t first, int32_t n, int32_t from, uint32_t got, int32_t nextRow) {
    ASSERT_EQ(SS_GetRows(set, first, n, &out), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->rowsFilled, got);
    for (uint32_t i = 0; i < got; ++i) ASSERT_TRUE(FakeResult::RowIs(out, i, from + static_cast<int32_t>(i))) << i;
    EXPECT_EQ(set->nextRow, nextRow);
  }
};

TEST(StaticResult, SequentialReadsEndWithAnEmptyBlockWithoutColumns) {
  Set s;
  ASSERT_EQ(s.Fill(3), 0);
  s.Expect(kSsSequential, 2, 0, 2, 2);
  s.Expect(kSsSequential, 2, 2, 1, kSsNextRowAtEnd);
  s.Expect(kSsSequential, 2, 0, 0, kSsNextRowAtEnd);
  EXPECT_EQ(s.out->columnCount, 0);
  // An absolute read starts the sequence again from its row.
  s.Expect(1, 2, 1, 2, 1);
  s.Expect(kSsSequential, 2, 1, 2, 3);
}

TEST(StaticResult, AbsoluteReads) {
  Set s;
  ASSERT_EQ(s.Fill(3), 0);
  s.Expect(3, 2, 0, 0, 3);  // just behind the last row: the columns, no rows
  EXPECT_EQ(s.out->columnCount, FakeResult::kColumns);
  s.Expect(0, 0, 0, 0, 3);  // no rows asked: an empty block, nothing else moves
  EXPECT_EQ(s.out->columnCount, 0);
  EXPECT_EQ(SS_GetRows(s.set, -2, 1, &s.out), 15);
  EXPECT_EQ(SS_GetRows(s.set, 0, -1, &s.out), 15);
  EXPECT_EQ(SS_GetRows(nullptr, 0, 1, &s.out), 15);
  EXPECT_EQ(SS_GetRows(s.set, 0, 1, nullptr), 15);
}

// A spilled result read back in runs of every size and place, against the rows themselves.
TEST(StaticResult, SpilledResultReadsEqualTheRows) {
  Set s;
  ASSERT_EQ(s.Fill(6000, true), 0);
  EXPECT_EQ(s.set->windowStart, -1);
  EXPECT_EQ(s.set->cache.state, kDscSpilled);
  s.Expect(kSsSequential, 100, 0, 100, 100);
  s.Expect(5990, 20, 5990, 10, 5990);
  s.Expect(2500, 3000, 2500, 3000, 2500);
  EXPECT_GE(s.set->cache.windowRows, 6000);
  int32_t row = 2500;
  for (int i = 0; i < 5; ++i, row += 7) s.Expect(kSsSequential, 7, row, 7, row + 7);
  s.Expect(0, 1, 0, 1, 0);
  s.Expect(5999, 1, 5999, 1, 5999);
  s.Expect(kSsSequential, 5, 5999, 1, kSsNextRowAtEnd);
}

// A reset closes the spilled cache's files; the next fill starts from nothing.
TEST(StaticResult, ResetAndRefillReplaceTheResult) {
  Set s;
  ASSERT_EQ(s.Fill(5500), 0);
  const int fd = fileno(s.set->cache.dataFile);
  ASSERT_EQ(s.Fill(4), 0);
  EXPECT_EQ(s.set->cache.state, kDscInMemory);
  EXPECT_EQ(s.set->cache.dataFile, nullptr);
  EXPECT_EQ(s.set->windowStart, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  s.Expect(kSsSequential, 10, 0, 4, kSsNextRowAtEnd);
  SS_Reset(s.set);
  EXPECT_EQ(s.set->nextRow, 0);
  EXPECT_EQ(s.set->rows->rowsFilled, 0u);
}

TEST(StaticResult, FailedFillPassesTheCodeOn) {
  Set s;
  FakeResult f;
  f.rows = 500;
  f.failAtFetch = 1;
  EXPECT_EQ(SS_GetRsltSet(s.set, &f.binding, 1, nullptr), 68);
  EXPECT_EQ(SS_GetRsltSet(nullptr, &f.binding, 1, nullptr), 15);
  StaticResultSet *none = nullptr;
  SS_Free(&none);
  SS_Reset(nullptr);
  EXPECT_EQ(SS_Init(nullptr), 15);
}

// Clear keeps what the next keyset read needs (table count, key columns); free drops the
// key columns; the final free takes the rest. The sanitizers see anything left behind.
TEST(KeysetObject, ClearKeepsKeyColumnsAndFreeDropsThem) {
  KeysetObject *k = nullptr;
  ASSERT_EQ(SS_KeysetInit(&k), 0);
  ASSERT_NE(k->keyRows, nullptr);
  EXPECT_EQ(k->keyColumns, nullptr);
  k->keyColumns = elem_array_new(sizeof(ColumnDescriptor));
  ColumnDescriptor key{};
  ASSERT_EQ(elem_array_append(k->keyColumns, &key), 1);
  k->tableCount = 2;
  k->windowStart = 7;
  k->rowStatuses = static_cast<int16_t *>(std::calloc(4, sizeof(int16_t)));
  FakeResult f;
  f.rows = 5300;
  ASSERT_EQ(DSC_Fill(&k->cache, &f.binding, 1, k->keyRows, nullptr), 0);
  ASSERT_EQ(k->cache.state, kDscSpilled);

  SS_KeysetClear(k);
  EXPECT_EQ(k->rowStatuses, nullptr);
  EXPECT_EQ(k->cache.state, kDscInMemory);
  EXPECT_EQ(k->cache.dataFile, nullptr);
  EXPECT_EQ(k->tableCount, 2);
  EXPECT_EQ(k->windowStart, 7);
  ASSERT_NE(k->keyColumns, nullptr);
  EXPECT_EQ(k->keyColumns->count, 1);

  SS_KeysetFree(k);
  EXPECT_EQ(k->keyColumns, nullptr);
  ASSERT_NE(k->keyRows, nullptr);
  KS_FreeKeysetObject(&k);
  EXPECT_EQ(k, nullptr);
  KS_FreeKeysetObject(&k);
  EXPECT_EQ(SS_KeysetInit(nullptr), 15);
}

}  // namespace
