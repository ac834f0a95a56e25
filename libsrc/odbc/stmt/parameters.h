// Parameter bindings and the calls on them (SQLBindParameter, SQLSetParam, SQLDescribeParam,
// SQLNumParams, SQLParamOptions), and what the execute engines and the data-at-execution
// dialogue share about a bound parameter.
//
// The boundary with prepare and execute (stmt/prepare_execute.cpp), which builds the parameter
// row block from these bindings and runs the statement:
// - provided here: binding (StmtBindParameter, also reached from the descriptors), how a C type
//   travels in a row block (ValueTypeMap, DataAtExecValueType), where a parameter set's length
//   and indicator are (ParamLengthAt, ParamIndicatorAt), which markers take no column
//   (IsOutputMarker, ParamOfColumn) and whether wide values go down narrowed
//   (StmtNarrowsWide); the dialogue itself in stmt/data_at_exec.h (DataAtExecBegin when an
//   execute answers SQL_NEED_DATA, FindDataAtExecParam for the buffered engine's scan).
// - provided there: ExecuteImpl (the buffered engine, run when the last cell is in) and
//   ExecuteComplete (the end of an agent-form execute), declared below.
// The bindings themselves (ParamBinding, the slot arrays and their per-row buffers) live in
// stmt/bindings.h; the execute side only reads them.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

struct DescItem;
struct ParamBinding;
struct StmtRecord;

// Binds parameter `param` (1-based) and records it in the current APD and the IPD; the
// descriptors' rebinding calls it too. Code on the statement, SQL_ERROR on failure: 21 for
// no value and no indicator on an input parameter, 29 for negative decimal digits of a type
// with seconds, 49 for a C type parameters cannot have, 28 or 16 from the slot arrays.
SQLRETURN StmtBindParameter(StmtRecord *stmt, uint16_t param, int16_t direction, int16_t c_type, int16_t sql_type,
                            SQLULEN column_size, int16_t decimal_digits, SQLPOINTER value, SQLLEN buffer_length,
                            SQLLEN *length, SQLLEN *indicator);

// The column size and decimal digits an IPD record holds for its SQL type, as binding wrote
// them: the inverse of what StmtBindParameter stores there (so a rebinding from the
// descriptors gives back the same parameter).
void ParamSizeFromIpd(const DescItem &ipd, SQLULEN *column_size, int16_t *decimal_digits);

// SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY: values of any length, sent in pieces if need be.
inline bool IsVariableCType(int16_t c_type) {
    return c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY;
}

// How a bound C type travels in a parameter row block: its ColumnValueType and, for the types
// of fixed width, that width (0 for SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY and SQL_C_NUMERIC, whose
// longest value sizes them). SQL_C_NUMERIC travels as exact decimal text (a double would lose digits),
// the BIGINT types and SQL_C_GUID as text.
struct ParamValueLayout {
    int32_t value_type;
    uint32_t width;
};
ParamValueLayout ValueTypeMap(int16_t c_type);

// The value type of a data-at-execution or NULL cell, whose text the engine cannot look at:
// character data bound to a date, time, timestamp or binary SQL type travels converted, so
// the column takes the converted type; every other cell keeps ValueTypeMap's.
int32_t DataAtExecValueType(int16_t c_type, int16_t sql_type);

// SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n).
inline bool IsDataAtExecLength(SQLLEN length) {
    return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The length and the indicator of parameter set `set` of a binding (null when the binding has
// none): row-wise at the APD's bind type times the set, column-wise the set's SQLLEN entry,
// plus the APD's bind offset once.
SQLLEN *ParamLengthAt(const StmtRecord *stmt, const ParamBinding &binding, uint32_t set);
SQLLEN *ParamIndicatorAt(const StmtRecord *stmt, const ParamBinding &binding, uint32_t set);

// Marker `index` (0-based) is an output marker and has no column in the parameter row block:
// named "*O", or "*U" bound as SQL_PARAM_OUTPUT.
bool IsOutputMarker(const StmtRecord *stmt, uint16_t index);
// The binding behind column `column` (0-based) of the parameter row block: the column-th
// marker that is not an output marker. Null when there is none or it is not bound.
ParamBinding *ParamOfColumn(StmtRecord *stmt, uint16_t column);

// Wide values go down as narrow text: the agent did not say it takes wide values, or this
// build's agent has none.
bool StmtNarrowsWide(const StmtRecord *stmt);

// Provided by prepare and execute (stmt/prepare_execute.cpp).
// The buffered engine: the execute of a connection that collects data at execution itself.
SQLRETURN ExecuteImpl(StmtRecord *stmt);
// The end of an agent-form execute, also after its data-at-execution dialogue: the result of
// the execute as the application sees it.
SQLRETURN ExecuteComplete(StmtRecord *stmt, uint32_t rows_sent);

}  // namespace ifx::odbc
