// Fixed-capacity stacks of pointer-sized items.
#include "scrs/int_stack.h"

#include <cstdlib>

IntStack *int_stack_new(int32_t capacity) {
  if (capacity < 1) return nullptr;
  auto *s = static_cast<IntStack *>(calloc(1, sizeof(IntStack)));
  if (s == nullptr) return nullptr;
  s->items = static_cast<intptr_t *>(calloc(static_cast<size_t>(capacity), sizeof(intptr_t)));
  if (s->items == nullptr) {
    free(s);
    return nullptr;
  }
  s->capacity = capacity;
  // The zero left by calloc would mean one item at index 0.
  s->top = -1;
  return s;
}

void int_stack_free(IntStack *stack) {
  if (stack == nullptr) return;
  free(stack->items);
  free(stack);
}

bool int_stack_empty(const IntStack *stack) { return stack->top < 0; }
// top is an index: a stack of capacity 3 is full at top 2.
bool int_stack_full(const IntStack *stack) { return stack->top >= stack->capacity - 1; }

void int_stack_push(IntStack *stack, intptr_t item) {
  if (int_stack_full(stack)) return;
  // Raised before the store, as int_stack_pop lowers it after the read, so top stays on the newest
  // item.
  stack->items[++stack->top] = item;
}

// A stored 0 looks the same as an empty stack; int_stack_empty tells them apart.
intptr_t int_stack_top(const IntStack *stack) { return int_stack_empty(stack) ? 0 : stack->items[stack->top]; }

intptr_t int_stack_pop(IntStack *stack) { return int_stack_empty(stack) ? 0 : stack->items[stack->top--]; }
