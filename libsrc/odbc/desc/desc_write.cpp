// Descriptor writes: the front of SQLSetDescField, the header fields (array size, status and
// bind-offset pointers, bind type, rows-processed pointer, record count), the record fields
// with the consistency of a record's type fields, and the SQLSetDescField, SQLSetDescRec and
// SQLCopyDesc callbacks.
#include "odbc/desc/desc_write.h"

#include <sqlext.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/statement_options.h"
#include "util/textconv.h"

namespace ifx::odbc {
namespace {

// Fields no call writes: display size, unsigned, fixed precision and scale, updatable,
// auto-unique value, case sensitive, searchable, type name, table, schema and catalog names,
// label, base column and table names, literal prefix and suffix, local type name, nullable,
// allocation type.
bool ReadOnly(int16_t field) {
    // Text fields are settled by one test: of all of them only the name may be written. The switch
    // below therefore lists just the fields that hold numbers.
    if (DescIsTextField(field)) return field != SQL_DESC_NAME;
    switch (field) {
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_ALLOC_TYPE: return true;
        default: return false;
    }
}

// Callers return the result directly, so the code is on the descriptor whenever SQL_ERROR goes up.
// CopyField relies on that when it moves a source's code to the target.
SQLRETURN Fail(DescRecord *desc, DriverErrorCode code) {
    desc->error = code;
    return SQL_ERROR;
}

// A failure that a statement attribute reports: on the descriptor and the statement alike.
SQLRETURN FailBoth(StmtRecord *stmt, DescRecord *desc, DriverErrorCode code) {
    // The statement is null when an application-allocated descriptor is written while no statement
    // uses it. The code then goes on the descriptor alone.
    if (stmt) stmt->error = code;
    return Fail(desc, code);
}

// The statement takes the parameter-set size and the rows-processed pointer together, so a caller
// that changes one passes the current value of the other: an array size write adds the IPD's
// pointer, a pointer write adds the APD's array size.
SQLRETURN ParamsetSize(StmtRecord *stmt, SQLULEN rows, SQLULEN *processed) {
    if (DriverErrorCode rc = StmtSetParamsetSize(stmt, rows, processed); rc != 0) {
        stmt->error = rc;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// ---- the consistency of a record's type fields

constexpr int16_t kKeep = -1;          // the field keeps its value
// Zero can serve as this mark because it is no entry's concise type, while -1 can stand for "keep"
// because no entry needs to store it.
constexpr int16_t kItself = 0;         // the verbose type is the concise type itself
constexpr int16_t kFromConcise = 100;  // the interval code is the concise type - 100

// What a new concise type sets in its record, for a range of concise types.
struct Consistency {
    // Both ends are inclusive and compared as numbers, so low must be the numerically smaller one.
    // That is why SQL_WLONGVARCHAR (-10) comes before SQL_WCHAR (-8), and SQL_BIT (-7) before
    // SQL_BINARY (-2).
    int16_t low, high;
    int16_t type;
    int16_t interval_code;
    int16_t precision;
    int16_t scale;
    int16_t length;
    int16_t interval_precision;
};

// The ranges don't overlap, so the order of the entries doesn't matter; a new one must keep it so,
// since the first match wins. A type in no range is refused by CheckRecordWrite. For example
// SQL_DECIMAL (3) falls in the first entry: verbose type 3, interval code 0, precision 38, scale
// 0, with length and interval precision left as they were.
constexpr Consistency kConsistency[] = {
    {SQL_NUMERIC, SQL_DECIMAL, kItself, 0, 38, 0, kKeep, kKeep},
    {SQL_FLOAT, SQL_FLOAT, kItself, 0, 53, kKeep, kKeep, kKeep},
    {SQL_REAL, SQL_REAL, kItself, 0, 24, kKeep, kKeep, kKeep},
    {SQL_DATE, SQL_DATE, SQL_DATETIME, SQL_CODE_DATE, 0, kKeep, kKeep, kKeep},
    {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, 0, kKeep, kKeep, kKeep},
    {SQL_TIME, SQL_TIME, SQL_DATETIME, SQL_CODE_TIME, 0, kKeep, kKeep, kKeep},
    {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME, 0, kKeep, kKeep, kKeep},
    {SQL_TIMESTAMP, SQL_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 6, kKeep, kKeep, kKeep},
    {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 6, kKeep, kKeep, kKeep},
    {SQL_C_DEFAULT, SQL_C_DEFAULT, kItself, kKeep, kKeep, kKeep, kKeep, kKeep},
    // The intervals with seconds get 6 fractional digits.
    {SQL_INTERVAL_YEAR, SQL_INTERVAL_MINUTE, SQL_INTERVAL, kFromConcise, kKeep, kKeep, kKeep, 2},
    {SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, SQL_INTERVAL, kFromConcise, 6, kKeep, kKeep, 2},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_DAY_TO_MINUTE, SQL_INTERVAL, kFromConcise, kKeep, kKeep, kKeep, 2},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL, kFromConcise, 6, kKeep, kKeep, 2},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL, kFromConcise, kKeep, kKeep, kKeep, 2},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL, kFromConcise, 6, kKeep, kKeep, 2},
    {-28, -25, kItself, 0, kKeep, kKeep, kKeep, kKeep},
    {-18, -15, kItself, 0, kKeep, kKeep, kKeep, kKeep},
    {SQL_BIT, SQL_BINARY, kItself, 0, kKeep, kKeep, kKeep, kKeep},
    {SQL_INTEGER, SQL_SMALLINT, kItself, 0, kKeep, kKeep, kKeep, kKeep},
    {SQL_DOUBLE, SQL_DOUBLE, kItself, 0, kKeep, kKeep, kKeep, kKeep},
    {SQL_WLONGVARCHAR, SQL_WCHAR, kItself, 0, 0, kKeep, 1, kKeep},
    {SQL_LONGVARCHAR, SQL_LONGVARCHAR, kItself, 0, 0, kKeep, 1, kKeep},
    {SQL_CHAR, SQL_CHAR, kItself, 0, 0, kKeep, 1, kKeep},
    {SQL_VARCHAR, SQL_VARCHAR, kItself, 0, 0, kKeep, 1, kKeep},
};

// The argument is 64 bits wide so that a large number can't be narrowed into a valid type before
// the comparison. Null means an unknown type, and 0 is one of those. The record writes dereference
// the result without a test because CheckRecordWrite has already turned such types away.
const Consistency *ConsistencyOf(int64_t concise) {
    for (const Consistency &c : kConsistency)
        if (concise >= c.low && concise <= c.high) return &c;
    return nullptr;
}

// This overwrites precision, scale and length with the type's defaults wherever the entry gives
// one, so a caller that wants its own values must write them after the type.
// SQL_INTERVAL_DAY_TO_SECOND (110) gives verbose type SQL_INTERVAL, interval code 110 - 100 = 10,
// precision 6 and interval precision 2.
void ApplyConcise(DescItem *item, int16_t concise, const Consistency &c) {
    item->concise_type = concise;
    item->type = c.type == kItself ? concise : c.type;
    if (c.interval_code == kFromConcise) item->interval_code = static_cast<int16_t>(concise - 100);
    else if (c.interval_code != kKeep) item->interval_code = c.interval_code;
    if (c.precision != kKeep) item->precision = c.precision;
    if (c.scale != kKeep) item->scale = c.scale;
    if (c.length != kKeep) item->length = static_cast<SQLULEN>(c.length);
    if (c.interval_precision != kKeep) item->interval_precision = c.interval_precision;
}

// SQL_DESC_TYPE: SQL_DATETIME and SQL_INTERVAL, and the concise types that are their own
// verbose type.
bool AcceptedVerboseType(int64_t type) {
    // These two need their own test because their numbers, 9 and 10, are also those of SQL_DATE
    // and SQL_TIME. The table would find those entries, whose verbose type is SQL_DATETIME and not
    // the type itself, and the last line would refuse them.
    if (type == SQL_DATETIME || type == SQL_INTERVAL) return true;
    const Consistency *c = ConsistencyOf(type);
    return c && c->type == kItself;
}

// The concise type a datetime or interval code makes of a verbose type, 0 for none.
int16_t ConciseOfCode(int16_t type, int64_t code) {
    // Codes 1 to 3 map onto the consecutive types 91 to 93: SQL_CODE_TIME (2) gives 91 - 1 + 2 =
    // 92, SQL_TYPE_TIME. The range is tested on the wide value, before the cast could cut it.
    if (type == SQL_DATETIME && code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP)
        return static_cast<int16_t>(SQL_TYPE_DATE - 1 + code);
    // Interval codes run from 1 to 13 and their concise types from 101 to 113, so code 3 gives
    // 103, SQL_INTERVAL_DAY. This is the reverse of kFromConcise in the table.
    if (type == SQL_INTERVAL && code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND)
        return static_cast<int16_t>(100 + code);
    return 0;
}

// ---- record writes

bool Fits16(SQLLEN n) { return n >= INT16_MIN && n <= INT16_MAX; }
// Integer fields arrive in a pointer-sized argument and are tested before they are narrowed. A
// negative number must arrive sign-extended: -1 passes both tests, whereas 65535, the same 16 bits
// without their sign, fails Fits16.
bool Fits32(SQLLEN n) { return n >= INT32_MIN && n <= INT32_MAX; }

// The allocation type is tested as well as the kind, so an application-allocated descriptor never
// gets the treatment of an IPD.
bool IsImplicitIpd(const DescRecord *desc) { return desc->alloc_type != kDescAllocUser && desc->kind == kDescIpd; }

// The refusal of a record write, decided before anything changes: 0 when it is taken.
DriverErrorCode CheckRecordWrite(const DescRecord *desc, const DescItem *item, bool app, int16_t field,
                                 SQLPOINTER value, int32_t length) {
    // The same bits are read as a number for integer fields, while pointer and text fields look at
    // value itself. The item is null for a record beyond the count, since the check runs before
    // the descriptor grows; a refused write thus leaves count, record and bindings alone.
    const auto n = reinterpret_cast<SQLLEN>(value);
    const bool ipd = IsImplicitIpd(desc);
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
            // Zero is accepted without a table entry, because the write later returns before
            // touching the type fields.
            return n == 0 || (Fits16(n) && ConsistencyOf(n)) ? 0 : err::kOptionRange;
        case SQL_DESC_TYPE: return n == 0 || (Fits16(n) && AcceptedVerboseType(n)) ? 0 : err::kOptionRange;
        case SQL_DESC_DATETIME_INTERVAL_CODE: {
            if (!Fits16(n)) return err::kInvalidArgument;
            // A record not yet grown has its kind's default type.
            const int16_t type = item ? item->type : (app ? int16_t{SQL_C_DEFAULT} : int16_t{0});
            // A code is held to its range only when the record's type gives it a meaning. Code 4
            // on an SQL_DATETIME record is inconsistent, as datetime codes end at 3, but the same
            // code on an SQL_INTEGER record is simply stored.
            if (n != 0 && (type == SQL_DATETIME || type == SQL_INTERVAL) && ConciseOfCode(type, n) == 0)
                return err::kInconsistentDescriptor;
            return 0;
        }
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE: return Fits16(n) ? 0 : err::kInvalidArgument;
        case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        case SQL_DESC_NUM_PREC_RADIX: return Fits32(n) ? 0 : err::kInvalidArgument;
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
        // The data pointer passes for an IPD too; the write then succeeds without storing it.
        case SQL_DESC_DATA_PTR: return 0;
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR: return app ? 0 : err::kDescTypeRange;
        case SQL_DESC_NAME:
            if (!ipd) return err::kDescTypeRange;
            // A null name is accepted with any length, since nothing will be read from it. For a
            // real one, SQL_NTS is the only negative length allowed, because CopyName turns the
            // others into a size.
            return !value || length >= 0 || length == SQL_NTS ? 0 : err::kInvalidLength;
        // Zero is SQL_NAMED and passes on any descriptor, but it changes nothing: a record becomes
        // named only by getting a name.
        case SQL_DESC_UNNAMED: return n == 0 || (n == SQL_UNNAMED && ipd) ? 0 : err::kDescTypeRange;
        case SQL_DESC_PARAMETER_TYPE:
            if (!ipd) return err::kDescTypeRange;
            return Fits16(n) ? 0 : err::kInvalidArgument;
        // Fields refused here never reach the switch in DescApplyRecordField, so a new writable
        // record field needs a case in both places.
        default: return err::kDriverNotSupported;
    }
}

// The write unbinds the statement's column or parameter of the record.
void Unbind(StmtRecord *stmt, bool row, int16_t record) {
    // A column binding is removed outright, named by its column number alone. A parameter binding
    // keeps its number, types and direction and loses only its value pointer. A parameter binding
    // with number 0 counts as absent, here as in the other functions.
    if (row) {
        ColumnBinding b{};
        b.column = static_cast<uint16_t>(record);
        StmtRemoveColumnBinding(stmt, b);
    } else if (ParamBinding *pb = StmtParamBinding(static_cast<uint16_t>(record), stmt); pb && pb->number) {
        pb->value = nullptr;
    }
}

// The statement's parameter binding follows the IPD record's SQL type and, with sizes set,
// the column size and decimal digits it gives (a changed one is described again).
DriverErrorCode FollowIpd(StmtRecord *stmt, int16_t record, const DescItem &ipd, bool sizes) {
    // No binding is a success: the IPD record holds the values until a data pointer is written,
    // when DescBindParameter reads them from there. The change is made on a copy and handed over
    // whole, so the live binding isn't half changed if the statement refuses it.
    ParamBinding *pb = StmtParamBinding(static_cast<uint16_t>(record), stmt);
    if (!pb || pb->number == 0) return 0;
    ParamBinding b = *pb;
    b.sql_type = ipd.concise_type;
    if (sizes) ParamSizeFromIpd(ipd, &b.column_size, &b.decimal_digits);
    return StmtSetParamBinding(stmt, b);
}

// A copy of a name from the value: UTF-16 for the wide mark (NUL-terminated for SQL_NTS,
// else `length` bytes) kept as UTF-8, else narrow text as it is.
char *CopyName(SQLPOINTER value, int32_t length, int width_mark) {
    // The result belongs to the caller, who stores it in the record and later releases it with
    // free; null means no memory. SQL_NTS is negative and must be recognised before the length is
    // used as a size. Wide lengths are in bytes, two to a UTF-16 unit, so 10 bytes give 5 units
    // and an odd last byte is dropped.
    if (width_mark == 'W') {
        const auto *text = static_cast<const SQLWCHAR *>(value);
        return length == SQL_NTS ? wide_to_utf8_dup(text) : wide_to_utf8_dup_n(text, length / 2);
    }
    const auto *text = static_cast<const char *>(value);
    return length == SQL_NTS ? strdup(text) : strndup(text, static_cast<size_t>(length));
}

}  // namespace

// A parameter binding is joined from two records: the application's gives the C type, buffer,
// buffer length and length pointers, the implementation's gives direction, SQL type, size and
// digits. Both must be filled in first. A failure leaves its code on the statement, from where the
// caller copies it to the descriptor.
SQLRETURN DescBindParameter(StmtRecord *stmt, uint16_t param, const DescItem &apd, const DescItem &ipd) {
    SQLULEN size = 0;
    int16_t digits = 0;
    ParamSizeFromIpd(ipd, &size, &digits);
    return StmtBindParameter(stmt, param, ipd.parameter_type, apd.concise_type, ipd.concise_type, size, digits,
                             apd.data, apd.octet_length, apd.octet_length_ptr, apd.indicator);
}

SQLRETURN DescSetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t length,
                       int width_mark) {
    if (TraceLevel() != 0) TraceLog("Descriptor Type: %s", DescKindName(desc));
    // Read-only fields are refused before any statement is looked at, so the functions below need
    // not know them.
    if (ReadOnly(field)) return Fail(desc, err::kDescTypeRange);
    // An implicit descriptor serves exactly one statement in one role, so a single application of
    // the write is enough.
    if (desc->alloc_type != kDescAllocUser)
        return DescApplyField(desc->stmt, IsAppDescriptor(desc), IsRowDescriptor(desc), true, desc, record, field,
                              value, length, width_mark);
    // Header fields ignore the record number, so a 0 there says nothing about bookmarks and the
    // write must still reach the statements that use the descriptor as their APD.
    const bool bookmark_record = record == 0 && !DescIsHeaderField(field);
    bool used = false;
    SQLRETURN result = SQL_SUCCESS;
    if (desc->conn) {
        // An application-allocated descriptor can be the ARD or APD of several statements on its
        // connection, or both for one. The write is repeated for each use so that every
        // statement's bindings follow, which means the same records are written more than once: a
        // step in DescApplyField must give the same result when repeated.
        for (StmtRecord *stmt = desc->conn->statements; stmt; stmt = stmt->next) {
            for (bool row : {true, false}) {
                if ((row ? stmt->ard : stmt->apd) != desc || (!row && bookmark_record)) continue;
                used = true;
                SQLRETURN rc = DescApplyField(stmt, true, row, true, desc, record, field, value, length, width_mark);
                // The first failure ends the walk, and the uses already visited keep the write. A
                // success with information lets it go on and is what the caller gets in the end.
                if (!SQL_SUCCEEDED(rc)) return rc;
                if (rc != SQL_SUCCESS) result = rc;
            }
        }
    }
    if (used) return result;
    // With no use found, only the records change; the bindings get them when a statement is
    // involved later. Record 0 of a descriptor that serves only as an APD also ends up here,
    // because the loop skips it.
    return DescApplyField(nullptr, true, false, false, desc, record, field, value, length, width_mark);
}

SQLRETURN DescApplyField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                         int16_t field, SQLPOINTER value, int32_t length, int width_mark) {
    // Read as unsigned, a negative number becomes a huge one, so the single comparison with
    // INT32_MAX below turns away negative and oversized values alike.
    const auto number = reinterpret_cast<SQLULEN>(value);
    const bool to_statement = apply && stmt;
    switch (field) {
        case SQL_DESC_ARRAY_SIZE:
            if (!app) return Fail(desc, err::kDescTypeRange);
            // Rowset sizes and parameter-set sizes are 32-bit counts.
            if (number > INT32_MAX) return FailBoth(stmt, desc, err::kRowRange);
            // An array size of 0 keeps the old one and still succeeds; the statement is then given
            // the size already in force.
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
            // A statement has its own copy of the row bind type, which must change with the ARD's.
            // The parameter bind type is kept on the APD alone.
            if (to_statement && row) stmt->bind_type = desc->bind_type;
            return SQL_SUCCESS;
        case SQL_DESC_ROWS_PROCESSED_PTR:
            // These pointers exist only on the implicit implementation descriptors: for an IRD it
            // is where the statement reports fetched rows, for an IPD the processed parameter
            // sets.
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
            // The count is taken as signed here, so that -1 is seen as negative, and it must fit
            // the 16-bit record number: 32767 is the highest.
            if (count < 0 || count > INT16_MAX) return Fail(desc, err::kInvalidDescIndex);
            const auto n = static_cast<int16_t>(count);
            if (n == 0 && to_statement && app) {
                // As SQL_UNBIND and SQL_RESET_PARAMS: no fetch or execute reaches the
                // buffers of the records dropped. The bookmark column stays bound.
                if (row) {
                    // Every statement's bindings, though the first one walked cut the records.
                    for (ColumnBindingNode *node = stmt->column_bindings; node;) {
                        // The next node is read first, because removing a binding may free the
                        // node that holds it.
                        ColumnBindingNode *next = node->next;
                        if (node->binding.column > 0) StmtRemoveColumnBinding(stmt, node->binding);
                        node = next;
                    }
                } else {
                    StmtFreeParamBindings(stmt);
                }
            }
            if (n < desc->count) DescTruncateItems(desc, n);
            else if (DriverErrorCode rc = DescGrowItems(desc, n); rc != 0) return Fail(desc, rc);
            // An APD's records each need a partner in the statement's IPD, since binding a
            // parameter reads both. The IPD only grows here; a smaller APD count leaves it as it
            // is.
            if (to_statement && app && !row && stmt->ipd && stmt->ipd->count < n)
                if (DriverErrorCode rc = DescGrowItems(stmt->ipd, n); rc != 0) return FailBoth(stmt, desc, rc);
            return SQL_SUCCESS;
        }
        default:
            return DescApplyRecordField(stmt, app, row, apply, desc, record, field, value, length, width_mark);
    }
}

SQLRETURN DescApplyRecordField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                               int16_t field, SQLPOINTER value, int32_t length, int width_mark) {
    if (desc->kind == kDescIrd && desc->alloc_type != kDescAllocUser)
        return Fail(desc, err::kImplementationRowDesc);
    // Record 0, the bookmark record, belongs to row descriptors; an application-allocated
    // descriptor keeps one for the statements that take it as their ARD.
    if (record < 0 || (record == 0 && !row && desc->alloc_type != kDescAllocUser))
        return Fail(desc, err::kInvalidDescIndex);
    // Everything that can be refused is refused here, before the growth and unbinding that follow.
    if (DriverErrorCode rc = CheckRecordWrite(desc, DescItemData(desc, record), app, field, value, length); rc != 0)
        return Fail(desc, rc);

    const bool to_statement = apply && stmt;
    const bool ipd = IsImplicitIpd(desc);
    if (record > desc->count)
        if (DriverErrorCode rc = DescGrowItems(desc, record); rc != 0) return Fail(desc, rc);
    // Each statement's own IPD, also when an earlier statement grew the shared APD.
    if (to_statement && app && !row && stmt->ipd && stmt->ipd->count < record)
        if (DriverErrorCode rc = DescGrowItems(stmt->ipd, record); rc != 0) return FailBoth(stmt, desc, rc);
    // The record is looked up again, because the earlier lookup gave null if it had yet to be
    // created.
    DescItem *item = DescItemData(desc, record);
    if (!item) return Fail(desc, err::kGeneral);
    // Any field but the three pointers unbinds the record: a buffer bound for the old type
    // must not be written with the new one.
    if (app && field != SQL_DESC_OCTET_LENGTH_PTR && field != SQL_DESC_INDICATOR_PTR && field != SQL_DESC_DATA_PTR) {
        // This happens even for a zero that changes nothing below, so a caller has to write the
        // data pointer after the type, lengths, precision and scale, or the column or parameter
        // ends up unbound. SetDescRecImpl and CopyDescImpl both follow that order.
        item->data = nullptr;
        if (to_statement) Unbind(stmt, row, record);
    }

    const auto n = reinterpret_cast<SQLLEN>(value);
    DriverErrorCode follow = 0;  // the binding's failure to follow an IPD write
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
            if (n == 0) return SQL_SUCCESS;
            ApplyConcise(item, static_cast<int16_t>(n), *ConsistencyOf(n));
            // A type write passes on the SQL type alone; column size and digits follow only when
            // length, precision or scale is written.
            if (ipd && to_statement) follow = FollowIpd(stmt, record, *item, false);
            break;
        case SQL_DESC_TYPE: {
            if (n == 0) return SQL_SUCCESS;
            const auto type = static_cast<int16_t>(n);
            if (type == SQL_DATETIME || type == SQL_INTERVAL) {
                item->type = type;
                // The verbose type needs a code to name a concise type. If the record already
                // holds one, both are settled now: SQL_INTERVAL with code 3 becomes 103 with its
                // defaults. With no fitting code, the concise type stays as it was until the code
                // is written.
                if (int16_t concise = ConciseOfCode(type, item->interval_code); concise != 0)
                    ApplyConcise(item, concise, *ConsistencyOf(concise));
            } else {
                ApplyConcise(item, type, *ConsistencyOf(type));
            }
            if (ipd && to_statement) follow = FollowIpd(stmt, record, *item, false);
            break;
        }
        case SQL_DESC_DATETIME_INTERVAL_CODE:
            if (n == 0) return SQL_SUCCESS;
            item->interval_code = static_cast<int16_t>(n);
            // Only the concise type changes here, without the defaults that ApplyConcise would
            // bring, so the precision already in the record survives.
            if (int16_t concise = ConciseOfCode(item->type, n); concise != 0) item->concise_type = concise;
            break;
        // Zero is a value like any other: a record's 2 must be able to become 0 again.
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: item->interval_precision = static_cast<int32_t>(n); break;
        case SQL_DESC_NUM_PREC_RADIX: item->radix = static_cast<int32_t>(n); break;
        case SQL_DESC_OCTET_LENGTH: item->octet_length = n; break;
        case SQL_DESC_LENGTH:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
            if (field == SQL_DESC_LENGTH) item->length = static_cast<SQLULEN>(n);
            else if (field == SQL_DESC_PRECISION) item->precision = static_cast<int16_t>(n);
            else item->scale = static_cast<int16_t>(n);
            if (ipd && to_statement) follow = FollowIpd(stmt, record, *item, true);
            break;
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR: {
            auto *p = static_cast<SQLLEN *>(value);
            const bool is_length = field == SQL_DESC_OCTET_LENGTH_PTR;
            (is_length ? item->octet_length_ptr : item->indicator) = p;
            if (!to_statement) break;
            if (row) {
                // An existing binding gets the pointer in place and stays bound. Without one the
                // pointer waits in the record, and the later data pointer write passes it to the
                // bind.
                if (ColumnBinding *b = StmtFindColumnBinding(static_cast<uint16_t>(record), stmt))
                    (is_length ? b->length : b->indicator) = p;
            } else if (ParamBinding *b = StmtParamBinding(static_cast<uint16_t>(record), stmt); b && b->number) {
                (is_length ? b->length : b->indicator) = p;
            }
            break;
        }
        case SQL_DESC_DATA_PTR:
            if (ipd) return SQL_SUCCESS;
            // The data pointer is what makes or breaks a binding: null unbinds, anything else
            // binds with the type, length and pointers the record holds at this moment.
            item->data = value;
            if (!to_statement) break;
            if (!value) {
                Unbind(stmt, row, record);
            } else if (row) {
                if (DriverErrorCode rc = StmtBindCol(stmt, static_cast<uint16_t>(record), item->concise_type, value,
                                                     item->octet_length, item->octet_length_ptr, item->indicator);
                    rc != 0)
                    return FailBoth(stmt, desc, rc);
            } else {
                // The SQL side comes from the statement's own IPD, even when the APD is shared.
                // The growth above has made sure that record exists.
                const DescItem *imp = stmt->ipd ? DescItemData(stmt->ipd, record) : nullptr;
                if (!imp) return FailBoth(stmt, desc, err::kGeneral);
                if (!SQL_SUCCEEDED(DescBindParameter(stmt, static_cast<uint16_t>(record), *item, *imp)))
                    return Fail(desc, stmt->error);
            }
            break;
        case SQL_DESC_NAME: {
            if (!value) break;
            // The copy is made before the old name is freed, so running out of memory leaves the
            // record's name intact. An empty name is stored but doesn't mark the record as named.
            char *name = CopyName(value, length, width_mark);
            if (!name) return Fail(desc, err::kMemory);
            free(item->name);
            item->name = name;
            if (name[0]) item->unnamed = SQL_NAMED;
            break;
        }
        case SQL_DESC_UNNAMED:
            if (n != 0) item->unnamed = static_cast<int16_t>(n);
            break;
        case SQL_DESC_PARAMETER_TYPE:
            if (n == 0) break;
            item->parameter_type = static_cast<int16_t>(n);
            if (to_statement)
                if (ParamBinding *pb = StmtParamBinding(static_cast<uint16_t>(record), stmt); pb && pb->number) {
                    // Only an implicit IPD gets this far, as the check refuses the others. The
                    // direction goes through the statement's setter on a copy, as in FollowIpd.
                    ParamBinding b = *pb;
                    b.direction = item->parameter_type;
                    follow = StmtSetParamBinding(stmt, b);
                }
            break;
        default: break;
    }
    // The record already holds the new value at this point; a failure says that the live binding
    // didn't follow it.
    return follow ? FailBoth(stmt, desc, follow) : SQL_SUCCESS;
}

// ---- SQLSetDescField, SQLSetDescRec, SQLCopyDesc

namespace {

// The parameter is an SQLLEN so that a 16-bit argument is sign-extended on the way: an SQL type of
// -8 stays -8 and passes Fits16.
SQLPOINTER AsValue(SQLLEN n) { return reinterpret_cast<SQLPOINTER>(n); }

SQLRETURN SetDescRecImpl(DescRecord *desc, int16_t record, int16_t type, int16_t subtype, SQLLEN length,
                         int16_t precision, int16_t scale, SQLPOINTER data, SQLLEN *octets, SQLLEN *indicator) {
    if (desc->kind == kDescIrd && desc->alloc_type != kDescAllocUser) return Fail(desc, err::kImplementationRowDesc);
    struct Step {
        int16_t field;
        SQLPOINTER value;
        bool take;
    };
    const bool app = IsAppDescriptor(desc);
    // The order matters. The type comes first because it resets precision and scale, then the code
    // that completes it: SQL_INTERVAL with subtype 10 gives concise type 110. The data pointer
    // follows every field that unbinds, and the two length pointers may come after it because they
    // update the binding in place.
    const Step steps[] = {
        {SQL_DESC_TYPE, AsValue(type), true},
        {SQL_DESC_DATETIME_INTERVAL_CODE, AsValue(subtype), type == SQL_DATETIME || type == SQL_INTERVAL},
        {SQL_DESC_OCTET_LENGTH, AsValue(length), true},
        {SQL_DESC_PRECISION, AsValue(precision), true},
        {SQL_DESC_SCALE, AsValue(scale), true},
        {SQL_DESC_DATA_PTR, data, true},
        {SQL_DESC_OCTET_LENGTH_PTR, octets, app},
        {SQL_DESC_INDICATOR_PTR, indicator, app},
    };
    SQLRETURN result = SQL_SUCCESS;
    for (const Step &s : steps) {
        // The subtype is skipped for types that have none, and the length pointers for an IPD,
        // which would refuse them.
        if (!s.take) continue;
        // Going through DescSetField makes each field reach every statement that shares the
        // descriptor. A failure stops here with the earlier fields already written.
        const SQLRETURN rc = DescSetField(desc, record, s.field, s.value, 0, 'A');
        if (!SQL_SUCCEEDED(rc)) return rc;
        if (rc != SQL_SUCCESS) result = rc;
    }
    return result;
}

// One field from the source into the target (when `write`): read in its own width into an
// 8-byte buffer, handed on in the value argument as the width it came in says.
SQLRETURN CopyField(DescRecord *source, DescRecord *target, int16_t record, int16_t field, bool write) {
    alignas(8) unsigned char number[8] = {};
    // A name longer than 254 bytes is cut by the read, which still counts as a success, and the
    // shortened name is copied.
    char name[255];
    const bool text = field == SQL_DESC_NAME;
    int32_t length = 0;
    SQLRETURN rc = text ? DescGetField(source, record, field, name, sizeof name, &length, 'A')
                        : DescGetField(source, record, field, number, sizeof number, &length, 'A');
    if (!SQL_SUCCEEDED(rc)) {
        // The failure is the copy's, and the copy reports on the target.
        target->error = rc == SQL_ERROR ? source->error : err::kGeneral;
        source->error = 0;
        return SQL_ERROR;
    }
    source->error = 0;
    // A field the source has but the target doesn't take is still read, so a failure to read it
    // fails the copy.
    if (!write) return SQL_SUCCESS;
    if (text) return DescSetField(target, record, field, name, SQL_NTS, 'A');
    SQLLEN value = 0;
    // The value must be read back in the width it was written in, to keep its sign and to be right
    // in either byte order. A 16-bit -3 taken as eight zero-padded bytes would be 65533 on a
    // little-endian machine, and the write would refuse it.
    if (length == 2) {
        int16_t v;
        std::memcpy(&v, number, sizeof v);
        value = v;
    } else if (length == 4) {
        int32_t v;
        std::memcpy(&v, number, sizeof v);
        value = v;
    } else {
        std::memcpy(&value, number, sizeof value);
    }
    return DescSetField(target, record, field, AsValue(value), length, 'A');
}

bool UsesBookmarks(const DescRecord *desc) {
    // An application-allocated descriptor answers no, having no single statement to ask, so its
    // record 0 takes no part in a copy.
    return desc->alloc_type != kDescAllocUser && desc->stmt && desc->stmt->cursor.useBookmarks;
}

SQLRETURN CopyDescImpl(DescRecord *source, DescRecord *target) {
    if (TraceLevel() != 0) {
        TraceLog("Source Descriptor Type: %s", DescKindName(source));
        TraceLog("Source Descriptor Type: %s", DescKindName(target));
    }
    // What the copy reports is the target's.
    DiagListFree(&target->diagnostics);
    target->error = 0;
    if (target->kind == kDescIrd && target->alloc_type != kDescAllocUser)
        return Fail(target, err::kImplementationRowDesc);
    const bool from_app = IsAppDescriptor(source);
    const bool to_app = IsAppDescriptor(target);
    const bool from_ipd = source->kind == kDescIpd && source->alloc_type != kDescAllocUser;
    const bool to_ipd = IsImplicitIpd(target);
    auto copy = [&](int16_t record, int16_t field, bool write) {
        return CopyField(source, target, record, field, write);
    };
    SQLRETURN rc = SQL_SUCCESS;
    auto step = [&](int16_t record, int16_t field, bool when, bool write) {
        // After a failure the remaining steps do nothing, which lets the list below run without a
        // test after each line. Information results don't stop it, and the last one is returned if
        // nothing fails.
        if (!SQL_SUCCEEDED(rc) || !when) return;
        const SQLRETURN r = copy(record, field, write);
        if (r != SQL_SUCCESS) rc = r;
    };
    step(0, SQL_DESC_ARRAY_SIZE, from_app, to_app);
    if (!from_app && source->kind == kDescIrd) {
        uint16_t columns = 0;
        // Only the failure matters here, not the number: a statement whose columns can't be
        // determined ends the copy before anything is written to the target.
        if (DriverErrorCode code = StmtColumnCount(source->stmt, &columns); code != 0) return Fail(target, code);
    }
    step(0, SQL_DESC_ARRAY_STATUS_PTR, true, true);
    step(0, SQL_DESC_BIND_OFFSET_PTR, from_app, to_app);
    step(0, SQL_DESC_BIND_TYPE, from_app, to_app);
    // The count is written before any record, since the loop below runs up to the target's count.
    // It also drops records the target has beyond the source's.
    step(0, SQL_DESC_COUNT, true, true);
    step(0, SQL_DESC_ROWS_PROCESSED_PTR, !from_app, !to_app);
    // The bookmark record is copied only between two row descriptors whose statements both use
    // bookmarks; otherwise the loop starts at record 1.
    const int16_t first =
        IsRowDescriptor(source) && IsRowDescriptor(target) && UsesBookmarks(source) && UsesBookmarks(target) ? 0 : 1;
    for (int16_t r = first; SQL_SUCCEEDED(rc) && r <= target->count; ++r) {
        // The type fields come first because they reset others: a timestamp with 3 fractional
        // digits gets the default 6 here and its 3 back from the precision step. The data pointer
        // comes after every field that would unbind an application record, and its bind picks up
        // the length and indicator pointers stored before it.
        step(r, SQL_DESC_TYPE, true, true);
        step(r, SQL_DESC_CONCISE_TYPE, true, true);
        step(r, SQL_DESC_DATETIME_INTERVAL_CODE, true, true);
        step(r, SQL_DESC_DATETIME_INTERVAL_PRECISION, true, true);
        step(r, SQL_DESC_INDICATOR_PTR, from_app, to_app);
        step(r, SQL_DESC_LENGTH, true, true);
        step(r, SQL_DESC_NAME, !from_app, !to_app);
        step(r, SQL_DESC_NUM_PREC_RADIX, true, true);
        step(r, SQL_DESC_OCTET_LENGTH, true, true);
        step(r, SQL_DESC_OCTET_LENGTH_PTR, from_app, to_app);
        step(r, SQL_DESC_PARAMETER_TYPE, from_ipd, to_ipd);
        step(r, SQL_DESC_PRECISION, true, true);
        step(r, SQL_DESC_SCALE, true, true);
        step(r, SQL_DESC_DATA_PTR, from_app, to_app);
        step(r, SQL_DESC_UNNAMED, from_ipd, to_ipd);
    }
    return rc;
}

struct CopyJob {
    // The two descriptors travel together because the function run under both connections takes a
    // single context pointer.
    DescRecord *source;
    DescRecord *target;
};

SQLRETURN RunCopy(void *context) {
    auto *job = static_cast<CopyJob *>(context);
    // Freed while this call waited for the target's connection.
    if (job->target->signature != kDescSignature) return SQL_INVALID_HANDLE;
    return CopyDescImpl(job->source, job->target);
}

}  // namespace

SQLRETURN CbSetDescField(void *record, const ArgSlot *args) {
    return DescSetField(static_cast<DescRecord *>(record), static_cast<int16_t>(args[0]), static_cast<int16_t>(args[1]),
                        SlotAs<SQLPOINTER>(args[2]), static_cast<int32_t>(args[3]), static_cast<int>(args[4]));
}

SQLRETURN CbSetDescRec(void *record, const ArgSlot *args) {
    return SetDescRecImpl(static_cast<DescRecord *>(record), static_cast<int16_t>(args[0]),
                          static_cast<int16_t>(args[1]), static_cast<int16_t>(args[2]), static_cast<SQLLEN>(args[3]),
                          static_cast<int16_t>(args[4]), static_cast<int16_t>(args[5]), SlotAs<SQLPOINTER>(args[6]),
                          SlotAs<SQLLEN *>(args[7]), SlotAs<SQLLEN *>(args[8]));
}

SQLRETURN CbCopyDesc(void *record, const ArgSlot *args) {
    auto *source = static_cast<DescRecord *>(record);
    // The job lives on this call's stack, so RunCopy must finish before the call returns. Its
    // target is filled in only once the handle has been proved.
    CopyJob job{source, nullptr};
    ConnRecord *target_conn = nullptr;
    {
        // Lookup, signature test and hold happen under one lock, so the target can't be freed
        // between being found and being held. The lock is released before the copy, which then
        // waits for the target's connection without blocking other handle work.
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        uint32_t id = 0;
        auto *target = HandleIdOf(SlotAs<SQLHANDLE>(args[0]), &id) ? HandleLookupAs<DescRecord>(&g_desc_table, id)
                                                                    : nullptr;
        // Nothing is held yet at this point, so this return owes no DescDrop.
        if (!target || target->signature != kDescSignature) return SQL_INVALID_HANDLE;
        // The call's hold keeps the target's memory, should its connection free it meanwhile.
        DescHold(target);
        job.target = target;
        target_conn = DescConnection(target);
    }
    const SQLRETURN rc = WithSecondConnection(DescConnection(source), target_conn, RunCopy, &job);
    // This pairs with the hold above whatever the copy returned. The target may not be touched
    // after it, as this can be the last thing keeping its memory.
    DescDrop(job.target);
    return rc;
}

}  // namespace ifx::odbc
