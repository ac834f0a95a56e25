// What the XA switch asks of the ODBC layer besides its ODBC calls: the XA trace stream, the
// agent behind one of the driver's connection handles, and a data source's setting.
// Implemented in odbc/core/xa_services.cpp.
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"

// Opens the XA trace (the ODBC trace's name with "-xa") when a trace is configured and it is
// not open yet; closes it with its closing lines.
void XaTraceOpen();
void XaTraceClose();
// True while some trace is on, so that callers format lines only then.
bool XaTraceOn();
// One line of text on the XA trace, with "[<thread id>] " in front when thread_prefix is set.
void XaTraceLine(bool thread_prefix, const char *text);

// The agent side of a connected ODBC connection: a copy of its binding, its agent
// connection, and whether the agent supports XA (capability bit 13).
struct XaConnectionAgent {
    AgentBinding binding;
    AgentHandle agentConnection;
    bool xaCapable;
};
// False for a handle that is not a connected connection of this driver.
bool XaConnectionAgentOf(void *odbc_connection, XaConnectionAgent *out);

// The value of key in the data source's section of odbc.ini (user, then system), through the
// installer library; "" when absent. Cut to size - 1 bytes; returns its length.
int XaDataSourceSetting(const char *dsn, const char *key, char *out, int size);
