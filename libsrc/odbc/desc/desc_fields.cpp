// Descriptor reads: the header fields, each kind's record fields from its sources, and the
// SQLGetDescField and SQLGetDescRec callbacks.
#include "odbc/desc/desc_fields.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>

#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/desc/descriptor.h"
#include "odbc/desc/type_rules.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/column_attributes.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/type_info.h"
#include "seam/dataset.h"
#include "seam/shared_records.h"
#include "util/textconv.h"

namespace ifx::odbc {
namespace {

namespace tr = type_rules;

// How a field's value is written: its width, or a text.
enum class Width { kUnknown, k16, k32, kULen, kLen, kPointer, kText };

// Gives each field one fixed width, which decides how many bytes Write stores for a number,
// whatever buffer length the caller passed. A field found neither here nor in DescIsTextField is
// kUnknown, and DescGetField rejects it before reading a record.
Width FieldWidth(int16_t field) {
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_PARAMETER_TYPE:
        case SQL_DESC_ROWVER:
        case SQL_DESC_TYPE:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_UNNAMED:
        case SQL_DESC_COUNT:
        case SQL_DESC_ALLOC_TYPE:
        case kColAttrKeyColumn: return Width::k16;
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_BIND_TYPE: return Width::k32;
        case SQL_DESC_ARRAY_SIZE:
        case SQL_DESC_LENGTH: return Width::kULen;
        case SQL_DESC_OCTET_LENGTH:
        case SQL_DESC_DISPLAY_SIZE: return Width::kLen;
        case SQL_DESC_ARRAY_STATUS_PTR:
        case SQL_DESC_BIND_OFFSET_PTR:
        case SQL_DESC_ROWS_PROCESSED_PTR:
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR:
        case SQL_DESC_DATA_PTR: return Width::kPointer;
        default: return DescIsTextField(field) ? Width::kText : Width::kUnknown;
    }
}

// A field's value as a reader finds it; the writer gives it its field's width.
struct Answer {
    // Only the member that suits the field's width is used: pointer for kPointer, text for kText,
    // number for the others. A text is borrowed, so what it points at must last until Write has
    // copied it.
    int64_t number = 0;
    const void *pointer = nullptr;
    const char *text = nullptr;
};

// A reader's outcome: 0 with the answer filled, or the code to post.
using Code = DriverErrorCode;

// The three helpers fix which member is set. A reader that picks the wrong one gets no error:
// Write would store the zero or null of the member it looks at.
Answer Number(int64_t n) { return Answer{n, nullptr, nullptr}; }
Answer Pointer(const void *p) { return Answer{0, p, nullptr}; }
Answer Text(const char *t) { return Answer{0, nullptr, t}; }

// Converts the answer to the field's width and stores it. A null value pointer is allowed for
// numbers and text and still yields the length. Failures and cut text leave their code in
// desc->error.
SQLRETURN Write(DescRecord *desc, int16_t field, const Answer &a, SQLPOINTER value, int32_t buffer_length,
                int32_t *length, int width_mark) {
    auto put = [&](auto v) {
        // Copied as bytes, so the caller's pointer need not be aligned for the type.
        if (value) std::memcpy(value, &v, sizeof v);
        if (length) *length = static_cast<int32_t>(sizeof v);
        return SQL_SUCCESS;
    };
    switch (FieldWidth(field)) {
        case Width::k16: return put(static_cast<SQLSMALLINT>(a.number));
        case Width::k32: return put(static_cast<SQLINTEGER>(a.number));
        // A negative number would wrap to a huge unsigned one, so it is reported as 0; with a
        // 64-bit SQLULEN, -1 would read as 18446744073709551615.
        case Width::kULen: return put(static_cast<SQLULEN>(a.number < 0 ? 0 : a.number));
        case Width::kLen: return put(static_cast<SQLLEN>(a.number));
        case Width::kPointer:
            // Compared unsigned: the negative length markers (SQL_IS_POINTER) pass.
            if (static_cast<uint32_t>(buffer_length) < sizeof(void *)) {
                desc->error = err::kInvalidArgument;
                return SQL_ERROR;
            }
            return put(const_cast<void *>(a.pointer));
        case Width::kText: {
            // A negative length is refused only when there is a buffer to fill; without one the
            // caller is asking for the length alone.
            if (value && buffer_length < 0) {
                desc->error = err::kInvalidLength;
                return SQL_ERROR;
            }
            int64_t full = 0;
            const bool cut = CopyTextOut(a.text, value, buffer_length, width_mark, &full);
            // The length is the full one even when the text was cut, so a caller that gets
            // SQL_SUCCESS_WITH_INFO knows how much room to bring next time. Values past INT32_MAX
            // are capped because the output is 32 bits wide.
            if (length) *length = static_cast<int32_t>(full > INT32_MAX ? INT32_MAX : full);
            if (!cut) return SQL_SUCCESS;
            desc->error = err::kTruncated;
            return SQL_SUCCESS_WITH_INFO;
        }
        case Width::kUnknown: break;
    }
    desc->error = err::kDriverNotSupported;
    return SQL_ERROR;
}

// ---- header fields

Code ReadHeader(DescRecord *desc, int16_t field, Answer *a) {
    // Used for implicit descriptors only: each use below sits behind a test that the descriptor
    // was not allocated by the user. A user descriptor answers from its own members.
    StmtRecord *stmt = desc->stmt;
    const bool user = desc->alloc_type == kDescAllocUser;
    const bool implementation = !user && (desc->kind == kDescIrd || desc->kind == kDescIpd);
    switch (field) {
        case SQL_DESC_ARRAY_SIZE:
            if (implementation) return err::kDescTypeRange;
            // For the implicit ARD and APD the statement holds the size: the rowset size for the
            // first, the parameter set size for the second. The IRD and IPD have already been
            // turned away, so the next branch can only mean the APD.
            if (!user && desc->kind == kDescArd) *a = Number(stmt->cursor.rowsetSize);
            else if (!user) *a = Number(stmt->paramset_size);
            else *a = Number(desc->array_size);
            return 0;
        case SQL_DESC_ARRAY_STATUS_PTR: *a = Pointer(desc->array_status); return 0;
        case SQL_DESC_BIND_OFFSET_PTR:
            if (implementation) return err::kDescTypeRange;
            *a = Pointer(desc->bind_offset);
            return 0;
        case SQL_DESC_BIND_TYPE:
            if (implementation) return err::kDescTypeRange;
            *a = Number(!user && desc->kind == kDescArd ? stmt->bind_type : desc->bind_type);
            return 0;
        case SQL_DESC_ROWS_PROCESSED_PTR:
            // The reverse of the tests above: this pointer belongs to the IRD (rows fetched) and
            // the IPD (parameter sets processed), so application and user descriptors are refused.
            if (!implementation) return err::kDescTypeRange;
            *a = Pointer(desc->kind == kDescIrd ? stmt->rows_fetched : stmt->params_processed);
            return 0;
        case SQL_DESC_COUNT:
            // The column count of the implicit IRD is asked of the statement on each read and not
            // taken from desc->count, and a failure to get it becomes the result of the read.
            if (!user && desc->kind == kDescIrd) {
                uint16_t count = 0;
                if (Code rc = StmtColumnCount(stmt, &count); rc != 0) return rc;
                *a = Number(count);
            } else {
                *a = Number(desc->count);
            }
            return 0;
        // Reached for SQL_DESC_ALLOC_TYPE alone as long as each other field in DescIsHeaderField
        // has a case above; a header field added only there would silently answer with the
        // allocation type.
        default: *a = Number(desc->alloc_type); return 0;  // SQL_DESC_ALLOC_TYPE
    }
}

// ---- the IRD

// The text of a type-information column for an SQL type, read into `buffer`: "" when the
// type has no row or the value is NULL.
Code TypeInfoText(StmtRecord *stmt, uint16_t column, int32_t sql_type, char (&buffer)[255], Answer *a) {
    // The name of an interval type is looked up under SQL_INTERVAL; for the other columns, such as
    // prefix and suffix, the exact type is kept.
    if (column == 1 && tr::IsInterval(sql_type)) sql_type = SQL_INTERVAL;
    SQLLEN got = 0;
    Code code = 0;
    const SQLRETURN rc =
        TypeInfoColumn(stmt->conn, column, static_cast<int16_t>(sql_type), buffer, sizeof buffer, &got, &code);
    // A failure that gave no code becomes kGeneral, because a reader that returns 0 is taken to
    // have succeeded.
    if (rc == SQL_ERROR) return code ? code : err::kGeneral;
    *a = Text(rc == SQL_NO_DATA || got == SQL_NULL_DATA ? "" : buffer);
    return 0;
}

// An extended attribute of the column, else the fallback.
int64_t AttrNumber(const StmtRecord *stmt, int16_t attribute, uint16_t column, int64_t fallback) {
    // A lookup result of 1 means found; then v counts even when it is 0, and the fallback is used
    // in the other cases.
    int32_t v = 0;
    return ColumnAttrLookup(stmt->column_attrs, attribute, column, &v, nullptr, nullptr) == 1 ? v : fallback;
}
// Null sends ReadIrd on to the type information. An empty text is not null, so it counts as an
// answer and is used as it is.
const char *AttrText(const StmtRecord *stmt, int16_t attribute, uint16_t column) {
    const char *text = nullptr;
    return ColumnAttrLookup(stmt->column_attrs, attribute, column, nullptr, &text, nullptr) == 1 ? text : nullptr;
}

// A null or empty fullName falls back to name. SQL_DESC_NAME reads name directly, so it can differ
// from SQL_DESC_LABEL, which comes through here.
const char *ReportedName(const ColumnInfo &c) { return c.fullName && c.fullName[0] ? c.fullName : c.name; }

bool UnsignedValueType(int32_t v) {
    return v == CVT_BIT || v == CVT_UTINYINT || v == CVT_USMALLINT || v == CVT_UINTEGER;
}

// The fallback for a column without a searchable attribute of its own. The listed character types
// allow each kind of comparison, the binary types none, and the rest, numbers and dates among
// them, any but LIKE.
int64_t SearchableOf(int32_t t) {
    switch (t) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR: return SQL_SEARCHABLE;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return SQL_UNSEARCHABLE;
        default: return SQL_ALL_EXCEPT_LIKE;
    }
}

// Also a fallback behind the column's attribute: text is case-sensitive, while numbers, dates and
// binary data are not.
bool CaseSensitiveOf(int32_t t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || tr::IsWideText(t);
}

// The fixed answers of record 0, the bookmark record, whether bookmarks are in use or not.
// false for a field that reads the bookmark column instead.
bool BookmarkRecord(StmtRecord *stmt, int16_t field, char (&info)[255], Answer *a, Code *code) {
    *code = 0;
    // A result of true means that the field was dealt with here, even when the type name lookup
    // has put an error in code. The caller must then return code and not read on.
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE: *a = Number(SQL_CHAR); return true;
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH: *a = Number(kBookmarkBytes); return true;
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_CASE_SENSITIVE: *a = Number(1); return true;
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_ROWVER:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_UNNAMED:
        case kColAttrKeyColumn: *a = Number(0); return true;
        case SQL_DESC_TYPE_NAME: *code = TypeInfoText(stmt, 1, SQL_CHAR, info, a); return true;
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_NAME: *a = Text(kBookmarkColumnName); return true;
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX: *a = Text(""); return true;
        // SQL_DESC_TABLE_NAME, for example, comes out here, and ReadIrd then looks up column 0.
        default: return false;
    }
}

// A result column's description; a missing column is an invalid descriptor index. The
// statement's own code is left as it was.
const ColumnInfo *ResultColumn(StmtRecord *stmt, uint16_t column, Code *code) {
    const DriverErrorCode saved = stmt->error;
    const ColumnInfo *c = StmtColumnInfo(stmt, column);
    // An invalid column, or a failure without a code, is reported as a bad descriptor index; any
    // other code passes through, so the caller sees the real cause.
    if (!c) *code = stmt->error == err::kInvalidColumn || stmt->error == 0 ? err::kInvalidDescIndex : stmt->error;
    stmt->error = saved;
    return c;
}

Code ReadIrd(DescRecord *desc, int16_t record, int16_t field, char (&info)[255], Answer *a) {
    StmtRecord *stmt = desc->stmt;
    // Settled first because none of these needs the column's description: four fields do not apply
    // to an IRD, the local type name is always empty, and the interval precision comes from the
    // descriptor's own record, or is 0 without one.
    switch (field) {
        case SQL_DESC_PARAMETER_TYPE:
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR:
        case SQL_DESC_DATA_PTR: return err::kDescTypeRange;
        case SQL_DESC_LOCAL_TYPE_NAME: *a = Text(""); return 0;
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: {
            const DescItem *item = DescItemData(desc, record);
            *a = Number(item ? item->interval_precision : 0);
            return 0;
        }
        default: break;
    }
    Code code = 0;
    if (record == 0 && BookmarkRecord(stmt, field, info, a, &code)) return code;
    const auto column = static_cast<uint16_t>(record);
    const ColumnInfo *c = ResultColumn(stmt, column, &code);
    if (!c) return code;
    const int32_t t = c->sqlType;
    switch (field) {
        case SQL_DESC_CONCISE_TYPE: *a = Number(t); return 0;
        case SQL_DESC_DISPLAY_SIZE: *a = Number(c->displaySize); return 0;
        // Types that are not numeric count as unsigned, so a VARCHAR answers 1. A numeric column
        // answers 1 only when its value type is in UnsignedValueType.
        case SQL_DESC_UNSIGNED: *a = Number(!tr::IsNumericSqlType(t) || UnsignedValueType(c->valueType)); return 0;
        case SQL_DESC_FIXED_PREC_SCALE: *a = Number(tr::FixedPrecScale(t, c->decimalDigits)); return 0;
        case SQL_DESC_UPDATABLE: {
            // The flag bits hold the ODBC value plus one, which leaves 0 for not known: 1 gives
            // SQL_ATTR_READONLY (0), 2 gives SQL_ATTR_WRITE (1) and 0 gives
            // SQL_ATTR_READWRITE_UNKNOWN. An attribute of the column outranks all of them.
            const auto bits = static_cast<int64_t>((c->flags & kColumnUpdatableMask) >> kColumnUpdatableShift);
            *a = Number(AttrNumber(stmt, field, column, bits ? bits - 1 : SQL_ATTR_READWRITE_UNKNOWN));
            return 0;
        }
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_ROWVER:
        case kColAttrKeyColumn: *a = Number(AttrNumber(stmt, field, column, 0)); return 0;
        case SQL_DESC_CASE_SENSITIVE: *a = Number(AttrNumber(stmt, field, column, CaseSensitiveOf(t))); return 0;
        case SQL_DESC_SEARCHABLE: *a = Number(AttrNumber(stmt, field, column, SearchableOf(t))); return 0;
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
            if (const char *text = AttrText(stmt, field, column)) {
                *a = Text(text);
                return 0;
            }
            // The numbers are columns of the SQLGetTypeInfo result: 1 is TYPE_NAME, 4 is
            // LITERAL_PREFIX and 5 is LITERAL_SUFFIX.
            return TypeInfoText(stmt, field == SQL_DESC_TYPE_NAME ? 1 : field == SQL_DESC_LITERAL_PREFIX ? 4 : 5, t,
                                info, a);
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_BASE_TABLE_NAME: *a = Text(c->tableName); return 0;
        case SQL_DESC_SCHEMA_NAME: *a = Text(c->ownerName); return 0;
        case SQL_DESC_CATALOG_NAME: *a = Text(c->catalogName); return 0;
        case SQL_DESC_LABEL: *a = Text(ReportedName(*c)); return 0;
        // A column marked as an expression has no base column, so this name is empty while its
        // label still shows the reported name.
        case SQL_DESC_BASE_COLUMN_NAME:
            *a = Text(AttrNumber(stmt, kColAttrExpression, column, 0) == 1 ? "" : ReportedName(*c));
            return 0;
        case SQL_DESC_NUM_PREC_RADIX: *a = Number(tr::Radix(t)); return 0;
        case SQL_DESC_TYPE: *a = Number(tr::VerboseType(t)); return 0;
        case SQL_DESC_LENGTH: *a = Number(tr::Length(t, c->columnSize, c->columnSize)); return 0;
        case SQL_DESC_PRECISION: *a = Number(tr::Precision(t, c->columnSize, c->decimalDigits)); return 0;
        // Decimal digits count as a scale for the two exact types only; a timestamp column with 5
        // decimal digits answers 0.
        case SQL_DESC_SCALE: *a = Number(t == SQL_NUMERIC || t == SQL_DECIMAL ? c->decimalDigits : 0); return 0;
        case SQL_DESC_DATETIME_INTERVAL_CODE: *a = Number(tr::IntervalCode(t)); return 0;
        // The masked bits go out unshifted, so they have to keep the values of SQL_NO_NULLS,
        // SQL_NULLABLE and SQL_NULLABLE_UNKNOWN.
        case SQL_DESC_NULLABLE: *a = Number(c->flags & kColumnNullableMask); return 0;
        case SQL_DESC_NAME: *a = Text(c->name); return 0;
        case SQL_DESC_UNNAMED: *a = Number(c->name[0] ? SQL_NAMED : SQL_UNNAMED); return 0;
        // Wide text counts its size in characters of two bytes, so a size of 20 goes in as 40. The
        // size is widened to 64 bits first, so doubling a large one cannot overflow.
        case SQL_DESC_OCTET_LENGTH:
            *a = Number(tr::OctetLength(t, tr::IsWideText(t) ? 2 * int64_t{c->columnSize} : c->columnSize));
            return 0;
        default: return err::kDescTypeRange;
    }
}

// ---- application descriptors and the IPD

// The character length a buffer of buffer_length bytes holds for a C type, its terminator
// aside: UTF-16 units for the wide type.
int64_t CharLength(int16_t c_type, SQLLEN buffer_length) {
    // Twenty bytes hold 9 characters of SQL_C_WCHAR (20 / 2 - 1) or 19 of another type. A buffer
    // length of 0 gives -1, which the next line raises to 0.
    const int64_t n = c_type == SQL_C_WCHAR ? buffer_length / 2 - 1 : buffer_length - 1;
    return n < 0 ? 0 : n;
}

// What a live binding says about a record: its C type, lengths and pointers.
struct Bound {
    int16_t c_type;
    // The same as char_length for a column; for a parameter it is the element size of the C type
    // when there is one.
    int64_t fixed_length;
    int64_t char_length;
    SQLLEN buffer_length;
    const void *data;
    const void *octet_length_ptr;
    const void *indicator;
};

// The record fields every application descriptor answers from a record (the implicit ones
// where nothing is bound), and the live answers of a binding.
Code ReadAppRecord(const DescItem &item, const Bound *b, int16_t field, Answer *a) {
    // A null b means that nothing is bound and the stored record answers alone. With a binding,
    // the type, radix and lengths are worked out from its C type, so they follow what is bound now
    // and not what the record last kept.
    switch (field) {
        case SQL_DESC_CONCISE_TYPE: *a = Number(b ? b->c_type : item.concise_type); return 0;
        case SQL_DESC_TYPE: *a = Number(b ? tr::VerboseType(b->c_type) : item.type); return 0;
        case SQL_DESC_DATETIME_INTERVAL_CODE:
            *a = Number(b ? tr::IntervalCode(b->c_type) : item.interval_code);
            return 0;
        case SQL_DESC_NUM_PREC_RADIX: *a = Number(b ? tr::Radix(b->c_type) : item.radix); return 0;
        case SQL_DESC_LENGTH:
            *a = Number(b ? tr::Length(b->c_type, b->fixed_length, b->char_length) : static_cast<int64_t>(item.length));
            return 0;
        case SQL_DESC_OCTET_LENGTH:
            *a = Number(b ? tr::OctetLength(b->c_type, b->buffer_length) : item.octet_length);
            return 0;
        case SQL_DESC_OCTET_LENGTH_PTR: *a = Pointer(b ? b->octet_length_ptr : item.octet_length_ptr); return 0;
        case SQL_DESC_INDICATOR_PTR: *a = Pointer(b ? b->indicator : item.indicator); return 0;
        case SQL_DESC_DATA_PTR: *a = Pointer(b ? b->data : item.data); return 0;
        // This field, the precision and the scale come from the record even when something is
        // bound, since Bound does not carry them.
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: *a = Number(item.interval_precision); return 0;
        case SQL_DESC_PRECISION: *a = Number(item.precision); return 0;
        case SQL_DESC_SCALE: *a = Number(item.scale); return 0;
        default: return err::kDescTypeRange;
    }
}

Code ReadArd(DescRecord *desc, const DescItem &item, int16_t record, int16_t field, Answer *a) {
    const ColumnBinding *cb = StmtFindColumnBinding(static_cast<uint16_t>(record), desc->stmt);
    if (!cb) {
        // An unbound column has no data pointer, whatever its record kept.
        if (field == SQL_DESC_DATA_PTR) return *a = Pointer(nullptr), 0;
        return ReadAppRecord(item, nullptr, field, a);
    }
    // The record holds the pointers as bound; the binding's own may carry a bind offset.
    const int64_t chars = CharLength(cb->c_type, cb->buffer_length);
    const Bound b{cb->c_type, chars, chars, cb->buffer_length, item.data, item.octet_length_ptr, item.indicator};
    return ReadAppRecord(item, &b, field, a);
}

Code ReadApd(DescRecord *desc, const DescItem &item, int16_t record, int16_t field, Answer *a) {
    const ParamBinding *pb = StmtParamBinding(static_cast<uint16_t>(record), desc->stmt);
    // A slot with number 0 counts as unbound, just like a missing one. Unlike in ReadArd, the data
    // pointer is then still the one kept in the record.
    if (!pb || pb->number == 0) return ReadAppRecord(item, nullptr, field, a);
    const int64_t chars = CharLength(pb->c_type, pb->buffer_length);
    // The variable-length C types have no element size of their own.
    const int64_t fixed = pb->element_size < 0 ? chars : pb->element_size;
    // The pointers are taken from the binding here, whereas ReadArd takes them from the record.
    const Bound b{pb->c_type, fixed, chars, pb->buffer_length, pb->value, pb->length, pb->indicator};
    return ReadAppRecord(item, &b, field, a);
}

// The parameter's description once the statement is prepared, when it gives a type.
const ColumnInfo *ParamDescription(StmtRecord *stmt, int16_t record) {
    // Parameters count from 1, so record 0 has no description. Before the statement is prepared
    // there is none either, and ReadIpd then answers from the stored record.
    if (!(stmt->flags & kStmtPrepared) || record < 1 || record > stmt->param_count) return nullptr;
    // Asking may leave a code on the statement, but a missing description is no error for this
    // read, so the earlier code is put back.
    const DriverErrorCode saved = stmt->error;
    const ColumnInfo *d = StmtParamInfo(stmt, static_cast<uint16_t>(record));
    stmt->error = saved;
    return d && d->sqlType != 0 ? d : nullptr;
}

Code ReadIpd(DescRecord *desc, const DescItem &item, int16_t record, int16_t field, char (&info)[255], Answer *a) {
    StmtRecord *stmt = desc->stmt;
    // When there is a description it outranks the record for type, size, precision and scale.
    // Without one, t is the record's concise type, and the size of 0 below is never used, because
    // each use of it is behind a test of d.
    const ColumnInfo *d = ParamDescription(stmt, record);
    const int32_t t = d ? d->sqlType : item.concise_type;
    const int64_t size = d ? d->columnSize : 0;
    switch (field) {
        case SQL_DESC_CONCISE_TYPE: *a = Number(t); return 0;
        // This field and the next answer 0 without a description, even when the record has a type.
        case SQL_DESC_UNSIGNED: *a = Number(d && !tr::IsNumericSqlType(t)); return 0;
        case SQL_DESC_FIXED_PREC_SCALE: *a = Number(d && tr::FixedPrecScale(t, d->decimalDigits)); return 0;
        // The same for each parameter, described or not: 1 reads as SQL_TRUE for the first field
        // and as SQL_NULLABLE for the second.
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_NULLABLE: *a = Number(1); return 0;
        case SQL_DESC_TYPE_NAME: return TypeInfoText(stmt, 1, t, info, a);
        case SQL_DESC_LOCAL_TYPE_NAME: *a = Text(""); return 0;
        case SQL_DESC_NUM_PREC_RADIX: *a = Number(d ? tr::Radix(t) : item.radix); return 0;
        case SQL_DESC_PARAMETER_TYPE: {
            // The direction given when the parameter was bound outranks the record's parameter
            // type; the statement's description plays no part.
            const ParamBinding *pb = StmtParamBinding(static_cast<uint16_t>(record), stmt);
            *a = Number(pb && pb->number != 0 ? pb->direction : item.parameter_type);
            return 0;
        }
        case SQL_DESC_TYPE: *a = Number(d ? tr::VerboseType(t) : item.type); return 0;
        case SQL_DESC_LENGTH: *a = Number(d ? tr::Length(t, size, size) : static_cast<int64_t>(item.length)); return 0;
        case SQL_DESC_PRECISION: *a = Number(d ? tr::Precision(t, size, d->decimalDigits) : item.precision); return 0;
        case SQL_DESC_SCALE:
            *a = Number(d ? (t == SQL_NUMERIC || t == SQL_DECIMAL ? d->decimalDigits : 0) : item.scale);
            return 0;
        case SQL_DESC_DATETIME_INTERVAL_CODE: *a = Number(d ? tr::IntervalCode(t) : item.interval_code); return 0;
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: *a = Number(item.interval_precision); return 0;
        case SQL_DESC_NAME: *a = Text(item.name); return 0;
        case SQL_DESC_UNNAMED: *a = Number(item.unnamed); return 0;
        case SQL_DESC_OCTET_LENGTH:
            *a = Number(d ? tr::OctetLength(t, tr::IsWideText(t) ? 2 * size : size) : item.octet_length);
            return 0;
        default: return err::kDescTypeRange;
    }
}

SQLRETURN Fail(DescRecord *desc, Code code) {
    desc->error = code;
    return SQL_ERROR;
}

}  // namespace

// Decides whether the record number matters, as DescGetField ignores it for these fields. A new
// header field needs an entry here, a case in ReadHeader and a width in FieldWidth.
bool DescIsHeaderField(int16_t field) {
    switch (field) {
        case SQL_DESC_ARRAY_SIZE:
        case SQL_DESC_ARRAY_STATUS_PTR:
        case SQL_DESC_BIND_OFFSET_PTR:
        case SQL_DESC_BIND_TYPE:
        case SQL_DESC_ROWS_PROCESSED_PTR:
        case SQL_DESC_COUNT:
        case SQL_DESC_ALLOC_TYPE: return true;
        default: return false;
    }
}

bool DescIsTextField(int16_t field) {
    switch (field) {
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
        case SQL_DESC_NAME: return true;
        default: return false;
    }
}

// Copies a text, with null counting as empty, and returns true when it was cut. Both size and
// *full are in bytes, for wide text too, and *full leaves out the terminator.
bool CopyTextOut(const char *text, SQLPOINTER buffer, int64_t size, int width_mark, int64_t *full) {
    if (!text) text = "";
    if (width_mark == 'W') {
        int64_t units = 0;
        // A null buffer goes in with size 0, so that only the units are counted; 3 units are then
        // reported as 6 bytes.
        const int rc = utf8_to_wide_bytes(text, static_cast<SQLWCHAR *>(buffer), buffer ? size : 0, &units);
        *full = 2 * units;
        return buffer && rc != 0 && units > 0;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    *full = len;
    if (!buffer) return false;
    // There is no room even for a terminator, so nothing is written, and a text that is not empty
    // counts as cut.
    if (size <= 0) return len > 0;
    // With a size of 8, a text of 7 bytes fits whole, while one of 8 bytes is cut to 7 to leave
    // room for the terminator.
    const int64_t n = len < size ? len : size - 1;
    auto *out = static_cast<char *>(buffer);
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    return n < len;
}

// Header fields go straight through ReadHeader. For the others the record number is checked, the
// reader for the descriptor's kind fills the answer, and Write stores it. User descriptors are
// read by ReadAppRecord without a look at any binding.
SQLRETURN DescGetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t buffer_length,
                       int32_t *length, int width_mark) {
    if (TraceLevel() != 0) TraceLog("Descriptor Type: %s", DescKindName(desc));
    const bool user = desc->alloc_type == kDescAllocUser;
    Answer a;
    if (DescIsHeaderField(field)) {
        if (Code rc = ReadHeader(desc, field, &a); rc != 0) return Fail(desc, rc);
        return Write(desc, field, a, value, buffer_length, length, width_mark);
    }
    // Record 0 is the bookmark, which parameters do not have, so the implicit IPD and APD refuse
    // it; the ARD, the IRD and user descriptors let it through.
    if (record < 0 || (record == 0 && !user && (desc->kind == kDescIpd || desc->kind == kDescApd)))
        return Fail(desc, err::kInvalidDescIndex);
    int32_t count = desc->count;
    if (!user && desc->kind == kDescIrd) {
        uint16_t columns = 0;
        if (Code rc = StmtColumnCount(desc->stmt, &columns); rc != 0) return Fail(desc, rc);
        count = columns;
    }
    // Tested before the field is, so past the last record even an unknown field gives SQL_NO_DATA,
    // and a caller can loop over the records until it sees that.
    if (record > count) return SQL_NO_DATA;
    if (FieldWidth(field) == Width::kUnknown) return Fail(desc, err::kDriverNotSupported);

    // A type name is read into this buffer and the answer points into it, so it has to stay alive
    // until the final Write.
    char info[255];
    Code rc = 0;
    if (!user && desc->kind == kDescIrd) {
        rc = ReadIrd(desc, record, field, info, &a);
    } else {
        const DescItem *item = DescItemData(desc, record);
        if (!item) return Fail(desc, err::kGeneral);
        if (user) rc = ReadAppRecord(*item, nullptr, field, &a);
        else if (desc->kind == kDescArd) rc = ReadArd(desc, *item, record, field, &a);
        else if (desc->kind == kDescApd) rc = ReadApd(desc, *item, record, field, &a);
        else rc = ReadIpd(desc, *item, record, field, info, &a);
    }
    if (rc != 0) return Fail(desc, rc);
    return Write(desc, field, a, value, buffer_length, length, width_mark);
}

// ---- callbacks

namespace {

// One field into a local of its own width; the caller's pointer (if any) gets it after.
template <typename T>
SQLRETURN ReadInto(DescRecord *desc, int16_t record, int16_t field, T *out) {
    // T must have the width that FieldWidth gives the field, because Write copies that many bytes
    // into v: int16_t for the k16 fields and SQLLEN for the octet length.
    T v{};
    const SQLRETURN rc = DescGetField(desc, record, field, &v, sizeof v, nullptr, 'A');
    if (SQL_SUCCEEDED(rc) && out) *out = v;
    return rc;
}

// Builds the record from single field reads and stops at the first that is not a plain success.
// Outputs stored before that point keep their new values.
SQLRETURN GetDescRecImpl(DescRecord *desc, int16_t record, char *name, int16_t buffer_length, int16_t *name_length,
                         int16_t *type, int16_t *subtype, SQLLEN *length, int16_t *precision, int16_t *scale,
                         int16_t *nullable) {
    int16_t verbose = 0;
    // Read even when the caller does not want the type, because the subtype depends on it. A
    // record past the end returns SQL_NO_DATA here, before any output is written.
    if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_TYPE, &verbose); rc != SQL_SUCCESS) return rc;
    if (type) *type = verbose;
    // Only these two verbose types need a code to tell their members apart: a date is SQL_DATETIME
    // with SQL_CODE_DATE. For other types the subtype is set to 0.
    if (verbose == SQL_DATETIME || verbose == SQL_INTERVAL) {
        if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_DATETIME_INTERVAL_CODE, subtype); rc != SQL_SUCCESS)
            return rc;
    } else if (subtype) {
        *subtype = 0;
    }
    if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_OCTET_LENGTH, length); rc != SQL_SUCCESS) return rc;
    if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_PRECISION, precision); rc != SQL_SUCCESS) return rc;
    if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_SCALE, scale); rc != SQL_SUCCESS) return rc;
    // Application and user descriptors answer neither nullability nor a name, so those outputs
    // stay as the caller left them.
    if (desc->alloc_type == kDescAllocUser || (desc->kind != kDescIrd && desc->kind != kDescIpd)) return SQL_SUCCESS;
    if (SQLRETURN rc = ReadInto(desc, record, SQL_DESC_NULLABLE, nullable); rc != SQL_SUCCESS) return rc;
    int32_t full = 0;
    const SQLRETURN rc = DescGetField(desc, record, SQL_DESC_NAME, name, buffer_length, &full, 'A');
    // A cut name still counts as success, so the caller gets its length along with
    // SQL_SUCCESS_WITH_INFO.
    if (SQL_SUCCEEDED(rc) && name_length) *name_length = static_cast<int16_t>(full & 0xFFFF);
    return rc;
}

}  // namespace

// The slots hold, in order, the record number, field, value buffer, buffer length, length pointer
// and width mark, where 'W' asks for wide text.
SQLRETURN CbGetDescField(void *record, const ArgSlot *args) {
    int32_t length = 0;
    const SQLRETURN rc =
        DescGetField(static_cast<DescRecord *>(record), static_cast<int16_t>(args[0]), static_cast<int16_t>(args[1]),
                     SlotAs<SQLPOINTER>(args[2]), static_cast<int32_t>(args[3]), &length, static_cast<int>(args[5]));
    // The length goes out only on success, so a failed read does not overwrite the caller's
    // variable with the initial 0.
    if (SQL_SUCCEEDED(rc))
        if (auto *out = SlotAs<SQLINTEGER *>(args[4])) *out = length;
    return rc;
}

// The wide entry hands a narrow scratch buffer for the name and converts it itself.
SQLRETURN CbGetDescRec(void *record, const ArgSlot *args) {
    // Slots 0 to 9 follow the arguments of SQLGetDescRec after the handle.
    return GetDescRecImpl(static_cast<DescRecord *>(record), static_cast<int16_t>(args[0]), SlotAs<char *>(args[1]),
                          static_cast<int16_t>(args[2]), SlotAs<int16_t *>(args[3]), SlotAs<int16_t *>(args[4]),
                          SlotAs<int16_t *>(args[5]), SlotAs<SQLLEN *>(args[6]), SlotAs<int16_t *>(args[7]),
                          SlotAs<int16_t *>(args[8]), SlotAs<int16_t *>(args[9]));
}

}  // namespace ifx::odbc
