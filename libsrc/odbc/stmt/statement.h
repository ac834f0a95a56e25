// Statement and descriptor records: allocation over an agent cursor with the four implicit
// descriptors, closing the cursor and freeing. The statement-level calls that fill the other
// parts of these records live in their own modules.
//
// Lifetime: how a call keeps a record alive
//
// A statement or descriptor is found from its handle only under the handle lock (HandleLock).
// A record starts with one hold, its handle's. A call that goes on using a record after it lets
// the handle lock go takes a hold under that lock (StmtHold, DescHold) and drops it when it is
// done with the record (StmtDrop, DescDrop); CallODBC holds the record of every statement and
// descriptor call from its lookup to its return line. Work done wholly under the handle lock
// (SQLCancel, SetHandleError) needs no hold.
//
// Freeing (StmtFree, DescFree) first retires the record under the handle lock: its id (and a
// statement's implicit descriptors' ids) are released and the signatures set to
// kFreedSignature, so no lookup finds it afterwards and none is part-way through it. Only then
// are its cursor closed and ended and what it owns freed; last, the handle's hold is dropped.
// Whoever drops the last hold deletes the memory. A call that races a free therefore gets
// SQL_INVALID_HANDLE, or holds a record whose memory stays until the call ends.
//
// A hold keeps memory, not the right to work on the record: that is the busy mark's (only the
// call named in its connection's busy mark runs a callback on the connection's records). A
// free is itself such a call, on the record or on its connection, so it never runs beside
// another callback on the record; an implicit descriptor's statement outlives every call on the
// descriptor for the same reason. SQLCancel alone reads a record beside a running call: the
// fields it reads that calls change (state, dae_state) are atomic.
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
    std::atomic<int32_t> holds{1};  // see Lifetime above
    // 1 no result in the agent cursor, 2 prepared or executed, 0 freed; SQLCancel reads it.
    std::atomic<int32_t> state;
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
    std::atomic<int32_t> holds{1};  // see Lifetime above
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
// Retires the statement and its implicit descriptors (taking the handle lock), closes and ends
// its agent cursor, frees what it owns and drops the handle's hold.
void StmtFree(StmtRecord *stmt);
// A hold on a live record, taken under the handle lock; the last drop deletes the record.
void StmtHold(StmtRecord *stmt);
void StmtDrop(StmtRecord *stmt);

// A new descriptor; an implicit one is hung into its statement's slots. Null on failure with
// code 16 on the owner. The caller stores it in the descriptor table.
DescRecord *DescAlloc(int16_t kind, int16_t alloc_type, StmtRecord *stmt, ConnRecord *conn);
// Frees an application-allocated descriptor as StmtFree does a statement; statements that
// used it go back to their implicit descriptors.
void DescFree(DescRecord *desc);
void DescHold(DescRecord *desc);
void DescDrop(DescRecord *desc);

// The connection a descriptor's calls run on.
ConnRecord *DescConnection(const DescRecord *desc);

}  // namespace ifx::odbc
