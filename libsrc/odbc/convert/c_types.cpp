// Fixed sizes, trace names and default C types of the application's C types.
#include "odbc/convert/c_types.h"

#include <sqlext.h>

namespace ifx::odbc {

// Three separate switch tables over ODBC type codes; they keep no state and do not call one
// another. The first gives byte widths, the second the printable names that the converters put in
// their trace lines, and the third resolves an SQL type to a C type and alone depends on the ODBC
// version. Each ends in a default, so no lookup fails: an unlisted code yields 0, "(unknown type)"
// or the code itself.
uint32_t CTypeSize(int32_t c_type) {
    switch (c_type) {
        case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT: return 4;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT: return 2;
        case SQL_C_DOUBLE:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT: return 8;
        case SQL_C_DATE:
        case SQL_C_TIME:
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIME: return 6;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_GUID: return 16;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_BIT: return 1;
        default: return 0;
    }
}

// The widths above rest on these layouts: 19 is precision, scale, sign and 16 value bytes without
// padding, and 16 is the number returned for timestamps and GUIDs. A platform that lays them out
// differently stops the build here instead of writing past a buffer.
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19 && sizeof(SQL_TIMESTAMP_STRUCT) == 16 && sizeof(SQLGUID) == 16);

// The results are string literals: they stay valid for the whole run and must not be freed.
const char *CTypeName(int32_t c_type) {
    switch (c_type) {
        case SQL_C_CHAR: return "SQL_C_CHAR";
        case SQL_C_NUMERIC: return "SQL_C_NUMERIC";
        case SQL_C_LONG: return "SQL_C_LONG";
        case SQL_C_SHORT: return "SQL_C_SHORT";
        case SQL_C_FLOAT: return "SQL_C_FLOAT";
        case SQL_C_DOUBLE: return "SQL_C_DOUBLE";
        case SQL_C_DATE: return "SQL_C_DATE";
        case SQL_C_TIME: return "SQL_C_TIME";
        case SQL_C_TIMESTAMP: return "SQL_C_TIMESTAMP";
        case SQL_C_TYPE_DATE: return "SQL_C_TYPE_DATE";
        case SQL_C_TYPE_TIME: return "SQL_C_TYPE_TIME";
        case SQL_C_TYPE_TIMESTAMP: return "SQL_C_TYPE_TIMESTAMP";
        case SQL_C_UTINYINT: return "SQL_C_UTINYINT";
        case SQL_C_UBIGINT: return "SQL_C_UBIGINT";
        case SQL_C_STINYINT: return "SQL_C_STINYINT";
        case SQL_C_SBIGINT: return "SQL_C_SBIGINT";
        case SQL_C_ULONG: return "SQL_C_ULONG";
        case SQL_C_USHORT: return "SQL_C_USHORT";
        case SQL_C_SLONG: return "SQL_C_SLONG";
        case SQL_C_SSHORT: return "SQL_C_SSHORT";
        case SQL_C_GUID: return "SQL_C_GUID";
        case SQL_C_WCHAR: return "SQL_C_WCHAR";
        case SQL_C_BIT: return "SQL_C_BIT";
        case SQL_C_TINYINT: return "SQL_C_TINYINT";
        case SQL_C_BINARY: return "SQL_C_BINARY";
        default: return "(unknown type)";
    }
}

int32_t DefaultCType(int32_t sql_type, int32_t odbc_version) {
    // Anything below 3 takes the older codes: SQL_TIMESTAMP gives SQL_C_TIMESTAMP for 2 and
    // SQL_C_TYPE_TIMESTAMP for 3.
    const bool v3 = odbc_version >= 3;
    switch (sql_type) {
        case SQL_CHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_GUID: return SQL_C_CHAR;
        case SQL_INTEGER: return SQL_C_LONG;
        case SQL_SMALLINT: return SQL_C_SHORT;
        case SQL_REAL: return SQL_C_FLOAT;
        case SQL_FLOAT:
        case SQL_DOUBLE: return SQL_C_DOUBLE;
        case SQL_DATE: return v3 ? SQL_C_TYPE_DATE : SQL_C_DATE;
        case SQL_TIME: return v3 ? SQL_C_TYPE_TIME : SQL_C_TIME;
        case SQL_TIMESTAMP: return v3 ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
        case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
        case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
        case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
        case SQL_BIT: return SQL_C_BIT;
        case SQL_TINYINT: return SQL_C_TINYINT;
        // A 64-bit integer goes to a version 2 application as text, to a version 3 application as
        // eight bytes.
        case SQL_BIGINT: return v3 ? SQL_C_SBIGINT : SQL_C_CHAR;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return SQL_C_BINARY;
        // The result is therefore not necessarily a code that CTypeSize and CTypeName know.
        default: return sql_type;
    }
}

}  // namespace ifx::odbc
