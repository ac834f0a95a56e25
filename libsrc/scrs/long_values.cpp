// The row block's layout (slot 46) and long values read in pieces (slots 47 and 48): a scroll
// fetch moves every long value above the piece threshold out of the fetched block, and the
// piece call hands it out a piece at a time.
#include <cstdlib>
#include <cstring>

#include "scrs/cursor_library.h"

namespace {

// Columns of these three kinds hold a DatasetLongCell, a length and a pointer, in place of the
// data itself. The other functions read a column's values as such cells only after this test.
bool IsLongKind(int32_t kind) { return kind == CVT_CHAR_PTR || kind == CVT_BINARY_PTR || kind == CVT_WCHAR_PTR; }

// A wide cell's length counts two-byte units, so a len of 10 gives 20 bytes. Widening before the
// doubling keeps a large length from wrapping at 32 bits.
uint64_t LongCellBytes(int32_t kind, const DatasetLongCell &cell) {
  return kind == CVT_WCHAR_PTR ? uint64_t{cell.len} * 2 : cell.len;
}

DatasetLongCell *LongCell(const DatasetColumn &col, uint32_t row) {
  return reinterpret_cast<DatasetLongCell *>(col.values + static_cast<size_t>(row) * col.elementSize);
}

void ReleasePieces(Dataset *pieces) {
  if (pieces && pieces->columnCount > 0) (void)DatasetFree(pieces);
}

}  // namespace

// Builds a second set with the same column and row numbers as the fetched block, so a caller names
// a long value by its place in the block. DatasetInit starts longPieces afresh, so earlier pieces
// must be released first, as scs_FetchScrollLong does.
int32_t scs_p_MoveLongColumns(Dataset *fetched, Dataset *longPieces) {
  if (fetched == nullptr || longPieces == nullptr || fetched->rowsFilled == 0) return AgentRc::kSuccess;
  bool any = false;
  for (uint16_t i = 0; i < fetched->columnCount; ++i) any = any || IsLongKind(fetched->columns[i].valueType);
  if (!any) return AgentRc::kSuccess;
  const uint32_t rows = fetched->rowsFilled;
  if (DatasetInit(longPieces, fetched->columnCount) != AgentRc::kSuccess) return AgentRc::kNoMemory;
  longPieces->columnCount = fetched->columnCount;
  for (uint16_t i = 0; i < fetched->columnCount; ++i) {
    DatasetColumn &piece = longPieces->columns[i];
    const int32_t kind = fetched->columns[i].valueType;
    // A column of another kind keeps its place as CVT_NONE, which keeps the column numbers of both
    // sets equal.
    piece.valueType = IsLongKind(kind) ? kind : CVT_NONE;
    piece.elementSize = DatasetElementSize(piece.valueType, 1);
  }
  // Every indicator starts as -1 (nothing moved).
  if (DatasetAllocRows(longPieces, rows) != AgentRc::kSuccess) {
    // No cell has moved yet at this point, so a failure here leaves the fetched values whole.
    ReleasePieces(longPieces);
    return AgentRc::kNoMemory;
  }
  longPieces->rowsFilled = rows;
  for (uint16_t i = 0; i < fetched->columnCount; ++i) {
    DatasetColumn &from = fetched->columns[i];
    if (!IsLongKind(from.valueType)) continue;
    DatasetColumn &to = longPieces->columns[i];
    for (uint32_t r = 0; r < rows; ++r) {
      // A negative indicator marks a cell with no value to read.
      if (from.indicators[r] < 0) continue;
      DatasetLongCell *cell = LongCell(from, r);
      // The threshold is in bytes for wide values too, and a value of exactly that size stays in
      // the block.
      if (LongCellBytes(from.valueType, *cell) <= kLongPieceThreshold) continue;
      *LongCell(to, r) = *cell;
      // Zero is what scs_GetLongPiece looks for before it reads a cell. The pointer itself moves,
      // so the source cell is emptied to leave the buffer with one owner.
      to.indicators[r] = 0;
      *cell = DatasetLongCell{0, nullptr};
      from.indicators[r] = kIndLongApart;
    }
  }
  return AgentRc::kSuccess;
}

int32_t scs_DescribeRowset(AgentHandle cursor, uint16_t *outCount, ColumnInfo **outColumns, Dataset *ds) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || ds == nullptr) return AgentRc::kInvalidArgument;
  if (outColumns) *outColumns = nullptr;
  // The fetch asks for zero rows, since only the columns' types and sizes are read from ds
  // afterwards.
  const int32_t rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, cursor, uint16_t{0}, ds);
  if (rc != AgentRc::kSuccess) return rc;
  const uint16_t n = ds->columnCount;
  if (outCount) *outCount = n;
  if (n == 0 || outColumns == nullptr) return AgentRc::kSuccess;
  ColumnInfo *info = ColumnInfoAlloc(n);
  if (info == nullptr) return AgentRc::kNoMemory;
  for (uint16_t i = 0; i < n; ++i) {
    const DatasetColumn &col = ds->columns[i];
    info[i].valueType = col.valueType;
    switch (col.valueType) {
      case CVT_WCHAR:
      case CVT_WSZ: info[i].valueLength = col.elementSize / 2; break;
      // Element sizes are in bytes but wide lengths are in characters: here 24 bytes less the
      // 4-byte length make 10 characters. A size below 4 answers 0 instead of going negative.
      case CVT_WCHAR_LEN32: info[i].valueLength = col.elementSize >= 4 ? (col.elementSize - 4) / 2 : 0; break;
      default: info[i].valueLength = col.elementSize; break;
    }
  }
  *outColumns = info;
  return AgentRc::kSuccess;
}

int32_t scs_FetchScrollLong(AgentHandle cursor, RowStatusBlock **outBlock, int32_t startOrOffset,
                            uint32_t *outRowsFetched, int32_t *inOutRowCount, uint16_t orientation) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // Columns and rows count from 1, so (0, 0) matches no value and the next piece call starts its
  // value from the beginning.
  c->pieceColumn = 0;
  c->pieceRow = 0;
  const int32_t rc = scs_FetchScroll(cursor, outBlock, startOrOffset, outRowsFetched, inOutRowCount, orientation);
  if (rc != AgentRc::kSuccess) return rc;
  ReleasePieces(c->longPieces);
  return scs_p_MoveLongColumns((*outBlock)->rows, c->longPieces);
}

// Each call for the same column and row continues where the last one ended; naming another value
// starts that one from its first byte. With 100 bytes asked for 40 at a time, the pieces are 40,
// 40 and 20, and outRemaining reads 100, 60 and 20, the count before each piece.
int32_t scs_GetLongPiece(AgentHandle cursor, uint16_t column, uint16_t row, uint32_t pieceSize, void **outData,
                         uint32_t *outPieceLength, int32_t *outValueType, int32_t *outRemaining) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  if (c->cursorType == SCK_ForwardOnly)
    return scs_p_Down<&AgentOps::DRV_GetLongData>(c, cursor, column, row, pieceSize, outData, outPieceLength,
                                                  outValueType, outRemaining);
  if (outData) *outData = nullptr;
  if (outPieceLength) *outPieceLength = 0;
  if (outRemaining) *outRemaining = -4;
  const Dataset *pieces = c->longPieces;
  if (pieces == nullptr || pieces->columnCount == 0) return AgentRc::kNoData;
  // Columns and rows count from 1, so that (0, 0) names no value.
  if (column == 0 || column > pieces->columnCount || row == 0 || row > pieces->rowsFilled)
    return AgentRc::kInvalidArgument;
  const DatasetColumn &col = pieces->columns[column - 1];
  if (col.indicators[row - 1] != 0) return AgentRc::kNoData;
  const DatasetLongCell *cell = LongCell(col, row - 1);
  if (column != c->pieceColumn || row != c->pieceRow) {
    c->pieceColumn = column;
    c->pieceRow = row;
    c->pieceOffset = 0;
    c->pieceRemaining = static_cast<uint32_t>(LongCellBytes(col.valueType, *cell));
  }
  if (outRemaining) *outRemaining = static_cast<int32_t>(c->pieceRemaining);
  // A value read to its end answers success with a null pointer and length 0, and outValueType is
  // left as it was.
  if (c->pieceRemaining == 0) return AgentRc::kSuccess;
  // The piece size counts characters for a wide value and bytes for the others.
  const uint64_t asked = col.valueType == CVT_WCHAR_PTR ? uint64_t{pieceSize} * 2 : pieceSize;
  const uint32_t length = static_cast<uint32_t>(asked < c->pieceRemaining ? asked : c->pieceRemaining);
  // Asking for at least one byte means a null result can only be a lack of memory, even for a
  // piece of length 0.
  void *buffer = malloc(length > 0 ? length : 1);
  // The offset has not moved yet, so the same piece can be asked for again.
  if (buffer == nullptr) return AgentRc::kNoMemory;
  memcpy(buffer, static_cast<const uint8_t *>(cell->p) + c->pieceOffset, length);
  c->pieceOffset += static_cast<int32_t>(length);
  c->pieceRemaining -= length;
  // The buffer passes to the caller, who must free it. Without outData the piece is dropped, yet
  // the position has already moved past it.
  if (outData) *outData = buffer;
  else free(buffer);
  if (outPieceLength) *outPieceLength = length;
  if (outValueType) *outValueType = col.valueType == CVT_CHAR_PTR ? 1 : col.valueType == CVT_WCHAR_PTR ? 24 : 14;
  return AgentRc::kSuccess;
}
