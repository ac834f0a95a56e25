// Tests of the XA layers run SQL inside a branch as the statement slots will: on the runtime
// connection of the agent connection, on the session's worker while XA is active (else on the
// calling thread), leaving the connection dormant afterwards outside XA.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drv_inf/agent_environment.h"
#include "esql/esql.h"
#include "xa/worker_layer.h"

namespace xa_test {

inline int32_t RunOnAgentConnection(AgentHandle connection, const std::string &sql) {
    ifx::agent::AgentConnection *c = ifx::agent::LookupConn(connection);
    if (!c || !c->phys) return -1;
    struct Args {
        const char *name;
        const char *sql;
        int32_t rc;
    } a{c->phys->name, sql.c_str(), -1};
    WorkerTask task{[](void *p) {
                        auto *x = static_cast<Args *>(p);
                        x->rc = esql_set_connection(0, x->name, 0);
                        if (x->rc == 0) x->rc = esql_execute_immediate(x->sql);
                    },
                    &a, false};
    WorkerSession *s = tp_SessionOf(connection);
    const bool on_worker = s && s->worker && TP_SessionInXa(s);
    if (on_worker) {
        EXPECT_TRUE(tp_WorkerPost(s->worker.get(), &task));
    } else {
        task.run(task.args);
        esql_set_connection(0, a.name, 1);
    }
    return a.rc;
}

}  // namespace xa_test
