// Diagnostic log: a process-wide circular list of sinks behind a static sentinel.
#include "util/log.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <mutex>

// Formats a log line for each sink that admits it and hands the text to that sink's emit callback.
// The print functions all end in log_vwrite, which walks the ring of sinks, tests each mask,
// writes the prefix the sink's style asks for and appends the message, whose template
// log_expand_template has rewritten first. The constructors go through make_sink, which links the
// new sink in; closing runs its close callback and takes it out. Before the first sink is made,
// lines go to stderr; once all sinks are closed, lines are dropped.
const char *util_program_name = nullptr;

namespace {

constexpr size_t kLineSize = 2048;

const char *const kLevelNames[LOG_LEVEL_COUNT] = {"EMERG",   "ALERT",  "CRIT", "ERROR",
                                                  "WARNING", "NOTICE", "INFO", "DEBUG"};

// Links stay null until the first sink exists: that is how "never initialised" is told
// apart from "every sink was closed".
log_sink g_head{};

// Keeps a level usable as an index into kLevelNames and a sink's mask: -1 becomes 0 and 9 becomes
// 7.
int clamp_level(int level) { return level < 0 ? 0 : (level > 7 ? 7 : level); }

// Makes the sentinel a ring of one. From then on its next link is never null, which keeps
// log_vwrite off its stderr path.
void ensure_list() {
    if (g_head.next == nullptr) {
        g_head.next = &g_head;
        g_head.prev = &g_head;
    }
}

void stream_emit(log_sink *sink, int, const char *text) {
    auto *f = static_cast<FILE *>(sink->user);
    if (f == nullptr) return;
    fputs(text, f);
    // Flushed after every text, so that lines already logged do not sit in the stream's buffer if
    // the process dies.
    fflush(f);
}

void stream_close(log_sink *sink) {
    auto *f = static_cast<FILE *>(sink->user);
    if (f != nullptr) fclose(f);
    // A later emit or close then finds no stream and does nothing.
    sink->user = nullptr;
}

// A null sink discards its lines, but its presence in the ring is enough to keep them from going
// to stderr.
void null_emit(log_sink *, int, const char *) {}
void null_close(log_sink *) {}

// The block starts zeroed, so no level is admitted until log_set_mask adds its bits. The zero date
// matches no real day, so a sink with LS_DAYLINE announces the date before its first line. The
// sink goes in right behind the sentinel, so the newest sink is served first.
log_sink *make_sink(log_emit_fn emit, log_close_fn close, void *user, int level, uint32_t bits,
                    uint32_t style) {
    auto *s = static_cast<log_sink *>(calloc(1, sizeof(log_sink)));
    if (s == nullptr) return nullptr;
    s->style = style;
    s->last_month = s->last_day = s->last_year = 0;
    s->emit = emit;
    s->close = close;
    s->user = user;
    log_set_mask(s, level, bits);
    ensure_list();
    s->next = g_head.next;
    s->prev = &g_head;
    g_head.next->prev = s;
    g_head.next = s;
    return s;
}

void unlink_sink(log_sink *s) {
    // A sink that is already out points to itself, so unlinking it again changes nothing.
    if (s->next != nullptr && s->next != s) {
        s->prev->next = s->next;
        s->next->prev = s->prev;
    }
    s->next = s->prev = s;
}

// Threads log at once, so a sink's stored date is read and written atomically; the lock makes
// the announcement of a new date happen once, before any other line of that date.
std::mutex g_day_lock;

int load_field(int &field) { return std::atomic_ref<int>(field).load(std::memory_order_relaxed); }
void store_field(int &field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_relaxed); }

// struct tm counts months from 0 and years from 1900, while the sink stores calendar numbers:
// tm_mon 0 and tm_year 125 match a stored 1 and 2025.
bool stored_date_is(log_sink *s, const struct tm &tm) {
    return load_field(s->last_day) == tm.tm_mday && load_field(s->last_month) == tm.tm_mon + 1 &&
           load_field(s->last_year) == tm.tm_year + 1900;
}

// Created once and kept for the life of the process. It gives the date line English day and month
// names whatever locale the program has set.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Appends text to the expansion with every '%' doubled, so that inserted file names and
// error texts reach the formatting step as literal text.
size_t put_literal(char *out, size_t pos, size_t room, const char *text) {
    for (; *text != '\0'; ++text) {
        if (*text == '%') {
            // Both signs or neither: a single '%' left at the cut would join the next character as
            // a conversion in the formatting step.
            if (pos + 2 > room) break;
            out[pos++] = '%';
            out[pos++] = '%';
        } else {
            if (pos + 1 > room) break;
            out[pos++] = *text;
        }
    }
    return pos;
}

// Appends to a line buffer of kLineSize bytes, keeping n within it.
__attribute__((format(printf, 3, 4))) void put(char *line, size_t &n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int w = vsnprintf(line + n, kLineSize - n, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not the length written. With n at 2040 and 20 more
    // characters wanted, n becomes 2060 and is brought back to 2047, where the terminator stands;
    // the size passed next time is then still at least 1.
    if (w > 0) n += static_cast<size_t>(w);
    if (n >= kLineSize) n = kLineSize - 1;
}

}  // namespace

const char *log_level_name(int level) { return kLevelNames[clamp_level(level)]; }

// The text for an unknown number lies in one static buffer, which the next unknown number
// overwrites; callers copy it and do not free it.
const char *error_text(int errnum) {
    static char unknown[64];
    const char *t = strerrordesc_np(errnum);
    if (t != nullptr) return t;
    snprintf(unknown, sizeof unknown, "Unknown error %u", static_cast<unsigned>(errnum));
    return unknown;
}

// Rewrites only %F, %L and %m and leaves a format string for vsnprintf, ending in one newline:
// "open %F: %s" with file "a%b.c" becomes "open a%%b.c: %s". The template is read up to its first
// newline, so a caller may end it with one or not. Returns the length including the newline, or 0
// when there is no room for it.
int log_expand_template(const char *tmpl, char *out, size_t size, int saved_errno, const char *file,
                        int line) {
    if (out == nullptr || size == 0) return 0;
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    const size_t room = size - 2;  // the newline and the terminator always fit
    size_t pos = 0;
    const char *p = tmpl != nullptr ? tmpl : "";
    while (*p != '\0' && *p != '\n' && pos < room) {
        if (*p != '%') {
            out[pos++] = *p++;
            continue;
        }
        char c = p[1];
        if (c == '\0' || c == '\n') {  // a '%' that ends the template ends the copy
            out[pos++] = '%';
            break;
        }
        if (c == 'F') {
            pos = put_literal(out, pos, room, file != nullptr ? file : "(null)");
        } else if (c == 'L') {
            char num[16];
            snprintf(num, sizeof num, "%d", line);
            pos = put_literal(out, pos, room, num);
        } else if (c == 'm') {
            pos = put_literal(out, pos, room, error_text(saved_errno));
        } else {
            if (pos + 2 > room) break;  // never leave half a conversion behind
            // Other conversions pass through for the later vsnprintf. "%%" is taken here as a
            // pair, so its second sign cannot start a %F, %L or %m.
            out[pos++] = '%';
            out[pos++] = c;
        }
        p += 2;
    }
    out[pos++] = '\n';
    out[pos] = '\0';
    return static_cast<int>(pos);
}

int log_vwrite(int level, const char *file, int line, uint32_t bits, const char *tmpl, va_list ap) {
    // Read before anything else, since the calls below may change errno and %m must report the
    // caller's error.
    const int saved_errno = errno;
    char expanded[kLineSize];
    char text[kLineSize];

    if (g_head.next == nullptr) {
        log_expand_template(tmpl, expanded, sizeof expanded, saved_errno, file, line);
        va_list aq;
        va_copy(aq, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vsnprintf(text, sizeof text, expanded, aq);
#pragma GCC diagnostic pop
        va_end(aq);
        fputs(text, stderr);
        return 0;
    }

    level = clamp_level(level);
    // The clock and the expansion are read at the first sink that admits the line, so a line
    // that no sink takes costs only the mask tests.
    struct tm tm {};
    bool have_time = false;
    bool have_expansion = false;

    for (log_sink *s = g_head.next, *next = nullptr; s != &g_head && s != nullptr; s = next) {
        // Fetched before the callbacks run: a sink closed by its own callback points to itself
        // afterwards, and the walk would never leave it.
        next = s->next;
        // Bits of 0 skip the mask test, so such a line goes to every sink whatever its level.
        if (bits != 0 && (s->mask[level] & bits) == 0) continue;
        if (!have_time) {
            const time_t now = time(nullptr);
            localtime_r(&now, &tm);
            have_time = true;
        }

        if ((s->style & LS_DAYLINE) != 0 && !stored_date_is(s, tm)) {
            std::lock_guard<std::mutex> g(g_day_lock);
            // Tested again under the lock, because another thread may have announced the date
            // while this one waited.
            if (!stored_date_is(s, tm)) {
                char day[64];
                if (strftime_l(day, sizeof day, "\n\t\t%a %b %d %Y\n", &tm, c_locale()) > 0 &&
                    s->emit != nullptr)
                    s->emit(s, level, day);
                store_field(s->last_month, tm.tm_mon + 1);
                store_field(s->last_day, tm.tm_mday);
                store_field(s->last_year, tm.tm_year + 1900);
            }
        }

        size_t n = 0;
        text[0] = '\0';
        if ((s->style & LS_STAMP) != 0) {
            // The date line already gives the day, so a sink that has it stamps lines with the
            // time only.
            if ((s->style & LS_DAYLINE) != 0)
                put(text, n, "%02u:%02u:%02u ", unsigned(tm.tm_hour), unsigned(tm.tm_min), unsigned(tm.tm_sec));
            else
                put(text, n, "%02u/%02u/%04u %02u:%02u:%02u ", unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday),
                    unsigned(tm.tm_year + 1900), unsigned(tm.tm_hour), unsigned(tm.tm_min), unsigned(tm.tm_sec));
        }
        if ((s->style & LS_LEVEL) != 0) put(text, n, "%s ", kLevelNames[level]);
        if ((s->style & LS_PROGRAM) != 0 && util_program_name != nullptr) put(text, n, "%s ", util_program_name);
        if ((s->style & LS_SOURCE) != 0 && file != nullptr) put(text, n, "(%s:%d) ", file, line);
        // Turns the blank after the last prefix part into a colon and a blank: "ERROR " becomes
        // "ERROR: ". A time stamp on its own keeps its plain blank.
        if (n > 0 && (s->style & (LS_LEVEL | LS_PROGRAM | LS_SOURCE)) != 0 && text[n - 1] == ' ') {
            text[n - 1] = ':';
            if (n + 1 < sizeof text) {
                text[n++] = ' ';
                text[n] = '\0';
            }
        }

        if (!have_expansion) {
            log_expand_template(tmpl, expanded, sizeof expanded, saved_errno, file, line);
            have_expansion = true;
        }
        // Formatting uses up a va_list, so each sink works on a fresh copy and the caller's list
        // stays at its start.
        va_list aq;
        va_copy(aq, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vsnprintf(text + n, sizeof text - n, expanded, aq);
#pragma GCC diagnostic pop
        va_end(aq);
        if (s->emit != nullptr) s->emit(s, level, text);
    }
    return 0;
}

// Logs under bit 0 of the masks, as the four level functions below do; log_printf_bits lets the
// caller choose the bits.
int log_printf(int level, const char *file, int line, const char *tmpl, ...) {
    va_list ap;
    va_start(ap, tmpl);
    log_vwrite(level, file, line, 1, tmpl, ap);
    va_end(ap);
    return 0;
}

int log_printf_bits(int level, const char *file, int line, uint32_t bits, const char *tmpl, ...) {
    va_list ap;
    va_start(ap, tmpl);
    log_vwrite(level, file, line, bits, tmpl, ap);
    va_end(ap);
    return 0;
}

// With no file passed, the source prefix is left out, %F in a template gives "(null)" and %L gives
// 0.
#define IFX_LOG_AT(fn, lvl)                          \
    int fn(const char *tmpl, ...) {                  \
        va_list ap;                                  \
        va_start(ap, tmpl);                          \
        log_vwrite(lvl, nullptr, 0, 1, tmpl, ap);    \
        va_end(ap);                                  \
        return 0;                                    \
    }
IFX_LOG_AT(log_error, LL_ERROR)
IFX_LOG_AT(log_warning, LL_WARNING)
IFX_LOG_AT(log_info, LL_INFO)
IFX_LOG_AT(log_debug, LL_DEBUG)
#undef IFX_LOG_AT

void log_set_mask(log_sink *sink, int level, uint32_t bits) {
    if (sink == nullptr) return;
    level = clamp_level(level);
    // Touches only the given bits, so classes of messages can have different limits in one sink.
    // Level 3 with bits 1 sets bit 0 in masks 0 to 3 and clears it in 4 to 7; a warning, level 4,
    // logged under bit 0 is then skipped.
    for (int i = 0; i < LOG_LEVEL_COUNT; ++i) {
        if (i <= level)
            sink->mask[i] |= bits;
        else
            sink->mask[i] &= ~bits;
    }
}

void log_set_level(log_sink *sink, int level) { log_set_mask(sink, level, 0xFFFFFFFFu); }

// Without an emit callback the sink admits lines like any other, but they are delivered nowhere
// until the caller sets one.
log_sink *log_sink_new(int level, uint32_t bits, uint32_t style) {
    return make_sink(nullptr, nullptr, nullptr, level, bits, style);
}

log_sink *log_sink_new_callbacks(log_emit_fn emit, log_close_fn close, int level, uint32_t bits,
                                 uint32_t style) {
    return make_sink(emit, close, nullptr, level, bits, style);
}

log_sink *log_sink_new_null(int level, uint32_t bits, uint32_t style) {
    return make_sink(null_emit, null_close, nullptr, level, bits, style);
}

// The sink takes over the stream and closes it with itself; log_sink_new_stream_keep leaves it
// open for its owner, as stderr would need.
log_sink *log_sink_new_stream(FILE *stream, int level, uint32_t bits, uint32_t style) {
    return make_sink(stream_emit, stream_close, stream, level, bits, style);
}

log_sink *log_sink_new_stream_keep(FILE *stream, int level, uint32_t bits, uint32_t style) {
    return make_sink(stream_emit, nullptr, stream, level, bits, style);
}

log_sink *log_sink_new_file(const char *path, int level, uint32_t bits, uint32_t style) {
    if (path == nullptr) return nullptr;
    // Private to the user and never through a symbolic link: the log may hold SQL text.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "a");
    if (f == nullptr) {
        // fdopen takes over the descriptor only on success, so here it is still ours to close.
        close(fd);
        return nullptr;
    }
    log_sink *s = make_sink(stream_emit, stream_close, f, level, bits, style);
    // No sink owns the stream yet; fclose also closes the descriptor beneath it.
    if (s == nullptr) fclose(f);
    return s;
}

// The callback runs while the sink is still linked, so it sees the sink's user data and its place
// in the ring intact.
void log_sink_close(log_sink *sink) {
    if (sink == nullptr) return;
    if (sink->close != nullptr) sink->close(sink);
    unlink_sink(sink);
}

void log_close_all() {
    if (g_head.next == nullptr) return;
    // Unlinking is what moves the loop on, as it puts the next sink behind the sentinel. The ring
    // is left empty but initialised, so later lines are dropped, not sent to stderr.
    while (g_head.next != &g_head) {
        log_sink *s = g_head.next;
        if (s->close != nullptr) s->close(s);
        unlink_sink(s);
    }
}

bool log_any_sink_open() { return g_head.next != nullptr && g_head.next != &g_head; }

// Adds up the bits of comma-separated names. With sql = 1 and net = 4, "sql,net" gives 5. Names
// must match exactly in case and length, and blanks count as part of a name.
int log_parse_flag_names(const char *text, const log_flag_name *table, int count, uint32_t *out) {
    uint32_t acc = 0;
    int rc = 0;
    const char *p = text != nullptr ? text : "";
    for (;;) {
        const char *end = strchr(p, ',');
        size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        bool found = false;
        for (int i = 0; i < count && table != nullptr; ++i) {
            if (table[i].name != nullptr && strlen(table[i].name) == len &&
                memcmp(table[i].name, p, len) == 0) {
                acc |= table[i].bits;
                found = true;
                break;
            }
        }
        // The first unknown name ends the parse, as does the empty name after a trailing comma.
        // The bits gathered so far are still stored: "sql,foo,net" returns -1 with 1 in out.
        if (!found) {
            rc = -1;
            break;
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    if (out != nullptr) *out = acc;
    return rc;
}
