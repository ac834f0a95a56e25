// The ODBC trace file: names, opening, closing, banners and the writers.
#include "odbc/core/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "host/locks.h"
#include "host/process.h"
#include "odbc/core/driver_startup.h"

namespace ifx::odbc {
namespace {

// Keeps two output streams, slot 0 for ODBC and slot 1 for XA, and one level that both share.
// TraceOpen turns the configured name into a path, installs the stream and raises the level. The
// writers then test the level without the lock and their stream under it, so a line whose slot is
// empty goes nowhere. TraceClose empties a slot, and the level falls back to 0 once both are
// empty. The level is atomic because it is read outside the lock that guards the slots.
constinit host::ProcessLock g_trace_lock;
std::atomic<int> g_level{0};
FILE *g_stream[2] = {nullptr, nullptr};

std::string LocalTime(const char *format) {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char buf[128];
    size_t n = strftime(buf, sizeof buf, format, &tmv);
    return std::string(buf, n);
}

void WriteLine(FILE *stream, const char *format, va_list ap) {
    vfprintf(stream, format, ap);
    fputc('\n', stream);
    // Flushed after each line, so what was traced so far survives if the process dies.
    fflush(stream);
}

}  // namespace

int TraceLevel() { return g_level.load(std::memory_order_relaxed); }

// The text 'it''s' comes out as '***': the outer quotes stay, the doubled one counts as content,
// and an empty literal gets the same three stars, so its emptiness does not show.
std::string TraceMaskLiterals(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        out += *p;
        if (*p != '\'' && *p != '"') continue;
        // A doubled quote stays inside the literal; an unclosed one runs to the end.
        const char quote = *p;
        for (++p; *p && !(p[0] == quote && p[1] != quote); ++p)
            if (p[0] == quote) ++p;
        out += "***";
        if (!*p) break;
        out += *p;
    }
    return out;
}

void TraceSqlText(const char *text) {
    if (TraceLevel() == 0) return;
    TraceLog("  [%s]", TraceMaskLiterals(text).c_str());
}

FILE *TraceStream(int type) {
    if (type != kTraceOdbc && type != kTraceXa) return nullptr;
    std::lock_guard<host::ProcessLock> guard(g_trace_lock);
    return g_stream[type];
}

std::string TraceConfiguredName() {
    // secure_getenv returns null in a set-user-ID program, so there the registry setting decides.
    if (const char *env = secure_getenv("ZEL_DEBUGFILE")) return env;
    char buf[1024];
    ReadDriverRegistry("ODBC", "DebugFile", "", buf, sizeof buf);
    return buf;
}

std::string TraceExpandName(const char *name, int type) {
    std::string out;
    for (const char *p = name; *p; ++p) {
        if (*p != '$') {
            out += *p;
            continue;
        }
        char c = p[1];
        if (c == '\0') break;  // a final '$' vanishes
        ++p;
        switch (c) {
            case '$': out += '$'; break;
            case 'H':
            case 'h': {
                std::string home = host::home_directory();
                out += home;
                // With a home of /home/u, the name $Hodbc.log becomes /home/u/odbc.log.
                if (home.empty() || home.back() != '/') out += '/';
                break;
            }
            case 'P':
            case 'p': out += std::to_string(static_cast<long>(host::process_id())); break;
            case 'T':
            case 't': out += LocalTime("%Y%m%d-%H%M%S"); break;
            case 'U':
            case 'u': out += host::user_name().substr(0, 255); break;
            default: break;  // an unknown escape drops both characters
        }
    }
    // The suffix keeps the two traces apart when one configured name serves both; without it the
    // second open would truncate the first file.
    if (type == kTraceXa) out += "-xa";
    return out;
}

void TraceOpen(int type) {
    if (type != kTraceOdbc && type != kTraceXa) return;
    std::string name = TraceConfiguredName();
    if (name.empty()) return;
    FILE *stream = nullptr;
    int level;
    if (name == "stderr") {
        level = 1;
    } else {
        std::string path = TraceExpandName(name.c_str(), type);
        // The trace shows what applications do; keep it private and never follow a link
        // that someone else planted under the configured name.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        stream = fdopen(fd, "w");
        if (!stream) {
            close(fd);
            return;
        }
        level = 2;
    }
    {
        std::lock_guard<host::ProcessLock> guard(g_trace_lock);
        if (level == 1) {
            // Both slots are filled whichever type was asked for, so XaTraceOpen then finds a
            // stream and does nothing.
            g_stream[0] = g_stream[1] = stderr;
        } else {
            // Opening a type again replaces its file; stderr belongs to the process and stays
            // open.
            if (g_stream[type] && g_stream[type] != stderr) fclose(g_stream[type]);
            g_stream[type] = stream;
        }
        g_level.store(level, std::memory_order_relaxed);
    }
    // TraceLog and TraceLogXa take the lock themselves, so the banner waits until the block above
    // has released it.
    std::string started = LocalTime("** started on %a %b %d %H:%M:%S %Y **");
    if (type == kTraceOdbc) {
        TraceLog("** Quorvane ODBC Trace file for %s **", TraceProgramName().c_str());
        TraceLog("%s", started.c_str());
    } else {
        TraceLogXa(0, "** Quorvane XA Trace File **");
        TraceLogXa(0, "%s", started.c_str());
        TraceLogXa(0, "\n");
    }
}

void TraceClose(int type) {
    if (type != kTraceOdbc && type != kTraceXa) return;
    if (!TraceStream(type)) return;
    std::string finished = LocalTime("\n** finished on %a %b %d %H:%M:%S %Y **");
    TraceLog("%s", finished.c_str());
    TraceLog("** normal end **");
    std::lock_guard<host::ProcessLock> guard(g_trace_lock);
    FILE *stream = g_stream[type];
    if (g_level.load(std::memory_order_relaxed) == 2 && stream && stream != stderr) fclose(stream);
    g_stream[type] = nullptr;
    // In standard-error mode closing one type leaves the other slot set, so the level stays 1
    // until both are closed.
    if (!g_stream[0] && !g_stream[1]) g_level.store(0, std::memory_order_relaxed);
}

int TraceLog(const char *format, ...) {
    // The level is returned even when slot 0 is empty, so a nonzero result does not prove that the
    // line was written.
    int level = TraceLevel();
    if (level == 0) return 0;
    std::lock_guard<host::ProcessLock> guard(g_trace_lock);
    if (g_stream[0]) {
        va_list ap;
        va_start(ap, format);
        WriteLine(g_stream[0], format, ap);
        va_end(ap);
    }
    return level;
}

int TraceLogXa(int thread_prefix, const char *format, ...) {
    int level = TraceLevel();
    if (level == 0) return 0;
    std::lock_guard<host::ProcessLock> guard(g_trace_lock);
    if (g_stream[1]) {
        if (thread_prefix) fprintf(g_stream[1], "[%ld] ", static_cast<long>(host::thread_id()));
        va_list ap;
        va_start(ap, format);
        WriteLine(g_stream[1], format, ap);
        va_end(ap);
    }
    return level;
}

}  // namespace ifx::odbc
