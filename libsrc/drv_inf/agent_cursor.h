// The agent cursor record: one per ODBC statement, with its server names, its statement, its
// parameter and column descriptions, the state of its execution and fetch and, embedded, the
// cursor library's state of the same cursor. This module makes and ends the record; prepare,
// describe, execute and fetch fill the rest of it in their own modules.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "drv_inf/agent_data_at_exec.h"
#include "drv_inf/agent_esql_runtime.h"
#include "drv_inf/agent_translate.h"
#include "scrs/scroll_cursor.h"
#include "seam/agent_message_records.h"
#include "seam/agent_ops.h"
#include "seam/dataset.h"

namespace ifx::agent {

struct AgentConnection;
struct AgentCursor;

// State flags of a cursor.
inline constexpr uint16_t kCursPrepared = 0x001;
inline constexpr uint16_t kCursExecuted = 0x002;
inline constexpr uint16_t kCursNoMoreRows = 0x004;  // end of data, or a statement without a result ran
inline constexpr uint16_t kCursOpen = 0x008;        // the server cursor is open
inline constexpr uint16_t kCursLongParams = 0x010;  // a long parameter becomes a locator at execute
inline constexpr uint16_t kCursDecimalAsText = 0x040;  // a DECIMAL bound as a double travels as text
inline constexpr uint16_t kCursLiteralsLifted = 0x080; // the long-literal rewrite ran
inline constexpr uint16_t kCursDescsLackLiterals = 0x100;
inline constexpr uint16_t kCursRecordsLackLiterals = 0x200;

// Where the rows of a result come from.
inline constexpr int16_t kResultServer = 0;
inline constexpr int16_t kResultTypeInfo = 2;
inline constexpr int16_t kResultDataset = 3;

// Informix statement types the agent acts on.
inline constexpr int32_t kStmtTypeSelect = 0;
inline constexpr int32_t kStmtTypeInsert = 6;
inline constexpr int32_t kStmtTypeBeginWork = 34;
inline constexpr int32_t kStmtTypeCommitWork = 35;
inline constexpr int32_t kStmtTypeRollbackWork = 36;
inline constexpr int32_t kStmtTypeExecProcedure = 56;

// One TEXT or BYTE literal that the prepare lifted out of a statement into a marker.
struct ExtractedLiteral {
    char *text;              // the literal between its quotes, doubled quotes made single
    int32_t paramPosition;   // its marker among all markers of the rewritten statement
    int32_t valuePosition;   // INSERT: the target among the inserted columns; UPDATE: the assignment
    char quote;
    int16_t columnType;      // 11 BYTE, 12 TEXT
};

// Room for one bound parameter value the runtime reads from the agent rather than from the
// row block: small integers widened, dates, datetimes, locators and texts made at binding.
// Kept per parameter column and reused from one parameter row to the next.
struct BindSlot {
    int16_t indicator;   // for a value bound as NULL whatever its cell says
    int16_t shortValue;
    int32_t longValue;
    esql_dtime dtime;
    esql_locator locator;
    std::string text;
};

// Rewrites each fetched row of a catalog result (the output description points at the row's
// cells while it runs); leaving 100 in the runtime's SQLCODE ends the result.
using RowCallback = void (*)(AgentCursor *cursor);

struct AgentCursor {
    AgentConnection *conn;
    AgentMessageQueue queue;
    uint16_t flags;
    ParsedStatement statement;  // text, translated text, marker count, kind, flags
    int32_t maxLength;          // SQL_MAX_LENGTH
    ScrollCursor scroll;
    AgentHandle self;
    char *cursorName;           // "CN%lX" with the record's address; the server cursor's name
    char *statementName;        // "ST%lX"; the prepared statement's name
    char *declaredName;         // the name the server cursor was declared under; null before
    bool serverStatement;       // a statement was prepared under the statement name
    int32_t statementType;      // what DESCRIBE reported
    esql_sqlda *input;          // parameters, rebuilt at every binding
    esql_sqlda *output;         // result columns, from DESCRIBE
    Dataset *params;            // owned from DRV_SetParams
    int32_t hiddenColumns;      // added at the end of the select list by ORDER BY rewrites
    uint16_t columnCount;
    ColumnInfo *columns;
    uint16_t paramCount;
    ColumnInfo *paramInfos;
    uint16_t openCount;         // parameter rows of a query opened as result sets
    RowCallback rowCallback;
    uint16_t catalogRowCount;   // rows the special-columns callback has seen
    int16_t resultSource;
    int16_t typeInfoType;       // the SQL type asked for by type information
    int32_t typeInfoRow;        // the next row index of that request
    uint32_t rowsCount;         // rows affected by the last execution, or delivered by the last fetch
    int32_t rowsFetched;        // since the last close, for SQL_MAX_ROWS
    int32_t maxRows;            // SQL_MAX_ROWS
    int32_t lastSerial;
    int32_t lastRowId;
    int32_t noScan;
    uint16_t descCount;         // copy of the last parameter descriptions
    ParamDescriptor *descs;
    std::vector<BindSlot> bindSlots;
    Dataset *memResult;         // rows of an in-memory result (result source 3)
    uint32_t memRow;            // the next of them to hand out
    char *procCatalog;          // the procedure a call escape names
    char *procSchema;
    char *procName;
    int32_t paramsProbed;       // the parameters were described by probe statements
    DataAtExec dae;             // data at execution (agent_data_at_exec)
    uint32_t literalCount;
    ExtractedLiteral *literals;
    uint16_t savedDescCount;    // the caller's descriptions while extracted literals are merged
    ParamDescriptor *savedDescs;
    int32_t deferLongFetch;     // the connection's DLF setting; recorded, long values are still fetched whole
};

AgentCursor *LookupCursor(AgentHandle h);

// Runs an operation's body so that running out of memory in the library's containers answers
// 16 instead of leaving through the operation table.
template <class Body>
int32_t CallGuarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return 16;
    } catch (...) {
        return 15;
    }
}

// Closes the open result and keeps the prepared statement. 0 or a mapped server error.
int32_t CloseAgentCursor(AgentCursor *c);
// Drops everything that belongs to the prepared statement. 0, or the close's failure.
int32_t UnPrepareCursor(AgentCursor *c);

// The columns of a table, described through a scratch cursor on c's connection. On success
// the caller owns the array (ColumnInfoFree).
int32_t SMDColumns(AgentCursor *c, const char *table, uint16_t *outCount, ColumnInfo **outColumns);

// The input description and the values bound into it.
void FreeBoundParams(AgentCursor *c);
// Copies of parameter description arrays (null for a count of 0 or no memory).
ParamDescriptor *CopyParamDescs(const ParamDescriptor *descs, uint16_t count);
void FreeParamDescs(AgentCursor *c);

}  // namespace ifx::agent
