// Descriptor writes: the front of SQLSetDescField and the header fields (array size, status
// and bind-offset pointers, bind type, rows-processed pointer, record count).
#include "odbc/desc/desc_write.h"

#include <sqlext.h>

#include <climits>
#include <cstdint>

#include "odbc/conn/connection.h"
#include "odbc/core/trace.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/statement_options.h"

namespace ifx::odbc {
namespace {

// Fields no call writes: display size, unsigned, fixed precision and scale, updatable,
// auto-unique value, case sensitive, searchable, type name, table, schema and catalog names,
// label, base column and table names, literal prefix and suffix, local type name, nullable,
// allocation type.
bool ReadOnly(int16_t field) {
    switch (field) {
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_ALLOC_TYPE: return true;
        default: return false;
    }
}

SQLRETURN Fail(DescRecord *desc, DriverErrorCode code) {
    desc->error = code;
    return SQL_ERROR;
}

// A failure that a statement attribute reports: on the descriptor and the statement alike.
SQLRETURN FailBoth(StmtRecord *stmt, DescRecord *desc, DriverErrorCode code) {
    if (stmt) stmt->error = code;
    return Fail(desc, code);
}

SQLRETURN ParamsetSize(StmtRecord *stmt, SQLULEN rows, SQLULEN *processed) {
    if (DriverErrorCode rc = StmtSetParamsetSize(stmt, rows, processed); rc != 0) {
        stmt->error = rc;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN DescSetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t length,
                       int width_mark) {
    if (TraceLevel() != 0) TraceLog("Descriptor Type: %s", DescKindName(desc));
    if (ReadOnly(field)) return Fail(desc, err::kDescTypeRange);
    if (desc->alloc_type != kDescAllocUser)
        return DescApplyField(desc->stmt, IsAppDescriptor(desc), IsRowDescriptor(desc), true, desc, record, field,
                              value, length, width_mark);
    bool used = false;
    if (desc->conn) {
        for (StmtRecord *stmt = desc->conn->statements; stmt; stmt = stmt->next) {
            for (bool row : {true, false}) {
                if ((row ? stmt->ard : stmt->apd) != desc) continue;
                used = true;
                SQLRETURN rc = DescApplyField(stmt, true, row, true, desc, record, field, value, length, width_mark);
                if (!SQL_SUCCEEDED(rc)) return rc;
            }
        }
    }
    if (used) return SQL_SUCCESS;
    return DescApplyField(nullptr, true, false, false, desc, record, field, value, length, width_mark);
}

SQLRETURN DescApplyField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                         int16_t field, SQLPOINTER value, int32_t length, int width_mark) {
    const auto number = reinterpret_cast<SQLULEN>(value);
    const bool to_statement = apply && stmt;
    switch (field) {
        case SQL_DESC_ARRAY_SIZE:
            if (!app) return Fail(desc, err::kDescTypeRange);
            // Rowset sizes and parameter-set sizes are 32-bit counts.
            if (number > INT32_MAX) return FailBoth(stmt, desc, err::kRowRange);
            if (number != 0) desc->array_size = static_cast<uint32_t>(number);
            if (!to_statement) return SQL_SUCCESS;
            if (row) return StmtSetOption(stmt, SQL_ROWSET_SIZE, desc->array_size);
            return ParamsetSize(stmt, desc->array_size, stmt->ipd ? stmt->ipd->rows_processed : nullptr);
        case SQL_DESC_ARRAY_STATUS_PTR: desc->array_status = value; return SQL_SUCCESS;
        case SQL_DESC_BIND_OFFSET_PTR:
            if (!app) return Fail(desc, err::kDescTypeRange);
            desc->bind_offset = static_cast<SQLLEN *>(value);
            return SQL_SUCCESS;
        case SQL_DESC_BIND_TYPE:
            if (!app) return Fail(desc, err::kDescTypeRange);
            if (number > INT32_MAX) return FailBoth(stmt, desc, err::kInvalidAttrValue);
            desc->bind_type = static_cast<int32_t>(number);
            if (to_statement && row) stmt->bind_type = desc->bind_type;
            return SQL_SUCCESS;
        case SQL_DESC_ROWS_PROCESSED_PTR:
            if (desc->alloc_type == kDescAllocUser || (desc->kind != kDescIrd && desc->kind != kDescIpd))
                return Fail(desc, err::kDescTypeRange);
            desc->rows_processed = static_cast<SQLULEN *>(value);
            if (!to_statement) return SQL_SUCCESS;
            if (desc->kind == kDescIrd) {
                stmt->rows_fetched = desc->rows_processed;
                return SQL_SUCCESS;
            }
            return ParamsetSize(stmt, stmt->apd ? stmt->apd->array_size : 1, desc->rows_processed);
        case SQL_DESC_COUNT: {
            if (desc->kind == kDescIrd && desc->alloc_type != kDescAllocUser) return Fail(desc, err::kDescTypeRange);
            const auto count = static_cast<SQLLEN>(number);
            if (count < 0 || count > INT16_MAX) return Fail(desc, err::kInvalidDescIndex);
            if (count == 0) return SQL_SUCCESS;
            const auto n = static_cast<int16_t>(count);
            if (n < desc->count) DescTruncateItems(desc, n);
            else if (DriverErrorCode rc = DescGrowItems(desc, n); rc != 0) return Fail(desc, rc);
            if (to_statement && app && !row && stmt->ipd && stmt->ipd->count < n)
                if (DriverErrorCode rc = DescGrowItems(stmt->ipd, n); rc != 0) return FailBoth(stmt, desc, rc);
            return SQL_SUCCESS;
        }
        default:
            return DescApplyRecordField(stmt, app, row, apply, desc, record, field, value, length, width_mark);
    }
}

}  // namespace ifx::odbc
