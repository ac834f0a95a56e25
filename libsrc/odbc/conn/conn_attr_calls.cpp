// Connection attributes (SQLSetConnectAttr, SQLGetConnectAttr and their wide twins): the
// ODBC 3 attributes mapped onto the option cores, the asynchronous setting, text values and
// the attributes the driver refuses.
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>

#include "odbc/conn/conn_option_calls.h"
#include "odbc/conn/conn_option_tables.h"
#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/core/dispatcher.h"

namespace ifx::odbc {
namespace {

SQLRETURN Fail(ConnRecord *conn, DriverErrorCode code) {
    conn->error = code;
    return SQL_ERROR;
}

// A text value given with its length (bytes; half as many units for the wide mark) goes to
// the option core as a terminated copy: the application's text need not be terminated.
SQLRETURN SetCopiedText(ConnRecord *conn, uint32_t option, uintptr_t value, int32_t length, int width_mark) {
    void *copy = width_mark == 'W'
                     ? static_cast<void *>(CopyCatalogValueWide(reinterpret_cast<const SQLWCHAR *>(value), length))
                     : static_cast<void *>(CopyCatalogValueNarrow(reinterpret_cast<const char *>(value), length));
    if (!copy) return Fail(conn, err::kMemory);
    SQLRETURN rc = SetConnectOptionImpl(conn, option, reinterpret_cast<uintptr_t>(copy), width_mark);
    free(copy);
    return rc;
}

}  // namespace

SQLRETURN CbSetConnectAttr(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    const auto attribute = static_cast<int32_t>(args[0]);
    const auto value = static_cast<uintptr_t>(args[1]);
    const auto length = static_cast<int32_t>(args[2]);
    const int width_mark = static_cast<int>(args[3]);
    switch (SetConnectAttrKind(attribute)) {
        case SetAttrKind::kAsyncEnable: ConnSetAsyncEnable(conn, value != 0); return SQL_SUCCESS;
        case SetAttrKind::kCurrentCatalog: {
            if (length == SQL_NTS || !value) return SetConnectOptionImpl(conn, 109, value, width_mark);
            // Any other negative length (SQL_IS_POINTER and friends) measures no text: copied
            // as an empty name it would switch the connection away from its database.
            if (length < 0) return Fail(conn, err::kInvalidLength);
            return SetCopiedText(conn, 109, value, length, width_mark);
        }
        case SetAttrKind::kToOption:
            // The translation library and the application name are texts as well: with a
            // length they are read no further than it.
            if ((attribute == SQL_ATTR_TRANSLATE_LIB || attribute == 1051) && value && length >= 0)
                return SetCopiedText(conn, static_cast<uint32_t>(attribute), value, length, width_mark);
            return SetConnectOptionImpl(conn, static_cast<uint32_t>(attribute), value, width_mark);
        case SetAttrKind::kNotSupported: return Fail(conn, err::kDriverNotSupported);
        case SetAttrKind::kOutOfRange: break;
    }
    return Fail(conn, err::kOptionRange);
}

SQLRETURN CbGetConnectAttr(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    const auto attribute = static_cast<int32_t>(args[0]);
    void *value = SlotAs<void *>(args[1]);
    const auto buffer_length = static_cast<SQLINTEGER>(args[2]);
    auto *string_length = SlotAs<SQLINTEGER *>(args[3]);
    const int width_mark = static_cast<int>(args[4]);
    switch (GetConnectAttrKind(attribute)) {
        case GetAttrKind::kQueryTimeoutDefault:
            if (conn->env && conn->env->odbc_version >= kOdbcVersion3) return Fail(conn, err::kDriverNotSupported);
            if (value) *static_cast<SQLUINTEGER *>(value) = static_cast<SQLUINTEGER>(conn->query_timeout);
            return SQL_SUCCESS;
        case GetAttrKind::kMaxRowsDefault:
            if (string_length) *string_length = SQL_NTS;
            return GetConnectOptionImpl(conn, 1, value, width_mark, 0);
        case GetAttrKind::kAsyncEnable:
            if (value) *static_cast<SQLUINTEGER *>(value) = (conn->flags & kConnAsyncEnable) ? 1 : 0;
            return SQL_SUCCESS;
        case GetAttrKind::kToOption:
            return GetConnectOptionImpl(conn, static_cast<uint32_t>(attribute), value, width_mark, 0);
        case GetAttrKind::kTextThroughOption: {
            alignas(SQLWCHAR) char scratch[kAttrScratchBytes] = {};
            SQLRETURN rc = GetConnectOptionImpl(conn, static_cast<uint32_t>(attribute), scratch, width_mark,
                                                kAttrScratchBytes);
            if (rc != SQL_SUCCESS) return rc;
            if (width_mark == 'W')
                CopyAttrTextWide(reinterpret_cast<const SQLWCHAR *>(scratch), value, buffer_length, string_length);
            else
                CopyAttrTextNarrow(scratch, value, buffer_length, string_length);
            return SQL_SUCCESS;
        }
        case GetAttrKind::kZero:
            if (value) *static_cast<SQLUINTEGER *>(value) = 0;
            return SQL_SUCCESS;
        case GetAttrKind::kNotSupported: return Fail(conn, err::kDriverNotSupported);
        case GetAttrKind::kOutOfRange: break;
    }
    return Fail(conn, err::kOptionRange);
}

}  // namespace ifx::odbc
