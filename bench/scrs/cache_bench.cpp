// Fills a static result of 1,000,000 rows (integer, double, 20-character text, date) from a
// layer below that makes its rows, so the result spills into the cache's files, then reads it
// back 100 rows at a time from the first row to the end and back again, checking the rows.
// Prints the CPU time of each phase next to that of fetching the same rows without a cache,
// and the peak resident size. Usage: scrs_cache_bench [rows]; exits 1 when a row is wrong or
// the peak resident size reaches 64 MB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cache_fixture.h"
#include "scrs/static_result.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakResidentKb() {
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  fclose(f);
  return kb;
}

constexpr int32_t kRowset = 100;

}  // namespace

int main(int argc, char **argv) {
  const int32_t rows = argc > 1 ? static_cast<int32_t>(std::atol(argv[1])) : 1000000;

  // The same rows fetched forward only, as a cursor without a cache reads them.
  double t0 = CpuSeconds();
  {
    FakeResult f;
    f.rows = rows;
    Dataset batch{};
    int64_t seen = 0;
    do {
      DatasetFree(&batch);
      if (FakeResult::Fetch(0, kRowset, &batch) != 0) return 1;
      seen += batch.rowsFilled;
    } while (batch.rowsFilled != 0);
    DatasetFree(&batch);
    if (seen != rows) return 1;
  }
  const double forwardOnly = CpuSeconds() - t0;

  StaticResultSet *set = nullptr;
  if (SS_Init(&set) != 0) return 1;
  FakeResult f;
  f.rows = rows;
  t0 = CpuSeconds();
  int32_t count = 0;
  if (SS_GetRsltSet(set, &f.binding, 1, &count) != 0 || count != rows) {
    fprintf(stderr, "fill failed\n");
    return 1;
  }
  const double fill = CpuSeconds() - t0;

  Dataset *out = nullptr;
  bool right = true;
  auto read = [&](int32_t first) {
    if (SS_GetRows(set, first, kRowset, &out) != 0) return false;
    const uint32_t want = static_cast<uint32_t>(rows - first < kRowset ? rows - first : kRowset);
    if (out->rowsFilled != want) return false;
    // Every row's integer is checked, every 16th row whole (its text costs a formatting).
    for (uint32_t i = 0; i < out->rowsFilled; ++i) {
      const int32_t r = first + static_cast<int32_t>(i);
      int32_t v;
      std::memcpy(&v, DatasetCell(out, 0, i), 4);
      if (v != FakeResult::Int(r) || (r % 16 == 0 && !FakeResult::RowIs(out, i, r))) return false;
    }
    return true;
  };
  t0 = CpuSeconds();
  for (int32_t r = 0; r < rows && right; r += kRowset) right = read(r);
  const double next = CpuSeconds() - t0;
  t0 = CpuSeconds();
  for (int32_t r = (rows - 1) / kRowset * kRowset; r >= 0 && right; r -= kRowset) right = read(r);
  const double prior = CpuSeconds() - t0;
  DatasetDelete(out);
  SS_Free(&set);

  const long peak = PeakResidentKb();
  printf("rows %d, rowset %d\n", rows, kRowset);
  printf("forward-only fetch   %.3f s CPU\n", forwardOnly);
  printf("fill (spilled)       %.3f s CPU\n", fill);
  printf("FIRST, NEXT to end   %.3f s CPU\n", next);
  printf("PRIOR back to first  %.3f s CPU\n", prior);
  printf("cached / forward-only %.2f\n", forwardOnly > 0 ? (fill + next + prior) / forwardOnly : 0.0);
  printf("peak resident (VmHWM) %ld kB\n", peak);
  if (!right) {
    fprintf(stderr, "a row read back differs from the row written\n");
    return 1;
  }
  return peak >= 0 && peak < 64 * 1024 ? 0 : 1;
}
