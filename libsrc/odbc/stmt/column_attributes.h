// Result columns as the application sees them: SQLDescribeCol, the ODBC 2 identifiers of
// SQLColAttributes and the ODBC 3 identifiers of SQLColAttribute, the synthetic bookmark
// column 0, and the lookup of the extended attributes that an agent supplies per column (the
// statement keeps them in its column_attrs table, keyed attribute << 16 | column).
#pragma once

#include <sqltypes.h>

#include <cstdint>

struct hash_table;

namespace ifx::odbc {

struct StmtRecord;

// Driver attributes beside the ODBC identifiers, supplied through the cursor library.
inline constexpr int16_t kColAttrKeyColumn = 1053;   // 1: a column of the key the cursor library uses
inline constexpr int16_t kColAttrExpression = 1055;  // 1: a select-list expression without a base column

// The value of an attribute for a column: its own row, else the column-0 row that stands for
// every column. An integer goes to `integer`, a text (the table's pointer, not a copy) to
// `text`, a double to `real`; 1 when the value's out pointer was given, else 0. A null table,
// a negative attribute and a missing value answer 0.
int ColumnAttrLookup(const hash_table *table, int16_t attribute, uint16_t column, int32_t *integer, const char **text,
                     double *real);

// SQLColAttributes with an ODBC 2 identifier. width_mark 'A' copies texts narrow, 'W' as
// UTF-16 into buffer_length bytes; text lengths are in bytes. Numeric answers are SQLLEN.
SQLRETURN ColAttributesImpl(StmtRecord *stmt, uint16_t column, uint16_t identifier, SQLPOINTER text,
                            int16_t buffer_length, int16_t *length, SQLLEN *numeric, int width_mark);
// SQLColAttribute: the bookmark column, then each ODBC 3 identifier answered by
// ColAttributesImpl or read from the statement's IRD; an unknown one fails with S1091.
SQLRETURN ColAttributeCore(StmtRecord *stmt, uint16_t column, uint16_t field, SQLPOINTER text, int16_t buffer_length,
                           int16_t *length, SQLLEN *numeric, int width_mark);
// SQLDescribeCol for one column; the name is copied narrow (the wide entry converts it). Each
// output pointer may be null.
SQLRETURN DescribeColCore(StmtRecord *stmt, uint16_t column, char *name, int16_t buffer_length, int16_t *name_length,
                          int16_t *sql_type, SQLULEN *column_size, int16_t *decimal_digits, int16_t *nullable);

}  // namespace ifx::odbc
