// The ODBC layer's services to the XA switch: its trace stream, the agent behind a connection
// handle and data-source settings.
#include "seam/xa_odbc_services.h"

#include <cstring>
#include <mutex>

#include "odbc/conn/connection.h"
#include "odbc/conn/installer_loader.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"

using namespace ifx::odbc;

// Forwards trace calls to the XA slot of the trace, copies agent details out of a connection
// record under the handle lock, and reads odbc.ini settings into the caller's buffer. Opening does
// nothing when an XA stream is already there, since another TraceOpen in file mode would truncate
// the file.
void XaTraceOpen() {
    if (!TraceStream(kTraceXa)) TraceOpen(kTraceXa);
}

void XaTraceClose() { TraceClose(kTraceXa); }

bool XaTraceOn() { return TraceLevel() != 0; }

void XaTraceLine(bool thread_prefix, const char *text) { TraceLogXa(thread_prefix ? 1 : 0, "%s", text); }

bool XaConnectionAgentOf(void *odbc_connection, XaConnectionAgent *out) {
    uint32_t id = 0;
    if (!out || !HandleIdOf(odbc_connection, &id)) return false;
    // Covers the lookup and the copying together; out stays untouched unless the record passes the
    // checks.
    std::lock_guard<ifx::host::ProcessLock> guard(HandleLock());
    auto *conn = HandleLookupAs<ConnRecord>(&g_conn_table, id);
    if (!conn || conn->signature != kConnSignature || conn->state != 2) return false;
    out->binding = conn->binding;
    out->agentConnection = conn->agent_connection;
    out->xaCapable = conn->caps.enlistInDtc != 0;
    return true;
}

int XaDataSourceSetting(const char *dsn, const char *key, char *out, int size) {
    if (!out || size <= 0) return 0;
    // Emptied first, so a missing name or key leaves an empty string.
    out[0] = '\0';
    if (!dsn || !*dsn || !key) return 0;
    SQLGetPrivateProfileString(dsn, key, "", out, size, "odbc.ini");
    out[size - 1] = '\0';
    return static_cast<int>(strlen(out));
}
