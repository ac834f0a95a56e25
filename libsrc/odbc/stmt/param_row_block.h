// The parameter row block of an execute: one column per input and input/output marker, in
// marker order, and one row per parameter set that the operation array does not ignore, filled
// from the application's bound buffers (row-wise or column-wise, with the APD's bind offset).
//
// Every column's layout (value type and element size) is settled from all its values before
// any row is written, so that no cell (a NULL, a date escape, hexadecimal text) can change the
// layout under rows already filled.
#pragma once

#include <cstdint>

#include "seam/dataset.h"
#include "seam/driver_errors.h"

namespace ifx::odbc {

struct ParamBinding;
struct StmtRecord;

// How a parameter marker passes its value, by its name from the describe ("*O" output, "*B"
// input/output, "*U" unknown: then the binding's direction).
enum class MarkerDirection { kInput, kInputOutput, kOutput };
MarkerDirection ParamMarkerDirection(const StmtRecord *stmt, uint16_t marker);

// Where the values of data-at-execution cells are: the agent asks for them later (the cell is
// marked -2), or the driver collected them already in the binding's per-row buffers.
enum class DaeCells { kAgentAsks, kCollected };

// The value pointer of parameter set `set` of a binding: row-wise at the APD's bind type per
// set, column-wise at the binding's element length per set, plus the bind offset once.
const uint8_t *ParamValueAt(const StmtRecord *stmt, const ParamBinding &binding, uint32_t set);

// Builds the row block for the first n markers (n at most the binding capacity): 0 with *out
// (null when no marker takes a value), 16 when memory runs out, 25 for a length that is no
// length, 43 for SQL_DEFAULT_PARAM, 121 for a value that cannot take the layout the column's
// data-at-execution cells need. The caller owns the block.
DriverErrorCode BuildParamRowBlock(StmtRecord *stmt, uint16_t n, DaeCells cells, Dataset **out);

}  // namespace ifx::odbc
