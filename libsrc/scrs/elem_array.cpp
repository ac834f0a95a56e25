// Growable element arrays.
#include "scrs/elem_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Both the starting capacity and the smallest step by which a full array grows.
constexpr int32_t kGrowBy = 10;
}

ElemArray *elem_array_new(size_t elementSize) {
  if (elementSize == 0) return nullptr;
  auto *a = static_cast<ElemArray *>(calloc(1, sizeof(ElemArray)));
  if (a == nullptr) return nullptr;
  a->elements = calloc(kGrowBy, elementSize);
  if (a->elements == nullptr) {
    free(a);
    return nullptr;
  }
  a->capacity = kGrowBy;
  a->elementSize = elementSize;
  return a;
}

void elem_array_free(ElemArray **array, ElemDestructor destructor) {
  if (array == nullptr || *array == nullptr) return;
  ElemArray *a = *array;
  if (destructor != nullptr) {
    // The destructor gets the address of the slot, not its content: in an array of pointers it
    // receives a pointer to the pointer.
    for (int32_t i = 0; i < a->count; ++i) destructor(elem_array_at(a, i));
  }
  free(a->elements);
  free(a);
  *array = nullptr;
}

namespace {

// Room for more elements: a new zeroed block with the elements copied.
int GrowBy(ElemArray *array, int32_t more) {
  // The limit is tested by subtraction because the sum itself could overflow int32_t.
  if (array == nullptr || more <= 0 || array->capacity > INT32_MAX - more) return 0;
  const int32_t capacity = array->capacity + more;
  // A fresh zeroed block keeps the slots past count at zero. The old block goes only after the
  // copy, so a failed allocation leaves the array usable; after a success, addresses taken earlier
  // from elem_array_at no longer hold.
  void *elements = calloc(static_cast<size_t>(capacity), array->elementSize);
  if (elements == nullptr) return 0;
  memcpy(elements, array->elements, static_cast<size_t>(array->count) * array->elementSize);
  free(array->elements);
  array->elements = elements;
  array->capacity = capacity;
  return 1;
}

}  // namespace

int elem_array_grow(ElemArray *array) { return GrowBy(array, kGrowBy); }

// Capacity runs 10, 20, 40, 80 as elements are appended one by one.
int elem_array_append(ElemArray *array, const void *element) {
  if (array == nullptr || element == nullptr) return 0;
  // Doubling (10 more the first time) keeps a list of n elements at O(n) copies.
  if (array->count == array->capacity && GrowBy(array, std::max(kGrowBy, array->capacity)) == 0) return 0;
  memcpy(elem_array_at(array, array->count), element, array->elementSize);
  ++array->count;
  return 1;
}

int elem_array_append_all(ElemArray *array, const ElemArray *other) {
  if (array == nullptr || other == nullptr || array->elementSize != other->elementSize) return 0;
  const int32_t n = other->count;  // the same array may be appended to itself
  for (int32_t i = 0; i < n; ++i) {
    // A failure part way leaves the elements appended so far in the array.
    if (elem_array_append(array, elem_array_at(other, i)) == 0) return 0;
  }
  return 1;
}

int elem_array_remove(ElemArray *array, int32_t index, ElemDestructor destructor) {
  if (array == nullptr || index < 0 || index >= array->count) return 0;
  // Must run before the move below, which overwrites this slot.
  if (destructor != nullptr) destructor(elem_array_at(array, index));
  const size_t later = static_cast<size_t>(array->count - index - 1) * array->elementSize;
  // The ranges overlap, hence memmove. With 5 elements and index 1, 5 - 1 - 1 = 3 elements move
  // down.
  memmove(elem_array_at(array, index), elem_array_at(array, index + 1), later);
  --array->count;
  // The last slot still holds a copy of the element that moved down; clearing it keeps unused
  // slots zero.
  memset(elem_array_at(array, array->count), 0, array->elementSize);
  return 1;
}
