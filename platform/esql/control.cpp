// Test controls: armed faults, the call and SQL log, server-condition switches.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

#include "engine.h"

namespace ifx::esql {

namespace {
// Lets a test steer and observe the engine: the esqlctl_ functions set faults, switches and
// logging, while control_fault, control_switch and log_call consult them at run time. One mutex
// guards the fault records and the log. Counters, switches and the two gate flags are atomic, so a
// call with no fault armed and logging off takes no lock. Valid service and switch numbers start
// at 1, which leaves slot 0 of each array unused.
struct Fault {
    bool armed = false;
    int32_t nth = 0, sqlcode = 0, isam = 0;
    int32_t seen = 0;
    std::string token;
};
struct ControlState {
    std::mutex mu;
    Fault faults[ESQLCTL_SERVICE_COUNT];
    std::atomic<int32_t> calls[ESQLCTL_SERVICE_COUNT] = {};
    std::deque<std::string> log;
};
ControlState &state() {
    static ControlState *s = new ControlState;  // process-wide, never destroyed
    return *s;
}
std::atomic<bool> g_switches[ESQLCTL_SW_COUNT];
std::atomic<bool> g_any_fault{false};
std::atomic<bool> g_log_on{false};
constexpr size_t log_cap = 20000;
} // namespace

// Returns true when the caller must fail with the armed codes; the out parameters may be null and
// are written only then. The call is counted first, so counts grow even with no fault armed.
bool control_fault(int service, int32_t *sqlcode, int32_t *isam, std::string *token) {
    if (service <= 0 || service >= ESQLCTL_SERVICE_COUNT)
        return false;
    auto &s = state();
    s.calls[service].fetch_add(1, std::memory_order_relaxed);
    // This flag stays set after a one-shot fault has fired, so f.armed, read under the lock, makes
    // the real decision.
    if (!g_any_fault.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> g(s.mu);
    Fault &f = s.faults[service];
    if (!f.armed)
        return false;
    ++f.seen;
    // With nth 3, calls one and two pass and the third fires and disarms the fault. With nth 0
    // every call fires until the faults are cleared.
    if (f.nth != 0 && f.seen != f.nth)
        return false;
    if (f.nth != 0)
        f.armed = false;
    if (sqlcode)
        *sqlcode = f.sqlcode;
    if (isam)
        *isam = f.isam;
    if (token)
        *token = f.token;
    return true;
}

bool control_switch(int which) {
    return which > 0 && which < ESQLCTL_SW_COUNT && g_switches[which].load(std::memory_order_relaxed);
}

bool log_enabled() { return g_log_on.load(std::memory_order_relaxed); }

void log_call(const char *fmt, ...) {
    if (!log_enabled())
        return;
    va_list ap, again;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    char buf[512];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line;
    if (n >= static_cast<int>(sizeof buf)) {  // long SQL texts are logged whole
        // A 600-character text needs 601 bytes for the terminator, which the last resize cuts off
        // again.
        line.resize(static_cast<size_t>(n) + 1);
        vsnprintf(line.data(), line.size(), fmt, again);
        line.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        line.assign(buf, static_cast<size_t>(n));
    }
    va_end(again);
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.log.size() >= log_cap)
        s.log.pop_front();
    s.log.push_back(std::move(line));
}

} // namespace ifx::esql

using namespace ifx::esql;

extern "C" {

ESQL_API void esqlctl_fault(int32_t service, int32_t nth, int32_t sqlcode, int32_t isam, const char *token) {
    if (service <= 0 || service >= ESQLCTL_SERVICE_COUNT)
        return;
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    Fault &f = s.faults[service];
    f.armed = true;
    f.nth = nth < 0 ? 0 : nth;
    f.sqlcode = sqlcode;
    f.isam = isam;
    // Arming again replaces the old fault and restarts its count.
    f.seen = 0;
    f.token = token ? token : "";
    g_any_fault = true;
}

ESQL_API void esqlctl_clear_faults(void) {
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    for (auto &f : s.faults)
        f = Fault{};
    g_any_fault = false;
}

ESQL_API int32_t esqlctl_call_count(int32_t service) {
    if (service <= 0 || service >= ESQLCTL_SERVICE_COUNT)
        return 0;
    return state().calls[service].load();
}

ESQL_API void esqlctl_log_enable(int32_t on) { g_log_on = on != 0; }

ESQL_API int32_t esqlctl_log_count(void) {
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    return static_cast<int32_t>(s.log.size());
}

// Index 0 is the oldest line kept. Returns the full length even when the copy is cut: a
// 10-character line with size 5 yields 4 characters, a terminator and 10. A null buf just asks for
// the length.
ESQL_API int32_t esqlctl_log_line(int32_t index, char *buf, int32_t size) {
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (index < 0 || static_cast<size_t>(index) >= s.log.size())
        return -1;
    const std::string &l = s.log[static_cast<size_t>(index)];
    if (buf && size > 0) {
        size_t k = l.size() < static_cast<size_t>(size - 1) ? l.size() : static_cast<size_t>(size - 1);
        std::memcpy(buf, l.data(), k);
        buf[k] = 0;
    }
    return static_cast<int32_t>(l.size());
}

ESQL_API void esqlctl_log_clear(void) {
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.log.clear();
}

ESQL_API void esqlctl_set_switch(int32_t which, int32_t on) {
    if (which > 0 && which < ESQLCTL_SW_COUNT)
        g_switches[which] = on != 0;
}

ESQL_API int32_t esqlctl_get_switch(int32_t which) { return control_switch(which) ? 1 : 0; }

ESQL_API void esqlctl_reset(void) {
    close_all_connections();
    xa_reset();
    // Takes the mutex itself, so it must run before the lock below.
    esqlctl_clear_faults();
    for (auto &sw : g_switches)
        sw = false;
    auto &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    for (auto &c : s.calls)
        c.store(0);
    s.log.clear();
}

} // extern "C"
