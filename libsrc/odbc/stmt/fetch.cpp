// Fetching: the callbacks of SQLFetch, SQLFetchScroll, SQLExtendedFetch and SQLGetData, the
// forward-only row block and its refill, the rowset delivery with its strides and statuses, and
// the context GetColumn converts in.
#include "odbc/stmt/fetch.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/param_row_block.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// Moves a typed pointer by a number of bytes rather than elements, since strides and bind offsets
// are given in bytes. Null stays null, so an unbound length or indicator pointer is not turned
// into a small bogus address by a non-zero offset.
template <typename T>
T *Offset(T *p, SQLLEN bytes) {
    return p ? reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(p) + bytes) : nullptr;
}

// One of the callbacks StmtColumnContext hands to GetColumn; the owner is the statement, and the
// row goes to its cursor unchanged.
DriverErrorCode RowBookmark(void *owner, uint32_t row, uint64_t *out) {
    return scs_GetBookmark(&static_cast<StmtRecord *>(owner)->cursor, row, out);
}

// The application record behind a block column: the ARD's record of the column, or for an
// output-parameter row the APD's record of the k-th output or input/output marker.
bool AppRecord(void *owner, uint16_t column, bool output_params, AppRecordFields *out) {
    auto *stmt = static_cast<StmtRecord *>(owner);
    int16_t record = static_cast<int16_t>(column);
    if (output_params) {
        record = 0;
        // Counts markers that are not plain input and stops at the column-th. With markers input,
        // output, input/output and column 2, the first is passed over without counting, the second
        // makes k 1, the third makes k 2, so record becomes 3.
        for (uint16_t i = 0, k = 0; i < stmt->param_count && record == 0; ++i)
            if (ParamMarkerDirection(stmt, i) != MarkerDirection::kInput && ++k == column)
                record = static_cast<int16_t>(i + 1);
    }
    // Column 0 and an output column with no matching marker leave record at 0; both end in false
    // with the output fields untouched.
    const DescItem *item = record > 0 ? DescItemData(output_params ? stmt->apd : stmt->ard, record) : nullptr;
    if (!item) return false;
    out->concise_type = item->concise_type;
    out->precision = static_cast<uint8_t>(item->precision);
    out->scale = static_cast<int8_t>(item->scale);
    return true;
}

// Passes one piece request to the layer below. Running out of data is an ordinary answer here, so
// messages are collected for other non-zero codes alone, and the code goes back to the converter
// either way.
DriverErrorCode LongData(void *owner, uint16_t column, uint32_t row, uint32_t piece_size, void **data,
                         uint32_t *piece_length, int32_t *value_type, int32_t *total) {
    auto *stmt = static_cast<StmtRecord *>(owner);
    const int32_t rc =
        AgentCall<&AgentOps::DRV_GetLongData>(stmt->binding, stmt->agent_cursor, column, static_cast<uint16_t>(row),
                                              piece_size, data, piece_length, value_type, total);
    if (rc != 0 && rc != err::kNoDataFound) StmtAgentMessages(stmt);
    return rc;
}

// Handed to scs_ExtendedFetch as its failure callback, so that the agent's messages reach this
// statement.
void LowerFailed(void *owner) { StmtAgentMessages(static_cast<StmtRecord *>(owner)); }

// Decides by C type, not by column number. DeliverRowset uses it to pick the bindings still
// converted when a row is deleted or data retrieval is off.
bool IsBookmarkType(int16_t c_type) {
    return c_type == SQL_C_ULONG || c_type == SQL_C_BINARY || c_type == SQL_C_BOOKMARK;
}

// Converts every bound column of the row block's next row. A forward-only cursor has no
// bookmarks, so column 0 is left alone; with `checks` (ODBC 3) retrieve-data off converts
// nothing and a length of SQL_COLUMN_IGNORE skips its column.
SQLRETURN ConvertNextRow(StmtRecord *stmt, bool checks) {
    // Returns before the loop, so the fetch still advances over the row while the application's
    // buffers stay as they were.
    if (checks && stmt->cursor.retrieveData == SQL_RD_OFF) return SQL_SUCCESS;
    GetColumnContext ctx = StmtColumnContext(stmt, stmt->columns, stmt->column_count);
    SQLRETURN result = SQL_SUCCESS;
    for (ColumnBindingNode *node = stmt->column_bindings; node; node = node->next) {
        ColumnBinding &b = node->binding;
        if (checks && (b.column == 0 || (b.length && *b.length == SQL_COLUMN_IGNORE))) continue;
        // The row index is the undelivered row, so the caller must advance next_row after this
        // call, not before. An error ends the row at once; columns after the failing one are not
        // converted.
        const SQLRETURN rc = GetColumn(ctx, stmt->next_row, &b, &stmt->rows);
        if (rc == SQL_ERROR) return SQL_ERROR;
        // A later success does not erase an earlier warning; with several warnings the last code
        // stands.
        if (rc != SQL_SUCCESS) result = rc;
    }
    return result;
}

// Refills the row block when every row of it was delivered: 0, SQL_NO_DATA at the end, or
// SQL_ERROR with the agent's messages.
SQLRETURN EnsureRow(StmtRecord *stmt) {
    // next_row is the index of the first undelivered row, so a block with 100 rows filled has rows
    // left while it is 0 to 99.
    if (stmt->next_row < stmt->rows.rowsFilled) return SQL_SUCCESS;
    if (StmtFetchBlock(stmt) != 0) {
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    // A successful fetch that filled no rows is how the end of the result shows.
    return stmt->rows.rowsFilled == 0 ? SQL_NO_DATA : SQL_SUCCESS;
}

// Forward-only fetch of one row (rowset size 1).
SQLRETURN FetchNextRow(StmtRecord *stmt) {
    StmtApplyBindOffset(stmt);
    auto *statuses = static_cast<SQLUSMALLINT *>(stmt->ird->array_status);
    // Count and status are set to "no row" before anything can fail, so the early return at end of
    // data or on an error leaves them right.
    if (stmt->rows_fetched) *stmt->rows_fetched = 0;
    if (statuses) statuses[0] = SQL_ROW_NOROW;
    if (const SQLRETURN rc = EnsureRow(stmt); rc != SQL_SUCCESS) return rc;
    // Progress of a partly read column belongs to the previous row and must be dropped before the
    // new one is converted.
    ClearGetDataState(stmt);
    if (statuses) statuses[0] = SQL_ROW_SUCCESS;
    if (stmt->rows_fetched) *stmt->rows_fetched = 1;
    ++stmt->row_counter;
    const SQLRETURN rc = ConvertNextRow(stmt, true);
    // Advances even when a conversion failed: the row counts as delivered, and StmtGetData finds
    // it at next_row - 1.
    ++stmt->next_row;
    return rc;
}

// A forward-only rowset while single-row fetches have read rows ahead into the row block (those
// rows come first, so that none is skipped), or below a layer without the cursor library's
// rowset fetch: read from the row block, refilled as needed. Every other rowset comes from the
// cursor library's scroll fetch. 0, 82 when no row is left, or -1.
int32_t ForwardOnlyRowset(StmtRecord *stmt, uint32_t *fetched) {
    ScrollCursor &c = stmt->cursor;
    const auto size = static_cast<uint32_t>(c.rowsetSize > 0 ? c.rowsetSize : 1);
    RowStatusBlock *block = nullptr;
    if (const int32_t rc = RowStatusBlockNew(&block, static_cast<int32_t>(size)); rc != 0) return rc;
    uint32_t n = 0;
    int32_t rc = 0;
    // Rows are copied because a refill releases the block they came from. With rowset size 5 and
    // two rows left, those two are copied first, then a refill supplies up to three more; a result
    // that ends early gives a short rowset.
    while (n < size) {
        const SQLRETURN more = EnsureRow(stmt);  // may free the old rowset: ours is not hung in yet
        if (more == SQL_NO_DATA) break;
        if (more == SQL_ERROR) {
            rc = stmt->error;
            break;
        }
        // The layout is cloned with the first row, once EnsureRow has made sure that the row block
        // holds one. An empty result therefore leaves block->rows null, which the code after the
        // loop checks.
        if (n == 0 && DatasetCloneLayout(&block->rows, &stmt->rows, size) != 0) {
            rc = err::kMemory;
            break;
        }
        if (DatasetCopyRow(block->rows, &stmt->rows, n, stmt->next_row, 1) != 0) {
            rc = err::kMemory;
            break;
        }
        block->statuses[n++] = kRowSuccess;
        ++stmt->next_row;
    }
    if (block->rows) block->rows->rowsFilled = n;
    // The old rowset is released and the new one handed to the cursor even after a failure or with
    // no rows, so the cursor owns the block on each path from here and nothing leaks.
    scs_FreeRowStatus(&c);
    c.rowStatus = block;
    *fetched = n;
    if (rc != 0) return rc;
    if (n == 0) return err::kNoDataFound;
    // Row number of the rowset's first row, counted from 1. With a rowset size of 10 successive
    // calls give 1, 11, 21: the step is the size of the previous rowset, so a size changed in
    // between takes effect one call later.
    c.currentRow = c.currentRow > 0 ? c.currentRow + c.previousRowsetSize : 1;
    c.previousRowsetSize = c.rowsetSize;
    scs_SetFetchPosition(&c, 1);
    return 0;
}

// Runs the checks, fills the cursor's rowset by one of two routes, then lets DeliverRowset convert
// it into the bound buffers. Both routes leave the rows in cursor.rowStatus, so delivery need not
// know which one ran.
SQLRETURN ExtendedFetchImpl(StmtRecord *stmt, uint16_t type, SQLLEN row, SQLULEN *rows_fetched,
                            SQLUSMALLINT *statuses) {
    ConnRecord *conn = stmt->conn;
    if (!conn->caps.hasScrlCurs) return StmtFail(stmt, err::kDriverNotSupported);
    StmtApplyBindOffset(stmt);
    ScrollCursor &c = stmt->cursor;
    c.appRowStatus = statuses;
    const bool forward_only = c.cursorType == SCK_ForwardOnly;
    const bool mixed = c.cursorType == SCK_Keyset && c.keysetSize != 0;
    const bool by_position = type == SQL_FETCH_BOOKMARK || type == SQL_FETCH_ABSOLUTE;
    // With several parameter sets a scrollable cursor may move just forward, to the next rowset.
    if (stmt->paramset_size > 1 && type != SQL_FETCH_NEXT && !forward_only)
        return StmtFail(stmt, err::kScrollWithParams);
    if ((forward_only && type != SQL_FETCH_NEXT) || (c.cursorType == SCK_Dynamic && by_position) ||
        (mixed && by_position))
        return StmtFail(stmt, err::kFetchTypeRange);
    // A mixed cursor's keyset must hold at least one whole rowset: keyset size 5 with rowset size
    // 10 is refused.
    if (mixed && c.keysetSize < c.rowsetSize) return StmtFail(stmt, err::kRowRange);
    // Absolute row 0 lies before the first row, so the cursor is placed there and no rows are
    // read.
    if (type == SQL_FETCH_ABSOLUTE && row == 0) {
        scs_SetFetchPosition(&c, kFetchBeforeFirst);
        return SQL_NO_DATA;
    }
    if (stmt->state != 2) return StmtFail(stmt, err::kCursorState);
    if (StmtDescribeResult(stmt) != 0) return SQL_ERROR;
    uint32_t fetched = 0;
    int32_t rc;
    // Rows already read ahead must be used up first, otherwise switching from single-row fetches
    // to a rowset would skip them. Once the block is used up and the layer fills slot 36, the
    // scroll fetch takes over.
    if (forward_only && (stmt->next_row < stmt->rows.rowsFilled || !AgentOpsSlotFilled(stmt->binding->ops, 36))) {
        rc = ForwardOnlyRowset(stmt, &fetched);
    } else {
        StmtFreeResults(stmt);
        rc = scs_ExtendedFetch(&c, type, row, &fetched, conn->caps.hasDynMixCurs, LowerFailed);
    }
    // Stored before the result is judged, so the application sees the count at end of data and on
    // a failed fetch too.
    if (rows_fetched) *rows_fetched = fetched;
    if (rc == err::kNoDataFound) return SQL_NO_DATA;
    if (rc != 0) return StmtFail(stmt, rc);
    // Row 0 means the whole rowset. Mode -1 lets column 0 receive bookmarks and leaves the
    // descriptor's row operation array out of it.
    return DeliverRowset(stmt, statuses, 0, -1);
}

SQLRETURN FetchScrollImpl(StmtRecord *stmt, int16_t orientation, SQLLEN offset) {
    if (stmt->state != 2) return StmtFail(stmt, err::kSequence);
    ScrollCursor &c = stmt->cursor;
    const bool forward_only = c.cursorType == SCK_ForwardOnly;
    if (forward_only && orientation != SQL_FETCH_NEXT) return StmtFail(stmt, err::kFetchTypeRange);
    // Single rows come straight from the row block, without building a rowset for each.
    if (forward_only && c.rowsetSize == 1) return FetchNextRow(stmt);
    SQLULEN local_fetched = 0;
    SQLULEN *fetched = stmt->rows_fetched ? stmt->rows_fetched : &local_fetched;
    auto *statuses = static_cast<SQLUSMALLINT *>(stmt->ird->array_status);
    std::vector<SQLUSMALLINT> temporary;
    // Delivery and the cursor get a status array of rowset size even when the application set
    // none; a rowset size below 1 is taken as 1.
    if (!statuses) {
        temporary.resize(static_cast<size_t>(c.rowsetSize > 0 ? c.rowsetSize : 1));
        statuses = temporary.data();
    }
    // The bookmark is copied out bytewise, so the application's buffer needs no alignment. The
    // offset is relative to it: bookmark 12 with offset -2 asks for row 10.
    if (orientation == SQL_FETCH_BOOKMARK && stmt->fetch_bookmark) {
        int64_t bookmark = 0;
        std::memcpy(&bookmark, stmt->fetch_bookmark, sizeof bookmark);
        offset += static_cast<SQLLEN>(bookmark);
    }
    const SQLRETURN rc = ExtendedFetchImpl(stmt, static_cast<uint16_t>(orientation), offset, fetched, statuses);
    // ExtendedFetchImpl stored the array's address in the cursor; it must be cleared before the
    // vector goes out of scope, or the cursor would keep a dangling pointer.
    if (!temporary.empty()) c.appRowStatus = nullptr;
    if (forward_only) stmt->row_counter += static_cast<int32_t>(*fetched);
    return rc;
}

}  // namespace

// Addresses are computed from the descriptor's own pointers, not from the binding's current ones,
// so repeated calls do not add up: with offset 64, a second fetch still lands at base + 64. Each
// fetch calls it first because the application may change the offset between fetches.
void StmtApplyBindOffset(StmtRecord *stmt) {
    if (!stmt->ard->bind_offset) return;
    const SQLLEN offset = *stmt->ard->bind_offset;
    for (ColumnBindingNode *node = stmt->column_bindings; node; node = node->next) {
        ColumnBinding &b = node->binding;
        const DescItem *item = DescItemData(stmt->ard, static_cast<int16_t>(b.column));
        if (!item) continue;
        b.buffer = Offset(item->data, offset);
        b.indicator = Offset(item->indicator, offset);
        b.length = Offset(item->octet_length_ptr, offset);
    }
}

// Gathers what GetColumn needs. Code and state point into the statement, so a conversion writes
// its error and its piece progress there directly, and the context must not outlive the statement.
// Without an environment the version defaults to 3.
GetColumnContext StmtColumnContext(StmtRecord *stmt, const ColumnInfo *columns, uint16_t count) {
    GetColumnContext ctx{};
    ctx.code = &stmt->error;
    ctx.state = &stmt->getdata;
    ctx.odbc_version = stmt->conn->env ? stmt->conn->env->odbc_version : kOdbcVersion3;
    ctx.use_bookmarks = stmt->cursor.useBookmarks != 0;
    ctx.unknown_direction = stmt->unknown_direction != 0;
    ctx.columns = columns;
    ctx.column_count = count;
    ctx.owner = stmt;
    ctx.bookmark = RowBookmark;
    ctx.app_record = AppRecord;
    ctx.get_long_data = LongData;
    return ctx;
}

// Releases what the state holds first and resets the fields second; the plain assignment alone
// would lose whatever the first call has to release.
void ClearGetDataState(StmtRecord *stmt) {
    GetDataStateClear(&stmt->getdata);
    stmt->getdata = GetDataState{};
}

// The result must be described before the old rows are dropped and up to rows_per_block new ones
// are read. The outcome stays in stmt->error, where ForwardOnlyRowset picks it up.
int StmtFetchBlock(StmtRecord *stmt) {
    if (StmtDescribeResult(stmt) != 0) return -1;
    StmtFreeResults(stmt);
    stmt->error = AgentCall<&AgentOps::DRV_Fetch>(stmt->binding, stmt->agent_cursor, stmt->rows_per_block, &stmt->rows);
    return stmt->error == 0 ? 0 : -1;
}

// Single-row fetch without the version 3 extras: it converts column 0 and columns marked to be
// ignored like the others, and writes neither row status nor row count.
SQLRETURN StmtFetchRow(StmtRecord *stmt) {
    if (stmt->state != 2) return StmtFail(stmt, err::kSequence);
    StmtApplyBindOffset(stmt);
    if (const SQLRETURN rc = EnsureRow(stmt); rc != SQL_SUCCESS) return rc;
    ClearGetDataState(stmt);
    const SQLRETURN rc = ConvertNextRow(stmt, false);
    ++stmt->next_row;
    return rc;
}

// Converts the cursor's rowset, or one row of it, into the bound buffers. Mode 0 keeps the
// application's bookmarks in column 0; mode 1 honours the row operation array and turns updated
// and added statuses into success.
SQLRETURN DeliverRowset(StmtRecord *stmt, SQLUSMALLINT *statuses, uint32_t row, int mode) {
    const RowStatusBlock *block = stmt->cursor.rowStatus;
    const bool row_wise = stmt->bind_type != 0;
    const SQLLEN length_stride = row_wise ? stmt->bind_type : static_cast<SQLLEN>(kLengthStride);
    const auto rowset = static_cast<uint32_t>(stmt->cursor.rowsetSize > 0 ? stmt->cursor.rowsetSize : 1);
    // Row is 1-based with 0 for the whole rowset: row 3 gives the range 2 to 3, thus index 2
    // alone, while row 0 with rowset size 10 gives indexes 0 to 9.
    const uint32_t first = row == 0 ? 0 : row - 1;
    const uint32_t end = row == 0 ? rowset : row;
    const auto *operations = static_cast<const SQLUSMALLINT *>(stmt->ard->array_status);
    const bool retrieve = stmt->cursor.retrieveData != SQL_RD_OFF;
    // A bookmark fetch's column 0 holds the bookmarks the application asked for.
    const bool keep_bookmarks = mode == 0;
    GetColumnContext ctx = StmtColumnContext(stmt, stmt->columns, stmt->column_count);
    SQLRETURN result = SQL_SUCCESS;
    uint32_t existing = 0, failed = 0;
    for (uint32_t i = first; i < end; ++i) {
        if (mode == 1 && operations && operations[i] == SQL_ROW_IGNORE) continue;
        ClearGetDataState(stmt);
        const uint16_t status = scs_GetRowStatus(block, static_cast<int32_t>(i + 1));
        if (statuses) statuses[i] = status;
        // Rows past the end get their status but no conversion, and do not count when it is
        // decided whether all rows failed.
        if (status == kRowNoRow) continue;
        ++existing;
        if (status == kRowError) {
            ++failed;
            if (result != SQL_ERROR) result = SQL_SUCCESS_WITH_INFO;
            stmt->error = err::kGeneral;
            continue;
        }
        const bool values = status != kRowDeleted && retrieve;
        for (ColumnBindingNode *node = stmt->column_bindings; node; node = node->next) {
            const ColumnBinding &b = node->binding;
            if (keep_bookmarks && b.column == 0) continue;
            if (!values && !IsBookmarkType(b.c_type)) continue;
            // The length cell of this very row is read before conversion overwrites it, so a
            // column can be ignored in one row and delivered in the next.
            SQLLEN *length = Offset(b.length, static_cast<SQLLEN>(i) * length_stride);
            if (length && *length == SQL_COLUMN_IGNORE) continue;
            // Works on a copy because the binding keeps the address of row 0, from which each
            // row's address is computed.
            ColumnBinding target = b;
            // Column-wise, values are buffer_length apart: row index 2 with length 20 lies 40
            // bytes in. Row-wise, values, lengths and indicators all step by the structure size,
            // so size 64 gives 128 for each.
            target.buffer = Offset(b.buffer, static_cast<SQLLEN>(i) * (row_wise ? stmt->bind_type : b.buffer_length));
            target.length = length;
            target.indicator = Offset(b.indicator, static_cast<SQLLEN>(i) * length_stride);
            const SQLRETURN rc = GetColumn(ctx, i, &target, block ? block->rows : nullptr);
            // A failed conversion ends delivery; later rows get neither values nor a status.
            if (rc == SQL_ERROR) return SQL_ERROR;
            if (rc != SQL_SUCCESS) result = rc;
        }
        if (mode == 1 && statuses && (statuses[i] == SQL_ROW_UPDATED || statuses[i] == SQL_ROW_ADDED))
            statuses[i] = SQL_ROW_SUCCESS;
    }
    // Three failed rows out of three existing ones make an error, two out of three stay success
    // with info. A conversion warning stored after a failed row has the same code and does not
    // change this test.
    if (existing > 0 && failed == existing && result == SQL_SUCCESS_WITH_INFO) return SQL_ERROR;
    return result;
}

// Describes the request as a temporary binding and converts it like a bound column. Length and
// indicator share one pointer, since SQLGetData has a single argument for both. The piece progress
// is not cleared here, so repeated calls can continue a column.
SQLRETURN StmtGetData(StmtRecord *stmt, uint16_t column, int16_t c_type, SQLPOINTER value, SQLLEN buffer_length,
                      SQLLEN *length) {
    if (stmt->state != 2) return StmtFail(stmt, err::kSequence);
    ColumnBinding b{};
    b.column = column;
    b.c_type = c_type;
    b.buffer = value;
    b.buffer_length = buffer_length;
    b.length = length;
    b.indicator = length;
    GetColumnContext ctx = StmtColumnContext(stmt, stmt->columns, stmt->column_count);
    const RowStatusBlock *block = stmt->cursor.rowStatus;
    // Without a rowset the current row is the one the last single-row fetch delivered, and that
    // fetch already moved next_row past it: after the first fetch next_row is 1 and index 0 is
    // read.
    if (!block) return GetColumn(ctx, static_cast<uint32_t>(stmt->next_row) - 1, &b, &stmt->rows);
    const int32_t position = stmt->cursor.fetchPosition;
    const uint16_t status = scs_GetRowStatus(block, position);
    // A row in error or deleted has no values to hand out, so the call is refused rather than
    // converting stale data.
    if (status == kRowError || status == kRowDeleted) return StmtFail(stmt, err::kCursorPosition);
    // The fetch position counts from 1, dataset rows from 0: position 4 reads index 3.
    return GetColumn(ctx, static_cast<uint32_t>(position - 1), &b, block->rows);
}

// For a version 2 application SQLFetch delivers one row whatever the rowset size; otherwise it is
// a scroll fetch to the next rowset.
SQLRETURN CbFetch(void *record, const ArgSlot *) {
    auto *stmt = static_cast<StmtRecord *>(record);
    if (stmt->conn->env && stmt->conn->env->odbc_version == kOdbcVersion2) return StmtFetchRow(stmt);
    return FetchScrollImpl(stmt, SQL_FETCH_NEXT, 0);
}

SQLRETURN CbFetchScroll(void *record, const ArgSlot *args) {
    return FetchScrollImpl(static_cast<StmtRecord *>(record), static_cast<int16_t>(args[0]),
                           static_cast<SQLLEN>(args[1]));
}

// Count and status array come from the call's own arguments, not from the statement's rows_fetched
// or the descriptor's status array that SQLFetchScroll uses; either may be null.
SQLRETURN CbExtendedFetch(void *record, const ArgSlot *args) {
    return ExtendedFetchImpl(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                             static_cast<SQLLEN>(args[1]), SlotAs<SQLULEN *>(args[2]), SlotAs<SQLUSMALLINT *>(args[3]));
}

SQLRETURN CbGetData(void *record, const ArgSlot *args) {
    return StmtGetData(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                       static_cast<int16_t>(args[1]), SlotAs<SQLPOINTER>(args[2]), static_cast<SQLLEN>(args[3]),
                       SlotAs<SQLLEN *>(args[4]));
}

}  // namespace ifx::odbc
