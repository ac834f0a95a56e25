// Handle tables: every handle the driver hands out (to the application, or from one
// layer to another) is a 32-bit id (tag << 16 | slot) from one of these tables, never
// an address. A table maps a live id back to its record and tells stale or forged ids
// apart. The table does not own the records.
#pragma once

#include <cstdint>

namespace ifx::host {
class CriticalSection;  // the platform's recursive lock
}

// Result codes of the handle-table operations (rows of the driver error table).
inline constexpr int32_t kHandleOk = 0;
inline constexpr int32_t kHandleNoMemory = 16;        // "Memory allocation failure"
inline constexpr int32_t kHandleLimitExceeded = 131;  // "Limit on the number of handles exceeded"

// A table grows by this many slots at a time and never holds more than kHandleMaxSlots.
inline constexpr uint16_t kHandleGrowStep = 5;
inline constexpr uint32_t kHandleMaxSlots = 65535;

// Tags of the driver's seven tables.
inline constexpr int32_t kTagEnvironment = 1;
inline constexpr int32_t kTagConnection = 2;
inline constexpr int32_t kTagStatement = 3;
inline constexpr int32_t kTagDescriptor = 4;
inline constexpr int32_t kTagAgentServer = 0xAAAA;
inline constexpr int32_t kTagAgentConnection = 0xBBBB;
inline constexpr int32_t kTagAgentCursor = 0xCCCC;

using HandleId = uint32_t;

struct HandleSlot {
  uint16_t holderTag;  // 0 = free, else the low 16 bits of the table's tag
  void *record;
};

// One plain record per table, statically allocated (zeroed) by its owner.
struct HandleTable {
  int32_t tag;               // a tag of 0 is stored as -1: no live id has 0 in its upper half
  uint16_t capacity;         // slots in the slot array
  uint16_t freeCount;        // slots whose holder tag is 0
  HandleSlot *slots;
  int32_t locking;           // nonzero once the lock exists
  ifx::host::CriticalSection *lock;  // guards capacity, free count and slots
};

// Frees what the table still holds, then makes 5 zeroed slots and stores the tag.
// 0, or 16 when the slot array cannot be allocated (the table is left zeroed).
int32_t HandleTableInit(HandleTable *table, int32_t tag);
// Creates the table's lock; every table of the driver gets one right after init. 0.
int32_t HandleTableEnableLock(HandleTable *table);
// Stores record in the lowest free slot (growing by 5 when none is free) and writes
// the new id to *id (0 first, so a failed call leaves 0). 0, 131 or 16.
int32_t HandleAlloc(HandleTable *table, HandleId *id, void *record);
// The record of a live id, or null (also for a null table).
void *HandleLookup(HandleTable *table, HandleId id);
// Frees the slot of a live id; anything else (and a null table) is ignored.
void HandleRelease(HandleTable *table, HandleId id);
// Frees the slot array and the lock and zeroes the record.
void HandleTableDestroy(HandleTable *table);
// Enter and leave the table's lock when locking is on.
void HandleTableLock(HandleTable *table);
void HandleTableUnlock(HandleTable *table);

// Typed lookup for callers that know what a table holds.
template <typename T>
inline T *HandleLookupAs(HandleTable *table, HandleId id) {
  return static_cast<T *>(HandleLookup(table, id));
}
