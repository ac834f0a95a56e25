// Binding parameters (SQLBindParameter, SQLSetParam, and the descriptors' rebinding), their
// description (SQLDescribeParam, SQLNumParams), parameter arrays (SQLParamOptions), and what
// the engines share about a bound parameter: its value layout in a row block and where a
// parameter set's length and indicator are.
#include "odbc/stmt/parameters.h"

#include <cstring>

#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/convert/c_types.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// The variable-length C types: their element size is -3 and the longest value sizes them.
constexpr int32_t kVariableElement = -3;

// The element size of a C type parameters can have, or 0 for one they cannot (07006).
// SQLSetParam, from ODBC 1, knows no SQL_C_NUMERIC.
int32_t ElementSizeOf(int16_t c_type, bool numeric_allowed) {
    // Variable types are answered before any size is looked up. The -3 is also the value of
    // SQL_NTS, so it can stand in as the length later: ReadCell takes element_size as the length
    // when no length pointer is bound, and then measures the value up to its terminator.
    if (IsVariableCType(c_type)) return kVariableElement;
    // Zero is the refusal both binding calls turn into kRestrictedType, so a size of 0 from
    // CTypeSize is refused in the same way.
    if (c_type == SQL_C_NUMERIC && !numeric_allowed) return 0;
    return static_cast<int32_t>(CTypeSize(c_type));
}

// SQL_C_DEFAULT as the application's ODBC version reads it: an ODBC 2 application gets
// narrow text for the wide SQL types.
int16_t ResolveDefaultCType(const StmtRecord *stmt, int16_t c_type, int16_t sql_type) {
    if (c_type != SQL_C_DEFAULT) return c_type;
    // With no connection or environment to ask, the statement is treated as belonging to an ODBC 2
    // application.
    const int32_t version = stmt->conn && stmt->conn->env ? stmt->conn->env->odbc_version : kOdbcVersion2;
    if (version < 3 && (sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_WLONGVARCHAR))
        return SQL_C_CHAR;
    return static_cast<int16_t>(DefaultCType(sql_type, version));
}

// The codes SQL_TIME and SQL_TIMESTAMP are not in this list; IpdSizeOf adds them itself.
// StmtBindParameter refuses negative decimal digits for exactly the types listed here.
bool HasSeconds(int16_t sql_type) {
    switch (sql_type) {
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_INTERVAL_SECOND:
        case SQL_INTERVAL_DAY_TO_SECOND:
        case SQL_INTERVAL_HOUR_TO_SECOND:
        case SQL_INTERVAL_MINUTE_TO_SECOND: return true;
        default: return false;
    }
}

// How the IPD keeps the size of a parameter of an SQL type.
enum class IpdSize {
    // Nothing is kept: binding leaves the record's length, precision and scale as they were, and
    // ParamSizeFromIpd reports 0 and 0. SQL_INTEGER is such a type.
    kNone,
    kLength,               // length = column size
    kLengthAndPrecision,   // length = column size, precision = decimal digits
    kPrecisionAndScale,    // precision = column size, scale = decimal digits
    kPrecision,            // precision = column size
};

// RecordInDescriptors writes by this choice and ParamSizeFromIpd reads by it, so a change for one
// type changes both directions together.
IpdSize IpdSizeOf(int16_t sql_type) {
    if (HasSeconds(sql_type) || sql_type == SQL_TIME || sql_type == SQL_TIMESTAMP) return IpdSize::kLengthAndPrecision;
    switch (sql_type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
        case SQL_GUID:
        case SQL_DATE:
        case SQL_TYPE_DATE: return IpdSize::kLength;
        case SQL_NUMERIC:
        case SQL_DECIMAL: return IpdSize::kPrecisionAndScale;
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE: return IpdSize::kPrecision;
        default: break;
    }
    // This range also contains the intervals with seconds. They have to be caught by the
    // HasSeconds test above, or their decimal digits would not reach the precision.
    if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND) return IpdSize::kLength;
    return IpdSize::kNone;
}

// Descriptor precision is a 16-bit signed field: a column size of 40000 is kept as 32767, where a
// plain cast would give a negative number.
int16_t ClampShort(SQLULEN v) { return v > INT16_MAX ? INT16_MAX : static_cast<int16_t>(v); }

// The current APD and the IPD follow the binding, growing to its record.
DriverErrorCode RecordInDescriptors(StmtRecord *stmt, const ParamBinding &b) {
    const auto record = static_cast<int16_t>(b.number);
    // Both descriptors are grown before either record is written, so a failed growth returns with
    // no field of the binding copied.
    for (DescRecord *desc : {stmt->apd, stmt->ipd}) {
        if (desc && desc->count < record)
            if (DriverErrorCode rc = DescGrowItems(desc, record); rc != 0) return rc;
    }
    if (DescItem *app = stmt->apd ? DescItemData(stmt->apd, record) : nullptr) {
        app->concise_type = b.c_type;
        // The verbose type and interval code are derived again from the concise type each time, so
        // the three fields cannot disagree after a rebind to another type.
        DescVerboseType(b.c_type, &app->type, &app->interval_code);
        // Only the addresses are recorded. The application's buffers are read at execution, so
        // they must still be valid then.
        app->data = b.value;
        app->octet_length = b.buffer_length;
        app->indicator = b.indicator;
        app->octet_length_ptr = b.length;
    }
    if (DescItem *imp = stmt->ipd ? DescItemData(stmt->ipd, record) : nullptr) {
        imp->concise_type = b.sql_type;
        DescVerboseType(b.sql_type, &imp->type, &imp->interval_code);
        imp->parameter_type = b.direction;
        // For example, a DECIMAL with column size 10 and 2 digits gives precision 10 and scale 2,
        // while a TIMESTAMP with column size 23 and 3 digits gives length 23 and precision 3.
        // Fields the chosen case does not name keep their earlier values.
        switch (IpdSizeOf(b.sql_type)) {
            case IpdSize::kLength: imp->length = b.column_size; break;
            case IpdSize::kLengthAndPrecision:
                imp->length = b.column_size;
                imp->precision = b.decimal_digits;
                break;
            case IpdSize::kPrecisionAndScale:
                imp->precision = ClampShort(b.column_size);
                imp->scale = b.decimal_digits;
                break;
            case IpdSize::kPrecision: imp->precision = ClampShort(b.column_size); break;
            case IpdSize::kNone: break;
        }
    }
    return 0;
}

void TraceBinding(const ParamBinding &b, bool with_buffer_length) {
    // Returning here spares every bind the formatting when tracing is off.
    if (TraceLevel() == 0) return;
    if (with_buffer_length)
        TraceLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%ld", b.number, b.c_type,
                 b.sql_type, static_cast<long>(b.column_size), b.decimal_digits, b.element_size,
                 static_cast<long>(b.buffer_length));
    else
        TraceLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", b.number, b.c_type, b.sql_type,
                 static_cast<long>(b.column_size), b.decimal_digits, b.element_size);
}

// A pointer stepped `offset` bytes on, or null for a null pointer.
template <typename T>
T *Stepped(T *p, SQLLEN offset) {
    // Null has to stay null: callers test the result to learn whether a pointer was bound, and a
    // bind offset of 64 added to null would look like a real address. The step goes through char
    // because offsets count bytes, not elements.
    return p ? reinterpret_cast<T *>(reinterpret_cast<char *>(p) + offset) : nullptr;
}

// The byte offset of a parameter set's length or indicator entry: row-wise the APD's bind
// type per set, column-wise one SQLLEN per set; plus the bind offset.
SQLLEN SetEntryOffset(const StmtRecord *stmt, uint32_t set) {
    // Row-wise with a bind type of 48 and a bind offset of 16, set 2 lies at 48 * 2 + 16 = 112.
    // Column-wise with an 8-byte SQLLEN it lies at 8 * 2 + 16 = 32. The offset is read through its
    // pointer on each call, so a value the application changes between executions takes effect
    // without rebinding.
    const DescRecord *apd = stmt->apd;
    const SQLLEN bind_type = apd ? apd->bind_type : 0;
    const SQLLEN bind_offset = apd && apd->bind_offset ? *apd->bind_offset : 0;
    // This stride is for length and indicator entries only; column-wise values are spaced by their
    // element length, which ParamValueAt applies.
    const SQLLEN stride = bind_type != 0 ? bind_type : static_cast<SQLLEN>(sizeof(SQLLEN));
    return stride * static_cast<SQLLEN>(set) + bind_offset;
}

}  // namespace

// The arguments are checked and the C type resolved before anything is stored, so a refused call
// leaves the earlier binding in place. A complete ParamBinding is then built, stored on the
// statement and copied to the descriptors.
SQLRETURN StmtBindParameter(StmtRecord *stmt, uint16_t param, int16_t direction, int16_t c_type, int16_t sql_type,
                            SQLULEN column_size, int16_t decimal_digits, SQLPOINTER value, SQLLEN buffer_length,
                            SQLLEN *length, SQLLEN *indicator) {
    stmt->error = 0;
    // An indicator alone is enough, since a NULL parameter needs no value buffer. An output
    // parameter may have neither.
    if (!value && !indicator && direction != SQL_PARAM_OUTPUT) return StmtFail(stmt, err::kInvalidArgument);
    // Negative digits stay allowed for the other types, whose scale may be negative.
    if (decimal_digits < 0 && HasSeconds(sql_type)) return StmtFail(stmt, err::kInvalidScale);
    // The default must be resolved before the element size is asked for. The binding keeps the
    // resolved type, so later steps see a concrete C type.
    c_type = ResolveDefaultCType(stmt, c_type, sql_type);
    const int32_t element_size = ElementSizeOf(c_type, true);
    if (element_size == 0) return StmtFail(stmt, err::kRestrictedType);

    ParamBinding b{};
    b.number = param;
    b.c_type = c_type;
    b.element_size = element_size;
    b.sql_type = sql_type;
    b.column_size = column_size;
    b.decimal_digits = decimal_digits;
    b.value = value;
    b.length = length;
    b.indicator = indicator;
    b.buffer_length = buffer_length;
    // SQL_SETPARAM_VALUE_MAX as the buffer length marks an ODBC 1 SQLSetParam call that the driver
    // manager mapped to SQLBindParameter. Such a parameter is input only, whatever direction came
    // with it.
    b.direction = buffer_length == SQL_SETPARAM_VALUE_MAX ? static_cast<int16_t>(SQL_PARAM_INPUT) : direction;
    TraceBinding(b, true);
    // The binding is stored first; if that fails, the descriptors are not touched.
    if (DriverErrorCode rc = StmtSetParamBinding(stmt, b); rc != 0) return StmtFail(stmt, rc);
    if (DriverErrorCode rc = RecordInDescriptors(stmt, b); rc != 0) return StmtFail(stmt, rc);
    return SQL_SUCCESS;
}

// The reverse of what RecordInDescriptors writes to the IPD, except that a clamped size does not
// come back: 40000 recorded as a precision is returned as 32767.
void ParamSizeFromIpd(const DescItem &ipd, SQLULEN *column_size, int16_t *decimal_digits) {
    *column_size = 0;
    *decimal_digits = 0;
    switch (IpdSizeOf(ipd.concise_type)) {
        case IpdSize::kLength: *column_size = ipd.length; break;
        case IpdSize::kLengthAndPrecision:
            *column_size = ipd.length;
            *decimal_digits = ipd.precision;
            break;
        // The precision is signed and the column size unsigned, so a negative precision is
        // reported as 0 instead of turning into a huge size.
        case IpdSize::kPrecisionAndScale:
            *column_size = ipd.precision > 0 ? static_cast<SQLULEN>(ipd.precision) : 0;
            *decimal_digits = ipd.scale;
            break;
        case IpdSize::kPrecision: *column_size = ipd.precision > 0 ? static_cast<SQLULEN>(ipd.precision) : 0; break;
        case IpdSize::kNone: break;
    }
}

// A width of 0 says that the column's values decide the element size. LayoutOf copies a type's
// bytes unchanged only when the width is not 0 and the value type is not CVT_CHAR, so a new fixed
// type must satisfy both.
ParamValueLayout ValueTypeMap(int16_t c_type) {
    const uint32_t size = CTypeSize(c_type);
    switch (c_type) {
        case SQL_C_BIT: return {CVT_BIT, size};
        case SQL_C_STINYINT:
        case SQL_C_TINYINT: return {CVT_TINYINT, size};
        case SQL_C_UTINYINT: return {CVT_UTINYINT, size};
        case SQL_C_SSHORT:
        case SQL_C_SHORT: return {CVT_SMALLINT, size};
        case SQL_C_USHORT: return {CVT_USMALLINT, size};
        case SQL_C_SLONG:
        case SQL_C_LONG: return {CVT_INTEGER, size};
        case SQL_C_ULONG: return {CVT_UINTEGER, size};
        case SQL_C_FLOAT: return {CVT_REAL, size};
        case SQL_C_DOUBLE: return {CVT_DOUBLE, size};
        case SQL_C_NUMERIC: return {CVT_CHAR, 0};
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE: return {CVT_DATE, size};
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME: return {CVT_TIME, size};
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: return {CVT_TIMESTAMP, size};
        case SQL_C_SBIGINT:
        // 64-bit integers travel as decimal text, hence a character type with a nonzero width.
        // SettleLayout keeps 32 when there must be room for a terminator and otherwise shrinks the
        // element to the longest value.
        case SQL_C_UBIGINT: return {CVT_CHAR, 32};
        // A GUID as text always has 36 characters, so SettleLayout leaves this width as it is.
        case SQL_C_GUID: return {CVT_CHAR, 36};
        case SQL_C_BINARY: return {CVT_BINARY_LEN32, 0};
        case SQL_C_WCHAR: return {CVT_WCHAR, 0};
        default: return {CVT_CHAR, 0};
    }
}

// Gives the type a column must have when the agent will ask for some of its values. Text bound to
// a date or time type becomes a structure, and SettleLayout then refuses any value already present
// that is not a literal of that same type.
int32_t DataAtExecValueType(int16_t c_type, int16_t sql_type) {
    if (c_type == SQL_C_CHAR) {
        switch (sql_type) {
            case SQL_DATE:
            case SQL_TYPE_DATE: return CVT_DATE;
            case SQL_TIME:
            case SQL_TYPE_TIME: return CVT_TIME;
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP: return CVT_TIMESTAMP;
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY: return CVT_BINARY;
            default: break;
        }
    } else if (c_type == SQL_C_WCHAR) {
        switch (sql_type) {
            case SQL_DATE:
            case SQL_TYPE_DATE: return CVT_DATE;
            case SQL_TIME:
            case SQL_TYPE_TIME:
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP: return CVT_TIMESTAMP;
            default: break;
        }
    }
    // Combinations without a special case travel in the ordinary type of their C type; SQL_C_CHAR
    // for a VARCHAR, for instance, stays CVT_CHAR.
    return ValueTypeMap(c_type).value_type;
}

// Null means that no length was bound, and ReadCell then falls back on the binding's element size.
SQLLEN *ParamLengthAt(const StmtRecord *stmt, const ParamBinding &binding, uint32_t set) {
    return Stepped(binding.length, SetEntryOffset(stmt, set));
}

// When one pointer serves as both length and indicator, this gives the same address as
// ParamLengthAt.
SQLLEN *ParamIndicatorAt(const StmtRecord *stmt, const ParamBinding &binding, uint32_t set) {
    return Stepped(binding.indicator, SetEntryOffset(stmt, set));
}

bool IsOutputMarker(const StmtRecord *stmt, uint16_t index) {
    // The index counts from 0. Without a description of the markers, none counts as output.
    if (!stmt->params || index >= stmt->param_count) return false;
    const char *name = stmt->params[index].name;
    if (name[0] != '*') return false;
    if (name[1] == 'O') return true;
    // An unknown marker is settled by the direction in param_descs, which has param_slots entries
    // and needs its own bound besides param_count.
    return name[1] == 'U' && index < stmt->param_slots && stmt->param_descs[index].direction == SQL_PARAM_OUTPUT;
}

// Turns a 0-based column of the parameter row block back into its binding. It skips output markers
// just as BuildParamRowBlock does, and the two must keep agreeing. With markers input, output,
// input, column 1 is marker index 2, whose binding has number 3.
ParamBinding *ParamOfColumn(StmtRecord *stmt, uint16_t column) {
    // The smaller count keeps the walk within both the described markers and the binding slots.
    const uint16_t n = stmt->param_count < stmt->param_slots ? stmt->param_count : stmt->param_slots;
    for (uint16_t i = 0, k = 0; i < n; ++i) {
        if (IsOutputMarker(stmt, i)) continue;
        // k advances only for markers that take a value, so it counts row block columns while i
        // counts markers.
        if (k++ != column) continue;
        ParamBinding *b = StmtParamBinding(static_cast<uint16_t>(i + 1), stmt);
        // A slot whose number does not match its position holds no binding for this marker, so the
        // caller gets null.
        return b && b->number == i + 1 ? b : nullptr;
    }
    return nullptr;
}

bool StmtNarrowsWide(const StmtRecord *stmt) {
#if IFX_WIDE
    // In a wide build the connection decides: text is narrowed only when its capabilities say
    // noUnicode. A build without IFX_WIDE answers true for every statement.
    return stmt->conn && stmt->conn->caps.noUnicode;
#else
    (void)stmt;
    return true;
#endif
}

// ---- callbacks

SQLRETURN CbBindParameter(void *record, const ArgSlot *args) {
    // SQLBindParameter has a single length-or-indicator argument, so args[8] is passed for both
    // pointers.
    return StmtBindParameter(static_cast<StmtRecord *>(record), static_cast<uint16_t>(args[0]),
                             static_cast<int16_t>(args[1]), static_cast<int16_t>(args[2]),
                             static_cast<int16_t>(args[3]), static_cast<SQLULEN>(args[4]),
                             static_cast<int16_t>(args[5]), SlotAs<SQLPOINTER>(args[6]), static_cast<SQLLEN>(args[7]),
                             SlotAs<SQLLEN *>(args[8]), SlotAs<SQLLEN *>(args[8]));
}

// The ODBC 1 binding: input only, no buffer length, and the descriptors stay as they are.
SQLRETURN CbSetParam(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    stmt->error = 0;
    const auto sql_type = static_cast<int16_t>(args[2]);
    const auto decimal_digits = static_cast<int16_t>(args[4]);
    auto *value = SlotAs<SQLPOINTER>(args[5]);
    auto *length = SlotAs<SQLLEN *>(args[6]);
    if (!value && !length) return StmtFail(stmt, err::kInvalidArgument);
    // Stricter than StmtBindParameter: negative digits are refused for every SQL type, not only
    // for those with seconds.
    if (decimal_digits < 0) return StmtFail(stmt, err::kInvalidScale);
    const int16_t c_type = ResolveDefaultCType(stmt, static_cast<int16_t>(args[1]), sql_type);
    const int32_t element_size = ElementSizeOf(c_type, false);
    if (element_size == 0) return StmtFail(stmt, err::kRestrictedType);
    // The buffer length stays 0 here, so ElementLength falls back on the column size for the
    // stride of variable types: a column size of 20 gives 20 bytes for SQL_C_CHAR and 40 for
    // SQL_C_WCHAR.
    ParamBinding b{};
    b.number = static_cast<uint16_t>(args[0]);
    b.c_type = c_type;
    b.element_size = element_size;
    b.sql_type = sql_type;
    b.column_size = static_cast<SQLULEN>(args[3]);
    b.decimal_digits = decimal_digits;
    b.value = value;
    b.length = length;
    b.indicator = length;
    b.direction = SQL_PARAM_INPUT;
    TraceBinding(b, false);
    if (DriverErrorCode rc = StmtSetParamBinding(stmt, b); rc != 0) return StmtFail(stmt, rc);
    return SQL_SUCCESS;
}

SQLRETURN CbDescribeParam(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    const ColumnInfo *info = StmtParamInfo(stmt, static_cast<uint16_t>(args[0]));
    // SQL_ERROR is returned without StmtFail, so no error code is set at this point.
    if (!info) return SQL_ERROR;
    // Each output pointer is optional, and a null one is skipped.
    if (auto *type = SlotAs<SQLSMALLINT *>(args[1])) *type = static_cast<SQLSMALLINT>(info->sqlType);
    // A size that is zero or negative is reported as 0, because the unsigned result cannot carry a
    // negative one.
    if (auto *size = SlotAs<SQLULEN *>(args[2])) *size = info->columnSize > 0 ? static_cast<SQLULEN>(info->columnSize) : 0;
    if (auto *digits = SlotAs<SQLSMALLINT *>(args[3])) *digits = info->decimalDigits;
    if (auto *nullable = SlotAs<SQLSMALLINT *>(args[4]))
        *nullable = static_cast<SQLSMALLINT>(info->flags & kColumnNullableMask);
    return SQL_SUCCESS;
}

SQLRETURN CbNumParams(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    uint16_t count = 0;
    // The count is fetched even when the application passes no output pointer, so a failure is
    // still reported.
    if (DriverErrorCode rc = StmtParamCount(stmt, &count); rc != 0) return StmtFail(stmt, rc);
    if (auto *out = SlotAs<SQLSMALLINT *>(args[0])) *out = static_cast<SQLSMALLINT>(count);
    return SQL_SUCCESS;
}

// The ODBC 2 form of SQL_ATTR_PARAMSET_SIZE and SQL_ATTR_PARAMS_PROCESSED_PTR; the APD and
// IPD show the same values as after those attributes.
SQLRETURN CbParamOptions(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    const auto rows = static_cast<SQLULEN>(args[0]);
    auto *processed = SlotAs<SQLULEN *>(args[1]);
    if (DriverErrorCode rc = StmtSetParamsetSize(stmt, rows, processed); rc != 0) return StmtFail(stmt, rc);
    // Without this capability the call still sets the statement's own values, but the descriptors
    // are left alone.
    if (stmt->conn && stmt->conn->caps.hasParamOp) {
        // The size is copied from the statement rather than from the argument, so the APD shows
        // the value that StmtSetParamsetSize left there.
        if (stmt->apd) stmt->apd->array_size = stmt->paramset_size;
        if (stmt->ipd) stmt->ipd->rows_processed = processed;
    }
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
