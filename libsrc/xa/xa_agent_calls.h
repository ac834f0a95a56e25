// The XA operations of an agent connection through its binding (slots 55-64), shared by the XA
// switch and the DTC support. Each answers the X/Open code of the operation.
#pragma once

#include "seam/agent_ops.h"
#include "seam/xopen_xa.h"

// Opens with use-worker 1: the session's operations run on a worker thread of its own.
int xa_agent_open(const AgentBinding *binding, AgentHandle connection, const char *xaInfo, int rmid, long flags);
int xa_agent_close(const AgentBinding *binding, AgentHandle connection, const char *xaInfo, int rmid, long flags);
int xa_agent_start(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
int xa_agent_end(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
int xa_agent_rollback(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
int xa_agent_prepare(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
int xa_agent_commit(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
int xa_agent_recover(const AgentBinding *binding, AgentHandle connection, XID *xids, long count, int rmid, long flags);
int xa_agent_forget(const AgentBinding *binding, AgentHandle connection, XID *xid, int rmid, long flags);
// Passes copies of the handle and of a result word, and stores the result word through result.
int xa_agent_complete(const AgentBinding *binding, AgentHandle connection, int *handle, int *result, int rmid,
                      long flags);
