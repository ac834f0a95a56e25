// State of one scrollable cursor. The record lives in full inside every agent cursor,
// and as a base copy inside every ODBC statement and connection record (those copies
// use only the fields marked "base"). Types that the cursor library's own modules
// define are declared here and held by pointer. Below the record: the scroll-state calls
// that the ODBC layer, the agent and the library's engines make on it.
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
  const AgentBinding *lower;     // base; the layer below, not owned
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

// ---------------------------------------------------------------------------------------
// Scroll-state calls (scrs/scroll_state.cpp). Results are agent result codes.

// The cursor options and position of a new cursor (rowset size 1, forward only, read only,
// retrieve data on, before the first row, row count unknown) with its two handles, the layer
// below and the record that holds it; the other fields are left as they are. 0.
int32_t scs_CursorInit(ScrollCursor *cursor, AgentHandle hCursor, AgentHandle hConnection,
                       const AgentBinding *lower, void *owner);
// The statement copy: scs_CursorInit, no fetch directions read yet, no row statuses, and the
// seven statement defaults (rowset and keyset size, cursor type, concurrency, simulate cursor,
// use bookmarks, retrieve data) from the connection's copy when one is given. 0.
int32_t scs_CursorInitStmt(ScrollCursor *cursor, AgentHandle hCursor, AgentHandle hConnection,
                           const AgentBinding *lower, void *owner, const ScrollCursor *connectionDefaults);
// Frees the row-status block of the last scroll fetch.
void scs_FreeRowStatus(ScrollCursor *cursor);
// Row count unknown, before the first row (close and execute).
void scs_ResetPosition(ScrollCursor *cursor);
// 0 or kFetchAfterLast set the position and the current row; kFetchAppPositioned the position
// only; any other value must lie in 0..rowCount (when known) and becomes the position. 0, or
// 39 with nothing changed.
int32_t scs_SetFetchPosition(ScrollCursor *cursor, int32_t position);
// The absolute row number of a row (0-based) of the current rowset: 0 with 0 for forward-only,
// dynamic and mixed cursors; 21 for a null out or a row beyond the rowset, 64 when not on a
// rowset, 41 for a row whose status is an error.
int32_t scs_GetRowNumber(const ScrollCursor *cursor, uint32_t rowIndex, int32_t *outNumber);
// The bookmark of a row of the current rowset: its absolute row number on static and
// whole-keyset cursors; 43 on others; 21 and 64 as above.
int32_t scs_GetBookmark(const ScrollCursor *cursor, uint32_t rowIndex, uint64_t *outBookmark);
// The status of row (1-based) of a block; kRowError for a null block or a row outside it.
uint16_t scs_GetRowStatus(const RowStatusBlock *block, int32_t row);
// Stores a status; a null block or a row outside it is ignored.
void scs_SetRowStatus(RowStatusBlock *block, int32_t row, uint16_t status);
// One SQLGetInfo value of the data source through lower's get-info slot: the integer items
// the library reads (8, 26, 28, 43, 44, 72, 78, 79, 80, 82, 83, 93, 99) into 4 bytes (21 for a
// smaller buffer), the text items (11, 17, 29, 47) into bufferLength bytes with a terminator,
// or cut without one (19, the full length out). 27 for any other item.
int32_t scs_GetInfoValue(const AgentBinding *lower, AgentHandle hConnection, uint16_t item, void *outValue,
                         int32_t bufferLength, int32_t *outLength);
// The scroll fetch of SQLExtendedFetch and SQLFetchScroll on a statement copy: checks the
// orientation (SQL_FETCH_NEXT .. SQL_FETCH_BOOKMARK) against the cursor and the data source,
// works out the start row and moves the position, fetching through the layer below: slot 41
// when lowerScrolls (the connection scrolls dynamic and mixed cursors), else slot 36. After
// the layer below failed, lowerFailed(owner) collects its messages. 0; 38 for an orientation
// not allowed; 82 when the rowset lies wholly outside the result (0 rows fetched); or the code
// of the fetch below.
int32_t scs_ExtendedFetch(ScrollCursor *cursor, uint16_t orientation, int64_t offset, uint32_t *outRowsFetched,
                          int32_t lowerScrolls, void (*lowerFailed)(void *owner));

// Carries out the positioned operation recorded in the cursor (setPosRow, setPosOperation,
// setPosData, setPosColumns): the library's own SQLSetPos, and the agent's once the values of
// an update or add sent at execution are in. The statuses are the caller's to free.
int32_t scs_SetPosRun(ScrollCursor *cursor, uint16_t **outStatuses, uint32_t *outStatusCount);

// ---------------------------------------------------------------------------------------
// Parameter-description probes (scrs/param_probes.cpp). The runtime does not describe
// parameter markers, so the agent asks for probe queries: SELECTs of each marker's partner
// (the column it is assigned to or compared with) from the statement's tables under
// " WHERE 1=0 ", whose described result columns give the markers' types in marker order.

struct SqlNode;

struct ParamProbe {
  // The statement's parse, as an analysis holds it (owned).
  char *inputText;
  char *outputText;
  char *errorText;
  SqlNode *tree;
  int32_t kind;                   // the statement kind; -1 when nothing is parsed
  uint16_t flags;
  char **probes;                  // owned probe statements, in the order built
  int32_t probeCount;
  int32_t total;                  // markers the probes describe: probe items plus the marker map's length
  char *markerMap;                // owned; an INSERT without column list: per value "?" (a marker) or "X"; else null
  const char *defaultExpression;  // the item of a marker without partner; not owned
};

// Clears the record (kind -1) and keeps the default expression. The probe, or null for null.
ParamProbe *SCR_ParamProbeInit(ParamProbe *probe, const char *defaultExpression);
// Frees the probes, the marker map, the texts and the tree; a null probe is ignored.
void SCR_ParamProbeFree(ParamProbe *probe);
// Parses the statement and builds its probes. 0, or 68 when the statement does not parse. A
// statement whose markers cannot all be placed yields a total that differs from its marker count.
int32_t SCR_ParamProbesGet(ParamProbe *probe, const char *text);
