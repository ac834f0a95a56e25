// Handle tables under concurrent allocation and release (also run under ThreadSanitizer).
#include "seam/handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Only the addresses matter: each thread stores its own element, so a lookup shows which thread
// allocated the handle.
int records[4];

TEST(HandleTable, ConcurrentAllocationsGetDistinctIds) {
  struct Table {
    HandleTable t{};
    Table() {
      EXPECT_EQ(HandleTableInit(&t, kTagAgentConnection), 0);
      EXPECT_EQ(HandleTableEnableLock(&t), 0);
    }
    ~Table() { HandleTableDestroy(&t); }
  } tab;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<HandleId>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        HandleId id = 0;
        // Each thread writes only ids[t], and the outer vector never grows, so this bookkeeping
        // needs no lock.
        if (HandleAlloc(&tab.t, &id, &records[t]) == 0) ids[t].push_back(id);
        if (i % 3 == 0 && !ids[t].empty()) {  // release some of our own again
          HandleRelease(&tab.t, ids[t].back());
          ids[t].pop_back();
        }
      }
    });
  for (auto &th : threads) th.join();
  std::set<HandleId> all;
  for (int t = 0; t < kThreads; ++t)
    for (HandleId id : ids[t]) {
      EXPECT_TRUE(all.insert(id).second) << std::hex << id;
      EXPECT_EQ(HandleLookup(&tab.t, id), &records[t]);
    }
  // When every allocation succeeds, each thread releases on i = 0, 3, ..., 498, which is 167
  // times, and keeps 333 handles, so 1332 slots must be in use.
  EXPECT_EQ(tab.t.capacity - tab.t.freeCount, static_cast<int>(all.size()));
}

}  // namespace
