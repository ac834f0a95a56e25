// XA operations through a binding: each is the slot's call with the agent connection first.
// An empty slot answers XAER_RMERR, as the operation table's own answer (43) is no X/Open code.
#include "xa/xa_agent_calls.h"

namespace {

// Slot is a compile-time pointer to a table member, while Args come from what each wrapper passes,
// by value, so an argument's type is settled there and not by the slot.
template <auto Slot, typename... Args>
int Call(const AgentBinding *binding, AgentHandle connection, Args... args) {
    // Tested left to right, so a null binding or table is caught before the slot is read through
    // it.
    if (!binding || !binding->ops || !(binding->ops->*Slot)) return XaRc::kRmError;
    return (binding->ops->*Slot)(connection, args...);
}

}  // namespace

int xa_agent_open(const AgentBinding *b, AgentHandle c, const char *xaInfo, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaOpen>(b, c, int32_t{1}, xaInfo, rmid, flags);
}

int xa_agent_close(const AgentBinding *b, AgentHandle c, const char *xaInfo, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaClose>(b, c, xaInfo, rmid, flags);
}

// Keeps no note of the branch itself: xa_switch_start hands the returned code to xa_state_started,
// which records the branch only on kOk.
int xa_agent_start(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaStart>(b, c, xid, rmid, flags);
}

int xa_agent_end(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaEnd>(b, c, xid, rmid, flags);
}

int xa_agent_rollback(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaRollback>(b, c, xid, rmid, flags);
}

int xa_agent_prepare(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaPrepare>(b, c, xid, rmid, flags);
}

int xa_agent_commit(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaCommit>(b, c, xid, rmid, flags);
}

// By the X/Open rules a result of zero or more counts the XIDs returned, so a positive code here
// is no error.
int xa_agent_recover(const AgentBinding *b, AgentHandle c, XID *xids, long count, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaRecover>(b, c, xids, count, rmid, flags);
}

int xa_agent_forget(const AgentBinding *b, AgentHandle c, XID *xid, int rmid, long flags) {
    return Call<&AgentOps::DRV_XaForget>(b, c, xid, rmid, flags);
}

int xa_agent_complete(const AgentBinding *b, AgentHandle c, int *handle, int *result, int rmid, long flags) {
    // A null handle goes down as 0, and whatever the agent writes to the copy never reaches the
    // caller.
    int handle_copy = handle ? *handle : 0;
    int result_word = 0;
    const int rc = Call<&AgentOps::DRV_XaComplete>(b, c, &handle_copy, &result_word, rmid, flags);
    // Stored whatever rc is: with an empty slot the caller gets kRmError and a result of 0.
    if (result) *result = result_word;
    return rc;
}
