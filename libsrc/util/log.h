// Levelled diagnostic log: one line per call to every sink whose mask admits the level.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Levels, 0 most severe. Plain ints at the seam (callers pass any int; it is clamped to 0..7).
// The names avoid <syslog.h>'s LOG_* macros, which have the same values.
enum log_level : int {
    LL_EMERG = 0,
    LL_ALERT = 1,
    LL_CRIT = 2,
    LL_ERROR = 3,
    LL_WARNING = 4,
    LL_NOTICE = 5,
    LL_INFO = 6,
    LL_DEBUG = 7,
};
constexpr int LOG_LEVEL_COUNT = 8;

// "EMERG" .. "DEBUG"; the level is clamped to 0..7.
const char *log_level_name(int level);

// Sink style bits.
enum log_style : uint32_t {
    LS_DAYLINE = 0x01,  // day line whenever the date changes; time-only stamp
    LS_STAMP = 0x02,    // start each line with a stamp
    LS_LEVEL = 0x04,    // the level's name
    LS_PROGRAM = 0x08,  // the program name (nothing while it is unset)
    LS_SOURCE = 0x10,   // "(file:line) " when a file is given
};

struct log_sink;
using log_emit_fn = void (*)(log_sink *sink, int level, const char *text);
using log_close_fn = void (*)(log_sink *sink);

// One destination; allocated zeroed from the C heap by its constructor, owned (and freed
// with free()) by whoever created it.
struct log_sink {
    log_sink *next;
    log_sink *prev;
    uint32_t mask[LOG_LEVEL_COUNT];
    uint32_t style;
    int last_month;
    int last_day;
    int last_year;
    log_emit_fn emit;    // may be null: the sink writes nothing
    log_close_fn close;  // may be null
    void *user;          // stream sinks: the FILE * written to
};

// Program name for LS_PROGRAM and the exit prompt; null (unset) by default.
extern const char *util_program_name;

// Writing; all return 0. Templates take printf conversions plus "%F" (file), "%L" (line)
// and "%m" (text of errno as it was at the call); only the template's first line is used.
// The variadic forms are checked as printf formats, which knows "%m" but not "%F" and "%L":
// a template with those goes through log_vwrite.
int log_vwrite(int level, const char *file, int line, uint32_t bits, const char *tmpl, va_list ap);
int log_printf(int level, const char *file, int line, const char *tmpl, ...)
    __attribute__((format(printf, 4, 5)));
int log_printf_bits(int level, const char *file, int line, uint32_t bits, const char *tmpl, ...)
    __attribute__((format(printf, 5, 6)));
int log_error(const char *tmpl, ...) __attribute__((format(printf, 1, 2)));
int log_warning(const char *tmpl, ...) __attribute__((format(printf, 1, 2)));
int log_info(const char *tmpl, ...) __attribute__((format(printf, 1, 2)));
int log_debug(const char *tmpl, ...) __attribute__((format(printf, 1, 2)));

// Sink constructors: the new sink, linked at the head of the list, or null.
log_sink *log_sink_new(int level, uint32_t bits, uint32_t style);
log_sink *log_sink_new_callbacks(log_emit_fn emit, log_close_fn close, int level, uint32_t bits,
                                 uint32_t style);
log_sink *log_sink_new_null(int level, uint32_t bits, uint32_t style);
// Writes each line to the stream and flushes it; closing the sink closes the stream.
log_sink *log_sink_new_stream(FILE *stream, int level, uint32_t bits, uint32_t style);
// As log_sink_new_stream, but the stream stays open when the sink is closed.
log_sink *log_sink_new_stream_keep(FILE *stream, int level, uint32_t bits, uint32_t style);
// Opens the path for appending; null when it cannot be opened.
log_sink *log_sink_new_file(const char *path, int level, uint32_t bits, uint32_t style);

// Admits levels 0..level for the bits and removes them from the levels above.
void log_set_mask(log_sink *sink, int level, uint32_t bits);
// log_set_mask with all 32 bits.
void log_set_level(log_sink *sink, int level);
// Runs the close callback and unlinks the sink (left linked to itself); the caller frees it.
void log_sink_close(log_sink *sink);
// Closes and unlinks every sink in list order; the records stay with their owners.
void log_close_all();
// Whether any sink is linked now, for writers that reach standard error themselves and must
// not write a second copy there through log_printf's no-sink-yet path.
bool log_any_sink_open();

struct log_flag_name {
    const char *name;
    uint32_t bits;
};
// ORs the bits of each comma-separated word into *out (which starts at 0); -1 at the first
// word not in the table, else 0.
int log_parse_flag_names(const char *text, const log_flag_name *table, int count, uint32_t *out);

// Expands "%F", "%L", "%m" and keeps the template's first line, ended by one newline.
// Returns the length written.
int log_expand_template(const char *tmpl, char *out, size_t size, int saved_errno, const char *file,
                        int line);

// The C library's message for errnum, else "Unknown error %u" in one shared static buffer.
const char *error_text(int errnum);
