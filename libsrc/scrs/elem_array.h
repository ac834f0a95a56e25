// Growable array of fixed-size elements (node pointers, table references, column and ORDER BY
// records). Starts with room for 10 elements; appending to a full array doubles its room (10
// more the first time). Elements are zeroed when made.
#pragma once

#include <cstddef>
#include <cstdint>

struct ElemArray {
  int32_t count;
  int32_t capacity;
  void *elements;       // count x elementSize bytes in use
  size_t elementSize;
};

// Called with the address of each element an array drops.
using ElemDestructor = void (*)(void *element);

// Null for a size of 0 or when memory runs out.
ElemArray *elem_array_new(size_t elementSize);
// The destructor (when not null) on each element, then the elements and the record; sets the
// pointer to null. A null address or array is ignored.
void elem_array_free(ElemArray **array, ElemDestructor destructor);
// Room for 10 more elements; 1, or 0 when memory runs out (the array is unchanged).
int elem_array_grow(ElemArray *array);
// Copies the element behind the last one, growing a full array; 1, or 0 for a null argument or when memory runs out.
int elem_array_append(ElemArray *array, const void *element);
// Appends every element of the other array; 0 for a null argument, different element sizes
// or a failed append, else 1.
int elem_array_append_all(ElemArray *array, const ElemArray *other);
// The destructor on element index, later elements move down one place; 1, or 0 for an index
// out of range.
int elem_array_remove(ElemArray *array, int32_t index, ElemDestructor destructor);

// Element index (no range check beyond the one the caller made).
inline void *elem_array_at(const ElemArray *array, int32_t index) {
  return static_cast<char *>(array->elements) + static_cast<size_t>(index) * array->elementSize;
}
template <typename T>
inline T &elem_array_get(const ElemArray *array, int32_t index) {
  return *static_cast<T *>(elem_array_at(array, index));
}
