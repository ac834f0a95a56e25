// Records that cross between the ODBC layer, the agent and the cursor library:
// the rowset status block of scrolling fetches, the catalog argument record and the
// extended column-attribute value.
#pragma once

#include <sqltypes.h>

#include <cstddef>
#include <cstdint>

#include "seam/dataset.h"

// Values written through application pointers take the width of the ODBC prototype;
// column-wise length and indicator arrays step by sizeof(SQLLEN).
inline constexpr size_t kLengthStride = sizeof(SQLLEN);
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8 && sizeof(SQLSETPOSIROW) == 8,
              "64-bit lengths, as unixODBC's headers define them here");
static_assert(sizeof(SQLINTEGER) == 4 && sizeof(SQLSMALLINT) == 2 && sizeof(SQLWCHAR) == 2);
static_assert(sizeof(SQLHANDLE) >= sizeof(uint32_t), "a 32-bit handle id travels zero-extended in SQLHANDLE");

// SQL_ROW_* values held as 16-bit row statuses.
inline constexpr uint16_t kRowSuccess = 0;
inline constexpr uint16_t kRowDeleted = 1;
inline constexpr uint16_t kRowUpdated = 2;
inline constexpr uint16_t kRowNoRow = 3;
inline constexpr uint16_t kRowAdded = 4;
inline constexpr uint16_t kRowError = 5;

// Statuses and rows of one rowset: made by the cursor library's fetches, freed by the
// ODBC layer and by that library. Row i of the rowset (1-based) is row i - 1 of rows.
struct RowStatusBlock {
  uint16_t *statuses;  // one per rowset row; every entry starts as kRowNoRow
  Dataset *rows;       // owned; starts with no columns
  int32_t rowCount;    // number of statuses
};

// A new block of `rows` statuses (all kRowNoRow) and an empty Dataset, handed to *out only on
// success. 15 for a null out or a row count of 0 or less, 16 when memory runs out.
int32_t RowStatusBlockNew(RowStatusBlock **out, int32_t rows);
// Frees what the block held, then gives it rows fresh statuses and an empty Dataset; 15 or 16
// as above (on 16 the block is left empty).
int32_t RowStatusBlockInit(RowStatusBlock *block, int32_t rows);
// Frees the statuses and the Dataset with its contents; the block is left empty.
void RowStatusBlockClear(RowStatusBlock *block);
// Clears the block, frees the record and nulls the caller's pointer (a null block is ignored).
void RowStatusBlockFree(RowStatusBlock **block);

// Bookmarks are 8 bytes: the absolute row number of a static or whole-keyset cursor as an
// unsigned 64-bit value, bound as SQL_C_BOOKMARK (which is SQL_C_UBIGINT in 64-bit headers),
// SQL_C_ULONG or SQL_C_VARBOOKMARK (SQL_C_BINARY).
inline constexpr uint32_t kBookmarkBytes = 8;

// Catalog argument record, built by the caller and read by the catalog operation
// during the call only. names holds the copied names in argument order (narrow,
// NUL-terminated, owned by the caller); values the trailing 16-bit arguments.
inline constexpr size_t kCatalogMaxNames = 6;
struct CatalogArgs {
  char *names[kCatalogMaxNames];
  uint16_t values[3];
};
// Name positions: qualifier, owner, table/procedure, then the fourth name
// (column, or the table types of SQLTables).
inline constexpr size_t kCatQualifier = 0;
inline constexpr size_t kCatOwner = 1;
inline constexpr size_t kCatName = 2;
inline constexpr size_t kCatColumn = 3;
inline constexpr size_t kCatTableTypes = 3;
// SQLForeignKeys: primary-key qualifier, owner, table at 0-2; foreign-key ones at 3-5.
inline constexpr size_t kCatPkQualifier = 0;
inline constexpr size_t kCatPkOwner = 1;
inline constexpr size_t kCatPkTable = 2;
inline constexpr size_t kCatFkQualifier = 3;
inline constexpr size_t kCatFkOwner = 4;
inline constexpr size_t kCatFkTable = 5;
// values: SQLSpecialColumns identifier type, scope, nullable; SQLStatistics unique, accuracy.
inline constexpr size_t kCatIdentifierType = 0;
inline constexpr size_t kCatScope = 1;
inline constexpr size_t kCatNullable = 2;
inline constexpr size_t kCatUnique = 0;
inline constexpr size_t kCatAccuracy = 1;

// One extended column-attribute value (24 bytes). The value word is 64 bits: an
// integer in its first 32 bits, a double, or a text pointer using the whole word.
inline constexpr int16_t kAttrKindText = 0;    // owned NUL-terminated text
inline constexpr int16_t kAttrKindInteger = 1;
inline constexpr int16_t kAttrKindInteger2 = 2;
inline constexpr int16_t kAttrKindDouble = 3;

struct ColumnAttrValue {
  uint16_t column;     // 0 = the value of every column that has none of its own
  int16_t attribute;   // ODBC or driver attribute identifier; negative = not supplied
  uint32_t reserved1;
  int16_t kind;        // kAttrKind*
  uint16_t reserved2;
  uint32_t reserved3;
  union {
    int32_t integer;
    char *text;
    double real;
    uint64_t raw;
  } value;
};
static_assert(sizeof(ColumnAttrValue) == 24, "ColumnAttrValue is 24 bytes");
static_assert(offsetof(ColumnAttrValue, kind) == 8 && offsetof(ColumnAttrValue, value) == 16);
