// A layer below for the cache's tests and benchmark: a forward-only cursor over a result of
// `rows` rows of four columns (integer, double, 20-character text, date), every value made
// from its row number, fetched in row blocks as the agent hands them out (a block without
// columns at the end).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "seam/agent_ops.h"
#include "seam/dataset.h"

struct FakeResult {
  int32_t rows = 0;
  int32_t served = 0;
  int32_t fetches = 0;
  int32_t failAtFetch = -1;  // this fetch (0-based) answers failCode
  int32_t failCode = 68;
  bool longText = false;     // the text column as an owned buffer (value type 15)
  int32_t dateKind = CVT_DATE;  // the value type the date column is handed out as
  std::function<void()> onFetch;  // runs at the start of every fetch

  static constexpr uint16_t kColumns = 4;
  static constexpr uint32_t kTextSize = 21;  // 20 characters and a terminator

  static FakeResult *current;

  // The values of row r, and a check of a row block's row against them.
  static int32_t Int(int32_t r) { return r * 7 - 3; }
  static double Dbl(int32_t r) { return r * 0.5 + 0.25; }
  static void Text(int32_t r, char out[kTextSize]) { snprintf(out, kTextSize, "row %016d", r); }
  static DatasetDate Date(int32_t r) {
    return {static_cast<int16_t>(1900 + r % 200), static_cast<uint16_t>(1 + r % 12), static_cast<uint16_t>(1 + r % 28)};
  }
  static bool RowIs(const Dataset *ds, uint32_t i, int32_t r) {
    if (ds->columnCount != kColumns || i >= ds->rowsFilled) return false;
    int32_t iv;
    double dv;
    DatasetDate d;
    char want[kTextSize];
    Text(r, want);
    std::memcpy(&iv, DatasetCell(ds, 0, i), 4);
    std::memcpy(&dv, DatasetCell(ds, 1, i), 8);
    std::memcpy(&d, DatasetCell(ds, 3, i), sizeof d);
    const DatasetDate wd = Date(r);
    const uint8_t *text = DatasetCell(ds, 2, i);
    if (ds->columns[2].valueType == CVT_CHAR_PTR) {
      DatasetLongCell lc;
      std::memcpy(&lc, text, sizeof lc);
      if (lc.len != 20 || lc.p == nullptr) return false;
      text = static_cast<const uint8_t *>(lc.p);
    }
    return iv == Int(r) && dv == Dbl(r) && std::memcmp(text, want, kTextSize) == 0 && d.year == wd.year &&
           d.month == wd.month && d.day == wd.day;
  }

  static int32_t Fetch(AgentHandle, uint16_t maxRows, Dataset *out) {
    FakeResult &f = *current;
    if (f.onFetch) f.onFetch();
    if (f.fetches++ == f.failAtFetch) return f.failCode;
    const int32_t n = f.rows - f.served < maxRows ? f.rows - f.served : maxRows;
    if (n <= 0) return DatasetInit(out, 0);
    if (DatasetInit(out, kColumns) != 0) return 16;
    const int32_t types[kColumns] = {CVT_INTEGER, CVT_DOUBLE, f.longText ? CVT_CHAR_PTR : CVT_SZ, f.dateKind};
    const uint32_t sizes[kColumns] = {4, 8, f.longText ? static_cast<uint32_t>(sizeof(DatasetLongCell)) : kTextSize, 6};
    for (uint16_t c = 0; c < kColumns; ++c) out->columns[c] = DatasetColumn{types[c], sizes[c], nullptr, nullptr};
    out->columnCount = kColumns;
    if (DatasetAllocRows(out, static_cast<uint32_t>(n)) != 0) return 16;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t r = f.served + i;
      const int32_t iv = Int(r);
      const double dv = Dbl(r);
      const DatasetDate d = Date(r);
      char text[kTextSize];
      Text(r, text);
      std::memcpy(DatasetCell(out, 0, i), &iv, 4);
      std::memcpy(DatasetCell(out, 1, i), &dv, 8);
      if (f.longText) {
        DatasetLongCell lc{20, std::malloc(kTextSize)};
        if (lc.p == nullptr) return 16;
        std::memcpy(lc.p, text, kTextSize);
        std::memcpy(DatasetCell(out, 2, i), &lc, sizeof lc);
      } else {
        std::memcpy(DatasetCell(out, 2, i), text, kTextSize);
      }
      std::memcpy(DatasetCell(out, 3, i), &d, sizeof d);
      for (uint16_t c = 0; c < kColumns; ++c) out->columns[c].indicators[i] = 0;
    }
    out->rowsFilled = static_cast<uint32_t>(n);
    f.served += n;
    return 0;
  }

  AgentOps ops{};
  AgentBinding binding{0, &ops};
  FakeResult() {
    ops.DRV_Fetch = &Fetch;
    current = this;
  }
  ~FakeResult() { current = nullptr; }
  FakeResult(const FakeResult &) = delete;
  FakeResult &operator=(const FakeResult &) = delete;
};
inline FakeResult *FakeResult::current = nullptr;
