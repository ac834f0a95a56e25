// SQLBulkOperations: adds rows through the SQLSetPos engines, and updates, deletes and fetches
// rows named by bookmarks through DRV_BulkOperations. Data-at-execution columns of an update by
// bookmark are collected by the buffered dialogue whatever the connection's form.
#include <cstdlib>
#include <cstring>

#include "odbc/conn/connection.h"
#include "odbc/core/diagnostics.h"
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/bound_row_block.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/set_pos.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// The bookmarks of the row array: 8-byte values at the row bind type, or 8 bytes apart, each
// the absolute number of a row of the last scroll fetch's rowset (checked in full before it narrows to the
// 32 bits the layers below take). 0 with the malloc'd array, 15 when column 0 is not bound,
// 16, 150 for a bookmark outside the rowset.
DriverErrorCode CollectBookmarks(StmtRecord *stmt, uint32_t **out) {
    *out = nullptr;
    const uint32_t n = stmt->ard->array_size;
    auto *bookmarks = static_cast<uint32_t *>(std::malloc(n * sizeof(uint32_t)));
    if (!bookmarks) return err::kMemory;
    const ColumnBinding *b = StmtFindColumnBinding(0, stmt);
    if (!b || !b->buffer) {
        std::free(bookmarks);
        return err::kGeneral;
    }
    const ScrollCursor &c = stmt->cursor;
    const SQLLEN stride = stmt->bind_type ? stmt->bind_type : static_cast<SQLLEN>(kBookmarkBytes);
    // The rowset is the last scroll fetch's, whatever array size the operation has since been
    // given (a fetch of three bookmarks out of a rowset of eight) and whatever rows a fetch by
    // bookmark put in the buffers since.
    const int32_t size = (c.flags & SCF_RowsetSizeChanged) ? c.previousRowsetSize : c.rowsetSize;
    const int32_t held = size > 0 ? size : 1;
    const int64_t first = c.currentRow;
    const int64_t last = first + held - 1;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t bookmark = 0;
        std::memcpy(&bookmark, static_cast<const uint8_t *>(b->buffer) + stride * static_cast<SQLLEN>(i),
                    sizeof bookmark);
        if (first < 1 || bookmark < static_cast<uint64_t>(first) || bookmark > static_cast<uint64_t>(last)) {
            std::free(bookmarks);
            return err::kBookmarkRange;
        }
        bookmarks[i] = static_cast<uint32_t>(bookmark);
    }
    *out = bookmarks;
    return 0;
}

// What one call holds until it ends: the bookmarks, the column list (owned here until it is
// handed down) and the returned statuses. A dialogue that waits for column data keeps the
// bookmarks and the list for the call that ends it.
struct BulkCall {
    StmtRecord *stmt;
    uint16_t *statuses = nullptr;
    uint32_t rows = 0;
    bool columns_handed = false;
    bool kept = false;

    explicit BulkCall(StmtRecord *s) : stmt(s) {}
    BulkCall(const BulkCall &) = delete;
    BulkCall &operator=(const BulkCall &) = delete;
    ~BulkCall() {
        std::free(statuses);
        if (kept) return;
        std::free(stmt->bulk_bookmarks);
        stmt->bulk_bookmarks = nullptr;
        if (!columns_handed || CallerFreesBlocks(stmt)) std::free(stmt->setpos_columns);
        stmt->setpos_columns = nullptr;
        stmt->setpos_column_count = 0;
    }
};

const uint32_t *Bookmarks(const StmtRecord *stmt) { return static_cast<const uint32_t *>(stmt->bulk_bookmarks); }

// The update (once every data-at-execution cell is in) or delete by bookmark: 92 is a success
// that says not every row changed, any other failure an error.
SQLRETURN ChangeByBookmark(BulkCall &call, uint16_t operation, uint32_t n) {
    StmtRecord *stmt = call.stmt;
    Dataset *block = nullptr;
    if (operation == SQL_UPDATE_BY_BOOKMARK) {
        BoundRows rows;
        rows.count = n;
        rows.row_operations = false;
        if (const DriverErrorCode rc =
                BuildBoundRowBlock(stmt, stmt->setpos_columns, stmt->setpos_column_count, rows, &block);
            rc != 0)
            return StmtFail(stmt, rc);
        if (StmtNarrowsWide(stmt)) DatasetWideToNarrow(block);
        call.columns_handed = true;
    }
    const int32_t rc = AgentCall<&AgentOps::DRV_BulkOperations>(
        stmt->binding, stmt->agent_cursor, operation, Bookmarks(stmt), n, block, block ? stmt->setpos_columns : nullptr,
        block ? stmt->setpos_column_count : uint16_t{0}, &call.statuses, &call.rows, nullptr);
    if (CallerFreesBlocks(stmt)) DatasetDelete(block);
    if (rc == 0) return SQL_SUCCESS;
    StmtAgentMessages(stmt);
    stmt->error = rc;
    return rc == err::kManyRowsChanged ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// The fetch by bookmark: the rows come back in bookmark order as the statement's rowset.
SQLRETURN FetchByBookmark(BulkCall &call, uint32_t n) {
    StmtRecord *stmt = call.stmt;
    RowStatusBlock *block = nullptr;
    const int32_t rc =
        AgentCall<&AgentOps::DRV_BulkOperations>(stmt->binding, stmt->agent_cursor, SQL_FETCH_BY_BOOKMARK,
                                                 Bookmarks(stmt), n, nullptr, nullptr, 0, &call.statuses, &call.rows, &block);
    if (rc != 0) {
        RowStatusBlockFree(&block);
        StmtAgentMessages(stmt);
        return StmtFail(stmt, rc);
    }
    StmtFreeResults(stmt);
    stmt->cursor.rowStatus = block;
    return DeliverRowset(stmt, nullptr, 0, 0);
}

}  // namespace

SQLRETURN BulkOperationsImpl(StmtRecord *stmt, uint16_t operation) {
    stmt->bulk_operation = operation;
    ScrollCursor &c = stmt->cursor;
    const bool resumed = stmt->dae_state.load() == DataAtExecState::kBulkReady;
    const uint32_t n = stmt->ard->array_size;
    if (!resumed) {
        const bool whole_keyset = c.cursorType == SCK_Keyset && c.keysetSize == 0;
        if (!whole_keyset && c.cursorType != SCK_Static) return StmtFail(stmt, err::kBulkCursorType);
        if (stmt->state != 2) return StmtFail(stmt, err::kCursorState);
        if (n == 0) return SQL_SUCCESS;
        StmtApplyBindOffset(stmt);
        if (operation != SQL_ADD) {
            const DescItem *bookmark = DescItemData(stmt->ard, 0);
            if (!c.useBookmarks || !bookmark || !bookmark->data) return StmtFail(stmt, err::kOptionRange);
        }
    }
    // The SQLSetPos engine ends the add, also after a dialogue for its data (BulkAddEnded).
    if (operation == SQL_ADD) return SetPosDispatch(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    if (operation != SQL_UPDATE_BY_BOOKMARK && operation != SQL_DELETE_BY_BOOKMARK &&
        operation != SQL_FETCH_BY_BOOKMARK)
        return SQL_SUCCESS;  // nothing to send

    BulkCall call(stmt);
    if (!resumed) {
        if (operation == SQL_UPDATE_BY_BOOKMARK) {
            if (const DriverErrorCode rc = ChangedBoundColumns(stmt, 0, &stmt->setpos_columns, &stmt->setpos_column_count);
                rc != 0)
                return StmtFail(stmt, rc);
            if (stmt->setpos_column_count == 0) return StmtFail(stmt, err::kNoBoundColumns);
        }
        uint32_t *bookmarks = nullptr;
        if (const DriverErrorCode rc = CollectBookmarks(stmt, &bookmarks); rc != 0) return StmtFail(stmt, rc);
        stmt->bulk_bookmarks = bookmarks;
        if (operation == SQL_UPDATE_BY_BOOKMARK) {
            const int need = CheckNeedData(stmt, 0, stmt->setpos_columns, stmt->setpos_column_count);
            if (need == SQL_NEED_DATA) {
                call.kept = true;
                return SQL_NEED_DATA;
            }
            if (need < 0) return SQL_ERROR;
        }
    }

    const SQLRETURN result =
        operation == SQL_FETCH_BY_BOOKMARK ? FetchByBookmark(call, n) : ChangeByBookmark(call, operation, n);
    if (auto *statuses = static_cast<SQLUSMALLINT *>(stmt->ird->array_status))
        for (uint32_t i = 0; i < n; ++i) statuses[i] = call.statuses ? call.statuses[i] : SQL_ROW_ERROR;
    if (stmt->ird->rows_processed) *stmt->ird->rows_processed = n;
    if (stmt->rows_fetched) *stmt->rows_fetched = n;
    c.fetchPosition = kFetchUnplaced;
    return result;
}

SQLRETURN CbBulkOperations(void *record, const ArgSlot *args) {
    return BulkOperationsImpl(static_cast<StmtRecord *>(record), static_cast<uint16_t>(static_cast<int16_t>(args[0])));
}

}  // namespace ifx::odbc
