// Row blocks: the one container in which rows cross between the ODBC layer, the agent
// and the cursor library. Column-major: every column holds values of one
// ColumnValueType at a fixed element size, next to a 16-bit indicator per row.
// Column and parameter descriptions travel beside it as ColumnInfo arrays.
//
// Memory: Dataset records, their arrays, the owned cell buffers of types 15, 16 and 26
// and the texts of ColumnInfo records are all malloc-family allocations; whoever puts
// a buffer into a cell or a text into a ColumnInfo allocates it with malloc.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the row-block operations (rows of the driver error table).
inline constexpr int32_t kDatasetOk = 0;
inline constexpr int32_t kDatasetGeneral = 15;   // null argument, index out of range, columns that do not match
inline constexpr int32_t kDatasetNoMemory = 16;

// Value layout of one element; n is the value length the column was made for.
// Not a closed list: any other code has element size n and no further meaning here.
enum ColumnValueType : int32_t {
  CVT_NONE = 0,          // nothing stored or converted; size 1
  CVT_CHAR = 1,          // fixed-width characters, no terminator; n
  CVT_BIT = 2,           // unsigned 8-bit; 1
  CVT_TINYINT = 3,       // signed 8-bit; 1
  CVT_SMALLINT = 4,      // signed 16-bit; 2
  CVT_INTEGER = 5,       // signed 32-bit; 4
  CVT_UTINYINT = 6,      // unsigned 8-bit; 1
  CVT_USMALLINT = 7,     // unsigned 16-bit; 2
  CVT_UINTEGER = 8,      // unsigned 32-bit; 4
  CVT_REAL = 9,          // 32-bit float; 4
  CVT_DOUBLE = 10,       // 64-bit float; 8
  CVT_DATE = 11,         // DatasetDate; 6
  CVT_TIME = 12,         // DatasetTime; 6
  CVT_TIMESTAMP = 13,    // DatasetTimestamp; 16
  CVT_BINARY = 14,       // fixed-width bytes; n
  CVT_CHAR_PTR = 15,     // DatasetLongCell: byte length, owned character buffer
  CVT_BINARY_PTR = 16,   // DatasetLongCell: byte length, owned byte buffer
  CVT_SZ = 17,           // NUL-terminated characters; n + 1
  CVT_CHAR_LEN8 = 18,    // u8 length, then characters; n + 1
  CVT_CHAR_LEN16 = 19,   // u16 length, then characters; n + 2, even
  CVT_CHAR_LEN32 = 20,   // u32 length, then characters; n + 4, multiple of 4
  CVT_BINARY_LEN8 = 21,  // u8 length, then bytes; n + 1
  CVT_BINARY_LEN16 = 22, // u16 length, then bytes; n + 2, even
  CVT_BINARY_LEN32 = 23, // u32 length, then bytes; n + 4, multiple of 4
  CVT_WCHAR = 24,        // fixed-width UCS-2, n units; 2n
  CVT_WSZ = 25,          // NUL-terminated UCS-2; 2n + 2
  CVT_WCHAR_PTR = 26,    // DatasetLongCell: length in characters, owned UCS-2 buffer
  CVT_WCHAR_LEN32 = 27,  // u32 length in characters, then UCS-2; 2n + 4, multiple of 4
};

// Indicator values (0 or positive: a value is present).
inline constexpr int16_t kIndNull = -1;
inline constexpr int16_t kIndDataAtExec = -2;  // the value is supplied later, at execution
inline constexpr int16_t kIndLongApart = -3;   // a long value kept apart and fetched on demand
inline constexpr int16_t kIndIgnoreRow = -4;   // the row is ignored by a row operation

// The {length, pointer} cell of types 15, 16 and 26. 16 bytes on this platform; every
// size computation uses sizeof(DatasetLongCell).
struct DatasetLongCell {
  uint32_t len;  // bytes for 15 and 16, characters for 26
  void *p;       // owned by the column; freed with the column whatever the indicator
};
static_assert(sizeof(DatasetLongCell) == 16, "the {length, pointer} cell is 16 bytes here");
static_assert(offsetof(DatasetLongCell, p) == 8);

// Element layouts of types 11, 12, 13 (the ODBC date, time and timestamp structures).
struct DatasetDate { int16_t year; uint16_t month; uint16_t day; };
struct DatasetTime { uint16_t hour; uint16_t minute; uint16_t second; };
struct DatasetTimestamp {
  int16_t year; uint16_t month; uint16_t day;
  uint16_t hour; uint16_t minute; uint16_t second;
  uint32_t fraction;  // nanoseconds
};
static_assert(sizeof(DatasetDate) == 6 && sizeof(DatasetTime) == 6 && sizeof(DatasetTimestamp) == 16);

struct DatasetColumn {
  int32_t valueType;     // ColumnValueType
  uint32_t elementSize;  // bytes per row, from DatasetElementSize
  int16_t *indicators;   // one per allocated row; -1 (NULL) when allocated
  uint8_t *values;       // rows allocated x element size + 1 bytes, zeroed when allocated
};

struct Dataset {
  uint16_t columnCapacity;  // entries of the column array
  uint32_t rowsAllocated;   // rows every column has room for
  uint16_t columnCount;     // columns in use (at most the capacity)
  uint32_t rowsFilled;      // rows holding data (at most rows allocated)
  DatasetColumn *columns;   // allocated zeroed
};

// ColumnInfo flags: bits 0-3 the ODBC nullability, bits 4-7 the ODBC updatability + 1.
inline constexpr uint32_t kColumnNullableMask = 0x0F;
inline constexpr uint32_t kColumnUpdatableShift = 4;
inline constexpr uint32_t kColumnUpdatableMask = 0xF0;
inline constexpr size_t kColumnNameMax = 40;

// Description of one result column or parameter.
struct ColumnInfo {
  char name[kColumnNameMax + 1];  // up to 40 characters, NUL-terminated
  char *catalogName;              // owned text or null
  char *ownerName;                // owned text or null
  char *tableName;                // owned text or null
  char *fullName;                 // owned text or null; when not empty, the name SQLColAttribute reports
  int16_t informixType;           // the server's type code
  int32_t sqlType;                // ODBC SQL type
  uint32_t flags;                 // nullability and updatability (above)
  int32_t columnSize;
  int16_t decimalDigits;
  int32_t displaySize;
  int32_t valueType;              // ColumnValueType of the column's values
  uint32_t valueLength;           // the n from which the element size follows
};

// Life cycle and layout. DatasetInit takes an empty record (zeroed, or after DatasetFree).
int32_t DatasetInit(Dataset *ds, uint16_t columnCapacity);
int32_t DatasetAllocRows(Dataset *ds, uint32_t rows);
int32_t DatasetColumnAllocRows(DatasetColumn *col, uint32_t rows);
int32_t DatasetColumnFree(DatasetColumn *col, uint32_t rows);
int32_t DatasetFree(Dataset *ds);  // the record itself stays with its owner
uint32_t DatasetElementSize(int32_t valueType, uint32_t n);
int32_t DatasetColumnType(const Dataset *ds, uint16_t column, int32_t *valueType, uint32_t *elementSize);
int32_t DatasetFromColumnInfo(const ColumnInfo *info, uint16_t count, uint32_t rows, Dataset *ds);
int32_t DatasetCloneLayout(Dataset **ds, const Dataset *source, uint32_t rows);
int32_t DatasetClone(Dataset **out, const Dataset *source);
ColumnInfo *ColumnInfoAlloc(uint16_t count);
void ColumnInfoFree(ColumnInfo *info, uint16_t count);

// A new zeroed Dataset record (malloc), and its release: DatasetFree, then the record.
// Every Dataset record that changes hands through pointers is made and freed by these.
Dataset *DatasetNew();
void DatasetDelete(Dataset *ds);

// Rows.
int32_t DatasetCopyRow(Dataset *dest, Dataset *source, uint32_t destRow, uint32_t sourceRow, int move);
int32_t DatasetAppend(Dataset *dest, Dataset *source);
int32_t DatasetInsertRow(Dataset *ds, uint32_t position);
int32_t DatasetReverseRows(Dataset **ds);
int32_t DatasetRowsEqual(const Dataset *a, uint32_t rowA, const Dataset *b, uint32_t rowB, int *equal);
int32_t DatasetGetCellBytes(const Dataset *ds, uint32_t row, uint16_t column, void *buffer, uint32_t *length);
// Where a present cell's value starts and how many bytes it has, without copying: the element
// for the fixed-width types, the characters or bytes after a stored length (clamped to the
// element, so a bad length never reads past the cell), up to the terminator of types 17 and 25,
// the owned buffer of types 15, 16 and 26 (0 bytes when it is null). No checks.
void DatasetCellValue(const DatasetColumn &col, uint32_t row, const uint8_t **bytes, uint32_t *length);

// Columns.
int32_t DatasetInsertColumn(Dataset *ds, uint16_t position, int32_t valueType, uint32_t elementSize);
int32_t DatasetRemoveColumn(Dataset *ds, uint16_t column);
int32_t DatasetCopyColumn(Dataset *dest, const Dataset *source, uint16_t destColumn, uint16_t sourceColumn);
int32_t DatasetJoinColumns(Dataset *ds, Dataset *second);
int32_t DatasetWidenColumn(Dataset *ds, uint16_t column, uint32_t n, int measure);
int32_t DatasetTruncateValues(Dataset *ds, uint32_t n);
int32_t DatasetWideToNarrow(Dataset *ds);

// Cell access (no checks: callers keep row and column in range).
inline uint8_t *DatasetCell(const Dataset *ds, uint16_t column, uint32_t row) {
  const DatasetColumn &c = ds->columns[column];
  return c.values + static_cast<size_t>(row) * c.elementSize;
}
inline bool DatasetTypeOwnsBuffers(int32_t valueType) {
  return valueType == CVT_CHAR_PTR || valueType == CVT_BINARY_PTR || valueType == CVT_WCHAR_PTR;
}
