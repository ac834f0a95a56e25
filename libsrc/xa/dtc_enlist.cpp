// Until the DTC resource dispenser module (xa/dtc_dispenser.cpp, with its in-process transaction
// manager) is built, support for distributed transactions is unavailable: enlisting answers
// that it failed (IM932) and no dispenser is ever made.
#include "xa/dtc_enlist.h"

#include "seam/xa_session_hooks.h"

namespace ifx::xa {

int32_t DtcSupportInit() { return -1; }

DtcDispenser *DtcDispenserCreate(void *, AgentHandle, const AgentBinding *, host::CallLock *, const char *) {
    return nullptr;
}

int32_t DtcDispenserConnect(DtcDispenser *) { return -1; }
int32_t DtcDispenserEnlist(DtcDispenser *) { return -1; }
int32_t DtcDispenserRelease(DtcDispenser *) { return 0; }

}  // namespace ifx::xa

// replaced by the DTC resource dispenser module xa/dtc_dispenser.cpp: support never started
void DtcSupportTerm() {}
