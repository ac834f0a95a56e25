// The agent cursor record: one per ODBC statement, with its server names, its results and,
// embedded, the cursor library's state of the same cursor.
#pragma once

#include <cstdint>

#include "drv_inf/agent_translate.h"
#include "scrs/scroll_cursor.h"
#include "seam/agent_message_records.h"
#include "seam/agent_ops.h"
#include "seam/dataset.h"

namespace ifx::agent {

struct AgentConnection;

// State flags of a cursor.
inline constexpr uint16_t kCursPrepared = 0x001;
inline constexpr uint16_t kCursExecuted = 0x002;
inline constexpr uint16_t kCursNoMoreRows = 0x004;
inline constexpr uint16_t kCursOpen = 0x008;

// Where the rows of a result come from.
inline constexpr int16_t kResultServer = 0;
inline constexpr int16_t kResultTypeInfo = 2;
inline constexpr int16_t kResultDataset = 3;

struct AgentCursor {
    AgentConnection *conn;
    AgentMessageQueue queue;
    uint16_t flags;
    ParsedStatement statement;  // text, translated text, marker count, kind, flags
    int32_t maxLength;          // SQL_MAX_LENGTH
    ScrollCursor scroll;
    AgentHandle self;
    char *cursorName;           // "CN%lX" with the record's address
    char *statementName;        // "ST%lX"
    uint16_t columnCount;
    ColumnInfo *columns;
    int16_t resultSource;
    int16_t typeInfoType;       // the SQL type asked for by type information
    int32_t typeInfoRow;        // the next row index of that request
    uint16_t rowsCount;
    int32_t rowsFetched;
    int32_t maxRows;            // SQL_MAX_ROWS
    int32_t lastSerial;
    int32_t lastRowId;
    int32_t noScan;
    int32_t paramsProbed;
};

AgentCursor *LookupCursor(AgentHandle h);

// Closes the open result and keeps the prepared statement. 0 or a mapped server error.
int32_t CloseAgentCursor(AgentCursor *c);
// Drops everything that belongs to the prepared statement.
int32_t UnPrepareCursor(AgentCursor *c);

}  // namespace ifx::agent
