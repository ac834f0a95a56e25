// The connection record and its life: allocation on an environment, opening the agent
// connection (binding, server handle, connect record, capability probes), closing, freeing,
// commit and rollback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/locks.h"
#include "odbc/conn/getinfo_items.h"
#include "odbc/core/diagnostics.h"
#include "scrs/scroll_cursor.h"
#include "seam/agent_ops.h"
#include "seam/handle_table.h"

namespace ifx::odbc {

inline constexpr int32_t kConnSignature = 0x3244;  // "D2"

struct EnvRecord;
struct StmtRecord;

// Receives failover events: (16 completed or 17 aborted, the user data, 0).
using ConnEventCallback = void (*)(int32_t event, intptr_t user_data, intptr_t reserved);

// Flag bits of ConnRecord::flags.
inline constexpr uint16_t kConnConnecting = 1u << 0;
inline constexpr uint16_t kConnReadOnly = 1u << 1;
inline constexpr uint16_t kConnAutocommit = 1u << 2;
inline constexpr uint16_t kConnAsyncEnable = 1u << 3;
inline constexpr uint16_t kConnDeferLongFetch = 1u << 5;
inline constexpr uint16_t kConnFlag40 = 1u << 6;
inline constexpr uint16_t kConnIncludeViews = 1u << 8;
inline constexpr uint16_t kConnIncludeAll = 1u << 9;

// Settings an application made before connecting, kept over the connect.
inline constexpr uint32_t kPresetAutocommit = 1u << 0;
inline constexpr uint32_t kPresetAccessMode = 1u << 1;

// The capability flags learned from the agent at connect (one word per flag).
struct ConnCapabilities {
    int32_t hasMoreRes;
    int32_t hasParamOp;
    int32_t spOutDeferFetch;
    int32_t hasScrlCurs;
    int32_t hasDynMixCurs;
    int32_t hasV2DAE;
    int32_t noUnicode;
    int32_t hasExecute2;
    int32_t bit9;               // the agent answers the conversion items
    int32_t extendedColAttrs;   // bit 10
    int32_t hasNamedParams;     // bit 11
    int32_t bit12;              // maximum length
    int32_t enlistInDtc;        // bit 13
    int32_t eventCallback;      // bit 14
};

struct ConnRecord {
    int32_t signature;
    HandleId handle;
    DriverErrorCode error;
    int32_t state;  // 1 allocated, 2 connected, 0 freed
    ConnRecord *next;
    StmtRecord *statements;  // newest first
    DiagList diagnostics;
    EnvRecord *env;
    // Owned texts, freed by ConnFreeStrings.
    char *dsn;
    char *user;
    char *password;  // never traced
    char *database;
    char *informix_options;
    char *host;
    char *service;
    char *server_type;
    char *agent_options;
    char *protocol;
    uint16_t flags;
    char *application_name;
    int32_t login_timeout;
    // Statement defaults copied into every new statement.
    int32_t bind_type;
    int32_t max_length;
    int32_t max_rows;
    int32_t no_scan;
    int32_t query_timeout;
    ScrollCursor cursor_defaults;  // the base fields only
    char *translation_library;
    int32_t translation_option;
    int32_t isolation;  // 0 = the server's default
    int32_t fetch_size;
    AgentBinding binding;
    AgentHandle server_handle;
    AgentHandle agent_connection;
    int32_t serial;
    int32_t statement_counter;
    OpTableRequest conversion_table;  // tableType 1 once bound
    int32_t cn_needbind;
    ConnCapabilities caps;
    // The record whose call runs on this connection (itself, a statement or a descriptor),
    // null while idle. Tested and set under the handle lock; cleared by the thread that set it.
    // Stores need only release order (the handle lock orders the tests), which spares every
    // call two full fences.
    std::atomic<void *> busy;
    int16_t diag_record;
    void *dtc_dispenser;  // the distributed-transaction layer's dispenser, or null
    int32_t enlisted;
    // Shared with an enlisted transaction's dispenser, which holds it while its branch is in
    // doubt and may outlive this record.
    std::shared_ptr<host::CallLock> call_lock;
    InfoCache info_cache;
    ConnEventCallback event_callback;
    intptr_t event_user_data;
    uint32_t presets;  // kPreset* bits
};

// A new connection linked first into the environment's list; null with the environment's
// code 16 when memory runs out.
ConnRecord *ConnAlloc(EnvRecord *env);
// Opens the agent connection (width mark 'A' or 'W'); the result is the state (2 when open),
// the code is on the connection.
int32_t ConnOpen(ConnRecord *conn, int width_mark);
// Closes the connection: frees its statements and explicitly allocated descriptors and, when
// connected, ends the agent connection. 0 or a DriverErrorCode.
DriverErrorCode ConnClose(ConnRecord *conn);
// Releases everything but the record's memory (and its call lock, which goes with it).
void ConnFree(ConnRecord *conn);
void ConnFreeStrings(ConnRecord *conn);
// Frees the memory of a record that ConnFree has released.
void ConnDelete(ConnRecord *conn);
// Commit (0) or rollback (1) on the agent connection; the ODBC result.
SQLRETURN ConnTransact(ConnRecord *conn, int32_t type);
// The conversion table of the agent (type 1); 0 or the agent's code.
int32_t ConnBindOpTable(ConnRecord *conn, OpTableRequest *request);

}  // namespace ifx::odbc
