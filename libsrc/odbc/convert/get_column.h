// GetColumn: one cell of a row block into an application buffer, and SQLGetData's piecewise
// continuation over the same cell. Every fetched value and output parameter passes through it.
//
// GetColumn works on what the statement hands it in a GetColumnContext, so that the fetch
// paths, SQLGetData and the output parameters fill the context from the statement's fields.
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "odbc/convert/get_data_state.h"
#include "odbc/stmt/bindings.h"
#include "seam/dataset.h"
#include "seam/driver_errors.h"

namespace ifx::odbc {

// Precision, scale and concise type of an application descriptor record.
struct AppRecordFields {
    int16_t concise_type;
    uint8_t precision;
    int8_t scale;
};

// What GetColumn needs of its statement.
struct GetColumnContext {
    DriverErrorCode *code;  // the statement's code field; 80 on entry asks for output-parameter mode
    GetDataState *state;    // the statement's SQLGetData state
    int32_t odbc_version;   // the environment's (2 or 3)
    bool use_bookmarks;     // the statement's use-bookmarks setting
    // Output parameters the statement could not describe: their decimal digits come from here
    // and no description is read.
    bool unknown_direction;
    int16_t param_decimal_digits;
    const ColumnInfo *columns;  // descriptions of the block's columns, column c at c - 1
    uint16_t column_count;
    void *owner;  // handed back to the calls below (the statement)
    // The 8-byte bookmark of row r of the block; 0 or a code.
    DriverErrorCode (*bookmark)(void *owner, uint32_t row, uint64_t *out);
    // Record `column` of the current ARD (of the APD in output-parameter mode); false when the
    // descriptor has no such record.
    bool (*app_record)(void *owner, uint16_t column, bool output_params, AppRecordFields *out);
    // DRV_GetLongData on the statement's cursor for the cell (column, row + 1): the next piece
    // of at most piece_size characters, its length, value type and the value's whole length.
    // After a failure the agent's messages are already on the statement.
    DriverErrorCode (*get_long_data)(void *owner, uint16_t column, uint32_t row, uint32_t piece_size, void **data,
                                     uint32_t *piece_length, int32_t *value_type, int32_t *total);
};

// Converts cell (row, binding.column) of the block into the binding's buffer; row is 0-based.
// SQLGetData passes a binding built from its arguments, its length pointer doubling as the
// indicator pointer.
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (code 19 or 104), SQL_NO_DATA (the cell is delivered
// whole) or SQL_ERROR with the code on the statement. A cut text or binary value leaves its rest
// in the state for the next call on the same cell. SQL_C_DEFAULT with a buffer length of 0
// stores the default type's size in the binding.
SQLRETURN GetColumn(GetColumnContext &ctx, uint32_t row, ColumnBinding *binding, const Dataset *block);

// The next piece of the state's long value (its cell indicator -3): 0 with the piece in the
// state (which owns it), 82 when no piece is left, or the lower layer's code.
DriverErrorCode FetchLongValue(GetColumnContext &ctx, uint32_t piece_size);

// Zeroes the target of a NULL value: the C type's size, or for the variable-length types the
// buffer length.
void ClearNullTarget(const ColumnBinding &binding, int32_t c_type);

}  // namespace ifx::odbc
