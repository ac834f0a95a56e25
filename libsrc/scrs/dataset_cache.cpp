// The dataset cache: a fill that spills into a temporary file pair once the result outgrows
// memory, and the window reads that bring rows back.
#include "scrs/dataset_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "host/process.h"
#include "scrs/value_stream.h"
#include "util/log.h"

namespace {

// A name that keeps existing is given up after this many: exclusive creation only ever fails
// with "exists" this often when someone plants files on purpose.
constexpr int32_t kMaxNameAttempts = 1000;

// Lines on success paths are for a trace only; without one they would reach the
// application's standard error.
void TraceCache(const char *tmpl, const DSC *cache) {
  if (log_any_sink_open()) log_printf(LL_DEBUG, __FILE__, __LINE__, tmpl, static_cast<const void *>(cache));
}

}  // namespace

DSC *DSC_Init(DSC *cache) {
  if (cache == nullptr) return nullptr;
  cache->state = kDscInMemory;
  cache->dataFile = nullptr;
  cache->indexFile = nullptr;
  cache->windowRows = kDscInitialWindowRows;
  return cache;
}

void DSC_Close(DSC *cache) {
  if (cache == nullptr) return;
  if (cache->dataFile != nullptr) {
    fclose(cache->dataFile);
    TraceCache("DSC_Close: Closed temporary files for pDSC=%p", cache);
  }
  if (cache->indexFile != nullptr) fclose(cache->indexFile);
  cache->dataFile = nullptr;
  cache->indexFile = nullptr;
  cache->state = kDscInMemory;
}

FILE *dsc_OpenTempFile(int32_t *counter) {
  if (counter == nullptr) return nullptr;
  std::string path = ifx::host::temp_directory();
  if (path.empty()) return nullptr;
  if (path.back() != '/') path.push_back('/');
  const size_t folder = path.size();
  for (int32_t attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const uint32_t n = static_cast<uint32_t>((*counter)++);
    char name[48];
    snprintf(name, sizeof name, "zeltmp%x-%x-%x", ifx::host::tick_count(), ifx::host::thread_id(), n);
    path.resize(folder);
    path += name;
    // Exclusive creation never opens what someone planted at the name, file or link.
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return nullptr;
    }
    // Unlinked at once: the open stream is the file's only reference, so closing it or the end
    // of the process (a crash included) removes it.
    if (unlink(path.c_str()) != 0) {
      close(fd);
      return nullptr;
    }
    FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) close(fd);
    return f;
  }
  return nullptr;
}

int32_t dsc_Open(DSC *cache) {
  if (cache == nullptr) return 15;
  int32_t counter = 0;
  FILE *data = dsc_OpenTempFile(&counter);
  if (data == nullptr) return 15;
  FILE *index = dsc_OpenTempFile(&counter);
  if (index == nullptr) {
    fclose(data);
    return 15;
  }
  cache->dataFile = data;
  cache->indexFile = index;
  cache->state = kDscOpened;
  TraceCache("dsc_Open: Opened temporary files for pDSC=%p", cache);
  return 0;
}

int32_t DSC_Fill(DSC *cache, const AgentBinding *lower, AgentHandle lowerCursor, Dataset *rows, int32_t *outTotal) {
  if (cache == nullptr || rows == nullptr) return 15;
  // A pair left open by an earlier fill would take the new rows behind its old index entries.
  if (cache->state != kDscInMemory) DSC_Close(cache);
  DatasetFree(rows);
  bool firstSpill = true;
  int64_t total = 0;
  int32_t result = 0;
  uint32_t got = 0;
  do {
    got = 0;
    if (rows->rowsAllocated == 0) {
      result = AgentCall<&AgentOps::DRV_Fetch>(lower, lowerCursor, static_cast<uint16_t>(kDscBatchRows), rows);
      if (result == 0) got = rows->rowsFilled;
    } else {
      Dataset batch{};
      result = AgentCall<&AgentOps::DRV_Fetch>(lower, lowerCursor, static_cast<uint16_t>(kDscBatchRows), &batch);
      // The end of the result comes as a batch without rows (and without columns): nothing to add.
      if (result == 0 && batch.rowsFilled != 0) result = DatasetAppend(rows, &batch);
      if (result == 0) got = batch.rowsFilled;
      DatasetFree(&batch);
    }
    if (result == 0 && (cache->state == kDscSpilled || rows->rowsFilled > static_cast<uint32_t>(kDscMemoryRows))) {
      if (firstSpill) {
        if (cache->state != kDscSpilled) {
          if (const int32_t rc = dsc_Open(cache); rc != 0) return rc;
        }
        if (!vs_dataset_io(VsMode::kEncode, cache->dataFile, cache->indexFile, rows, 0, 0)) result = 15;
        firstSpill = false;
        cache->state = kDscSpilled;
      } else if (!vs_dataset_append(cache->dataFile, cache->indexFile, rows)) {
        result = 15;
      }
      DatasetFree(rows);
    }
    total += got;
    // Row numbers are 32-bit throughout the cursor library.
    if (result == 0 && total > INT32_MAX) result = 15;
  } while (result == 0 && got != 0);
  if (outTotal != nullptr) *outTotal = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  return result;
}

int32_t DSC_GetWindow(DSC *cache, int32_t first, int32_t n, int32_t *windowStart, Dataset *rows) {
  if (cache == nullptr || rows == nullptr || windowStart == nullptr || first < 0 || n < 0) return 15;
  if (cache->state != kDscSpilled) return 0;
  const int64_t want = 2 * static_cast<int64_t>(n);
  const int64_t start = *windowStart;
  if (start != -1 && first >= start && cache->windowRows >= want &&
      static_cast<int64_t>(first) + n <= start + cache->windowRows)
    return 0;
  cache->windowRows = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(cache->windowRows, want), INT32_MAX));
  int64_t newStart = first - (static_cast<int64_t>(cache->windowRows) - n) / 2;
  if (newStart < 0) newStart = 0;
  DatasetFree(rows);
  if (!vs_dataset_io(VsMode::kDecode, cache->dataFile, cache->indexFile, rows, static_cast<int32_t>(newStart),
                     cache->windowRows))
    return 15;
  *windowStart = static_cast<int32_t>(newStart);
  return 0;
}
