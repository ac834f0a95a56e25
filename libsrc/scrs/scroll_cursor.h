// State of one scrollable cursor. The record lives in full inside every agent cursor,
// and as a base copy inside every ODBC statement and connection record (those copies
// use only the fields marked "base"). Types that the cursor library's own modules
// define are declared here and held by pointer.
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"
#include "seam/dataset.h"
#include "seam/shared_records.h"

struct KeysetObject;     // the cursor's keyset
struct ElemArray;        // growable element array (of TableRef, ColumnDescriptor, OrderByItem)
struct SqlAnalysis;      // analysis of one statement
struct RowVersionLink;   // link to the row-version helper
struct StaticResultSet;  // the static result
struct DSC;              // dataset cache

// Bits of ScrollCursor::flags.
enum ScrollCursorFlags : uint16_t {
  SCF_RowsetSizeChanged = 0x0001,
  SCF_KeyOrderAdded = 0x0002,
  SCF_RefetchPrepared = 0x0004,
  SCF_KeepParams = 0x0008,
  SCF_TypeSet = 0x0040,
  SCF_Materialised = 0x0080,
  SCF_KeysetSizeChanged = 0x0100,
  SCF_Analysed = 0x0200,
  SCF_ReprepareLower = 0x0400,
  SCF_Demoted = 0x0800,
  SCF_BaseNamesKnown = 0x1000,
  SCF_Open = 0x8000,
};

// ScrollCursor::cursorType.
enum ScrollCursorKind : int32_t {
  SCK_ForwardOnly = 0,
  SCK_Keyset = 1,  // mixed when keysetSize is above 0
  SCK_Dynamic = 2,
  SCK_Static = 3,
};

// ScrollCursor::fetchPosition (1 and up: row n of the current rowset).
inline constexpr int32_t kFetchBeforeFirst = 0;
inline constexpr int32_t kFetchAppPositioned = -2;
inline constexpr int32_t kFetchAfterLast = -3;

// ScrollCursor::refetchPrepared bits.
inline constexpr uint16_t kRefetchKeyedPrepared = 0x10;
inline constexpr uint16_t kRefetchValuesPrepared = 0x20;

struct ScrollCursor {
  int32_t rowsetSize;            // base; 1 after initialisation
  int32_t keysetSize;            // base; 0 = whole result, above 0 = a keyset window (mixed cursor)
  int32_t rowCount;              // base; -1 when not known
  int32_t cursorType;            // base; ScrollCursorKind
  int32_t savedCursorType;       // before the last demotion
  int32_t concurrency;           // base; 1 read-only, 2 lock, 3 row versions, 4 values
  int32_t savedConcurrency;
  int32_t simulateCursor;        // base
  int32_t useBookmarks;          // base
  int32_t retrieveData;          // base; 1 after initialisation
  AgentHandle hConnection;       // base; the agent connection
  AgentHandle hCursor;           // base; the lower cursor
  int32_t fetchPosition;         // base; kFetch* or n
  int32_t currentRow;            // base; first row of the current rowset (1-based), 0, -3, or -1 unknown
  AgentBinding *lower;           // base; the layer below, not owned
  void *owner;                   // base; the record holding this one, not owned
  int32_t valueColumnSource;     // 1 table columns, 2 select-list columns
  int32_t paramWidthsIncludeTerminator;
  int32_t keysetWindowState;     // -6 after initialisation
  KeysetObject *keyset;
  uint16_t flags;                // ScrollCursorFlags
  ElemArray *tables;             // of TableRef
  ElemArray *tableColumns;       // of ColumnDescriptor
  ElemArray *orderBy;            // of OrderByItem
  ElemArray *selectList;         // of ColumnDescriptor
  Dataset *appParams;
  Dataset *valuesCache;
  int16_t analysisFlags;         // 512 when the statement is not a SELECT
  char *sqlText;
  SqlAnalysis *analysis;
  AgentHandle workCursor;        // 0 = none yet
  SqlAnalysis *keysetAnalysis;
  AgentHandle refetchCursor;     // 0 = none yet
  SqlAnalysis *refetchAnalysis;
  uint16_t refetchPrepared;      // kRefetch* bits
  uint16_t lowerColumnCount;
  ColumnInfo *lowerColumns;
  RowStatusBlock *rowStatus;     // base
  uint16_t *appRowStatus;        // base (statement copy); not owned
  int32_t setPosRow;
  uint16_t setPosOperation;
  uint32_t fetchDirections;      // base (statement copy); 0 = not read yet
  int32_t previousRowsetSize;    // base (statement copy)
  int32_t needsParamDescs;
  uint16_t paramDescCount;
  ParamDescriptor *paramDescs;
  uint16_t appParamDescCount;
  ParamDescriptor *appParamDescs;
  int32_t lockByUpdate;
  char quoteChar;                // 0 when none or a blank
  int32_t quotedIdentifierCase;  // 4 when not answered
  int32_t identifierCase;        // 1 when not answered
  int32_t maxParams;             // 255 when not answered
  char *userName;
  char *dbmsName;
  Dataset *keysetBounds;
  int16_t nullCollation;
  RowVersionLink *rowVersion;
  uint16_t keysetColumnCount;
  StaticResultSet *staticResult;
  DSC *valuesDsc;
  int32_t firstValuesRow;        // -1 until a window is read
  Dataset *setPosData;           // released by the positioned operation, never by this record
  uint16_t *setPosColumns;       // likewise
  int32_t rowsAffected;
  int32_t useRowVersions;
  int32_t noCatalogUsage;
  int32_t baseColumnInfo;        // base
  int32_t addKeyColumns;         // base
  Dataset *longPieces;
  uint16_t pieceColumn;
  uint16_t pieceRow;
  int32_t pieceOffset;
  uint32_t pieceRemaining;
  int32_t wideText;
  uint16_t maxOrderByColumns;    // 0 = no limit or not answered
};
