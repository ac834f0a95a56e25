// Enlistment of a connection in a distributed transaction: the resource dispenser a
// connection keeps while it takes part in the application's transaction.
#pragma once

#include <cstdint>
#include <memory>

#include "host/locks.h"
#include "seam/agent_ops.h"

namespace ifx::xa {

struct DtcDispenser;

// Starts the process's support for distributed transactions; 0 when it is available.
int32_t DtcSupportInit();
// A dispenser for the transaction object on the agent connection, or null. The binding is
// copied and the call lock shared, so the dispenser outlives the connection record if the
// transaction still needs it. The connection text (it carries the password) is copied, never
// logged.
DtcDispenser *DtcDispenserCreate(void *transaction, AgentHandle agent_connection, const AgentBinding *binding,
                                 std::shared_ptr<host::CallLock> call_lock, const char *connection_text);
// 0 on success.
int32_t DtcDispenserConnect(DtcDispenser *dispenser);
int32_t DtcDispenserEnlist(DtcDispenser *dispenser);
// Gives up the connection's hold; the number of holders that remain (above 0 while the
// transaction still needs the connection), -1 for none.
int32_t DtcDispenserRelease(DtcDispenser *dispenser);
// The transaction the dispenser enlisted in, and whether its branch is still in progress
// (started, ended or prepared): the connection cannot move to another transaction then.
void *DtcDispenserTransaction(const DtcDispenser *dispenser);
bool DtcDispenserInBranch(const DtcDispenser *dispenser);
// Destroys every dispenser of the process (the driver's shut-down).
void DtcDispenserDeleteAll();

}  // namespace ifx::xa
