// Extended column-attribute values (ColumnAttrValue): copies, comparison, release, and the list
// that DRV_ColAttributes hands up, built from rows grouped by attribute.
#pragma once

#include <cstdint>

#include "seam/shared_records.h"

// Copy modes: kAttrCopyDuplicate duplicates a text value; any other mode copies its pointer, so
// that ownership moves with it.
inline constexpr int32_t kAttrCopyDuplicate = 2;

// Copies the record into dest; null when either is null or a text cannot be duplicated.
ColumnAttrValue *ColumnAttrValueCopy(const ColumnAttrValue *source, ColumnAttrValue *dest, int32_t mode);
// Frees a text value's text and nulls it.
void ColumnAttrValueClear(ColumnAttrValue *value);
// Clears the value and frees the record (malloc'd).
void ColumnAttrValueFree(ColumnAttrValue *value);
// Same kind and value: doubles as doubles, integers by value, texts by pointer.
bool ColumnAttrValueEqual(const ColumnAttrValue *a, const ColumnAttrValue *b);

// The returned list from rows grouped by attribute, each group led by its column-0 row (the
// default): rows with a negative attribute and per-column rows equal to their group's default
// are dropped; the rest are copied in order into a new zeroed array (free() it, and its texts).
// No row kept: count 0 and a null list. 0, or 16 when memory runs out.
int32_t ColumnAttrListBuild(uint32_t rowCount, const ColumnAttrValue *rows, uint32_t *outCount,
                            ColumnAttrValue **outList, int32_t mode);
// The copying pass: at most capacity rows into list; returns the number copied.
uint32_t ColumnAttrListFill(const ColumnAttrValue *rows, uint32_t rowCount, uint32_t capacity,
                            ColumnAttrValue *list, int32_t mode);
