// The driver as an X/Open XA resource manager: its switch record "QUORVANE" with the ten
// entries, and the exports through which a transaction manager gets the record and an
// application in an XA branch gets the ODBC handles of its thread's session. Those handles
// are the driver's own: the application calls the driver's exported ODBC functions with
// them, not the Driver Manager's.
#pragma once

#include <sql.h>

#include <cstdint>

#include "seam/xopen_xa.h"

// The switch record, constant; its entries are xa_switch_open to xa_switch_complete.
extern const xa_switch_t XaSwitchRecord;

// Marks the switch as used, opening the XA trace the first time (and again after
// xa_switch_term). xa_switch_term itself is a shut-down hook (seam/xa_session_hooks.h).
void xa_switch_init();

// The entries. Every call is answered with an X/Open code; a session is found on the calling
// thread only, by its rmid.
int xa_switch_open(char *info, int rmid, long flags);
int xa_switch_close(char *info, int rmid, long flags);
int xa_switch_start(XID *xid, int rmid, long flags);
int xa_switch_end(XID *xid, int rmid, long flags);
int xa_switch_rollback(XID *xid, int rmid, long flags);
int xa_switch_prepare(XID *xid, int rmid, long flags);
int xa_switch_commit(XID *xid, int rmid, long flags);
int xa_switch_recover(XID *xids, long count, int rmid, long flags);
int xa_switch_forget(XID *xid, int rmid, long flags);
int xa_switch_complete(int *handle, int *retval, int rmid, long flags);

// HRESULTs of GetXaSwitch.
inline constexpr int32_t kHresultOk = 0;
inline constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005u);  // E_FAIL

extern "C" {
// The switch record for a transaction manager.
__attribute__((visibility("default"))) xa_switch_t *zel_xa_switch(void);
// The same record for the DTC support; E_FAIL when that support cannot start.
__attribute__((visibility("default"))) int32_t GetXaSwitch(uint32_t flags, xa_switch_t **out);
// The environment shared by all XA connections, and the connection of the calling thread's
// latest xa_open: SQL_SUCCESS, or SQL_ERROR (and a null handle) without a session here.
__attribute__((visibility("default"))) SQLRETURN SQLGetXaEnv(SQLHENV *out);
__attribute__((visibility("default"))) SQLRETURN SQLGetXaConnect(SQLHDBC *out);
}
