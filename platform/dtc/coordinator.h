// The in-process stand-in transaction coordinator: it begins transactions, enlists resource
// managers through its XA helper and runs two-phase commit over them, the prepare phase and
// the commit or abort phase each on a thread of its own. A branch whose commit failed is
// completed by recovery through the resource manager's own XA switch (GetXaSwitch of the
// library named to XARMCreate), retried until done. Tests steer it through the hooks below.
#pragma once

#include "dtc/dtc_interfaces.h"

namespace dtc {

#define DTC_API __attribute__((visibility("default")))

// A new transaction; the caller holds one reference.
DTC_API ITransaction *BeginTransaction();

// The calls a hook can make answer a chosen HRESULT.
enum class Call : int {
    kGetTransactionManager,
    kQueryHelper,  // the manager's QueryInterface for the XA helper
    kGetMalloc,
    kXARMCreate,
    kConvertTridToXID,
    kEnlistWithRM,
    kCount
};

// The next `times` calls of `call` answer `result` without doing anything.
DTC_API void FailCall(Call call, HRESULT result, int times = 1);

// While on, Commit waits between its phases (every resource prepared, none committed) until
// ResumeCommit. WaitPaused answers whether a commit is waiting, within timeout_ms.
DTC_API void PauseBetweenPhases(bool on);
DTC_API bool WaitPaused(int timeout_ms);
DTC_API void ResumeCommit();

// The thread ids (gettid) that ran the latest transaction's prepare and second phase.
DTC_API void LastPhaseThreads(long *prepare_thread, long *second_thread);

// How many recoveries (reconnects through GetXaSwitch) the latest commit needed; 0 when every
// resource committed at once.
DTC_API int LastRecoveryAttempts();

// The library named by the latest XARMCreate.
DTC_API const char *LastRegisteredLibrary();

// Recovery finds a resource manager's switch through its library's GetXaSwitch export; a
// program that carries the resource manager inside itself (a test) names the function here
// instead. Null goes back to loading the library.
using GetXaSwitchFn = HRESULT (*)(uint32_t flags, XaSwitch **xa_switch);
DTC_API void UseGetXaSwitch(GetXaSwitchFn get);

// The resource of the transaction's index-th enlistment (from 0), or null; no reference is
// taken. Tests send it single requests.
DTC_API ITransactionResourceAsync *EnlistedResource(ITransaction *transaction, int index);

// Every hook off.
DTC_API void ResetHooks();

}  // namespace dtc
