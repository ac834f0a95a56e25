// Allocators: the C heap, with a logged fatal exit when it runs out.
#include "util/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/log.h"

namespace {
bool g_exit_prompt = false;
}

void *s_alloc(size_t count, size_t size) {
    if (count == 0 || size == 0) count = size = 1;
    void *p = calloc(count, size);
    if (p == nullptr) {
        log_printf(LL_ERROR, nullptr, 0, "s_alloc: out of memory");
        fatal_exit(1);
    }
    return p;
}

void *s_realloc(void *block, size_t size) {
    // realloc(p, 0) frees and answers null, which would read as exhaustion; keep one byte.
    if (size == 0) size = 1;
    void *p = realloc(block, size);
    if (p == nullptr) {
        log_printf(LL_ERROR, nullptr, 0, "s_realloc: out of memory");
        fatal_exit(1);
    }
    return p;
}

char *s_strdup(const char *text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text);
    auto *p = static_cast<char *>(s_alloc(n + 1, 1));
    memcpy(p, text, n);
    return p;
}

void console_prompt_init() {
    // The process never owns a console window here, so the prompt is never shown.
    g_exit_prompt = false;
}

void console_exit_prompt() {
    if (g_exit_prompt) {
        fprintf(stderr, "\nPress RETURN to exit %s", util_program_name != nullptr ? util_program_name : "");
        fflush(stderr);
        (void)getchar();
    }
    // Detaching from a console has no meaning on Linux.
}

void fatal_exit(int status) {
    console_exit_prompt();
    exit(status);
}
