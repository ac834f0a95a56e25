// Start-up and shut-down of the driver: library attach and detach, the handle layer's locks
// and four handle tables, the process-wide binding, the set-up exports, the reader of the
// driver's own settings and the message box of the driver.
#pragma once

#include <cstdint>
#include <string>

#include "host/locks.h"
#include "host/message_box.h"
#include "seam/agent_ops.h"
#include "seam/handle_table.h"

namespace ifx::odbc {

// The four tables of the ODBC layer (tags 1-4).
extern HandleTable g_env_table;
extern HandleTable g_conn_table;
extern HandleTable g_stmt_table;
extern HandleTable g_desc_table;

// Process-wide locks, in the order they are taken: the handle lock (tables and busy marks),
// then a connection's call lock, then the agent lock (unless the agent is thread-safe). The
// connect lock (seam/connect_lock.h) serialises connects inside the call lock.
host::ProcessLock &HandleLock();
host::ProcessLock &AgentLock();

// Tested by the dispatcher before every call.
bool HandlesInitialised();
// Creates the locks and the four tables; 0, or -1 on failure. Idempotent.
int HandlesInit();
// Frees the environments that have no call in progress and destroys the tables. Always 0.
int HandlesTerm();

// Library attach and detach (the ELF constructor and destructor, LibMain and WEP).
int DriverAttach(void *module);
void DriverDetach();

// The library entry: attach (1 loaded, 0 refused) or detach (always 1); other reasons 1.
enum DllReason : int { kProcessDetach = 0, kProcessAttach = 1 };
int DriverDllMain(void *module, int reason);

// The agent's entry function, the one place where the ODBC layer reaches the agent itself:
// fills the binding (the agent's table with the upper layers installed over it). 0 on success.
int32_t GetAgentBinding(AgentBinding *binding);

// Records, once, whether the agent of the first opened connection is thread-safe.
void AgentThreadSafeCheck(const AgentBinding *binding);
// The recorded mark (false until a connection recorded it).
bool AgentThreadSafe();

// Reads a text setting of the driver's own section (its description) in odbcinst.ini; the
// default when it is missing. Returns the length stored.
int ReadDriverRegistry(const char *subkey, const char *value_name, const char *default_value,
                       char *buffer, int size);

// A message box with the driver's caption, owned by the owner-window setting.
void DriverMessageBox(const char *text, uint32_t style);
// The owner-window setting (kNoOwner at start; kQuietOwner shows nothing).
void SetMessageBoxOwner(host::OwnerWindow owner);
host::OwnerWindow MessageBoxOwner();

// The calling program's name as the trace banner shows it.
std::string TraceProgramName();

}  // namespace ifx::odbc

extern "C" {
// Exports of both builds.
__attribute__((visibility("default"))) int LibMain(void *module, unsigned short data_segment,
                                                   unsigned short heap_size, char *command_line);
__attribute__((visibility("default"))) int WEP(int parameter);
__attribute__((visibility("default"))) int GetSetupDatabase(char *buffer, int size);
__attribute__((visibility("default"))) int GetSetupRegistry(char *buffer, int size);
}
