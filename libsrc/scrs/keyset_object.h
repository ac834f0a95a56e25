// The keyset of a keyset-driven or mixed cursor: the key values of the result's rows (all of
// them, or the current window) in a dataset cache, one row status per key, and the key
// columns they were read by. How a keyset is filled and read belongs to the keyset module;
// this one gives the record and its life cycle, which follow the static result's.
#pragma once

#include <cstdint>

#include "scrs/dataset_cache.h"
#include "scrs/elem_array.h"
#include "seam/dataset.h"

struct KeysetObject {
  int16_t *rowStatuses;   // owned, one per key; null until a keyset is read
  Dataset *keyRows;       // owned: the key values, all of them or the current window
  int32_t windowStart;    // as StaticResultSet::windowStart
  uint8_t tableCount;     // tables of the statement (low byte)
  ElemArray *keyColumns;  // owned, of ColumnDescriptor; null until the key columns are found
  DSC cache;
};

// A new keyset with an empty key-row block. 0; 15 for a null out; 16 (out null) without memory.
int32_t SS_KeysetInit(KeysetObject **out);
// Before a keyset is read again: frees the key rows, the row statuses (null) and the cache's
// files; window start, table count and key columns stay. Null is ignored.
void SS_KeysetClear(KeysetObject *keyset);
// At a new analysis: SS_KeysetClear and the key columns (null). Null is ignored.
void SS_KeysetFree(KeysetObject *keyset);
// SS_KeysetFree, then the key-row block and the record; sets the pointer to null.
void KS_FreeKeysetObject(KeysetObject **keyset);
