// Fixed-capacity stack of pointer-sized items.
#pragma once

#include <cstdint>

struct IntStack {
  int32_t capacity;
  int32_t top;       // index of the top item, -1 when empty
  intptr_t *items;
};

// Null for a capacity below 1 or when memory runs out.
IntStack *int_stack_new(int32_t capacity);
void int_stack_free(IntStack *stack);  // null is ignored
bool int_stack_empty(const IntStack *stack);
bool int_stack_full(const IntStack *stack);
// Ignored when the stack is full.
void int_stack_push(IntStack *stack, intptr_t item);
// 0 when empty.
intptr_t int_stack_top(const IntStack *stack);
intptr_t int_stack_pop(IntStack *stack);
