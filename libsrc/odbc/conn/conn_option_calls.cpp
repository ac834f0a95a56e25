// Connection options (SQLSetConnectOption, SQLGetConnectOption and their wide twins): the
// options kept in the connection record, those offered to the agent first, the driver options,
// enlistment in a distributed transaction and the statement defaults.
#include "odbc/conn/conn_option_calls.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "odbc/conn/conn_option_tables.h"
#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/statement_options.h"
#include "seam/text_copy.h"
#include "util/textconv.h"
#include "xa/dtc_enlist.h"

namespace ifx::odbc {
namespace {

// Both directions run through one switch: the option number is turned into a kind by
// SetConnectOptionKind or GetConnectOptionKind, and the case for that kind works on a field of the
// connection, asks the agent, or does both. Where a setting goes to both, the agent comes first
// and the record changes only after it answers 0, so a refusal leaves the old value in place.
// Failures found here put a code in conn->error and return SQL_ERROR. State 2 means connected;
// before that, some settings are kept in the record and others are accepted without effect.
int OdbcVersion(const ConnRecord *conn) { return conn->env ? conn->env->odbc_version : kOdbcVersion2; }

constexpr DriverErrorCode kEnlistFailed = 170;      // IM932

// Stores the code and gives back SQL_ERROR, so a caller can leave in one statement. It releases
// nothing: callers free what they hold before they use it.
SQLRETURN Fail(ConnRecord *conn, DriverErrorCode code) {
    conn->error = code;
    return SQL_ERROR;
}

// The agent refused: its code and messages go to the connection.
SQLRETURN AgentFailure(ConnRecord *conn, int32_t rc) {
    conn->error = rc;
    ConnAgentMessages(conn, nullptr);
    return SQL_ERROR;
}

// The agent takes the integer by address. It gets the address of this parameter, which lives only
// as long as the call.
int32_t SetInfo(ConnRecord *conn, InfoCode code, int32_t value) {
    return AgentCall<&AgentOps::DRV_SetInfo>(&conn->binding, conn->agent_connection, code, &value);
}

void SetFlag(ConnRecord *conn, uint16_t bit, bool on) {
    if (on) conn->flags |= bit;
    else conn->flags &= static_cast<uint16_t>(~bit);
}

// A text option's value as the connection keeps it: narrow, or from UCS-2 through the ANSI
// code page for the wide mark. Null for a null value.
char *KeptText(uintptr_t value, int width_mark) {
    // The result is a copy of the connection's own, released with free, so the application may
    // reuse its buffer after the call.
    if (!value) return nullptr;
    if (width_mark == 'W') return wide_to_ansi_dup(reinterpret_cast<const SQLWCHAR *>(value));
    return strdup(reinterpret_cast<const char *>(value));
}

// A text option's value as the agent reads it: UTF-8. *owned is set when it was converted.
const char *AgentText(uintptr_t value, int width_mark, char **owned) {
    *owned = nullptr;
    // The caller frees *owned once the agent call is over, not the returned pointer: a narrow text
    // is passed on as the application's own memory. A null result for a value that is not null
    // means the conversion failed.
    if (!value) return nullptr;
    if (width_mark == 'W') return *owned = wide_to_utf8_dup(reinterpret_cast<const SQLWCHAR *>(value));
    return reinterpret_cast<const char *>(value);
}

void PutInt(void *value, uint32_t v) {
    // A null address is accepted: the call still succeeds and just writes nothing.
    if (value) *static_cast<SQLUINTEGER *>(value) = v;
}

// A text answer (UTF-8 from the agent, or the connection's own narrow text) cut to size bytes.
void PutText(void *value, const char *text, int width_mark, int32_t size, bool ansi) {
    // CbGetConnectAttr passes size 0 for the options it expects no text from, and then the buffer
    // stays untouched.
    if (!value || size <= 0) return;
    if (!text) text = "";
    if (width_mark == 'W') {
        // The size is in bytes and a unit takes two: 514 bytes give 257 units, while 1 byte gives
        // 0 and leaves no room even for a terminator.
        int64_t units = size / 2;
        if (units <= 0) return;
        auto *out = static_cast<SQLWCHAR *>(value);
        // The two converters measure the room differently: the ANSI one is given bytes, the UTF-8
        // one units.
        if (ansi) {
            int64_t n = 0;
            ansi_to_wide_buf(text, out, units * 2, &n);
        } else {
            int64_t n = 0;
            utf8_to_wide_buf(text, out, units, &n);
        }
        return;
    }
    // StrCopyOut takes a 16-bit size. Without the limit a size of 65536 would wrap to 0.
    StrCopyOut(text, static_cast<char *>(value), static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size), nullptr);
}

bool ResultsPending(const ConnRecord *conn) {
    // One executed statement is enough to stop the walk; a connection without statements has
    // nothing pending.
    for (const StmtRecord *s = conn->statements; s; s = s->next)
        if (s->flags & kStmtExecuted) return true;
    return false;
}

SQLRETURN SetCurrentQualifier(ConnRecord *conn, uintptr_t value, int width_mark) {
    // Before the connection is open the name is accepted but not kept: neither the agent nor
    // conn->database receives it.
    if (conn->state != 2) return SQL_SUCCESS;
    // The catalog is not changed under a statement that is still marked executed.
    if (ResultsPending(conn)) return Fail(conn, err::kCursorState);
    char *owned = nullptr;
    const char *text = AgentText(value, width_mark, &owned);
    // Only a failed conversion ends here. A null value given by the application goes on to the
    // agent as null.
    if (value && !text) return Fail(conn, err::kMemory);
    int32_t rc = AgentCall<&AgentOps::DRV_SetInfo>(&conn->binding, conn->agent_connection, kInfoChangeCatalog,
                                                   const_cast<char *>(text));
    // Freed before the result is looked at, so the refused and the accepted path are both covered.
    free(owned);
    if (rc != 0) return AgentFailure(conn, rc);
    free(conn->database);
    // Made from the application's value and not from the agent's text: for a wide name the record
    // keeps the ANSI form, while the agent was given UTF-8.
    conn->database = KeptText(value, width_mark);
    return SQL_SUCCESS;
}

// A value the coordinator's reconnect text could not carry unchanged: a ";" would start a
// keyword of its own.
bool SplitsConnectText(const char *value) { return value && strchr(value, ';'); }

// Puts the connection into the transaction whose address is value, or takes it out when value is
// 0. The enlisted mark is set only after the dispenser has both connected and enlisted, and it is
// cleared together with the release of the dispenser.
SQLRETURN EnlistInDtc(ConnRecord *conn, uintptr_t value) {
    if (OdbcVersion(conn) < kOdbcVersion3 || !conn->caps.enlistInDtc) return Fail(conn, err::kDriverNotSupported);
    if (conn->state != 2) return Fail(conn, err::kNotConnected);
    auto *current = static_cast<xa::DtcDispenser *>(conn->dtc_dispenser);
    // Captures current by reference so that the local and the record's pointer become null
    // together; the later test of current depends on that.
    auto release = [conn, &current] {
        xa::DtcDispenserRelease(current);
        conn->dtc_dispenser = current = nullptr;
    };
    if (value == 0) {
        if (!conn->enlisted) return Fail(conn, err::kTransactionState);
        release();
        conn->enlisted = 0;
        return SQL_SUCCESS;
    }
    if (conn->enlisted) {
        // Enlisting again in the same transaction changes nothing and succeeds.
        if (xa::DtcDispenserTransaction(current) == reinterpret_cast<void *>(value)) return SQL_SUCCESS;
        // Another transaction: only once this one's branch is finished.
        if (xa::DtcDispenserInBranch(current)) return Fail(conn, err::kTransactionState);
        // The old transaction is given up here, before the checks below. If one of them fails, the
        // connection is left in no transaction.
        release();
        conn->enlisted = 0;
    }
    // Recovery reconnects with this text: it needs the data source, and values that keep
    // their place in it.
    if (!conn->dsn || !*conn->dsn || SplitsConnectText(conn->dsn) || SplitsConnectText(conn->user) ||
        SplitsConnectText(conn->password))
        return Fail(conn, kEnlistFailed);
    if (xa::DtcSupportInit() != 0) return Fail(conn, kEnlistFailed);
    // Still set only when the record held a dispenser without being marked enlisted; the enlisted
    // case released its own above.
    if (current) release();
    auto len = [](const char *t) { return t ? strlen(t) : 0; };
    // The fixed parts "DSN=", ";UID=", ";PWD=" and ";" take 15 characters and the terminator one
    // more, so the extra 32 bytes cover them. Values of 4, 3 and 6 characters get 45 bytes for a
    // text of 29.
    size_t size = len(conn->dsn) + len(conn->user) + len(conn->password) + 32;
    auto *text = static_cast<char *>(calloc(size, 1));
    if (!text) return Fail(conn, err::kMemory);
    snprintf(text, size, "DSN=%s;UID=%s;PWD=%s;", conn->dsn, conn->user ? conn->user : "",
             conn->password ? conn->password : "");
    xa::DtcDispenser *d = xa::DtcDispenserCreate(reinterpret_cast<void *>(value), conn->agent_connection,
                                                 &conn->binding, conn->call_lock, text);
    // The text holds the password, so it is wiped before it is freed, and before d is tested so
    // that a failed creation is covered too. explicit_bzero is used because a plain memset ahead
    // of free may be optimized away.
    explicit_bzero(text, size);
    free(text);
    if (!d) return Fail(conn, kEnlistFailed);
    // Stored before the two steps below so that release can drop it when either fails. Enlisting
    // is not tried when connecting fails.
    conn->dtc_dispenser = current = d;
    if (xa::DtcDispenserConnect(d) != 0 || xa::DtcDispenserEnlist(d) != 0) {
        release();
        return Fail(conn, kEnlistFailed);
    }
    conn->enlisted = 1;
    return SQL_SUCCESS;
}

}  // namespace

// Works in three steps: the range check, the connection's own field, then the statements that
// exist already. An option that fails one of the first two reaches no statement.
SQLRETURN ConnSetStmtDefault(ConnRecord *conn, uint32_t option, uintptr_t value) {
    // Read as signed, so that -1, which arrives as an address-sized value with every bit set,
    // counts as -1 and passes the 32-bit check.
    const auto given = static_cast<SQLLEN>(value);
    // The defaults are 32-bit fields, as the statements' settings are.
    if (option == SQL_ROWSET_SIZE || option == SQL_KEYSET_SIZE) {
        // Sizes are tested unsigned: a -1 is a huge number here and is refused with the row range
        // code.
        if (value > INT32_MAX) return Fail(conn, err::kRowRange);
    } else if (given < INT32_MIN || given > INT32_MAX) {
        return Fail(conn, err::kInvalidAttrValue);
    }
    const auto v = static_cast<int32_t>(given);
    ScrollCursor &c = conn->cursor_defaults;
    switch (StatementDefaultOf(option)) {
        case StatementDefault::kQueryTimeout: conn->query_timeout = v; break;
        case StatementDefault::kMaxRows: conn->max_rows = v; break;
        case StatementDefault::kNoScan: conn->no_scan = v; break;
        case StatementDefault::kMaxLength: conn->max_length = v; break;
        case StatementDefault::kBindType: conn->bind_type = v; break;
        case StatementDefault::kCursorType: c.cursorType = v; break;
        case StatementDefault::kConcurrency: c.concurrency = v; break;
        case StatementDefault::kKeysetSize: c.keysetSize = v; break;
        case StatementDefault::kRowsetSize: c.rowsetSize = v; break;
        case StatementDefault::kSimulateCursor: c.simulateCursor = v; break;
        case StatementDefault::kRetrieveData: c.retrieveData = v; break;
        case StatementDefault::kUseBookmarks: c.useBookmarks = v; break;
        case StatementDefault::kNone: return Fail(conn, err::kOptionRange);
    }
    // The statements the connection has already take the option too, newest first; the first
    // that does not simply succeed ends the walk with its result. Its code goes to the
    // connection as well, where the application looks for it (messages stay on the
    // statement). The default keeps the value given even where a statement settled on another.
    for (StmtRecord *stmt = conn->statements; stmt; stmt = stmt->next) {
        // The statement's code is cleared so that what is read after the call comes from this
        // option alone. On success the earlier code is put back; on failure the new one stays.
        const DriverErrorCode saved = stmt->error;
        stmt->error = 0;
        const SQLRETURN rc = StmtSetOption(stmt, option, given);
        if (rc == SQL_SUCCESS) {
            stmt->error = saved;
            continue;
        }
        conn->error = stmt->error;
        return rc;
    }
    return SQL_SUCCESS;
}

void ConnSetAsyncEnable(ConnRecord *conn, bool on) {
    // Unlike ConnSetStmtDefault this cannot fail: the setting is written straight into each
    // statement's field.
    SetFlag(conn, kConnAsyncEnable, on);
    for (StmtRecord *stmt = conn->statements; stmt; stmt = stmt->next) stmt->async_enable = on ? 1 : 0;
}

SQLRETURN SetConnectOptionImpl(ConnRecord *conn, uint32_t option, uintptr_t value, int width_mark) {
    // Only the low 16 bits name the option: 65645 is read as 109.
    option = static_cast<uint16_t>(option);
    const bool connected = conn->state == 2;
    const bool on = value != 0;
    switch (SetConnectOptionKind(option)) {
        case SetOptionKind::kStatementDefault:
            if (OdbcVersion(conn) >= kOdbcVersion3) return Fail(conn, err::kDriverNotSupported);
            return ConnSetStmtDefault(conn, option, value);
        case SetOptionKind::kAsyncEnable:
            // The asynchronous case of CbSetConnectAttr calls ConnSetAsyncEnable directly and so
            // does not meet this check.
            if (OdbcVersion(conn) >= kOdbcVersion3) return Fail(conn, err::kDriverNotSupported);
            ConnSetAsyncEnable(conn, on);
            return SQL_SUCCESS;
        case SetOptionKind::kAccessMode:
            if (connected) {
                if (int32_t rc = SetInfo(conn, kInfoAccessMode, on ? 1 : 0); rc != 0) return AgentFailure(conn, rc);
            } else if (value == 0 || value == 1) {
                conn->presets |= kPresetAccessMode;
            }
            // The read-only flag follows only the exact values 0 and 1; another value leaves it as
            // it was.
            if (value == 1) SetFlag(conn, kConnReadOnly, true);
            if (value == 0) SetFlag(conn, kConnReadOnly, false);
            return SQL_SUCCESS;
        case SetOptionKind::kAutocommit:
            if (connected) {
                if (int32_t rc = SetInfo(conn, kInfoAutocommit, on ? 1 : 0); rc != 0) return AgentFailure(conn, rc);
            } else {
                // The flag alone cannot show that the application chose a setting, because
                // ConnAlloc already turns autocommit on. The preset bit records the choice.
                conn->presets |= kPresetAutocommit;
            }
            SetFlag(conn, kConnAutocommit, on);
            return SQL_SUCCESS;
        case SetOptionKind::kLoginTimeout: conn->login_timeout = static_cast<int32_t>(value); return SQL_SUCCESS;
        case SetOptionKind::kIgnored: return SQL_SUCCESS;
        case SetOptionKind::kTranslateLibrary:
            free(conn->translation_library);
            conn->translation_library = KeptText(value, width_mark);
            return SQL_SUCCESS;
        case SetOptionKind::kTranslateOption: conn->translation_option = static_cast<int32_t>(value); return SQL_SUCCESS;
        case SetOptionKind::kIsolation:
            if (connected) {
                if (int32_t rc = SetInfo(conn, kInfoIsolation, static_cast<int32_t>(value)); rc != 0)
                    return AgentFailure(conn, rc);
            }
            // Kept whether connected or not, but on an open connection only after the agent took
            // it.
            conn->isolation = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        case SetOptionKind::kCurrentQualifier: return SetCurrentQualifier(conn, value, width_mark);
        // The owner window is set without reference to this connection, so it is not a setting of
        // its own.
        case SetOptionKind::kQuietMode: SetMessageBoxOwner(static_cast<host::OwnerWindow>(value)); return SQL_SUCCESS;
        case SetOptionKind::kApplicationName:
            // The name can be set only before connecting; afterwards the call is a sequence error
            // and the old name stays.
            if (connected) return Fail(conn, err::kSequence);
            free(conn->application_name);
            conn->application_name = KeptText(value, width_mark);
            return SQL_SUCCESS;
        case SetOptionKind::kEnlistInDtc: return EnlistInDtc(conn, value);
        case SetOptionKind::kDriverInteger: {
            if (!connected) return SQL_SUCCESS;
            int32_t rc = SetInfo(conn, DriverOptionIntCode(option), static_cast<int32_t>(value));
            if (rc == 0) return SQL_SUCCESS;
            // The agent's "not capable" is reported as an option out of range; other codes are
            // passed on unchanged.
            return Fail(conn, rc == err::kNotCapable ? err::kOptionRange : rc);
        }
        case SetOptionKind::kDriverText: {
            if (!connected) return SQL_SUCCESS;
            char *owned = nullptr;
            const char *text = AgentText(value, width_mark, &owned);
            // The agent gets the address of the text pointer here, while the catalog change above
            // passes the text itself.
            int32_t rc = AgentCall<&AgentOps::DRV_SetInfo>(&conn->binding, conn->agent_connection,
                                                           DriverOptionTextCode(option), &text);
            free(owned);
            if (rc == 0) return SQL_SUCCESS;
            if (rc == err::kNotCapable) {
                ConnAgentMessages(conn, nullptr);
                // Fail runs after the agent's messages are fetched, so kOptionRange is the code
                // that remains on the connection.
                return Fail(conn, err::kOptionRange);
            }
            return AgentFailure(conn, rc);
        }
        case SetOptionKind::kEventCallback: {
            if (!connected) return Fail(conn, err::kSequence);
            if (!conn->caps.eventCallback) return Fail(conn, err::kNotCapable);
            // The agent learns only whether events are wanted, 1 or 0. The function's address
            // stays in the record, and a value of 0 turns events off and clears it.
            if (int32_t rc = SetInfo(conn, kInfoEventCallback, on ? 1 : 0); rc != 0) return AgentFailure(conn, rc);
            conn->event_callback = reinterpret_cast<ConnEventCallback>(value);
            return SQL_SUCCESS;
        }
        case SetOptionKind::kEventUserData:
            if (!connected) return Fail(conn, err::kSequence);
            if (!conn->caps.eventCallback) return Fail(conn, err::kNotCapable);
            // Kept in the record alone; the agent is not told.
            conn->event_user_data = static_cast<intptr_t>(value);
            return SQL_SUCCESS;
        case SetOptionKind::kOutOfRange: break;
    }
    return Fail(conn, err::kOptionRange);
}

SQLRETURN GetConnectOptionImpl(ConnRecord *conn, uint32_t option, void *value, int width_mark, int32_t text_size) {
    option = static_cast<uint16_t>(option);
    // Reduces a bit to 0 or 1: autocommit is stored as 4, but the application is to read 1.
    auto flag = [conn](uint16_t bit) { return (conn->flags & bit) ? 1u : 0u; };
    switch (GetConnectOptionKind(option)) {
        case GetOptionKind::kAsyncEnable: PutInt(value, flag(kConnAsyncEnable)); return SQL_SUCCESS;
        case GetOptionKind::kAccessMode: PutInt(value, flag(kConnReadOnly)); return SQL_SUCCESS;
        case GetOptionKind::kAutocommit: PutInt(value, flag(kConnAutocommit)); return SQL_SUCCESS;
        case GetOptionKind::kLoginTimeout: PutInt(value, static_cast<uint32_t>(conn->login_timeout)); return SQL_SUCCESS;
        case GetOptionKind::kZero: PutInt(value, 0); return SQL_SUCCESS;
        case GetOptionKind::kEmptyText: PutText(value, "", width_mark, text_size, true); return SQL_SUCCESS;
        case GetOptionKind::kTranslateLibrary:
            // A library that was never set is answered with SQL_NO_DATA, and the buffer is not
            // written.
            if (!conn->translation_library) return SQL_NO_DATA;
            PutText(value, conn->translation_library, width_mark, text_size, true);
            return SQL_SUCCESS;
        case GetOptionKind::kTranslateOption:
            PutInt(value, static_cast<uint32_t>(conn->translation_option));
            return SQL_SUCCESS;
        case GetOptionKind::kIsolation: PutInt(value, static_cast<uint32_t>(conn->isolation)); return SQL_SUCCESS;
        case GetOptionKind::kCurrentQualifier: {
            char buf[256] = "";
            // The test is on the agent handle, which ConnClose sets back to 0. Without one the
            // answer is an empty text.
            if (conn->agent_connection) {
                int32_t rc = AgentCall<&AgentOps::DRV_GetInfo>(&conn->binding, conn->agent_connection,
                                                               kInfoCurrentCatalog, buf, sizeof buf, nullptr);
                if (rc == 1) return Fail(conn, err::kOptionRange);
                if (rc != 0) return Fail(conn, rc);
                // Makes sure the text ends inside the buffer, whatever the agent wrote: at most
                // 255 bytes are used.
                buf[sizeof buf - 1] = '\0';
            }
            PutText(value, buf, width_mark, text_size, false);
            return SQL_SUCCESS;
        }
        case GetOptionKind::kQuietMode: {
            host::OwnerWindow owner = MessageBoxOwner();
            // Written at pointer width, unlike the 32-bit answers, so the application's variable
            // must be that wide. No owner is reported as 0.
            if (value) *static_cast<SQLLEN *>(value) = owner == host::kNoOwner ? 0 : static_cast<SQLLEN>(owner);
            return SQL_SUCCESS;
        }
        case GetOptionKind::kPacketSize: PutInt(value, kPacketSizeAnswer); return SQL_SUCCESS;
        case GetOptionKind::kDriverInteger: {
            // Without a connection the call succeeds and the application's variable keeps what it
            // held.
            if (conn->state != 2) return SQL_SUCCESS;
            int32_t word = 0;
            int32_t rc = AgentCall<&AgentOps::DRV_GetInfo>(&conn->binding, conn->agent_connection,
                                                           DriverOptionIntCode(option), &word, 4, nullptr);
            if (rc == 1) return Fail(conn, err::kOptionRange);
            if (rc != 0) return Fail(conn, rc);
            PutInt(value, static_cast<uint32_t>(word));
            return SQL_SUCCESS;
        }
        case GetOptionKind::kDriverText: {
            // Nothing is written here either; CbGetConnectAttr starts with a zeroed scratch
            // buffer, so it then hands back an empty text.
            if (conn->state != 2) return SQL_SUCCESS;
            char buf[256] = "";
            int32_t rc = AgentCall<&AgentOps::DRV_GetInfo>(&conn->binding, conn->agent_connection,
                                                           DriverOptionTextCode(option), buf, sizeof buf, nullptr);
            if (rc == 1) return Fail(conn, err::kOptionRange);
            if (rc != 0) return Fail(conn, rc);
            buf[sizeof buf - 1] = '\0';
            PutText(value, buf, width_mark, text_size, false);
            return SQL_SUCCESS;
        }
        case GetOptionKind::kOutOfRange: break;
    }
    return Fail(conn, err::kOptionRange);
}

SQLRETURN CbSetConnectOption(void *record, const ArgSlot *args) {
    return SetConnectOptionImpl(static_cast<ConnRecord *>(record), static_cast<uint16_t>(args[0]),
                                static_cast<uintptr_t>(args[1]), static_cast<int>(args[2]));
}

// The ODBC 2 call has no buffer length: a text is cut to the longest option string ODBC
// allows.
SQLRETURN CbGetConnectOption(void *record, const ArgSlot *args) {
    const int width_mark = static_cast<int>(args[2]);
    // The wide size is doubled because it counts bytes: 514 bytes are 257 units, the same number
    // of characters as the narrow 257, terminator included.
    return GetConnectOptionImpl(static_cast<ConnRecord *>(record), static_cast<uint16_t>(args[0]),
                                SlotAs<void *>(args[1]), width_mark,
                                width_mark == 'W' ? 2 * kOptionTextBytes : kOptionTextBytes);
}

}  // namespace ifx::odbc
