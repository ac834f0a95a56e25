// The statements the cursor library generates to change or lock rows of a cursor's one base
// table: their texts (the table's name, changed columns, the key predicate that names a row by
// its key columns) and running one parameter row of them on the work cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scrs/analysis_records.h"
#include "scrs/elem_array.h"
#include "scrs/scroll_cursor.h"

// Outcomes of row changes and locks.
namespace ScsRc {
inline constexpr int32_t kErrorInRow = 81;          // 01S01: fewer rows added or locked than addressed
inline constexpr int32_t kNoRowsChanged = 91;       // 01S03: no row updated or deleted
inline constexpr int32_t kRowsetPartlyChanged = 92; // 01S04: a whole-rowset change reached fewer rows
}  // namespace ScsRc

// "owner.table" of the statement's first table as written (the qualifier never), "table" when
// it has no owner. Empty when the cursor has no table.
std::string scs_p_TableText(const ScrollCursor *c);
// A result column's name as a changed column of an UPDATE or INSERT: wrapped in the data
// source's quote character when it has one, an inner quote character doubled.
std::string scs_p_ChangedColumnText(const ScrollCursor *c, const char *name);
// Appends "k1 = ?<joiner>k2 = ?..." over the key columns.
void scs_p_AppendKeyList(const ScrollCursor *c, const char *joiner, std::string *out);
// The key columns of the cursor's keyset (count 0 when none are known).
const ColumnDescriptor *scs_p_KeyDescs(const ScrollCursor *c, int32_t *outCount);
// The lock statement: "UPDATE t SET k1 = ?, k2 = ? WHERE k1 = ? AND k2 = ?".
std::string scs_p_LockText(const ScrollCursor *c);

// Runs one parameter row of the statement prepared on the work cursor: hands it the row (which
// it takes), the cursor's paramDescs when withDescs, executes, and reads the rows affected into
// outAffected unless it is null. 0 or the failing call's code.
int32_t scs_p_RunWorkRow(ScrollCursor *c, Dataset *row, bool withDescs, int32_t *outAffected);

// ---------------------------------------------------------------------------------------
// Where a keyset row's key and old values are held.

// The key row holding keyset row m's key: m, or m less the window start once the keyset's
// dataset cache has spilled.
int64_t scs_p_KeyRowOf(const ScrollCursor *c, int64_t m);
// The key rows the keyset holds now.
uint32_t scs_p_KeyRowsHeld(const ScrollCursor *c);
// Whether keyset row m's key is among the key rows held.
bool scs_p_KeyHeld(const ScrollCursor *c, int64_t m);
// The columns whose old values the values cache keeps: the select list's when the cursor
// compares select-list values, else the table's columns without long types.
const ElemArray *scs_p_ValueColumns(const ScrollCursor *c);

// ---------------------------------------------------------------------------------------
// Parameter descriptions of generated statements.

// The key columns' descriptions, groups times over.
std::vector<ParamDescriptor> scs_p_KeySetDescs(const ScrollCursor *c, int32_t groups);
// A result column's description as a parameter.
ParamDescriptor scs_p_ColumnParamDesc(const ColumnInfo &info);
// paramDescs := descs. 0 or 16 (paramDescs unchanged).
int32_t scs_p_SetParamDescList(ScrollCursor *c, const std::vector<ParamDescriptor> &descs);
