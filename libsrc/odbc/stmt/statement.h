// Statement records and the services every statement-level call uses on them: allocation over
// an agent cursor with the four implicit descriptors, closing the cursor, freeing, the
// description of result columns and parameter markers with its caching, and the parameter-set
// size. The bindings live in stmt/bindings.h, the descriptors in desc/descriptor.h; the calls
// that fill the other parts of the record live in their own modules.
//
// Lifetime: how a call keeps a record alive
//
// A statement or descriptor is found from its handle only under the handle lock (HandleLock).
// A record starts with one hold, its handle's. A call that goes on using a record after it lets
// the handle lock go takes a hold under that lock (StmtHold, DescHold) and drops it when it is
// done with the record (StmtDrop, DescDrop); CallODBC holds the record of every statement and
// descriptor call from its lookup to its return line, and SQLCancel while it closes an idle
// statement. Work done wholly under the handle lock (SQLCancel of a running statement,
// SetHandleError) needs no hold.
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
// descriptor for the same reason. SQLCancel alone reads a record beside its running call: the
// fields it reads that calls change (state, dae_state) are atomic; an idle statement it closes
// under the busy mark and the call lock, as a call would.
#pragma once

#include <sql.h>
#include <sqltypes.h>

#include <atomic>
#include <cstdint>

#include "odbc/convert/get_data_state.h"
#include "odbc/core/diagnostics.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "scrs/scroll_cursor.h"
#include "seam/agent_ops.h"
#include "seam/dataset.h"
#include "seam/handle_table.h"

struct hash_table;

namespace ifx::odbc {

inline constexpr int32_t kStmtSignature = 0x3344;  // "D3"

struct ConnRecord;

// Flag bits of StmtRecord::flags.
inline constexpr uint16_t kStmtPrepared = 1u << 0;
inline constexpr uint16_t kStmtExecuted = 1u << 1;  // results may be pending
inline constexpr uint16_t kStmtNeedParamDescs = 1u << 2;
inline constexpr uint16_t kStmtParamDescsSent = 1u << 3;

// What a data-at-execution dialogue waits for (StmtRecord::dae_state). The agent form uses
// the first three; the buffered form all of them. A dialogue starts through DataAtExecBegin
// (stmt/data_at_exec.h), which also fixes its form.
enum class DataAtExecState : int32_t {
    kNone = 0,
    kExecute = 1,       // an execute waits for parameter data
    kSetPos = 2,        // a SQLSetPos waits for column data
    kBulk = 3,          // a SQLBulkOperations waits for column data
    kExecuteReady = 7,  // the last parameter cell is named; the next SQLParamData executes
    kSetPosReady = 8,   // the last column cell is named; the next SQLParamData runs SQLSetPos
    kBulkReady = 9,     // likewise for SQLBulkOperations
};

// Where the data-at-execution dialogue stands: the next index to scan from and the one being
// filled (a parameter index or a position in the bound-column list), with their rows.
struct DataAtExecPosition {
    uint16_t next_index;
    uint16_t fill_index;
    int32_t scan_row;
    int32_t fill_row;
    int32_t scan_rows;    // rows a column dialogue scans (1 for one SetPos row, else the rowset)
    bool named;           // SQLParamData named the cell being filled
    uint32_t pieces;      // SQLPutData calls for the cell being filled
    // 1 + what the last piece left over for the next (a hexadecimal digit, or the first byte of
    // a UTF-16 unit that is narrowed), 0 when nothing.
    int16_t carry;
    bool agent_form;      // the layers below keep the cells (fixed when the dialogue starts)
};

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
    // Statement settings, from the connection's defaults at allocation.
    int32_t query_timeout;
    int32_t max_length;
    int32_t max_rows;
    int32_t bind_type;  // ODBC 2 row bind type: 0 column-wise, else the row's size
    int32_t no_scan;
    int32_t async_enable;
    uint16_t flags;
    int32_t select_flag;         // the last prepared text begins with SELECT
    int32_t params_described;    // the markers were described again after the prepare
    uint16_t param_count;        // parameter markers of the prepare
    ColumnInfo *params;
    uint16_t column_count;       // result columns; the array is null until described
    ColumnInfo *columns;
    ColumnInfo *bookmark_column;  // column 0 while bookmarks are in use, made once
    Dataset rows;                // the current row block of forward-only fetching
    uint16_t rows_per_block;
    uint16_t next_row;
    ColumnBindingNode *column_bindings;  // at most one per column, in the order first bound
    ParamBinding *param_bindings;        // param_slots of each
    ParamDescriptor *param_descs;
    uint16_t param_slots;
    // Data-at-execution state; SQLCancel clears it from another thread.
    std::atomic<DataAtExecState> dae_state;
    Dataset *dae_rows;  // the parameter row block kept while the agent asks for data
    uint16_t input_markers;
    uint16_t output_markers;
    uint16_t inout_markers;
    int32_t unknown_direction;
    DataAtExecPosition dae;
    uint16_t bulk_operation;
    void *bulk_bookmarks;
    uint32_t paramset_size;     // SQL_ATTR_PARAMSET_SIZE
    SQLULEN *params_processed;  // SQL_ATTR_PARAMS_PROCESSED_PTR
    GetDataState getdata;
    // The base copy of the scroll state: the application's cursor options and position.
    ScrollCursor cursor;
    // What the application asked for before a prepare replaced it; the options-changed flag
    // is the Demoted bit of cursor.flags.
    int32_t requested_cursor_type;
    int32_t requested_concurrency;
    // An agent-form SQLSetPos keeps what it handed down and got back until it completes.
    uint16_t *setpos_statuses;
    uint32_t setpos_status_count;
    Dataset *setpos_rows;
    uint16_t *setpos_columns;
    uint16_t setpos_column_count;
    DescRecord *implicit_ard;
    DescRecord *implicit_apd;
    DescRecord *ard;  // the implicit one, or an application descriptor
    DescRecord *apd;
    DescRecord *ird;
    DescRecord *ipd;
    int16_t diag_record;
    void *fetch_bookmark;   // SQL_ATTR_FETCH_BOOKMARK_PTR
    SQLULEN *rows_fetched;  // SQL_ATTR_ROWS_FETCHED_PTR
    int32_t row_counter;    // rows delivered by forward-only fetching since the prepare
    hash_table *column_attrs;  // extended column attributes, keyed attribute << 16 | column
};

// A callback's failure: the code on the statement, SQL_ERROR.
inline SQLRETURN StmtFail(StmtRecord *stmt, DriverErrorCode code) {
    stmt->error = code;
    return SQL_ERROR;
}

// A new statement over a new agent cursor, or null with the code on the connection.
StmtRecord *StmtAlloc(ConnRecord *conn);
// Closes the agent cursor's result (a prepared statement stays prepared and described).
void StmtClose(StmtRecord *stmt);
// Retires the statement and its implicit descriptors (taking the handle lock), closes and ends
// its agent cursor, frees what it owns and drops the handle's hold.
void StmtFree(StmtRecord *stmt);
// A hold on a live record, taken under the handle lock; the last drop deletes the record.
void StmtHold(StmtRecord *stmt);
void StmtDrop(StmtRecord *stmt);
// Drops the current row block and the rowset's status block.
void StmtFreeResults(StmtRecord *stmt);
// Frees the result storage, the result-column descriptions and the parameter markers.
void StmtFreeColumns(StmtRecord *stmt);
// Frees the result-column descriptions alone, with their extended attributes.
void FreeResultColumnInfo(StmtRecord *stmt);
void StmtFreeParamInfo(StmtRecord *stmt);

// Describes the result unless it is described already: 0, or the failure's code (stored,
// messages collected).
DriverErrorCode StmtDescribeResult(StmtRecord *stmt);
// The result columns, described when they are not yet; null on failure (code stored,
// messages collected).
ColumnInfo *StmtDescribeColumns(StmtRecord *stmt);
// A result column (1-based), or the bookmark column 0 while bookmarks are in use; null with
// code 17 for any other number.
ColumnInfo *StmtColumnInfo(StmtRecord *stmt, uint16_t column);
// A parameter marker (1-based), described again once by the agent when the statement is
// prepared and not executed; null with code 28 for a number beyond the markers.
ColumnInfo *StmtParamInfo(StmtRecord *stmt, uint16_t param);
// The result columns that are not parameter columns of a procedure call; 22 unless the
// statement is prepared or executed.
DriverErrorCode StmtColumnCount(StmtRecord *stmt, uint16_t *count);
DriverErrorCode StmtParamCount(StmtRecord *stmt, uint16_t *count);
// The agent's row count of the last execution.
DriverErrorCode StmtRowCount(StmtRecord *stmt, int32_t *count);
// Rows per parameter set and the params-processed pointer: without parameter arrays only 1
// (else 1, IM001); with them 39 for 0 or more rows than a 32-bit count holds.
DriverErrorCode StmtSetParamsetSize(StmtRecord *stmt, SQLULEN rows, SQLULEN *processed);

// Rows of one forward-only row block for these columns (65535 bytes' worth, at least one
// row's width); 0 for no columns.
uint16_t RowsPerBlock(const ColumnInfo *columns, uint16_t count);

// The bookmark column's description: 8-byte bookmarks.
inline constexpr char kBookmarkColumnName[] = "BOOKMARK";

}  // namespace ifx::odbc
