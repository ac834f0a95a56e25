// The login prompt. When a connect needs a user or password that the connection string does
// not give, the driver asks here. The prompt talks to the controlling terminal (/dev/tty):
// it asks for each missing value, the password without echo, and returns the connection
// string completed with them. Without a terminal it answers "cancelled".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEL_PROMPT_API __attribute__((visibility("default")))

// window: the application's window (unused here); description: the data source's driver
// description, shown in the heading (may be null); input: the application's connection
// string (may be null); *completed receives a new string that ZelLOGIN_Free releases, or
// null; width_mark: 'A' or 'W' (texts are narrow, UTF-8 for 'W', either way).
// Returns 1 when the user confirmed, 0 when cancelled or when no terminal can be opened.
// A user or password is missing when it is absent, empty or begins with a blank; a value
// that holds ';' is refused and asked again, since it would split the connection string.
ZEL_PROMPT_API int ZelLOGIN(void *window, const char *description, const char *input,
                            char **completed, int width_mark);

// Releases (and wipes, since it carries the password) a string ZelLOGIN returned; null is fine.
ZEL_PROMPT_API void ZelLOGIN_Free(char *completed);

// Tests: a hook that answers in place of the terminal. label is "User" or "Password", echo
// is 0 for the password; the answer goes into buffer (size bytes, terminated). Returns 1 when
// answered, 0 to cancel. A null hook restores the terminal.
typedef int (*ZelPromptHook)(void *context, const char *label, int echo, char *buffer, int size);
ZEL_PROMPT_API void ZelSetPromptHook(ZelPromptHook hook, void *context);

#ifdef __cplusplus
}
#endif
