// Extended column-attribute values and the list DRV_ColAttributes returns.
#include "seam/column_attrs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Which rows of a grouped array the list keeps: supplied ones, and per-column ones that differ
// from the default their group starts with.
template <class Visit>
void ForKeptRows(const ColumnAttrValue *rows, uint32_t rowCount, Visit visit) {
  // The latest column-0 row serves as default until the next one. A per-column row is dropped only
  // when that default has its attribute, kind and value, so one whose group has no default is
  // kept.
  const ColumnAttrValue *dflt = nullptr;
  for (uint32_t i = 0; i < rowCount; ++i) {
    const ColumnAttrValue &r = rows[i];
    // Taken before the negative check, so a dropped column-0 row still ends the previous group.
    if (r.column == 0) dflt = &r;
    if (r.attribute < 0) continue;
    if (r.column != 0 && dflt != nullptr && dflt->attribute == r.attribute && ColumnAttrValueEqual(&r, dflt)) continue;
    if (!visit(r)) return;
  }
}

}  // namespace

ColumnAttrValue *ColumnAttrValueCopy(const ColumnAttrValue *source, ColumnAttrValue *dest, int32_t mode) {
  if (source == nullptr || dest == nullptr) return nullptr;
  *dest = *source;
  if (mode == kAttrCopyDuplicate && source->kind == kAttrKindText && source->value.text != nullptr) {
    dest->value.text = strdup(source->value.text);
    // dest holds the null text here, not the source's pointer, so a failed slot owns nothing.
    if (dest->value.text == nullptr) return nullptr;
  }
  return dest;
}

void ColumnAttrValueClear(ColumnAttrValue *value) {
  if (value == nullptr || value->kind != kAttrKindText) return;
  std::free(value->value.text);
  value->value.text = nullptr;
}

void ColumnAttrValueFree(ColumnAttrValue *value) {
  ColumnAttrValueClear(value);
  std::free(value);
}

// A kind outside 0 to kAttrKindDouble is never equal, even to itself. Texts compare by address, so
// two separate copies of the same word differ and such a row stays in the list.
bool ColumnAttrValueEqual(const ColumnAttrValue *a, const ColumnAttrValue *b) {
  if (a == nullptr || b == nullptr || a->kind != b->kind || a->kind < 0 || a->kind > kAttrKindDouble) return false;
  switch (a->kind) {
    case kAttrKindDouble: return a->value.real == b->value.real;
    case kAttrKindText: return a->value.text == b->value.text;
    default: return a->value.integer == b->value.integer;
  }
}

uint32_t ColumnAttrListFill(const ColumnAttrValue *rows, uint32_t rowCount, uint32_t capacity, ColumnAttrValue *list,
                            int32_t mode) {
  uint32_t n = 0;
  ForKeptRows(rows, rowCount, [&](const ColumnAttrValue &r) {
    if (n >= capacity || ColumnAttrValueCopy(&r, &list[n], mode) == nullptr) return false;
    ++n;
    return true;
  });
  return n;
}

int32_t ColumnAttrListBuild(uint32_t rowCount, const ColumnAttrValue *rows, uint32_t *outCount,
                            ColumnAttrValue **outList, int32_t mode) {
  if (outCount != nullptr) *outCount = 0;
  if (outList != nullptr) *outList = nullptr;
  if (rows == nullptr || outCount == nullptr || outList == nullptr) return 15;
  uint32_t kept = 0;
  // Counts with the same filter as the copying pass, so the array is exactly as long as needed.
  ForKeptRows(rows, rowCount, [&](const ColumnAttrValue &) { return ++kept, true; });
  if (kept == 0) return 0;
  auto *list = static_cast<ColumnAttrValue *>(std::calloc(kept, sizeof(ColumnAttrValue)));
  if (list == nullptr) return 16;
  const uint32_t filled = ColumnAttrListFill(rows, rowCount, kept, list, mode);
  if (filled < kept) {  // a text could not be duplicated
    // In the other modes the copied pointers are still held by rows as well, so freeing the texts
    // on this failure path would leave rows dangling.
    if (mode == kAttrCopyDuplicate)
      for (uint32_t i = 0; i < filled; ++i) ColumnAttrValueClear(&list[i]);
    std::free(list);
    return 16;
  }
  *outCount = filled;
  *outList = list;
  return 0;
}
