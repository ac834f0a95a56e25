// String helpers: ASCII-only case folding and white space, whatever the process locale.
#include "util/str_util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/mem_pool.h"

namespace {

// Parses and copies short option text: words, keywords, list items, file names and quoted strings.
// The searching functions work in the caller's text and allocate nothing, while the string-copying
// ones hand out malloc memory that the caller frees. split_command_line collects one word at a
// time in a memory pool and copies each finished word out, so its result outlives the pool. Case
// folding touches only A to Z, so the bytes of non-ASCII UTF-8 characters compare exactly.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

size_t text_length(const char *text, int64_t length) {
    if (text == nullptr) return 0;
    if (length == UTIL_NTS) return strlen(text);
    return length < 0 ? 0 : static_cast<size_t>(length);
}

char *copy_bytes(const char *text, size_t n) {
    auto *p = static_cast<char *>(malloc(n + 1));
    if (p == nullptr) return nullptr;
    if (n > 0) memcpy(p, text, n);
    p[n] = '\0';
    return p;
}

// n > 1 keeps a lone quote character from serving as both the opening and the closing one.
bool quoted_by(const char *text, size_t n, char q) { return n > 1 && text[0] == q && text[n - 1] == q; }

}  // namespace

int split_command_line(const char *text, int *count, char ***vector) {
    if (text == nullptr) {
        if (count != nullptr) *count = 0;
        if (vector != nullptr) *vector = nullptr;
        return -1;
    }
    int room = 10;
    int words = 0;
    auto **argv = static_cast<char **>(s_alloc(static_cast<size_t>(room), sizeof(char *)));
    mem_pool word;
    mpl_pool_init(&word);
    bool open = false;  // a word has been started
    char quote = 0;

    auto complete = [&]() {
        mpl_append_byte(&word, '\0');
        // One slot stays free for the closing null: with room 10 and 9 words stored, the tenth
        // word first grows the array to 15.
        if (words >= room - 1) {
            argv = static_cast<char **>(s_realloc(argv, static_cast<size_t>(room + 5) * sizeof(char *)));
            for (int i = room; i < room + 5; ++i) argv[i] = nullptr;
            room += 5;
        }
        argv[words++] = s_strdup(word.object_start);
        mpl_release_to(&word, nullptr);
        open = false;
    };

    for (const char *p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (quote == 0 && (c == ' ' || c == '\t')) {
            if (open) complete();
            continue;
        }
        // An opening quote also starts a word, so "" yields an empty word while a run of blanks
        // yields none.
        if (!open) open = true;
        // Tested before the quotes, so an escaped quote never opens or closes one. A backslash
        // before another character is kept: C:\dir stays as it is.
        if (c == '\\' && (p[1] == '"' || p[1] == '\'' || p[1] == '\\')) {
            mpl_append_byte(&word, *++p);
            continue;
        }
        if (c == '"' || c == '\'') {
            if (quote == 0) {
                quote = c;
                continue;
            }
            // A quote of the other kind is ordinary text here: "it's" gives it's, and a"b c"d
            // gives the one word ab cd.
            if (quote == c) {
                quote = 0;
                continue;
            }
        }
        mpl_append_byte(&word, c);
    }
    if (open) complete();
    mpl_release_all(&word);
    argv[words] = nullptr;
    if (count != nullptr) *count = words;
    if (vector != nullptr)
        *vector = argv;
    else
        free_argument_vector(argv);
    return 0;
}

void free_argument_vector(char **vector) {
    if (vector == nullptr) return;
    // The first null entry ends the walk, so an entry set to null beforehand hides the ones behind
    // it from being freed.
    for (char **p = vector; *p != nullptr; ++p) free(*p);
    free(vector);
}

const char *find_nocase(const char *text, const char *search) {
    if (text == nullptr || search == nullptr) return nullptr;
    const size_t n = strlen(search);
    const size_t len = strlen(text);
    if (n > len) return nullptr;
    if (n == 0) return text + len;
    for (size_t i = 0; i + n <= len; ++i) {
        size_t j = 0;
        while (j < n && fold(text[i + j]) == fold(search[j])) ++j;
        if (j == n) return text + i;
    }
    return nullptr;
}

const char *skip_blanks(const char *text) {
    if (text == nullptr) return nullptr;
    while (is_space(*text)) ++text;
    return text;
}

const char *match_keyword(const char *text, const char *keyword, int exact) {
    if (text == nullptr || keyword == nullptr) return nullptr;
    const char *p = skip_blanks(text);
    for (; *keyword != '\0'; ++keyword, ++p) {
        if (*p == '\0') return nullptr;
        if (exact ? *p != *keyword : fold(*p) != fold(*keyword)) return nullptr;
    }
    // The keyword must end at a word boundary: DSN does not match the text DSNX, but it matches
    // "DSN x" and returns the position of x.
    if (*p != '\0' && !is_space(*p)) return nullptr;
    return skip_blanks(p);
}

// The arguments are in the reverse order of match_keyword: keyword first, then text.
const char *match_keyword_nocase(const char *keyword, const char *text) { return match_keyword(text, keyword, 0); }
const char *match_keyword_exact(const char *keyword, const char *text) { return match_keyword(text, keyword, 1); }

char *trim_trailing_blanks(char *text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text);
    while (n > 0 && is_space(text[n - 1])) --n;
    text[n] = '\0';
    // Null means only that nothing is left; the text has been cut to empty all the same.
    return n > 0 ? text + n - 1 : nullptr;
}

int list_item_position(const char *list, const char *word) {
    if (list == nullptr || word == nullptr) return 0;
    const size_t n = strlen(word);
    int pos = 1;
    const char *item = list;
    for (;;) {
        item = skip_blanks(item);
        // The test of item[n] stops ab from matching abc. Blanks before an item are skipped but
        // those behind it are not, so a is not found in "a ,b".
        if (strncmp(item, word, n) == 0 && (item[n] == ',' || item[n] == '\0')) return pos;
        const char *comma = strchr(item, ',');
        if (comma == nullptr) return 0;
        item = comma + 1;
        ++pos;
    }
}

const char *file_name_with_extension(const char *path, const char *extension, int mode) {
    // Linux paths can be far longer than a Windows one; the buffer is per thread so that two
    // connections opening files at once do not overwrite each other's name.
    thread_local char buf[PATH_MAX];
    if (path == nullptr) return nullptr;
    const size_t len = strlen(path);
    if (len >= sizeof buf) return nullptr;
    memcpy(buf, path, len + 1);
    char *name = buf;
    for (char *p = buf; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Searching from name on keeps a dot in a directory, as in /a.d/file, from being taken for an
    // extension.
    char *dot = strrchr(name, '.');
    if (dot == name) dot = nullptr;  // ".profile": a leading only dot is not an extension
    const char *ext = extension != nullptr ? extension : "";
    auto append_ext = [&](size_t at) -> const char * {
        const size_t e = strlen(ext);
        if (at + 1 + e >= sizeof buf) return nullptr;
        buf[at] = '.';
        memcpy(buf + at + 1, ext, e + 1);
        return buf;
    };
    // For x.tar.gz with txt, only the last extension goes: x.tar.txt.
    if (mode == 1) return append_ext(dot != nullptr ? static_cast<size_t>(dot - buf) : len);
    if (mode == 2) return dot != nullptr ? buf : append_ext(len);
    if (dot != nullptr) *dot = '\0';
    return buf;
}

const char *program_name() {
    static const char *const name = [] {
        static char out[255];
        char argv0[4096] = {0};
        if (FILE *f = fopen("/proc/self/cmdline", "re")) {
            size_t n = fread(argv0, 1, sizeof argv0 - 1, f);
            argv0[n] = '\0';
            fclose(f);
        }
        // The arguments in /proc/self/cmdline are separated by NULs, so scanning argv0 as a string
        // sees the first one only.
        const char *start = argv0;
        for (const char *p = argv0; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\') start = p + 1;
        // Cuts at the last dot, else at the first blank: /usr/bin/my.app becomes MY.
        const char *end = strrchr(start, '.');
        if (end == nullptr) end = strchr(start, ' ');
        if (end == nullptr) end = start + strlen(start);
        size_t n = static_cast<size_t>(end - start);
        if (n > sizeof out - 1) n = sizeof out - 1;
        for (size_t i = 0; i < n; ++i) out[i] = upper(start[i]);
        out[n] = '\0';
        if (strcmp(out, "KRNL386") == 0) strcpy(out, "WOW");
        if (out[0] == '\0') strcpy(out, "Unknown");
        return static_cast<const char *>(out);
    }();
    return name;
}

// The old *copy is overwritten without being freed, so a caller that owns one releases it
// beforehand.
int dup_counted_string(char **copy, const char *text, int64_t length) {
    if (copy == nullptr) return 0;
    *copy = copy_bytes(text != nullptr ? text : "", text_length(text, length));
    return 0;
}

int dup_unquoted_string(char **copy, const char *text, int64_t length) {
    if (copy == nullptr) return 0;
    const char *t = text != nullptr ? text : "";
    size_t n = text_length(text, length);
    if (quoted_by(t, n, '\'') || quoted_by(t, n, '"')) {
        ++t;
        n -= 2;
    }
    *copy = copy_bytes(t, n);
    return 0;
}

char *quote_string(const char *text, int64_t length, char quote) {
    const char *t = text != nullptr ? text : "";
    const size_t n = text_length(text, length);
    if (quote == ' ') return copy_bytes(t, n);
    // n + 3 holds both quotes and the NUL; quotes inside the text are copied without being
    // escaped.
    auto *p = static_cast<char *>(malloc(n + 3));
    if (p == nullptr) return nullptr;
    p[0] = quote;
    if (n > 0) memcpy(p + 1, t, n);
    p[n + 1] = quote;
    p[n + 2] = '\0';
    return p;
}

char *unquote_string(const char *text, int64_t length, char quote) {
    const char *t = text != nullptr ? text : "";
    size_t n = text_length(text, length);
    if (quote != ' ' && quoted_by(t, n, quote)) return copy_bytes(t + 1, n - 2);
    return copy_bytes(t, n);
}
