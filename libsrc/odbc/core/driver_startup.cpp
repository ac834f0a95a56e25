// Library attach and detach, the handle layer, the join to the agent's table, the set-up
// exports, the driver's settings reader and its message box.
#include "odbc/core/driver_startup.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "drv_inf/agent_op_table.h"  // the one join of the ODBC layer to the agent
#include "host/process.h"
#include "host/resources.h"
#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/conn/installer_loader.h"
#include "odbc/core/trace.h"
#include "util/log.h"
#include "util/str_util.h"

namespace ifx::odbc {

// Holds the driver's process-wide state and brings it up and down with the library. LibMain and
// WEP feed DriverDllMain, which passes loading to DriverAttach and unloading to DriverDetach.
// Attach prepares the handle tables before it fetches the agent binding and opens the trace;
// detach disconnects the environments first, while trace and agent are still there. The
// g_initialised flag gates the dispatcher: it is set once all four tables are ready and cleared
// before they are destroyed.
HandleTable g_env_table;
HandleTable g_conn_table;
HandleTable g_stmt_table;
HandleTable g_desc_table;

namespace {

// Constant initialisation makes both locks usable before any dynamic initialiser has run, whatever
// order the library's files start in.
constinit host::ProcessLock g_handle_lock;
constinit host::ProcessLock g_agent_lock;

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_thread_safe_recorded{false};
std::atomic<bool> g_thread_safe{false};
std::atomic<intptr_t> g_owner{host::kNoOwner};
void *g_module = nullptr;
AgentBinding g_process_binding;
log_sink *g_trace_sink = nullptr;

using GetProfileFn = int (*)(const char *, const char *, const char *, char *, int, const char *);

// Always terminates the copy: "driver" into 5 bytes becomes "driv". A null text gives an empty
// string, and a null buffer or a size below 1 is left alone.
void CopyCut(char *buffer, int size, const char *text) {
    if (!buffer || size <= 0) return;
    snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

}  // namespace

host::ProcessLock &HandleLock() { return g_handle_lock; }
host::ProcessLock &AgentLock() { return g_agent_lock; }

bool HandlesInitialised() { return g_initialised.load(); }

int HandlesInit() {
    if (g_initialised.load()) return 0;
    HandleTable *tables[] = {&g_env_table, &g_conn_table, &g_stmt_table, &g_desc_table};
    // The tables get consecutive tags in array order, so reordering the array changes which tag
    // each handle type carries.
    int32_t tag = kTagEnvironment;
    for (HandleTable *t : tables) {
        if (HandleTableInit(t, tag++) != 0) return -1;
        if (HandleTableEnableLock(t) != 0) return -1;
    }
    g_initialised.store(true);
    return 0;
}

int HandlesTerm() {
    bool was = g_initialised.load();
    if (was) g_handle_lock.enter();
    // Takes the first environment each time, so it ends only because EnvrFree removes the one just
    // handled. A running call stops the loop, since freeing its environment would pull the records
    // from under it.
    while (EnvRecord *env = EnvrFirst()) {
        if (EnvrHasBusyConnection(env)) break;
        EnvrDisconnectAll(env);
        EnvrFree(env);
    }
    // The handle lock was entered only if the layer was up, so this path must not leave it.
    if (!was) return 0;
    g_initialised.store(false);
    g_handle_lock.leave();
    HandleTableDestroy(&g_stmt_table);
    HandleTableDestroy(&g_conn_table);
    HandleTableDestroy(&g_env_table);
    HandleTableDestroy(&g_desc_table);
    return 0;
}

void AgentThreadSafeCheck(const AgentBinding *binding) {
    // Only the first caller decides; later bindings are ignored. Until the store below, readers
    // see false and take the agent lock, which is merely slower.
    if (g_thread_safe_recorded.exchange(true)) return;
    g_thread_safe.store(binding && (binding->flags & kBindingThreadSafe) != 0);
}

bool AgentThreadSafe() { return g_thread_safe.load(); }

void SetMessageBoxOwner(host::OwnerWindow owner) { g_owner.store(owner); }
host::OwnerWindow MessageBoxOwner() { return g_owner.load(); }

void DriverMessageBox(const char *text, uint32_t style) {
    host::OwnerWindow owner = g_owner.load();
    if (owner == host::kQuietOwner) return;
    char caption[200];
    host::load_resource_string(static_cast<uint32_t>(host::ResourceId::kCaption), caption, sizeof caption);
    host::message_box(owner, caption, text ? text : "", style);
}

// The result tells the two sources apart: a value found in the file returns its length plus one, a
// default just its length. "abc" gives 4 when found and 3 as the default.
int ReadDriverRegistry(const char *, const char *value_name, const char *default_value, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char description[128];
    host::load_resource_string(static_cast<uint32_t>(host::ResourceId::kDescription), description,
                               sizeof description);
    // The driver's settings are the keys of its own section of odbcinst.ini.
    // Read quietly: without an installer the default holds.
    if (auto get = reinterpret_cast<GetProfileFn>(InstallerFunctionQuiet("SQLGetPrivateProfileString"))) {
        buffer[0] = '\0';
        // The one-character default is a marker: getting it back means the key is missing, while
        // an empty string is a real setting and is kept.
        int n = get(description, value_name, "\x01", buffer, size, "odbcinst.ini");
        if (n >= 0 && !(buffer[0] == '\x01' && buffer[1] == '\0')) {
            buffer[size - 1] = '\0';
            return static_cast<int>(strlen(buffer)) + 1;
        }
    }
    CopyCut(buffer, size, default_value);
    return static_cast<int>(strlen(buffer));
}

std::string TraceProgramName() {
    const char *name = program_name();
    return name ? name : "Unknown";
}

int32_t GetAgentBinding(AgentBinding *binding) { return INF_GetBinding(binding); }

int DriverAttach(void *module) {
    g_module = module;
    // The system check of the original platform always passes here.
    AgentReadyMarkSet();
    if (HandlesInit() != 0) {
        char text[200];
        host::load_resource_string(static_cast<uint32_t>(host::ResourceId::kInitOdbcLayerFailed), text, sizeof text);
        DriverMessageBox(text, host::kMbIconExclamation);
        return 0;
    }
    GetAgentBinding(&g_process_binding);
    // A second attach reopens the trace; the sink of the first one must not outlive its stream.
    if (g_trace_sink) {
        log_sink_close(g_trace_sink);
        free(g_trace_sink);
        g_trace_sink = nullptr;
    }
    TraceOpen(kTraceOdbc);
    if (FILE *stream = TraceStream(kTraceOdbc))
        g_trace_sink = log_sink_new_stream_keep(stream, LL_DEBUG, 0xFFFFFFFFu, LS_DAYLINE | LS_STAMP);
    return 1;
}

void DriverDetach() {
    HandlesTerm();
    // The sink writes to the trace stream, so it has to be closed before TraceClose ends that
    // stream.
    if (g_trace_sink) {
        log_sink_close(g_trace_sink);
        free(g_trace_sink);
        g_trace_sink = nullptr;
    }
    TraceClose(kTraceOdbc);
    AgentDetach();
}

int DriverDllMain(void *module, int reason) {
    // Nothing may escape into the loader: a failed attach leaves the driver uninitialised.
    try {
        switch (reason) {
            case kProcessAttach: return DriverAttach(module);
            case kProcessDetach: DriverDetach(); return 1;
            default: return 1;
        }
    } catch (...) {
        // A failed attach reports 0 so that loading fails; an exception during detach still
        // reports success.
        return reason == kProcessAttach ? 0 : 1;
    }
}

}  // namespace ifx::odbc

using namespace ifx::odbc;

extern "C" int LibMain(void *module, unsigned short, unsigned short, char *) {
    return DriverDllMain(module, kProcessAttach) ? 1 : 0;
}

extern "C" int WEP(int) { return DriverDllMain(nullptr, kProcessDetach); }

// Returns 1 even when the buffer is unusable or the text was cut, as GetSetupRegistry does, so the
// result does not show whether the text is complete.
extern "C" int GetSetupDatabase(char *buffer, int size) {
    CopyCut(buffer, size, ifx::host::resource_string(ifx::host::ResourceId::kDescription));
    return 1;
}

extern "C" int GetSetupRegistry(char *buffer, int size) {
    char description[128];
    ifx::host::load_resource_string(static_cast<uint32_t>(ifx::host::ResourceId::kDescription), description,
                                    sizeof description);
    if (buffer && size > 0) snprintf(buffer, static_cast<size_t>(size), "SOFTWARE\\Quorvane Software\\%s", description);
    return 1;
}
