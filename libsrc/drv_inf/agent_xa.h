// The agent's XA operations: an agent connection is ordinary (its physical connection opened
// by connect, local transactions its own) or XA (reopened by the runtime's xa_open under the
// same connection name, local transaction control refused); the other XA calls pass straight
// to the runtime's switch.
#pragma once

#include <cstddef>

#include "drv_inf/agent_esql_runtime.h"

namespace ifx::agent {

// The most the Informix XA open string holds, with its terminator.
inline constexpr std::size_t kXaOpenStringSize = 256;

// Builds the open string "[info;]DB=db@server;USER=u;PASSWD=p;CON=name;" into out (which has
// kXaOpenStringSize bytes). -5 (XAER_INVAL), with out empty, when it would have 256 characters
// or more, or when the user, password, database, server or connection name holds a ';' (it
// would add keys of its own); else 0. Every copy of the text but out is wiped.
int BuildXaOpenString(const char *xaInfo, const PhysicalConnection *pc, char *out);

}  // namespace ifx::agent
