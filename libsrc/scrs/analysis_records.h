// The records the statement analysis fills for the cursor library: the tables of a FROM list,
// the columns of a select list and the items of an ORDER BY. Each list is an ElemArray.
#pragma once

#include <cstdint>

// Names are NUL-terminated texts of at most 508 bytes, quotes included.
inline constexpr int kColumnNameSize = 509;
inline constexpr int kOrderByTextSize = 2036;

// One table of a FROM list; each text is owned (null or empty when absent).
struct TableRef {
  char *qualifier;
  char *owner;
  char *table;
  char *alias;
};

// The element destructor of TableRef arrays: frees the four texts.
void scr_p_FreeNameSet(void *tableRef);

enum class ColumnKind : int32_t {
  None = 0,
  Star = 1,        // all columns
  TableStar = 2,   // t.*
  Expression = 3,
  Column = 4,
};

// One column of a table, of the select list, or a key column.
struct ColumnDescriptor {
  char columnName[kColumnNameSize];  // or, for an expression, its text
  char tableName[kColumnNameSize];
  char aliasName[kColumnNameSize];   // correlation name of the table
  char ownerName[kColumnNameSize];
  char qualifierName[kColumnNameSize];
  int16_t sqlType;        // 0 = not known yet
  int32_t columnSize;
  int16_t decimalDigits;
  uint8_t sortMark;       // key column: the ORDER BY item (1-based) it matches, 0 when none
  ColumnKind kind;
};

// One ORDER BY item.
struct OrderByItem {
  char itemText[kOrderByTextSize];  // as written, later the text used in generated SQL
  char columnName[kColumnNameSize];
  char tableName[kColumnNameSize];
  char aliasName[kColumnNameSize];
  char ownerName[kColumnNameSize];
  char qualifierName[kColumnNameSize];
  int32_t descending;   // 1 when the item has DESC
  int32_t position;     // 1-based select-list position of ORDER BY n (the whole number), else 0
  int32_t matchedKey;   // 1 when the item names a key column
  int16_t sqlType;
  int32_t columnSize;
  int16_t decimalDigits;
};
