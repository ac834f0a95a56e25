// Handle tables: ids, growth, the 65535-slot limit, stale and foreign ids.
#include "seam/handle_table.h"

#include <gtest/gtest.h>


namespace {

// Owns a HandleTable with locking enabled and destroys it at the end of a test. The ids it hands
// out carry the tag in the upper 16 bits and the slot number in the lower 16.
struct Table {
  HandleTable t{};
  explicit Table(int32_t tag) {
    EXPECT_EQ(HandleTableInit(&t, tag), 0);
    EXPECT_EQ(HandleTableEnableLock(&t), 0);
  }
  ~Table() { HandleTableDestroy(&t); }
  HandleId Alloc(void *rec) {
    // Starts with a value that no test expects, so an id that was not written is noticed.
    HandleId id = 0xDEADBEEF;
    EXPECT_EQ(HandleAlloc(&t, &id, rec), 0);
    return id;
  }
};

// Their addresses serve as records to compare; the integers themselves are not used.
int records[16];

TEST(HandleTable, HandsOutLowestFreeSlotAndReusesIt) {
  Table tab(3);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(tab.Alloc(&records[i]), 0x30000u + i);
  HandleRelease(&tab.t, 0x30002);
  EXPECT_EQ(HandleLookup(&tab.t, 0x30002), nullptr);
  // Taken after the first release, because counting the slot as free twice would let freeCount run
  // ahead of the slots.
  const uint16_t freeAfterRelease = tab.t.freeCount;
  HandleRelease(&tab.t, 0x30002);  // a second release changes nothing
  EXPECT_EQ(tab.t.freeCount, freeAfterRelease);
  EXPECT_EQ(tab.Alloc(&records[9]), 0x30002u);
  EXPECT_EQ(HandleLookup(&tab.t, 0x30002), &records[9]);  // the old id now names the new record
  EXPECT_EQ(HandleLookup(&tab.t, 0x30003), &records[3]);
}

TEST(HandleTable, GrowsByFiveSlots) {
  Table tab(1);
  EXPECT_EQ(tab.t.capacity, 5);
  EXPECT_EQ(tab.t.freeCount, 5);
  for (int i = 0; i < 5; ++i) tab.Alloc(&records[i]);
  EXPECT_EQ(tab.t.freeCount, 0);
  // The sixth handle makes the table grow from 5 to 10 slots and takes slot 5, leaving 4 free. Ids
  // issued before must still resolve afterwards.
  EXPECT_EQ(tab.Alloc(&records[5]), 0x10005u);
  EXPECT_EQ(tab.t.capacity, 10);
  EXPECT_EQ(tab.t.freeCount, 4);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(HandleLookup(&tab.t, 0x10000u + i), &records[i]) << i;
}

TEST(HandleTable, RefusesTheHandleAfter65535) {
  Table tab(2);
  HandleId id = 0;
  // Slots run from 0 to 65534, so the last id is 0x2FFFE. The sixteen records are reused in turn,
  // which puts records[14] in that slot.
  for (uint32_t i = 0; i < kHandleMaxSlots; ++i) {
    ASSERT_EQ(HandleAlloc(&tab.t, &id, &records[i % 16]), 0) << i;
    ASSERT_EQ(id, 0x20000u | i);
  }
  EXPECT_EQ(tab.t.capacity, 65535);
  EXPECT_EQ(tab.t.freeCount, 0);
  // Set to something other than 0 to show that a refused allocation clears the id.
  id = 0x12345;
  EXPECT_EQ(HandleAlloc(&tab.t, &id, &records[0]), kHandleLimitExceeded);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(tab.t.capacity, 65535);  // unchanged
  EXPECT_EQ(HandleLookup(&tab.t, 0x2FFFE), &records[65534 % 16]);
  // A released slot is found again even in a full table.
  HandleRelease(&tab.t, 0x20007);
  EXPECT_EQ(HandleAlloc(&tab.t, &id, &records[1]), 0);
  EXPECT_EQ(id, 0x20007u);
}

TEST(HandleTable, StaleForgedAndForeignIdsResolveToNull) {
  Table conns(2), stmts(3);
  const HandleId c = conns.Alloc(&records[0]);
  const HandleId s = stmts.Alloc(&records[1]);
  stmts.Alloc(&records[2]);
  HandleRelease(&stmts.t, 0x30001);
  struct Case { const char *what; HandleTable *table; HandleId id; };
  // Here c is 0x20000 and s is 0x30000. The tag is checked as well as the slot: id 0 points at
  // slot 0, which is live in stmts, and fails because its upper half is not 3.
  const Case cases[] = {
      {"another table's id", &stmts.t, c},
      {"right slot, other tag", &conns.t, (s & 0xFFFF) | 0x40000},
      {"slot beyond capacity", &stmts.t, 0x30005},
      {"slot at the 16-bit edge", &stmts.t, 0x3FFFF},
      {"released id", &stmts.t, 0x30001},
      {"zero upper half on a free slot", &stmts.t, 0x00003},
      {"zero", &stmts.t, 0},
      {"null table", nullptr, s},
  };
  for (const Case &k : cases) EXPECT_EQ(HandleLookup(k.table, k.id), nullptr) << k.what;
  // Releasing foreign or stale ids leaves the live ones alone.
  for (const Case &k : cases) HandleRelease(k.table, k.id);
  EXPECT_EQ(HandleLookup(&conns.t, c), &records[0]);
  EXPECT_EQ(HandleLookup(&stmts.t, s), &records[1]);
}

// Tag 0 is replaced by -1, which gives the upper half 0xFFFF. With a real 0 the first id would be
// 0, the value a failed allocation returns.
TEST(HandleTable, TagsGiveUnsignedUpperHalves) {
  Table zero(0), cursors(kTagAgentCursor), servers(kTagAgentServer);
  EXPECT_EQ(zero.t.tag, -1);
  EXPECT_EQ(zero.Alloc(&records[0]), 0xFFFF0000u);
  EXPECT_EQ(HandleLookup(&zero.t, 0xFFFF0000u), &records[0]);
  EXPECT_EQ(cursors.Alloc(&records[1]), 0xCCCC0000u);
  EXPECT_EQ(cursors.Alloc(&records[2]), 0xCCCC0001u);
  EXPECT_EQ(HandleLookup(&cursors.t, 0xCCCC0001u), &records[2]);
  EXPECT_EQ(HandleLookup(&servers.t, 0xCCCC0001u), nullptr);
}

TEST(HandleTable, ReinitAndDestroyStartAfresh) {
  HandleTable t{};
  HandleId id = 0;
  EXPECT_EQ(HandleAlloc(&t, &id, &records[0]), kHandleNoMemory) << "a zeroed table hands out nothing";
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(HandleTableInit(&t, 4), 0);
  ASSERT_EQ(HandleTableEnableLock(&t), 0);
  // Seven handles grow the table to 10 slots, so the capacity of 5 after the second
  // HandleTableInit shows a new start. Locking is off again too and would have to be enabled anew.
  for (int i = 0; i < 7; ++i) HandleAlloc(&t, &id, &records[i]);
  ASSERT_EQ(HandleTableInit(&t, 4), 0);  // frees the old slots and lock (the leak checker would see them)
  EXPECT_EQ(t.capacity, 5);
  EXPECT_EQ(t.locking, 0);
  EXPECT_EQ(HandleLookup(&t, 0x40000), nullptr);
  HandleTableDestroy(&t);
  EXPECT_EQ(t.slots, nullptr);
  EXPECT_EQ(t.capacity, 0);
  // A destroyed table still accepts a lookup and answers with null.
  EXPECT_EQ(HandleLookup(&t, 0x40000), nullptr);
}

}  // namespace
