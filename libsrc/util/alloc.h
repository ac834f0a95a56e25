// Allocators that never fail to their caller: on an exhausted heap they log and end the process.
// Blocks come from the C heap and are released with free() by their owner.
#pragma once

#include <cstddef>

// Zeroed block of count x size bytes; a count or size of 0 gives a one-byte block.
void *s_alloc(size_t count, size_t size);
// The block resized as realloc() does, contents kept.
void *s_realloc(void *block, size_t size);
// Zeroed copy of the text with its terminator; null for a null text.
char *s_strdup(const char *text);

// Runs console_exit_prompt(), then exit(status).
[[noreturn]] void fatal_exit(int status);
// Shows "Press RETURN to exit" and waits when the prompt flag is set.
void console_exit_prompt();
// Decides whether the exit prompt is shown; never set on Linux (no console of our own).
void console_prompt_init();
