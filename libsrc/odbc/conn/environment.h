// Environment handles: the root of an application's handles, holding its ODBC version and
// environment attributes and owning its connections.
#pragma once

#include <cstdint>

#include "odbc/core/diagnostics.h"
#include "seam/handle_table.h"

namespace ifx::odbc {

inline constexpr int32_t kEnvSignature = 0x3144;  // "D1" in memory order

struct ConnRecord;

struct EnvRecord {
    int32_t signature;
    HandleId handle;
    DriverErrorCode error;
    int32_t state;  // 1 allocated, 2 open, 0 freed
    EnvRecord *next;
    ConnRecord *connections;  // newest first
    DiagList diagnostics;
    int32_t serial;
    int32_t connection_counter;
    int16_t diag_record;
    int32_t connection_pooling;  // SQL_ATTR_CONNECTION_POOLING, 0-2
    int32_t cp_match;            // SQL_ATTR_CP_MATCH, 0-1
    int32_t odbc_version;        // SQL_ATTR_ODBC_VERSION, 2 or 3
    int32_t output_nts;          // SQL_ATTR_OUTPUT_NTS
};

// A new environment linked first into the process-wide list; null when memory runs out.
EnvRecord *EnvrAlloc();
void EnvrOpen(EnvRecord *env);
// Closes and frees every connection of an open environment, then sets its state to 1.
void EnvrDisconnectAll(EnvRecord *env);
// Unlinks, marks freed, releases the handle and frees the record.
void EnvrFree(EnvRecord *env);
// The first environment of the process-wide list (the newest), or null.
EnvRecord *EnvrFirst();
// Whether any connection of the environment has a call in progress.
bool EnvrHasBusyConnection(const EnvRecord *env);

}  // namespace ifx::odbc
