// Handle tables: slot arrays that grow by 5, ids of tag << 16 | slot.
#include "seam/handle_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/locks.h"

namespace {

// Holds the table's lock for one operation when locking is on.
class TableGuard {
 public:
  // The lock pointer is copied here, so the destructor leaves exactly the lock that was entered;
  // with locking off it is null and both steps are skipped.
  explicit TableGuard(HandleTable *t) : lock_(t->locking ? t->lock : nullptr) {
    if (lock_) lock_->enter();
  }
  ~TableGuard() {
    if (lock_) lock_->leave();
  }
  TableGuard(const TableGuard &) = delete;
  TableGuard &operator=(const TableGuard &) = delete;

 private:
  ifx::host::CriticalSection *lock_;
};

HandleSlot *NewSlots(size_t count) { return static_cast<HandleSlot *>(std::calloc(count, sizeof(HandleSlot))); }

// Keeps the low 16 bits: the stored tag -1 becomes 0xFFFF, which stays distinct from the 0 of a
// free slot.
uint16_t HolderTag(const HandleTable *t) { return static_cast<uint16_t>(static_cast<uint32_t>(t->tag) & 0xFFFF); }

// The slot of a live id, or null.
HandleSlot *LiveSlot(HandleTable *t, HandleId id) {
  // An id of 0x00020003 splits into slot 3 and tag 2.
  const uint32_t slot = id & 0xFFFF;
  if (slot >= t->capacity || t->slots == nullptr) return nullptr;
  HandleSlot *s = &t->slots[slot];
  // The test for 0 comes first because an id with an empty upper half would otherwise match a free
  // slot.
  if (s->holderTag == 0 || s->holderTag != static_cast<uint16_t>(id >> 16)) return nullptr;
  return s;
}

}  // namespace

int32_t HandleTableInit(HandleTable *table, int32_t tag) {
  if (table == nullptr) return kHandleNoMemory;
  // Destroy frees whatever pointers the record holds, so it must be zeroed or initialised before.
  // The lock goes too, hence locking is enabled after init.
  HandleTableDestroy(table);
  table->slots = NewSlots(kHandleGrowStep);
  if (table->slots == nullptr) return kHandleNoMemory;
  table->capacity = kHandleGrowStep;
  table->freeCount = kHandleGrowStep;
  table->tag = tag == 0 ? -1 : tag;
  return kHandleOk;
}

int32_t HandleTableEnableLock(HandleTable *table) {
  if (table == nullptr || table->locking) return kHandleOk;
  table->lock = new (std::nothrow) ifx::host::CriticalSection();
  if (table->lock == nullptr) return kHandleNoMemory;
  table->locking = 1;
  return kHandleOk;
}

int32_t HandleAlloc(HandleTable *table, HandleId *id, void *record) {
  if (id != nullptr) *id = 0;
  if (table == nullptr || id == nullptr) return kHandleNoMemory;
  TableGuard guard(table);
  // A zeroed table (never initialised, or destroyed) has tag 0: its ids could not be
  // told from free slots, so it hands out none.
  if (table->tag == 0) return kHandleNoMemory;
  uint32_t slot = 0;
  if (table->freeCount != 0) {
    while (slot < table->capacity && table->slots[slot].holderTag != 0) ++slot;
    if (slot >= table->capacity) return kHandleNoMemory;  // free count out of step with the slots
  } else {
    const uint32_t grown = static_cast<uint32_t>(table->capacity) + kHandleGrowStep;
    // The sum is taken in 32 bits so it cannot wrap. Capacity climbs in fives to exactly 65535;
    // the next step, 65540, is refused.
    if (grown > kHandleMaxSlots) return kHandleLimitExceeded;
    // The old array stays in place until the new one exists, so a failed allocation leaves the
    // table and its ids intact.
    HandleSlot *slots = NewSlots(grown);
    if (slots == nullptr) return kHandleNoMemory;
    if (table->slots != nullptr) std::memcpy(slots, table->slots, sizeof(HandleSlot) * table->capacity);
    std::free(table->slots);
    table->slots = slots;
    // The first new slot follows the old ones: growing from 5 to 10 uses slot 5, and the free
    // count ends at 4 after the decrement below.
    slot = table->capacity;
    table->freeCount = kHandleGrowStep;
    table->capacity = static_cast<uint16_t>(grown);
  }
  table->slots[slot].holderTag = HolderTag(table);
  table->slots[slot].record = record;
  --table->freeCount;
  *id = static_cast<uint32_t>(table->tag) << 16 | slot;
  return kHandleOk;
}

void *HandleLookup(HandleTable *table, HandleId id) {
  if (table == nullptr) return nullptr;
  TableGuard guard(table);
  HandleSlot *s = LiveSlot(table, id);
  // The lock covers the slot read only and is released on return; it does not keep the record
  // alive.
  return s ? s->record : nullptr;
}

void HandleRelease(HandleTable *table, HandleId id) {
  if (table == nullptr) return;
  TableGuard guard(table);
  HandleSlot *s = LiveSlot(table, id);
  if (s == nullptr) return;
  s->holderTag = 0;
  s->record = nullptr;
  ++table->freeCount;
}

void HandleTableDestroy(HandleTable *table) {
  if (table == nullptr) return;
  // No lock is taken, since the lock itself is deleted here: no other thread may be using the
  // table.
  std::free(table->slots);
  delete table->lock;
  *table = HandleTable{};
}

// Holding the lock across a lookup and the use of its record keeps HandleRelease on other threads
// waiting. Each call needs a matching HandleTableUnlock.
void HandleTableLock(HandleTable *table) {
  if (table != nullptr && table->locking && table->lock) table->lock->enter();
}

void HandleTableUnlock(HandleTable *table) {
  if (table != nullptr && table->locking && table->lock) table->lock->leave();
}
