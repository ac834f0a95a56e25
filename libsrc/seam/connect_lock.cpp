// The connect lock: static and never destroyed, so it serves from the first library
// constructor to the last destructor.
#include "seam/connect_lock.h"

#include "host/locks.h"

namespace {
constinit ifx::host::ProcessLock g_connect_lock;
}  // namespace

void ConnectLockEnter() { g_connect_lock.enter(); }
void ConnectLockLeave() { g_connect_lock.leave(); }
