// SQLDescribeCol, SQLColAttributes and SQLColAttribute: answers from the statement's result
// descriptions, its extended column attributes and, for the ODBC 3 fields kept there, its IRD.
#include "odbc/stmt/column_attributes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/desc/descriptor.h"
#include "odbc/desc/type_rules.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/type_info.h"
#include "seam/dataset.h"
#include "seam/shared_records.h"
#include "util/hash_table.h"

namespace ifx::odbc {
namespace {


// SQL_COLUMN_LENGTH: the bytes a value takes in its default C type; -4 (SQL_NO_TOTAL) when
// the type has none.
int64_t TransferLength(int32_t type, int64_t size) {
    // Only the decimal, character and binary cases depend on size; every other type answers a
    // constant whatever precision the column declares.
    switch (type) {
        case SQL_NUMERIC:
        // One byte each for the sign and the decimal point on top of the digits: DECIMAL(10,2)
        // answers 12.
        case SQL_DECIMAL: return size + 2;
        case SQL_INTEGER:
        case SQL_REAL: return 4;
        case SQL_SMALLINT: return 2;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 8;
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TYPE_DATE:
        // The date and time structures of ODBC are three 16-bit fields each, hence 6.
        case SQL_TYPE_TIME: return 6;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
        case SQL_GUID: return 16;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        // The size counts characters and a UTF-16 unit takes two bytes: a wide column of 10
        // answers 20.
        case SQL_WLONGVARCHAR: return 2 * size;
        case SQL_BIT:
        case SQL_TINYINT: return 1;
        // A BIGINT is counted as text: 19 digits and a sign.
        case SQL_BIGINT: return 20;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return size;
        // 28 is the size of SQL_INTERVAL_STRUCT, the same for every interval type.
        default: return type_rules::IsInterval(type) ? 28 : SQL_NO_TOTAL;
    }
}

// SQL_COLUMN_SEARCHABLE when the agent gave no value.
int32_t SearchableByType(int32_t type) {
    switch (type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR: return SQL_SEARCHABLE;
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR: return SQL_LIKE_ONLY;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return SQL_UNSEARCHABLE;
        // Numbers, dates and all types not named above can be compared but not matched with LIKE.
        default: return SQL_ALL_EXCEPT_LIKE;
    }
}

// Stores the code and yields SQL_ERROR in one expression, so a caller can return it directly.
// Output pointers are left as they were.
SQLRETURN Fail(StmtRecord *stmt, DriverErrorCode code) {
    stmt->error = code;
    return SQL_ERROR;
}

// A null pointer drops the value and is no error; the caller still reports success.
void PutNumber(SQLLEN *numeric, int64_t value) {
    if (numeric) *numeric = static_cast<SQLLEN>(value);
}

// The length pointer is 16 bits wide, so 40000 is reported as 32767 instead of wrapping to -25536.
// Only the upper end is limited.
int16_t Clamp16(int64_t n) { return static_cast<int16_t>(n > 0x7FFF ? 0x7FFF : n); }

// A text answer of the column-attribute calls: 01004 with SQL_SUCCESS_WITH_INFO when cut.
SQLRETURN TextAnswer(StmtRecord *stmt, const char *text, SQLPOINTER buffer, int16_t size, int16_t *length,
                     int width_mark) {
    int64_t full = 0;
    const bool cut = CopyTextOut(text, buffer, size, width_mark, &full);
    // Written before the test for a cut, so a truncated answer reports its length too.
    if (length) *length = Clamp16(full);
    if (!cut) return SQL_SUCCESS;
    // The error field also carries warnings: here it holds a code although the call does not
    // return SQL_ERROR.
    stmt->error = err::kTruncated;
    return SQL_SUCCESS_WITH_INFO;
}

// The name a column reports: its full name when it has one, else its 40-character name.
const char *ReportedName(const ColumnInfo &c) { return c.fullName && c.fullName[0] ? c.fullName : c.name; }

// With null passed for text and real, ColumnAttrLookup answers 0 for a value of those kinds, so an
// attribute stored as text counts as not supplied.
bool Attr(const StmtRecord *stmt, int16_t attribute, uint16_t column, int32_t *value) {
    return ColumnAttrLookup(stmt->column_attrs, attribute, column, value, nullptr, nullptr) == 1;
}
// Presence decides, not the value: a supplied 0 wins over the fallback.
int32_t AttrOr(const StmtRecord *stmt, int16_t attribute, uint16_t column, int32_t fallback) {
    int32_t v = 0;
    return Attr(stmt, attribute, column, &v) ? v : fallback;
}

// The column of a column-specific answer: the statement must have a result or a prepared
// statement (22), the buffer length must not be negative (25), the column must exist (17).
const ColumnInfo *CheckedColumn(StmtRecord *stmt, uint16_t column, int16_t buffer_length) {
    // The order fixes which code is reported when several things are wrong: state, then buffer
    // length, then column. Callers turn a null into SQL_ERROR without setting a code themselves.
    if (stmt->state != 2) {
        stmt->error = err::kSequence;
        return nullptr;
    }
    if (buffer_length < 0) {
        stmt->error = err::kInvalidLength;
        return nullptr;
    }
    return StmtColumnInfo(stmt, column);
}

// An IRD field for SQLColAttribute: the IRD's code moves to the statement.
SQLRETURN ReadIrd(StmtRecord *stmt, uint16_t column, int16_t field, SQLPOINTER value,
                  int32_t buffer_length, int32_t *length, int width_mark) {
    // Cleared first so that a code found after the call belongs to this read and not to an earlier
    // use of the descriptor.
    stmt->ird->error = 0;
    const SQLRETURN rc = DescGetField(stmt->ird, static_cast<int16_t>(column), field, value, buffer_length, length,
                                      width_mark);
    // Tests the code and not rc, so a warning moves to the statement as well as an error.
    if (stmt->ird->error) {
        stmt->error = stmt->ird->error;
        stmt->ird->error = 0;
    }
    return rc;
}

// A numeric IRD field read in its own width and written as SQLLEN (sign-extended).
template <typename T>
SQLRETURN IrdNumber(StmtRecord *stmt, uint16_t column, int16_t field, int16_t *length,
                    SQLLEN *numeric) {
    // DescGetField writes through an untyped pointer, so T has to match the width of the field.
    // The cast below then keeps the sign: a 16-bit -1 becomes -1 in SQLLEN, not 65535.
    T v{};
    int32_t len = 0;
    const SQLRETURN rc = ReadIrd(stmt, column, field, &v, sizeof v, &len, 'A');
    // On an error both outputs stay untouched; with any other return code the value is still
    // written.
    if (rc == SQL_ERROR) return rc;
    PutNumber(numeric, static_cast<int64_t>(v));
    if (length) *length = static_cast<int16_t>(len);
    return rc;
}

// Column 0 while bookmarks are in use answers by itself, without a result.
SQLRETURN BookmarkAttribute(StmtRecord *stmt, uint16_t field, SQLPOINTER text, int16_t buffer_length, int16_t *length,
                            SQLLEN *numeric, int width_mark) {
    switch (field) {
        case SQL_DESC_TYPE: PutNumber(numeric, SQL_CHAR); return SQL_SUCCESS;
        case SQL_DESC_OCTET_LENGTH: PutNumber(numeric, kBookmarkBytes); return SQL_SUCCESS;
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_ROWVER:
        case SQL_DESC_LENGTH:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_UNNAMED:
        case kColAttrKeyColumn: PutNumber(numeric, 0); return SQL_SUCCESS;
        default: break;
    }
    // SQL_NO_DATA is a signal between the two functions: ColAttributeCore turns it into the
    // unknown-field error, so the application does not see it.
    if (!DescIsTextField(static_cast<int16_t>(field))) return SQL_NO_DATA;  // not an identifier of the bookmark column
    // Checked for text fields alone; the numeric answers above ignore the buffer length.
    if (buffer_length < 0) return Fail(stmt, err::kInvalidLength);
    return TextAnswer(stmt, "", text, buffer_length, length, width_mark);
}

// Shared end for an identifier refused by the bookmark column and for one refused by the switch in
// ColAttributeCore.
SQLRETURN UnknownField(StmtRecord *stmt) {
    if (TraceLevel() != 0) TraceLog("SQLColAttribute - unknown field identifier");
    return Fail(stmt, err::kDescTypeRange);
}

}  // namespace

int ColumnAttrLookup(const hash_table *table, int16_t attribute, uint16_t column, int32_t *integer, const char **text,
                     double *real) {
    if (!table || attribute < 0) return 0;
    // The attribute fills the upper 16 bits and the column the lower 16: attribute 1053 for column
    // 3 gives 69009408 + 3 = 69009411.
    const uint32_t base = static_cast<uint32_t>(static_cast<uint16_t>(attribute)) << 16;
    uint32_t key = base | column;
    auto *v = static_cast<const ColumnAttrValue *>(hash_lookup(table, &key));
    // The column-0 row is tried only when the column has no row of its own. A row of its own whose
    // kind the caller cannot take ends in 0, without a second try.
    if (!v) {
        key = base;
        v = static_cast<const ColumnAttrValue *>(hash_lookup(table, &key));
    }
    // The row must also carry the attribute asked for, and either this column or 0, in its own
    // fields; a key match alone is not enough.
    if (!v || (v->column != column && v->column != 0) || v->attribute != attribute) return 0;
    switch (v->kind) {
        case kAttrKindText:
            // A null out pointer means the caller does not accept this kind, and the answer is the
            // same 0 as for a missing value.
            if (!text) return 0;
            *text = v->value.text;
            return 1;
        case kAttrKindInteger:
        case kAttrKindInteger2:
            if (!integer) return 0;
            *integer = v->value.integer;
            return 1;
        case kAttrKindDouble:
            if (!real) return 0;
            *real = v->value.real;
            return 1;
        default: return 0;
    }
}

SQLRETURN ColAttributesImpl(StmtRecord *stmt, uint16_t column, uint16_t identifier, SQLPOINTER text,
                            int16_t buffer_length, int16_t *length, SQLLEN *numeric, int width_mark) {
    // Answered before CheckedColumn, because the count must not fail on a column number that does
    // not exist.
    if (identifier == SQL_COLUMN_COUNT) {
        if (stmt->state != 2) return Fail(stmt, err::kSequence);
        if (buffer_length < 0) return Fail(stmt, err::kInvalidLength);
        uint16_t count = 0;
        if (DriverErrorCode rc = StmtColumnCount(stmt, &count); rc != 0) return Fail(stmt, rc);
        PutNumber(numeric, count);
        return SQL_SUCCESS;
    }
    // Column 0 gets no special treatment here; ColAttributeCore answers the bookmark column before
    // it delegates.
    const ColumnInfo *c = CheckedColumn(stmt, column, buffer_length);
    if (!c) return SQL_ERROR;
    const int32_t t = c->sqlType;
    switch (identifier) {
        case SQL_COLUMN_NAME:
        case SQL_COLUMN_LABEL: return TextAnswer(stmt, ReportedName(*c), text, buffer_length, length, width_mark);
        case SQL_COLUMN_TYPE: PutNumber(numeric, t); break;
        case SQL_COLUMN_LENGTH: PutNumber(numeric, TransferLength(t, c->columnSize)); break;
        case SQL_COLUMN_PRECISION: PutNumber(numeric, c->columnSize); break;
        case SQL_COLUMN_SCALE: PutNumber(numeric, c->decimalDigits); break;
        case SQL_COLUMN_DISPLAY_SIZE: PutNumber(numeric, c->displaySize); break;
        case SQL_COLUMN_NULLABLE: PutNumber(numeric, c->flags & kColumnNullableMask); break;
        case SQL_COLUMN_UNSIGNED: {
            const int32_t v = c->valueType;
            // Taken from the value type because the SQL type does not tell signed from unsigned.
            // The comparison yields 0 or 1.
            PutNumber(numeric, v == CVT_BIT || v == CVT_UTINYINT || v == CVT_USMALLINT || v == CVT_UINTEGER);
            break;
        }
        case SQL_COLUMN_UPDATABLE: {
            // The flags hold the ODBC value plus one, so that 0 can mean not given: 1 becomes
            // SQL_ATTR_READONLY (0), 2 becomes SQL_ATTR_WRITE (1), and 0 falls back to
            // SQL_ATTR_READWRITE_UNKNOWN.
            const int32_t bits = static_cast<int32_t>((c->flags & kColumnUpdatableMask) >> kColumnUpdatableShift);
            const int32_t by_flags = bits ? bits - 1 : SQL_ATTR_READWRITE_UNKNOWN;
            // A value supplied as an extended attribute takes precedence over the one from the
            // flags.
            PutNumber(numeric, AttrOr(stmt, SQL_COLUMN_UPDATABLE, column, by_flags));
            break;
        }
        case SQL_COLUMN_SEARCHABLE:
            PutNumber(numeric, AttrOr(stmt, SQL_COLUMN_SEARCHABLE, column, SearchableByType(t)));
            break;
        case SQL_COLUMN_AUTO_INCREMENT:
        case SQL_COLUMN_CASE_SENSITIVE:
        case SQL_DESC_ROWVER:
        // The identifier itself serves as the attribute number in the table; without a supplied
        // value the answer is 0, meaning no.
        case kColAttrKeyColumn: PutNumber(numeric, AttrOr(stmt, static_cast<int16_t>(identifier), column, 0)); break;
        case SQL_COLUMN_TYPE_NAME: {
            int32_t len = 0;
            const SQLRETURN rc = ReadIrd(stmt, column, SQL_DESC_TYPE_NAME, text, buffer_length, &len, width_mark);
            // Runs whatever rc is, so after a failed read the length is overwritten too.
            if (length) *length = Clamp16(len);
            return rc;
        }
        case SQL_COLUMN_TABLE_NAME: return TextAnswer(stmt, c->tableName, text, buffer_length, length, width_mark);
        case SQL_COLUMN_OWNER_NAME: return TextAnswer(stmt, c->ownerName, text, buffer_length, length, width_mark);
        case SQL_COLUMN_QUALIFIER_NAME:
            return TextAnswer(stmt, c->catalogName, text, buffer_length, length, width_mark);
        // ColAttributeCore refuses unknown identifiers before it comes here, so this lenient 0
        // with SQL_SUCCESS is for direct SQLColAttributes calls.
        default: PutNumber(numeric, 0); break;  // SQL_COLUMN_MONEY and every unknown identifier
    }
    return SQL_SUCCESS;
}

SQLRETURN ColAttributeCore(StmtRecord *stmt, uint16_t column, uint16_t field, SQLPOINTER text, int16_t buffer_length,
                           int16_t *length, SQLLEN *numeric, int width_mark) {
    // The count belongs to no column: column 0 asks it as well as any other.
    if (field == SQL_COLUMN_COUNT || field == SQL_DESC_COUNT)
        return ColAttributesImpl(stmt, column, SQL_COLUMN_COUNT, text, buffer_length, length, numeric, width_mark);
    // Comes before any check of the statement's state, so the bookmark column can be described
    // before there is a result. With bookmarks off, column 0 takes the ordinary path and is looked
    // up like any other number.
    if (column == 0 && stmt->cursor.useBookmarks) {
        const SQLRETURN rc = BookmarkAttribute(stmt, field, text, buffer_length, length, numeric, width_mark);
        return rc == SQL_NO_DATA ? UnknownField(stmt) : rc;
    }
    // This first switch only sorts identifiers, so an unknown one is reported ahead of a wrong
    // state, a bad length or a missing column.
    switch (field) {
        case SQL_COLUMN_NAME:
        case SQL_DESC_NAME:
            // SQL_DESC_NAME has a number of its own that ColAttributesImpl does not know; passed
            // on unchanged it would get the numeric 0 of the default case.
            return ColAttributesImpl(stmt, column, SQL_COLUMN_NAME, text, buffer_length, length, numeric, width_mark);
        // Several ODBC 3 identifiers share their number with an ODBC 2 one and arrive under the
        // old name: SQL_DESC_CONCISE_TYPE is SQL_COLUMN_TYPE, for example.
        case SQL_COLUMN_TYPE:
        case SQL_COLUMN_LENGTH:
        case SQL_COLUMN_PRECISION:
        case SQL_COLUMN_SCALE:
        case SQL_COLUMN_DISPLAY_SIZE:
        case SQL_COLUMN_UNSIGNED:
        case SQL_COLUMN_MONEY:
        case SQL_COLUMN_UPDATABLE:
        case SQL_COLUMN_AUTO_INCREMENT:
        case SQL_COLUMN_CASE_SENSITIVE:
        case SQL_COLUMN_SEARCHABLE:
        case SQL_COLUMN_TYPE_NAME:
        case SQL_COLUMN_TABLE_NAME:
        case SQL_COLUMN_OWNER_NAME:
        case SQL_COLUMN_QUALIFIER_NAME:
        case SQL_COLUMN_LABEL:
        case SQL_DESC_ROWVER:
        case kColAttrKeyColumn:
            return ColAttributesImpl(stmt, column, field, text, buffer_length, length, numeric, width_mark);
        case SQL_COLUMN_NULLABLE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_TYPE:
        // Precision, scale and length have different numbers in ODBC 2 and ODBC 3. The old ones
        // above are answered from the column description, these from the IRD.
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_UNNAMED:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_LENGTH:
        // An identifier let through here needs a case in the second switch as well if it is
        // numeric; otherwise its default reads it as text.
        case SQL_DESC_OCTET_LENGTH: break;
        default: return UnknownField(stmt);
    }
    // Needed for the IRD fields too, although they do not use c: it applies the same state, length
    // and column checks as the ODBC 2 identifiers.
    const ColumnInfo *c = CheckedColumn(stmt, column, buffer_length);
    if (!c) return SQL_ERROR;
    const int16_t f = static_cast<int16_t>(field);
    switch (field) {
        case SQL_COLUMN_NULLABLE:
        case SQL_DESC_NULLABLE: PutNumber(numeric, c->flags & kColumnNullableMask); return SQL_SUCCESS;
        case SQL_DESC_TYPE:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        // The template argument is the width of the field in the descriptor, so each group below
        // needs its own type.
        case SQL_DESC_UNNAMED: return IrdNumber<SQLSMALLINT>(stmt, column, f, length, numeric);
        case SQL_DESC_NUM_PREC_RADIX: return IrdNumber<SQLINTEGER>(stmt, column, f, length, numeric);
        case SQL_DESC_LENGTH: return IrdNumber<SQLULEN>(stmt, column, f, length, numeric);
        case SQL_DESC_OCTET_LENGTH: return IrdNumber<SQLLEN>(stmt, column, f, length, numeric);
        // What remains are the text fields: base names, literal prefix and suffix, and local type
        // name.
        default: {
            int32_t len = 0;
            const SQLRETURN rc = ReadIrd(stmt, column, f, text, buffer_length, &len, width_mark);
            if (length) *length = Clamp16(len);
            return rc;
        }
    }
}

SQLRETURN DescribeColCore(StmtRecord *stmt, uint16_t column, char *name, int16_t buffer_length, int16_t *name_length,
                          int16_t *sql_type, SQLULEN *column_size, int16_t *decimal_digits, int16_t *nullable) {
    if (buffer_length < 0) return Fail(stmt, err::kInvalidLength);
    // The starting values describe the bookmark column; an ordinary column replaces all five
    // below.
    const char *reported = kBookmarkColumnName;
    int32_t type = SQL_CHAR;
    int64_t size = kBookmarkBytes;
    int16_t digits = 0;
    int16_t null_bits = SQL_NO_NULLS;
    if (column != 0 || !stmt->cursor.useBookmarks) {
        const ColumnInfo *c = StmtColumnInfo(stmt, column);
        if (!c) return SQL_ERROR;
        reported = ReportedName(*c);
        type = c->sqlType;
        // The output is unsigned, so a negative size would turn into a huge number; it is reported
        // as 0.
        size = c->columnSize < 0 ? 0 : c->columnSize;
        digits = c->decimalDigits;
        null_bits = static_cast<int16_t>(c->flags & kColumnNullableMask);
    }
    // The numbers are written before the name, so they are complete even when the name is cut and
    // the call returns SQL_SUCCESS_WITH_INFO.
    if (sql_type) *sql_type = static_cast<int16_t>(type);
    if (column_size) *column_size = static_cast<SQLULEN>(size);
    if (decimal_digits) *decimal_digits = digits;
    if (nullable) *nullable = null_bits;
    return TextAnswer(stmt, reported, name, buffer_length, name_length, 'A');
}

// The slots follow the parameter order of DescribeColCore after the statement. Integers are
// narrowed by a cast and pointers go through SlotAs, so changing the order or a type there means
// changing it here.
SQLRETURN CbDescribeCol(void *record, const ArgSlot *args) {
    return DescribeColCore(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]), SlotAs<char *>(args[1]),
                           static_cast<int16_t>(args[2]), SlotAs<int16_t *>(args[3]), SlotAs<int16_t *>(args[4]),
                           SlotAs<SQLULEN *>(args[5]), SlotAs<int16_t *>(args[6]), SlotAs<int16_t *>(args[7]));
}

SQLRETURN CbColAttributes(void *record, const ArgSlot *args) {
    // The last slot carries the width mark, which lets one callback serve narrow and wide texts.
    return ColAttributesImpl(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                             static_cast<uint16_t>(args[1]), SlotAs<SQLPOINTER>(args[2]), static_cast<int16_t>(args[3]),
                             SlotAs<int16_t *>(args[4]), SlotAs<SQLLEN *>(args[5]), static_cast<int>(args[6]));
}

SQLRETURN CbColAttribute(void *record, const ArgSlot *args) {
    // Same slot layout as CbColAttributes; the two differ only in the function that interprets the
    // identifier in slot 1.
    return ColAttributeCore(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                            static_cast<uint16_t>(args[1]), SlotAs<SQLPOINTER>(args[2]), static_cast<int16_t>(args[3]),
                            SlotAs<int16_t *>(args[4]), SlotAs<SQLLEN *>(args[5]), static_cast<int>(args[6]));
}

}  // namespace ifx::odbc
