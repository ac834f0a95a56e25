// The agent's own records and process-wide state: the one agent environment, agent
// connections with their physical connections, the three handle tables and the process mutex.
#pragma once

#include <cstdint>

#include "drv_inf/agent_esql_runtime.h"
#include "host/locks.h"
#include "seam/agent_message_records.h"
#include "seam/agent_ops.h"
#include "seam/connect_options.h"
#include "seam/handle_table.h"

struct WorkerSession;  // the XA worker layer's session record

namespace ifx::agent {

// Dynamic-cursor sensitivity values of the data-source options.
inline constexpr int32_t kSensitivityHigh = 1;
inline constexpr int32_t kSensitivityDisabled = 2;

struct AgentEnv {
    void *cursorLibraryWords[3];  // the cursor library's lists; never touched by the agent
    host::CriticalSection lock;   // guards the queue while messages are handed over
    AgentMessageQueue queue;      // messages of failed connects
};

struct AgentConnection {
    AgentMessageQueue queue;
    AgentHandle serverHandle;     // kept for the cursor library
    void *cursorLibraryCache;     // kept for the cursor library
    WorkerSession *worker;        // the XA worker layer's session, or null
    AgentHandle self;
    AgentEnv *env;
    int32_t dataSourceReadOnly;
    int32_t accessReadOnly;
    int32_t autocommit;
    PhysicalConnection *phys;
    uint32_t txnFlags;            // bit 0: a local transaction is open
    int32_t isolation;            // ODBC level 1, 2, 4 or 8
    int32_t openCursors;
    int32_t capabilitiesQueried;
    int32_t odbcVersion;          // 2 after connect
    int32_t deferLongFetch;
    ConnectOptions options;  // copy taken at connect; its three texts are owned here
    int32_t wide;
};

inline constexpr uint32_t kTxnOpen = 1;

// Whether the connection is served as a wide one: opened through a wide entry point of the
// Unicode build (the ANSI build has no wide connections).
inline bool ServesWide(const AgentConnection *c) {
#if IFX_WIDE
    return c->wide != 0;
#else
    (void)c;
    return false;
#endif
}

// The three tables (tags 0xAAAA, 0xBBBB, 0xCCCC).
HandleTable *EnvTable();
HandleTable *ConnTable();
HandleTable *CursorTable();

// The agent's one lock across connections: the environment count, every physical connect and
// disconnect, the cached default server and the connect-option parser.
host::ProcessLock &ProcessMutex();

AgentEnv *LookupEnv(AgentHandle h);
AgentConnection *LookupConn(AgentHandle h);

// Opens a physical connection named after the template; null when the connect failed (its
// messages are on the queue). Called with the process mutex held.
PhysicalConnection *AcquirePhysicalConnection(const PhysicalConnection *tmpl, AgentMessageQueue *queue);
// Disconnects (failures ignored) and frees it. Called with the process mutex held.
void ReleasePhysicalConnection(PhysicalConnection *pc);
// Frees the connection's queued messages, its option texts and the record.
void FreeAgentConnection(AgentConnection *c);

// The default Informix server: INFORMIXSERVER from the environment, else from ~/.informix,
// else "". Computed once per process; called with the process mutex held.
const char *DefaultInformixServer();

// True while the connection's worker session has a global transaction open.
bool GlobalTxnActive(const AgentConnection *c);

// The data source's options as the ODBC layer left them for the connect in progress.
int32_t CurrentForceOnline();
int32_t CurrentForceDormant();
// Copies the options into the connection's block and takes over their three texts.
void TakeConnectOptions(ConnectOptions *out);

}  // namespace ifx::agent
