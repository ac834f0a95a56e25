// What the agent and the layer of distributed transactions ask of each other beyond the
// operation table: the worker session of an agent connection and its XA-active flag, the
// agent records the worker layer resolves, and the clean-up hooks of process end.
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"

// The worker layer's record of one agent connection's XA session (xa/worker_layer.h).
struct WorkerSession;

// ---- offered by the worker layer (xa/worker_layer.cpp)

// Sets or clears the session's XA-active flag; 21 for no session, else 0.
int32_t TP_SessionSetXaActive(WorkerSession *session, int32_t active);
// The session's XA-active flag; 0 for no session.
int32_t TP_SessionInXa(const WorkerSession *session);
// The worker layer's process clean-up hook (the last DRV_FreeServer, the driver's shut-down).
void TP_Term();

// ---- offered by the XA switch and the DTC support, for the driver's shut-down

// Ends the XA switch: the XA trace's last line and close, then TP_Term (xa/xa_switch.cpp).
void xa_switch_term();
// Ends the process's DTC support (xa/dtc_dispenser.cpp).
void DtcSupportTerm();

// ---- offered by the agent (drv_inf/agent_xa.cpp), for the worker layer

// Whether the id is a live agent connection.
bool AgentConnectionKnown(AgentHandle connection);
// The agent connection a cursor belongs to; 0 for an unknown cursor.
AgentHandle AgentCursorConnection(AgentHandle cursor);
// Points the agent connection at its worker session (null: none). False for an unknown id.
bool AgentSetConnectionSession(AgentHandle connection, WorkerSession *session);
