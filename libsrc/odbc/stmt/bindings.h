// The statement's bindings: the list of bound result columns (SQLBindCol) and the array of
// bound parameters (SQLBindParameter) with its parallel parameter descriptions, and the
// per-row buffers in which connections that collect data at execution themselves keep the
// pieces of each row.
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "seam/agent_ops.h"
#include "seam/driver_errors.h"

namespace ifx::odbc {

struct StmtRecord;

// Per-row buffers of a binding: one growing buffer, its length and its room per row. A row
// holds nothing collected (no buffer), a value (a buffer, perhaps of length 0) or NULL (no
// buffer, length kCollectedNull).
struct CollectedRows {
    uint32_t count;
    void **data;
    uint32_t *lengths;
    uint32_t *capacities;
};
inline constexpr uint32_t kCollectedNull = UINT32_MAX;
inline bool CollectedIsNull(const CollectedRows &rows, uint32_t row) {
    return !rows.data[row] && rows.lengths[row] == kCollectedNull;
}
inline bool CollectedNothing(const CollectedRows &rows, uint32_t row) {
    return !rows.data[row] && rows.lengths[row] != kCollectedNull;
}

// One bound result column.
struct ColumnBinding {
    uint16_t column;  // 0 is the bookmark column
    int16_t c_type;
    void *buffer;
    SQLLEN buffer_length;
    SQLLEN *length;     // the application's length/indicator pointer
    SQLLEN *indicator;  // the same pointer
    CollectedRows collected;
};

struct ColumnBindingNode {
    ColumnBindingNode *next;
    ColumnBinding binding;
};

// One bound parameter (slot number - 1 of the statement's array).
struct ParamBinding {
    uint16_t number;  // 1-based; 0 in a slot never bound
    int16_t c_type;   // SQL_C_DEFAULT already replaced
    int32_t element_size;  // -3 for the variable-length C types, else the C type's size
    int16_t sql_type;
    SQLULEN column_size;
    int16_t decimal_digits;
    void *value;
    SQLLEN *length;
    SQLLEN *indicator;
    SQLLEN buffer_length;
    int16_t direction;  // SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT
    CollectedRows collected;
};

// Parameter numbers run from 1 to this; the arrays grow in steps of 10 up to it.
inline constexpr uint16_t kMaxParamSlots = 1024;

// Frees every row's buffer and the arrays; the count and the array pointers become 0.
void BindingValueArrays(CollectedRows *rows);
// Fresh arrays for `count` rows with nothing collected (the old ones freed); 16 when memory
// runs out.
DriverErrorCode CollectedAlloc(CollectedRows *rows, uint32_t count);

// Stores a copy of the binding: a column already in the list gets it in place, a new one goes
// at the end. 16 when the node cannot be allocated.
DriverErrorCode StmtAddColumnBinding(StmtRecord *stmt, const ColumnBinding &binding);
// Removes the binding of the binding's column, if any.
void StmtRemoveColumnBinding(StmtRecord *stmt, const ColumnBinding &binding);
ColumnBinding *StmtFindColumnBinding(uint16_t column, StmtRecord *stmt);
// Drops every column binding, and every record after record 0 of the current ARD.
void StmtUnbindColumns(StmtRecord *stmt);
// Fresh per-row buffers for every column binding, one per row of the larger of the rowset
// size and the ARD's array size; 16 when memory runs out.
DriverErrorCode StmtAllocColumnArrays(StmtRecord *stmt);

// Stores the binding in the slot of its number, growing both arrays (to number + 9 slots, at
// most kMaxParamSlots); its description is rebuilt, and a changed one must be sent again.
// 28 for a number of 0 or above kMaxParamSlots, 16 when memory runs out.
DriverErrorCode StmtSetParamBinding(StmtRecord *stmt, const ParamBinding &binding);
// The binding of slot n (1-based), or null beyond the slots.
ParamBinding *StmtParamBinding(uint16_t n, StmtRecord *stmt);
// Drops every parameter binding with its description and the kept data-at-execution row block.
void StmtFreeParamBindings(StmtRecord *stmt);
// Fresh per-row buffers for every parameter slot, one per parameter set; 16 when memory runs out.
DriverErrorCode StmtAllocParamArrays(StmtRecord *stmt);
// Empties one row: nothing collected.
void CollectedClear(CollectedRows *rows, uint32_t row);

}  // namespace ifx::odbc
