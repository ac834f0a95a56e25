// The dataset cache: when a fill spills, which rows a window read brings in, and the
// temporary files: where they are made, with what mode and name, that planted names are
// never opened, and that nothing stays behind after a close or a killed process.
#include "scrs/dataset_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/process.h"
#include "cache_fixture.h"

namespace {

// A fresh TMPDIR for the test, removed with what it holds at the end.
struct TempDir {
  std::string path;
  std::string saved;
  bool hadSaved = false;
  TempDir() {
    char tmpl[] = "/tmp/dsc_test.XXXXXX";
    path = mkdtemp(tmpl);
    if (const char *old = getenv("TMPDIR")) {
      saved = old;
      hadSaved = true;
    }
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TempDir() {
    for (const std::string &n : Names()) unlink((path + "/" + n).c_str());
    rmdir(path.c_str());
    if (hadSaved) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
      while (const dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

// The name an open, unlinked temporary file had, from the process's descriptor table.
std::string NameOf(FILE *f) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return {};
  std::string s(target, static_cast<size_t>(n));
  const size_t slash = s.rfind('/');
  s = s.substr(slash + 1);
  if (const size_t del = s.find(" (deleted)"); del != std::string::npos) s.resize(del);
  return s;
}

// The counter part of a cache file's name ("zeltmp<tick>-<thread>-<n>").
unsigned long CounterOf(const std::string &name) { return std::stoul(name.substr(name.rfind('-') + 1), nullptr, 16); }

struct Cache {
  DSC dsc;
  Dataset rows{};
  int32_t windowStart = 0;
  Cache() { DSC_Init(&dsc); }
  ~Cache() {
    DSC_Close(&dsc);
    DatasetFree(&rows);
  }
  int32_t Fill(FakeResult &f, int32_t *total) { return DSC_Fill(&dsc, &f.binding, 1, &rows, total); }
};

// How results of each size end: in memory up to 5000 rows, spilled beyond, with every row
// counted; the first write comes at the 26th batch of 200 rows.
TEST(DatasetCache, FillKeepsUpTo5000RowsInMemoryAndSpillsBeyond) {
  struct Case { int32_t rows; int32_t state; uint32_t held; };
  for (const Case t : {Case{0, kDscInMemory, 0}, Case{1, kDscInMemory, 1}, Case{5000, kDscInMemory, 5000},
                       Case{5001, kDscSpilled, 0}, Case{5200, kDscSpilled, 0}, Case{12345, kDscSpilled, 0}}) {
    SCOPED_TRACE(t.rows);
    TempDir tmp;
    FakeResult f;
    f.rows = t.rows;
    Cache c;
    std::vector<int32_t> stateAtFetch;
    f.onFetch = [&] { stateAtFetch.push_back(c.dsc.state); };
    int32_t total = -1;
    ASSERT_EQ(c.Fill(f, &total), 0);
    EXPECT_EQ(total, t.rows);
    EXPECT_EQ(c.dsc.state, t.state);
    EXPECT_EQ(c.rows.rowsFilled, t.held);
    EXPECT_EQ(c.dsc.dataFile != nullptr, t.state == kDscSpilled);
    if (t.rows == 5001) {
      ASSERT_GE(stateAtFetch.size(), 27u);
      EXPECT_EQ(stateAtFetch[25], kDscInMemory);  // the 26th batch is being fetched
      EXPECT_EQ(stateAtFetch[26], kDscSpilled);   // ... and has been written
    }
    for (uint32_t i = 0; i < c.rows.rowsFilled; ++i) ASSERT_TRUE(FakeResult::RowIs(&c.rows, i, static_cast<int32_t>(i)));
    EXPECT_TRUE(tmp.Names().empty());
  }
}

// Window reads over a spilled result of 20000 rows, each step seen from the one before.
TEST(DatasetCache, WindowsCentreTheAskedRowsAndReadOnlyWhenTheyAreMissing) {
  TempDir tmp;
  FakeResult f;
  f.rows = 20000;
  f.longText = true;
  Cache c;
  ASSERT_EQ(c.Fill(f, nullptr), 0);
  ASSERT_EQ(c.dsc.state, kDscSpilled);
  c.windowStart = -1;  // as the owner sets it after a fill that spilled
  EXPECT_EQ(c.rows.rowsFilled, 0u);

  struct Step { int32_t first, n, start; uint32_t held; bool reads; int32_t windowRows; };
  const Step steps[] = {
      {10000, 20, 7510, 5000, true, 5000},    // 10000 - (5000 - 20) / 2
      {10020, 20, 7510, 5000, false, 5000},   // inside the held window
      {12490, 20, 7510, 5000, false, 5000},   // its last rows
      {12491, 20, 10001, 5000, true, 5000},   // one row beyond it
      {19990, 10, 17495, 2505, true, 5000},   // the file ends first
      {100, 20, 0, 5000, true, 5000},         // raised to row 0
      {4000, 3000, 2500, 6000, true, 6000},   // a large request widens every later window
      {9000, 20, 6010, 6000, true, 6000},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.first);
    const off_t before = ftello(c.dsc.dataFile);
    ASSERT_EQ(DSC_GetWindow(&c.dsc, s.first, s.n, &c.windowStart, &c.rows), 0);
    EXPECT_EQ(c.windowStart, s.start);
    EXPECT_EQ(c.rows.rowsFilled, s.held);
    EXPECT_EQ(ftello(c.dsc.dataFile) != before, s.reads);
    EXPECT_EQ(c.dsc.windowRows, s.windowRows);
    for (int32_t r = s.first; r < s.first + s.n && r < 20000; ++r)
      ASSERT_TRUE(FakeResult::RowIs(&c.rows, static_cast<uint32_t>(r - c.windowStart), r));
  }

  // The window size outlives a close and a new fill.
  DSC_Close(&c.dsc);
  EXPECT_EQ(c.dsc.windowRows, 6000);
  FakeResult g;
  g.rows = 6000;
  ASSERT_EQ(c.Fill(g, nullptr), 0);
  EXPECT_EQ(c.dsc.windowRows, 6000);
}

// A second fill over a cache whose files are still open starts a new pair: rows of another
// size must not be read through the first fill's index.
TEST(DatasetCache, FillOverAnOpenCacheStartsAfresh) {
  TempDir tmp;
  Cache c;
  FakeResult f;
  f.rows = 7000;
  f.longText = true;
  ASSERT_EQ(c.Fill(f, nullptr), 0);
  FakeResult g;
  g.rows = 6000;
  ASSERT_EQ(c.Fill(g, nullptr), 0);
  c.windowStart = -1;
  ASSERT_EQ(DSC_GetWindow(&c.dsc, 5990, 10, &c.windowStart, &c.rows), 0);
  EXPECT_EQ(c.rows.rowsFilled, static_cast<uint32_t>(6000 - c.windowStart));
  for (int32_t r = 5990; r < 6000; ++r) ASSERT_TRUE(FakeResult::RowIs(&c.rows, static_cast<uint32_t>(r - c.windowStart), r));
}

TEST(DatasetCache, WindowOfAnUnspilledCacheReadsNothing) {
  FakeResult f;
  f.rows = 5000;
  Cache c;
  ASSERT_EQ(c.Fill(f, nullptr), 0);
  const DatasetColumn *columns = c.rows.columns;
  EXPECT_EQ(DSC_GetWindow(&c.dsc, 4990, 20, &c.windowStart, &c.rows), 0);
  EXPECT_EQ(c.rows.columns, columns);
  EXPECT_EQ(c.rows.rowsFilled, 5000u);
  EXPECT_EQ(c.windowStart, 0);
  EXPECT_EQ(DSC_GetWindow(&c.dsc, 0, 1, &c.windowStart, nullptr), 15);
}

// Failures: the lower fetch's code with the rows so far counted; no temporary folder; a value
// the files cannot hold.
TEST(DatasetCache, FillFailures) {
  {
    FakeResult f;
    f.rows = 1000;
    f.failAtFetch = 3;
    Cache c;
    int32_t total = -1;
    EXPECT_EQ(c.Fill(f, &total), 68);
    EXPECT_EQ(total, 600);
    EXPECT_EQ(c.rows.rowsFilled, 600u);
  }
  {
    TempDir tmp;
    setenv("TMPDIR", (tmp.path + "/missing").c_str(), 1);
    FakeResult f;
    f.rows = 6000;
    Cache c;
    int32_t total = -1;
    EXPECT_EQ(c.Fill(f, &total), 15);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(c.dsc.state, kDscInMemory);
    EXPECT_EQ(c.dsc.dataFile, nullptr);
  }
  {
    TempDir tmp;
    FakeResult f;
    f.rows = 6000;
    f.dateKind = 40;  // a kind the files cannot code
    Cache c;
    EXPECT_EQ(c.Fill(f, nullptr), 15);
    EXPECT_EQ(c.dsc.state, kDscSpilled);
  }
}

TEST(DatasetCache, CloseDeletesTheFilesAndCanRepeat) {
  TempDir tmp;
  DSC dsc;
  DSC_Init(&dsc);
  ASSERT_EQ(dsc_Open(&dsc), 0);
  EXPECT_EQ(dsc.state, kDscOpened);
  const int fd = fileno(dsc.dataFile);
  DSC_Close(&dsc);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is gone, and with it the unlinked file
  EXPECT_EQ(dsc.dataFile, nullptr);
  EXPECT_EQ(dsc.indexFile, nullptr);
  DSC_Close(&dsc);
  EXPECT_EQ(dsc.state, kDscInMemory);
  EXPECT_TRUE(tmp.Names().empty());
}

// Mode 0600 whatever the umask allows, no name left in the folder, and counters 0 and 1.
TEST(DatasetCache, TemporaryFilesArePrivateAndUnlinkedAtOnce) {
  TempDir tmp;
  const mode_t oldMask = umask(0);
  DSC dsc;
  DSC_Init(&dsc);
  ASSERT_EQ(dsc_Open(&dsc), 0);
  umask(oldMask);
  for (FILE *f : {dsc.dataFile, dsc.indexFile}) {
    struct stat st;
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  const std::string data = NameOf(dsc.dataFile), index = NameOf(dsc.indexFile);
  char prefix[48];
  snprintf(prefix, sizeof prefix, "-%x-", ifx::host::thread_id());
  EXPECT_EQ(data.rfind("zeltmp", 0), 0u) << data;
  EXPECT_NE(data.find(prefix), std::string::npos) << data;
  EXPECT_EQ(CounterOf(data), 0u);
  EXPECT_EQ(CounterOf(index), 1u);
  EXPECT_TRUE(tmp.Names().empty());
  DSC_Close(&dsc);
}

// Files and links planted at the names the next open would take (every tick of the coming
// seconds, counter 0, and links at counter 1) are skipped, never opened or followed.
TEST(DatasetCache, PlantedFilesAndLinksAreNeverOpened) {
  TempDir tmp;
  const std::string victim = tmp.path + "/victim";
  {
    FILE *v = fopen(victim.c_str(), "w");
    ASSERT_NE(v, nullptr);
    fputs("keep", v);
    fclose(v);
  }
  // Plant names until they reach a second past the clock, however slowly a busy machine
  // creates them, so that the cache's open below still meets planted names.
  const uint32_t now = ifx::host::tick_count(), tid = ifx::host::thread_id();
  for (uint32_t t = now; static_cast<int32_t>(t - (ifx::host::tick_count() + 1000)) < 0; ++t) {
    ASSERT_LT(t - now, 100000u) << "the clock ran ahead of the planting";
    char name[64];
    snprintf(name, sizeof name, "/zeltmp%x-%x-0", t, tid);
    ASSERT_EQ(close(open((tmp.path + name).c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    snprintf(name, sizeof name, "/zeltmp%x-%x-1", t, tid);
    ASSERT_EQ(symlink(victim.c_str(), (tmp.path + name).c_str()), 0);
  }
  const size_t planted = tmp.Names().size();

  DSC dsc;
  DSC_Init(&dsc);
  ASSERT_EQ(dsc_Open(&dsc), 0);
  EXPECT_EQ(CounterOf(NameOf(dsc.dataFile)), 2u);
  EXPECT_EQ(CounterOf(NameOf(dsc.indexFile)), 3u);
  ASSERT_EQ(fputs("cache bytes", dsc.dataFile), 1);
  ASSERT_EQ(fflush(dsc.dataFile), 0);
  DSC_Close(&dsc);

  FILE *v = fopen(victim.c_str(), "r");
  char buf[16] = {};
  ASSERT_NE(fgets(buf, sizeof buf, v), nullptr);
  fclose(v);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(tmp.Names().size(), planted);
  struct stat st;
  char first[64];
  snprintf(first, sizeof first, "/zeltmp%x-%x-0", now, tid);
  ASSERT_EQ(stat((tmp.path + first).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// A process killed while its cache has spilled leaves no file behind.
TEST(DatasetCache, KilledProcessLeavesNoFiles) {
  TempDir tmp;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FakeResult f;
    f.rows = 8000;
    Cache c;
    const char ok = c.Fill(f, nullptr) == 0 && c.dsc.state == kDscSpilled ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  EXPECT_EQ(ok, 'y');
  // The child holds its two files open ...
  int open = 0;
  if (DIR *d = opendir(("/proc/" + std::to_string(child) + "/fd").c_str())) {
    while (const dirent *e = readdir(d)) {
      char target[4096];
      const std::string link = "/proc/" + std::to_string(child) + "/fd/" + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).find("/zeltmp") != std::string::npos) ++open;
    }
    closedir(d);
  }
  EXPECT_EQ(open, 2);
  // ... yet the folder holds no name, before or after the kill.
  EXPECT_TRUE(tmp.Names().empty());
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(tmp.Names().empty());
}

}  // namespace
