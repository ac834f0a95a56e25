// A scripted operation table for the ODBC layer's tests: a connection is "opened" by giving
// it this table, so statements, cancels, closes and failovers can be driven without a server.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"

namespace fake {

// What the table answers and what it saw. One instance per test (the table is static).
struct Script {
    std::atomic<int> alloc_cursor{0}, end_cursor{0}, close_cursor{0}, cancel{0}, end_connect{0}, free_server{0};
    int32_t end_connect_rc = 0;
    int32_t cancel_rc = 0;
    std::vector<std::string> messages;  // answered once by the messages slot
    int32_t messages_native = 0;
    // DRV_GetInfo blocks here until released, so a call can be kept running.
    std::mutex m;
    std::condition_variable cv;
    bool block_get_info = false;
    bool inside_get_info = false;
    bool release = false;
    int32_t rows = 7;

    void WaitInside() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside_get_info; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
};

inline Script *g_script = nullptr;

inline int32_t GetInfo(AgentHandle, InfoCode code, void *out, int32_t, int16_t *) {
    if (code != Info::kRowsAffected) return AgentRc::kUnknownInfo;
    {
        std::unique_lock<std::mutex> lock(g_script->m);
        g_script->inside_get_info = true;
        g_script->cv.notify_all();
        if (g_script->block_get_info) g_script->cv.wait(lock, [] { return g_script->release; });
    }
    *static_cast<int32_t *>(out) = g_script->rows;
    return 0;
}
inline int32_t GetMessages(AgentHandle, AgentMessageList *out) {
    out->count = static_cast<int32_t>(g_script->messages.size());
    out->nativeCode = g_script->messages_native;
    out->texts = static_cast<char **>(calloc(g_script->messages.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < g_script->messages.size(); ++i) out->texts[i] = strdup(g_script->messages[i].c_str());
    g_script->messages.clear();
    return 0;
}
inline int32_t FreeServer(AgentHandle) { return ++g_script->free_server, 0; }
inline int32_t EndConnect(AgentHandle) { return ++g_script->end_connect, g_script->end_connect_rc; }
inline int32_t AllocCursor(AgentHandle, AgentHandle *out) {
    *out = 0xCCCC0000u + static_cast<AgentHandle>(++g_script->alloc_cursor);
    return 0;
}
inline int32_t EndCursor(AgentHandle) { return ++g_script->end_cursor, 0; }
inline int32_t CloseCursor(AgentHandle) { return ++g_script->close_cursor, 0; }
inline int32_t Cancel(AgentHandle) { return ++g_script->cancel, g_script->cancel_rc; }

inline const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t{};
        t.DRV_GetInfo = GetInfo;
        t.DRV_GetMessages = GetMessages;
        t.DRV_FreeServer = FreeServer;
        t.DRV_EndConnect = EndConnect;
        t.DRV_AllocCursor = AllocCursor;
        t.DRV_EndCursor = EndCursor;
        t.DRV_CloseCursor = CloseCursor;
        t.DRV_Cancel = Cancel;
        return t;
    }();
    return ops;
}

// The record behind a handle of the ODBC layer's tables.
template <typename T>
T *Record(HandleTable *table, SQLHANDLE h) {
    uint32_t id = 0;
    if (!ifx::odbc::HandleIdOf(h, &id)) return nullptr;
    return HandleLookupAs<T>(table, id);
}

// Marks a connection as open on the scripted table, as a connect would.
inline void Open(SQLHDBC dbc) {
    auto *conn = Record<ifx::odbc::ConnRecord>(&ifx::odbc::g_conn_table, dbc);
    conn->binding = {kBindingThreadSafe, &Table()};
    conn->server_handle = 0xAAAA0000u;
    conn->agent_connection = 0xBBBB0000u;
    conn->state = 2;
}

inline ifx::odbc::StmtRecord *Stmt(SQLHSTMT h) { return Record<ifx::odbc::StmtRecord>(&ifx::odbc::g_stmt_table, h); }
inline ifx::odbc::ConnRecord *Conn(SQLHDBC h) { return Record<ifx::odbc::ConnRecord>(&ifx::odbc::g_conn_table, h); }

}  // namespace fake
