// The agent environment, its handle tables and process mutex, and physical connections.
#include "drv_inf/agent_environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "host/informix_env.h"
#include "seam/connect_options.h"
#include "seam/xa_session_hooks.h"
#include "util/alloc.h"
#include "util/log.h"

namespace ifx::agent {

namespace {

constinit host::ProcessLock g_processMutex;

int32_t g_envRefs = 0;              // DRV_AllocServer calls not yet matched
AgentHandle g_envHandle = 0;
uint32_t g_physicalOpened = 0;      // physical connections opened so far; names them
bool g_defaultServerKnown = false;
std::string *g_defaultServer = nullptr;  // lives for the process

}  // namespace

HandleTable *EnvTable() { return &InfEnvironmentTable; }
HandleTable *ConnTable() { return &InfConnectionTable; }
HandleTable *CursorTable() { return &InfCursorTable; }
host::ProcessLock &ProcessMutex() { return g_processMutex; }

AgentEnv *LookupEnv(AgentHandle h) { return HandleLookupAs<AgentEnv>(&InfEnvironmentTable, h); }
AgentConnection *LookupConn(AgentHandle h) { return HandleLookupAs<AgentConnection>(&InfConnectionTable, h); }
AgentCursor *LookupCursor(AgentHandle h) { return HandleLookupAs<AgentCursor>(&InfCursorTable, h); }

bool GlobalTxnActive(const AgentConnection *c) { return c && TP_SessionInXa(c->worker) != 0; }

const char *DefaultInformixServer() {
    if (!g_defaultServerKnown) {
        g_defaultServer = new std::string;
        if (const char *env = getenv("INFORMIXSERVER"))
            *g_defaultServer = env;
        else if (std::optional<std::string> v = host::informix_env_value("INFORMIXSERVER"))
            *g_defaultServer = *v;
        g_defaultServerKnown = true;
    }
    return g_defaultServer->c_str();
}

PhysicalConnection *AcquirePhysicalConnection(const PhysicalConnection *tmpl, AgentMessageQueue *queue) {
    char name[32];
    snprintf(name, sizeof name, "DB%08lX_%08lX", static_cast<unsigned long>(g_physicalOpened + 1),
             static_cast<unsigned long>(static_cast<unsigned>(rand())));
    // The record is made before the connect so that the runtime layer's notion of the current
    // connection refers to the record that stays; a failed connect frees it again.
    auto *pc = static_cast<PhysicalConnection *>(s_alloc(1, sizeof(PhysicalConnection)));
    *pc = *tmpl;
    auto copy = [](const char *t) { return s_strdup(t ? t : ""); };
    pc->database = copy(tmpl->database);
    pc->service = copy(tmpl->service);
    pc->protocol = copy(tmpl->protocol);
    pc->host = copy(tmpl->host);
    pc->server = copy(tmpl->server);
    pc->user = copy(tmpl->user);
    pc->password = copy(tmpl->password);
    pc->clientLocale = copy(tmpl->clientLocale);
    pc->name = copy(name);
    if (_connect(pc, queue) != 0) {
        FreePhysicalTexts(pc);
        free(pc);
        return nullptr;
    }
    ++g_physicalOpened;
    return pc;
}

void ReleasePhysicalConnection(PhysicalConnection *pc) {
    if (!pc) return;
    _disconnect(pc, nullptr);
    FreePhysicalTexts(pc);
    free(pc);
}

void FreeAgentConnection(AgentConnection *c) {
    if (!c) return;
    // A connect that fails after its first server call has messages queued here too.
    ClearMessages(&c->queue);
    free(c->options.initialSqlFile);
    free(c->options.clientLocale);
    free(c->options.dbmsName);
    delete c;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_AllocServer(const AllocServerRecord *, AgentHandle *outServer) {
    if (outServer) *outServer = 0;
    // The mutex is static, so even the first call can hold it: the count is read and the
    // environment made under it, and a last DRV_FreeServer on another thread cannot destroy
    // the environment between the test and the increment.
    std::lock_guard<ifx::host::ProcessLock> guard(g_processMutex);
    if (g_envRefs != 0) {
        ++g_envRefs;
        if (outServer) *outServer = g_envHandle;
        return 0;
    }
    if (HandleTableInit(&InfEnvironmentTable, kTagAgentServer) != 0 || HandleTableInit(&InfConnectionTable, kTagAgentConnection) != 0 ||
        HandleTableInit(&InfCursorTable, kTagAgentCursor) != 0)
        return 15;
    srand(static_cast<unsigned>(time(nullptr)));
    _set_globals(CurrentForceOnline(), CurrentForceDormant());
    auto *env = new (std::nothrow) AgentEnv();
    if (!env) return 16;
    if (HandleTableEnableLock(&InfEnvironmentTable) != 0 || HandleTableEnableLock(&InfConnectionTable) != 0 ||
        HandleTableEnableLock(&InfCursorTable) != 0) {
        delete env;
        return 15;
    }
    AgentHandle h = 0;
    if (HandleAlloc(&InfEnvironmentTable, &h, env) != 0) {
        delete env;
        return 15;
    }
    g_envHandle = h;
    g_envRefs = 1;
    if (outServer) *outServer = h;
    return 0;
}

int32_t INF_FreeServer(AgentHandle server) {
    std::lock_guard<ifx::host::ProcessLock> guard(g_processMutex);
    AgentEnv *env = LookupEnv(server);
    if (!env || g_envRefs == 0) return 21;
    if (--g_envRefs == 0) {
        TP_Term();
        HandleTableDestroy(&InfCursorTable);
        HandleTableDestroy(&InfConnectionTable);
        HandleTableDestroy(&InfEnvironmentTable);
        ClearMessages(&env->queue);
        delete env;
        g_envHandle = 0;
    }
    return 0;
}

int32_t INF_GetMessages(AgentHandle h, AgentMessageList *out) {
    if (!out) return 21;
    if (AgentCursor *c = LookupCursor(h)) return TakeMessages(&c->queue, out);
    if (AgentConnection *c = LookupConn(h)) return TakeMessages(&c->queue, out);
    if (AgentEnv *env = LookupEnv(h)) {
        std::lock_guard<ifx::host::CriticalSection> guard(env->lock);
        return TakeMessages(&env->queue, out);
    }
    return 21;
}

namespace ifx::agent {

// The ODBC layer's process-wide block of data-source options, written by each connect.
int32_t CurrentForceOnline() { return ConnectOptionsBlock().forceOnlineDb ? 1 : 0; }
int32_t CurrentForceDormant() { return ConnectOptionsBlock().forceDormant ? 1 : 0; }

void TakeConnectOptions(ConnectOptions *out) { TakeConnectOptionsBlock(out); }

}  // namespace ifx::agent
