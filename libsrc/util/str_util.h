// String helpers on narrow (single-byte or UTF-8) NUL-terminated text, and the argument
// splitter for a data source's option words. White space is the C locale's isspace set.
#pragma once

#include <cstdint>

constexpr int64_t UTIL_NTS = -3;  // length: up to the terminating NUL

// Splits option words (quotes join, backslash escapes quotes and itself). 0 with the words and a
// null entry behind them; -1 with count 0 and a null vector for a null text.
int split_command_line(const char *text, int *count, char ***vector);
void free_argument_vector(char **vector);

// First case-blind occurrence of search in text, or null; an empty search is found at the end.
const char *find_nocase(const char *text, const char *search);
// Skips white space, then the keyword (exact, or case-blind when exact is 0) followed by white
// space or the end; returns the position after it and the white space behind it, or null.
const char *match_keyword(const char *text, const char *keyword, int exact);
const char *match_keyword_nocase(const char *keyword, const char *text);
const char *match_keyword_exact(const char *keyword, const char *text);
const char *skip_blanks(const char *text);
// Cuts trailing white space; the last remaining character, or null when nothing remains.
char *trim_trailing_blanks(char *text);
// 1-based position of the first item of a comma-separated list equal to word, or 0.
int list_item_position(const char *list, const char *word);

// Mode 1: replace the extension; mode 2: add it only when there is none; other modes: remove it.
// The result lives in a per-thread buffer overwritten by the next call; null when the result
// would not fit a path buffer.
const char *file_name_with_extension(const char *path, const char *extension, int mode);
// The calling program's base name in capitals, computed once.
const char *program_name();

// NUL-terminated copy of length bytes (all with UTIL_NTS); null text is empty; *copy is null when
// memory runs out. Always 0.
int dup_counted_string(char **copy, const char *text, int64_t length);
// As dup_counted_string, without a pair of matching ' or " around a text of 2 or more characters.
int dup_unquoted_string(char **copy, const char *text, int64_t length);
// quote + text + quote (a plain copy when quote is a blank); null when memory runs out.
char *quote_string(const char *text, int64_t length, char quote);
// The text without the quote characters around it, else a plain copy.
char *unquote_string(const char *text, int64_t length, char quote);

// Non-const forms for callers that edit the text they search.
inline char *find_nocase(char *text, const char *search) {
    return const_cast<char *>(find_nocase(static_cast<const char *>(text), search));
}
inline char *skip_blanks(char *text) { return const_cast<char *>(skip_blanks(static_cast<const char *>(text))); }
