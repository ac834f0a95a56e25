// Statement and descriptor records: allocation over an agent cursor with the four implicit
// descriptors, closing the cursor and freeing. The statement-level calls that fill the other
// parts of these records live in their own modules.
#pragma once

#include <atomic>
#include <cstdint>

#include "odbc/core/diagnostics.h"
#include "seam/agent_ops.h"
#include "seam/handle_table.h"

namespace ifx::odbc {

inline constexpr int32_t kStmtSignature = 0x3344;  // "D3"
inline constexpr int32_t kDescSignature = 0x3444;  // "D4"

struct ConnRecord;
struct DescRecord;

// Kinds of descriptors.
enum DescKind : int16_t { kDescApp = 0, kDescIrd = 1, kDescArd = 2, kDescIpd = 3, kDescApd = 4 };
enum DescAllocType : int16_t { kDescAllocAuto = 1, kDescAllocUser = 2 };

// Flag bits of StmtRecord::flags.
inline constexpr uint16_t kStmtPrepared = 1u << 0;
inline constexpr uint16_t kStmtExecuted = 1u << 1;
inline constexpr uint16_t kStmtNeedParamDescs = 1u << 2;

struct StmtRecord {
    int32_t signature;
    HandleId handle;
    DriverErrorCode error;
    int32_t state;  // 1 no result in the agent cursor, 2 prepared or executed, 0 freed
    DiagList diagnostics;
    StmtRecord *next;
    ConnRecord *conn;
    int32_t serial;
    const AgentBinding *binding;  // the connection's
    AgentHandle agent_cursor;
    int32_t query_timeout;
    int32_t max_length;
    int32_t max_rows;
    int32_t bind_type;
    int32_t no_scan;
    uint16_t flags;
    int32_t select_flag;  // the last prepared text begins with SELECT
    // Data-at-execution state; SQLCancel clears it from another thread.
    std::atomic<int32_t> dae_state;
    uint32_t paramset_size;
    DescRecord *implicit_ard;
    DescRecord *implicit_apd;
    DescRecord *ard;
    DescRecord *apd;
    DescRecord *ird;
    DescRecord *ipd;
    int16_t diag_record;
};

// One descriptor record (record 0 is the bookmark record).
struct DescItem {
    DescItem *next;
    char *name;  // owned
    int16_t type;
    int16_t concise_type;
    int16_t parameter_type;
    void *data;
    void *indicator;
    void *octet_length;
};

struct DescRecord {
    int32_t signature;
    DiagList diagnostics;
    DriverErrorCode error;
    HandleId handle;
    ConnRecord *conn;  // owner of an application-allocated descriptor
    StmtRecord *stmt;  // owner of an implicit descriptor
    int16_t kind;
    int16_t alloc_type;
    uint64_t array_size;
    void *array_status;
    void *bind_offset;
    int32_t bind_type;
    int16_t count;
    void *rows_processed;
    DescItem *records;
    int16_t diag_record;
};

// A new statement over a new agent cursor, or null with the code on the connection.
StmtRecord *StmtAlloc(ConnRecord *conn);
// Closes the agent cursor's result (a prepared statement stays prepared).
void StmtClose(StmtRecord *stmt);
// Frees everything, the record included.
void StmtFree(StmtRecord *stmt);

// A new descriptor; an implicit one is hung into its statement's slots. Null on failure with
// code 16 on the owner. The caller stores it in the descriptor table.
DescRecord *DescAlloc(int16_t kind, int16_t alloc_type, StmtRecord *stmt, ConnRecord *conn);
void DescFree(DescRecord *desc);

// The connection a descriptor's calls run on.
ConnRecord *DescConnection(const DescRecord *desc);

}  // namespace ifx::odbc
