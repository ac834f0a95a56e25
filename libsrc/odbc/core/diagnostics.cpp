// DiagList, the agent-message movers, the SQLSTATE mapping and the diagnostic calls
// SQLError, SQLGetDiagRec and SQLGetDiagField.
#include "odbc/core/diagnostics.h"

#include <sqlext.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"
#include "seam/text_copy.h"
#include "util/textconv.h"

namespace ifx::odbc {

// ---- DiagList

void DiagListAdd(DiagList *list, const char *text, int32_t native) {
    // Appends a private copy of text at the tail, so messages are later read and popped in arrival
    // order. The caller keeps ownership of what it passed. A null list, a null text or a failed
    // allocation drops the message without telling the caller.
    if (!list || !text) return;
    auto *node = static_cast<DiagNode *>(calloc(1, sizeof(DiagNode)));
    // The copy is made before the node is linked, so a failed strdup only has to free the unlinked
    // node and the list is never left with a node whose text is null.
    char *copy = node ? strdup(text) : nullptr;
    if (!copy) {
        free(node);
        return;
    }
    node->text = copy;
    node->native = native;
    // tail points at the link to fill rather than at a node, so an empty list (the link is head
    // itself) and a longer one take the same path.
    DiagNode **tail = &list->head;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

// Unlinks the oldest message and hands its text to the caller, who must release it with free. Only
// the node is freed here. On an empty or null list the result is null and *native is left
// untouched.
char *DiagListPop(DiagList *list, int32_t *native) {
    DiagNode *node = list ? list->head : nullptr;
    if (!node) return nullptr;
    list->head = node->next;
    if (native) *native = node->native;
    char *text = node->text;
    free(node);
    return text;
}

void DiagListFree(DiagList *list) {
    // Popping until null frees each text and node and leaves head null, so the list can be filled
    // again or freed a second time.
    if (!list) return;
    while (char *text = DiagListPop(list, nullptr)) free(text);
}

int DiagListCount(const DiagList *list) {
    int n = 0;
    for (const DiagNode *p = list ? list->head : nullptr; p; p = p->next) ++n;
    return n;
}

void ConnDiagAdd(ConnRecord *conn, const char *text, int32_t native) { DiagListAdd(&conn->diagnostics, text, native); }
void StmtDiagAdd(StmtRecord *stmt, const char *text, int32_t native) { DiagListAdd(&stmt->diagnostics, text, native); }
char *ConnDiagPop(ConnRecord *conn, int32_t *native) { return DiagListPop(&conn->diagnostics, native); }
char *StmtDiagPop(StmtRecord *stmt, int32_t *native) { return DiagListPop(&stmt->diagnostics, native); }

// ---- messages from the agent

namespace {

// Drains the messages the agent holds for one handle into a driver list and returns how many texts
// were passed on. If the agent call fails, nothing is added and the result is 0.
int MoveAgentMessages(const AgentBinding *binding, AgentHandle handle, DiagList *into) {
    // Zeroed first, so a call that succeeds without filling anything in leaves count at 0 and
    // texts null, and the loop and the frees below do nothing.
    AgentMessageList list{};
    if (AgentCall<&AgentOps::DRV_GetMessages>(binding, handle, &list) != 0) return 0;
    int moved = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.texts && list.texts[i]) {
            // The agent gives one native code for the whole batch, so each message of the batch is
            // stored with that same code.
            DiagListAdd(into, list.texts[i], list.nativeCode);
            ++moved;
        }
        // DiagListAdd took its own copy, so the agent's string is released here, and the array
        // that held the strings after the loop. Both are this function's to free once the call has
        // succeeded.
        if (list.texts) free(list.texts[i]);
    }
    free(list.texts);
    return moved;
}

}  // namespace

int ConnServerMessages(ConnRecord *conn) {
    return MoveAgentMessages(&conn->binding, conn->server_handle, &conn->diagnostics);
}

// Reads from the connection's agent handle, but files the messages on the statement when one is
// given, so they are found on the handle the application called with.
int ConnAgentMessages(ConnRecord *conn, StmtRecord *stmt) {
    return MoveAgentMessages(&conn->binding, conn->agent_connection, stmt ? &stmt->diagnostics : &conn->diagnostics);
}

int StmtAgentMessages(StmtRecord *stmt) {
    // Cursor messages are queued before connection messages, and both land on the statement's
    // list. The cursor's messages therefore get the lower record numbers.
    int n = MoveAgentMessages(stmt->binding, stmt->agent_cursor, &stmt->diagnostics);
    if (stmt->conn) n += ConnAgentMessages(stmt->conn, stmt);
    return n;
}

// ---- SQLSTATE mapping

void MapSQLStateToODBC3(char *s) {
    struct Row {
        const char *from;
        const char *to;
    };
    // The published ODBC 2 to 3 mapping, first match wins. 22003 and 24000 stay as they are:
    // their ODBC 3 forms belong to single functions and are wrong everywhere else.
    static constexpr Row kRows[] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"},
        {"22008", "22007"}, {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"},
    };
    for (const Row &r : kRows) {
        if (strncmp(s, r.from, 5) == 0) {
            memcpy(s, r.to, 5);
            return;
        }
    }
    if (s[0] == 'S' && s[1] == '1') {
        s[0] = 'H';
        s[1] = 'Y';
    } else if (s[0] == 'S' && s[1] == '0' && s[2] == '0') {
        s[0] = '4';
        s[1] = '2';
        s[2] = 'S';
    }
}

// ---- the diagnostic record reader

namespace {

// A common view of the diagnostic fields of the four handle kinds. The pointers lead into the
// handle's own record, so writing through them changes the handle, and the view must not outlive
// it.
struct DiagTarget {
    DriverErrorCode *error;
    DiagList *list;
    // The record number that DiagRecCall and GetDiagFieldImpl store on the handle just before a
    // read. GetErrorRecord picks it up from there in reading mode.
    int16_t *record;
    int version;
    ConnRecord *conn;  // for the data source name; null for an environment
};

// Without an environment the version counts as ODBC 3, so states are then reported in their ODBC 3
// form.
int EnvVersion(const EnvRecord *env) { return env ? env->odbc_version : kOdbcVersion3; }

// The first non-null handle wins, in the order statement, connection, descriptor, environment. At
// least one must be non-null, because the last line dereferences env unchecked.
DiagTarget TargetOf(EnvRecord *env, ConnRecord *conn, StmtRecord *stmt, DescRecord *desc) {
    if (stmt) {
        return {&stmt->error, &stmt->diagnostics, &stmt->diag_record,
                EnvVersion(stmt->conn ? stmt->conn->env : nullptr), stmt->conn};
    }
    if (conn) return {&conn->error, &conn->diagnostics, &conn->diag_record, EnvVersion(conn->env), conn};
    if (desc) {
        ConnRecord *c = DescConnection(desc);
        return {&desc->error, &desc->diagnostics, &desc->diag_record, c ? EnvVersion(c->env) : kOdbcVersion3, c};
    }
    return {&env->error, &env->diagnostics, &env->diag_record, env->odbc_version, nullptr};
}

// The caller must pass the type the record really has, since the pointer is cast on its word. Any
// value other than the three named ones is treated as a descriptor.
DiagTarget TargetOf(void *record, SQLSMALLINT handle_type) {
    switch (handle_type) {
        case SQL_HANDLE_ENV: return TargetOf(static_cast<EnvRecord *>(record), nullptr, nullptr, nullptr);
        case SQL_HANDLE_DBC: return TargetOf(nullptr, static_cast<ConnRecord *>(record), nullptr, nullptr);
        case SQL_HANDLE_STMT: return TargetOf(nullptr, nullptr, static_cast<StmtRecord *>(record), nullptr);
        default: return TargetOf(nullptr, nullptr, nullptr, static_cast<DescRecord *>(record));
    }
}

// Copies the prefixed text; SQL_SUCCESS when whole, SQL_SUCCESS_WITH_INFO when cut.
SQLRETURN CopyMessage(const std::string &text, char *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    // A negative length becomes 0 before the cast. Otherwise -1 would turn into 65535 and claim
    // room the buffer does not have.
    const auto size = static_cast<uint16_t>(buffer_length > 0 ? buffer_length : 0);
    if (StrCopyOutLen(text.c_str(), message, size, text_length) == 0) return SQL_SUCCESS;
    TraceLog("returning SUCCESS_WITH_INFO");
    return SQL_SUCCESS_WITH_INFO;
}

// GetErrorRecord in reading mode on the record of a handle type.
SQLRETURN ReadErrorRecord(void *record, SQLSMALLINT handle_type, char *sqlstate, SQLINTEGER *native, char *message,
                          SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    auto *env = handle_type == SQL_HANDLE_ENV ? static_cast<EnvRecord *>(record) : nullptr;
    auto *conn = handle_type == SQL_HANDLE_DBC ? static_cast<ConnRecord *>(record) : nullptr;
    auto *stmt = handle_type == SQL_HANDLE_STMT ? static_cast<StmtRecord *>(record) : nullptr;
    // Whatever is not an environment, connection or statement is read as a descriptor, the same
    // rule as the default case in TargetOf.
    auto *desc = !env && !conn && !stmt ? static_cast<DescRecord *>(record) : nullptr;
    return GetErrorRecord(env, conn, stmt, desc, sqlstate, native, message, buffer_length, text_length,
                          DiagMode::kRead);
}

// The handle's record count: its queued messages, or 1 for its own code when none is queued.
int RecordCount(const DiagTarget &t) {
    int n = DiagListCount(t.list);
    if (n == 0 && *t.error != 0) n = 1;
    return n;
}

}  // namespace

// Builds one diagnostic record. kConsume takes the oldest message off the list and clears the
// handle's code, while kRead leaves both alone and uses the record number stored on the handle. A
// queued message comes before the handle's code, and with neither the result is SQL_NO_DATA.
SQLRETURN GetErrorRecord(EnvRecord *env, ConnRecord *conn, StmtRecord *stmt, DescRecord *desc, char *sqlstate,
                         SQLINTEGER *native, char *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length,
                         DiagMode mode) {
    if (text_length) *text_length = 0;
    DiagTarget t = TargetOf(env, conn, stmt, desc);
    // Saved now because consuming clears the handle's code before the code branch below needs it.
    DriverErrorCode code = *t.error;
    char *owned = nullptr;
    const char *text = nullptr;
    int32_t native_code = 0;
    if (mode == DiagMode::kConsume) {
        // The popped text belongs to this function and is freed before each return. A message cut
        // by a short buffer is gone after this call, so a second SQLError cannot fetch the rest.
        owned = DiagListPop(t.list, &native_code);
        text = owned;
        *t.error = 0;
    } else {
        // An unset or negative stored number reads as record 1. A number past the end of the list
        // leaves text null, and the handle's code is then used if there is one.
        int want = *t.record <= 1 ? 1 : *t.record;
        int pos = 1;
        for (DiagNode *n = t.list->head; n; n = n->next, ++pos) {
            if (pos == want) {
                text = n->text;
                native_code = n->native;
                break;
            }
        }
    }

    char state[6] = "00000";
    SQLRETURN rc;
    if (text) {
        while (*text == ' ') ++text;
        // Works on a copy, because in reading mode text still belongs to the list and the tag is
        // cut off below.
        std::string body(text);
        // The state for a message that carries no tag. Five bytes are copied, so the terminator
        // from the initial value stays in place.
        memcpy(state, "S1000", 5);
        for (size_t i = 0; i < body.size(); ++i) {
            // Looks for a state tag in any letter case. "Table missing[SQLSTATE:S0002]" gives
            // state S0002 and body "Table missing", and an ODBC 3 application then sees 42S02.
            // Only the first tag counts, and everything from it onward is dropped.
            if (strncasecmp(body.c_str() + i, "[SQLSTATE:", 10) == 0) {
                const char *tag = body.c_str() + i + 10;
                size_t n = 0;
                while (n < 5 && tag[n] && tag[n] != ']') ++n;
                // Must come before the resize, since tag points into body. n is at most 5, so the
                // terminator always fits in state.
                memcpy(state, tag, n);
                state[n] = '\0';
                body.resize(i);
                break;
            }
        }
        TraceLog("Returning %s", body.c_str());
        rc = CopyMessage(kDiagListPrefix + body, message, buffer_length, text_length);
        if (native) *native = native_code;
    } else if (code != 0) {
        std::string body;
        // The handle's own code takes its state and message from the driver's error table, with
        // the native code reported as 0. A code absent from the table still yields a record, with
        // S1000 and a text that names the number.
        if (const DriverErrorRow *row = DriverErrorLookup(code)) {
            memcpy(state, row->sqlstate, 5);
            body = std::string(kDriverPrefix) + row->message;
        } else {
            char buf[96];
            snprintf(buf, sizeof buf, "Undefined errorcode (%d).\nPlease install a newer client.", code);
            memcpy(state, "S1000", 5);
            body = std::string(kDriverPrefix) + buf;
        }
        TraceLog("returning %s", body.c_str());
        rc = CopyMessage(body, message, buffer_length, text_length);
        if (native) *native = 0;
    } else {
        if (message && buffer_length > 0) message[0] = '\0';
        if (native) *native = 0;
        if (sqlstate) memcpy(sqlstate, "00000", 6);
        TraceLog("returning NO_DATA_FOUND");
        free(owned);
        return SQL_NO_DATA;
    }
    free(owned);
    // Mapping happens last, so tagged, table and default states are all converted alike. A tag
    // shorter than five characters is passed through unmapped, because the mapper works on full
    // states.
    if (t.version == kOdbcVersion3 && strlen(state) == 5) MapSQLStateToODBC3(state);
    // Copies all six bytes of state, so the caller's buffer must hold at least six.
    if (sqlstate) memcpy(sqlstate, state, 6);
    return rc;
}

// ---- SQLError

namespace {

// Shared body of the SQLError callbacks, always in consuming mode: repeated calls walk through the
// queued messages until SQL_NO_DATA. The slots are state, native code, message buffer, its length
// and the returned length.
SQLRETURN ErrorCall(EnvRecord *env, ConnRecord *conn, StmtRecord *stmt, const ArgSlot *args) {
    // A negative buffer length is refused before anything is consumed.
    if (static_cast<SQLSMALLINT>(args[3]) < 0) return SQL_ERROR;
    return GetErrorRecord(env, conn, stmt, nullptr, SlotAs<char *>(args[0]), SlotAs<SQLINTEGER *>(args[1]),
                          SlotAs<char *>(args[2]), static_cast<SQLSMALLINT>(args[3]),
                          SlotAs<SQLSMALLINT *>(args[4]), DiagMode::kConsume);
}

}  // namespace

SQLRETURN CbErrorEnv(void *record, const ArgSlot *args) {
    return ErrorCall(static_cast<EnvRecord *>(record), nullptr, nullptr, args);
}
SQLRETURN CbErrorDbc(void *record, const ArgSlot *args) {
    return ErrorCall(nullptr, static_cast<ConnRecord *>(record), nullptr, args);
}
SQLRETURN CbErrorStmt(void *record, const ArgSlot *args) {
    return ErrorCall(nullptr, nullptr, static_cast<StmtRecord *>(record), args);
}

// ---- SQLGetDiagRec

namespace {

// Shared body of the SQLGetDiagRec callbacks. It reads without consuming, so the same record can
// be fetched again, for instance with a larger buffer.
SQLRETURN DiagRecCall(void *record, SQLSMALLINT handle_type, const ArgSlot *args) {
    auto rec_number = static_cast<SQLSMALLINT>(args[0]);
    auto *sqlstate = SlotAs<char *>(args[1]);
    auto *native = SlotAs<SQLINTEGER *>(args[2]);
    auto *message = SlotAs<char *>(args[3]);
    auto buffer_length = static_cast<SQLSMALLINT>(args[4]);
    auto *text_length = SlotAs<SQLSMALLINT *>(args[5]);
    DiagTarget t = TargetOf(record, handle_type);
    // Record numbers start at 1; the header is SQLGetDiagField's.
    if (rec_number < 1) return SQL_ERROR;
    // Past the last record the outputs are still set to an empty record. This test precedes the
    // one on the buffer length, so a missing record with a negative length gives SQL_NO_DATA, not
    // SQL_ERROR.
    if (rec_number > RecordCount(t)) {
        if (sqlstate) memcpy(sqlstate, "00000", 6);
        if (native) *native = 0;
        if (message && buffer_length > 0) message[0] = '\0';
        if (text_length) *text_length = 0;
        return SQL_NO_DATA;
    }
    if (buffer_length < 0) return SQL_ERROR;
    *t.record = rec_number;
    return ReadErrorRecord(record, handle_type, sqlstate, native, message, buffer_length, text_length);
}

}  // namespace

// Each callback fixes the handle type for its untyped record, and that constant decides how
// TargetOf casts the pointer.
SQLRETURN CbGetDiagRecEnv(void *record, const ArgSlot *args) { return DiagRecCall(record, SQL_HANDLE_ENV, args); }
SQLRETURN CbGetDiagRecDbc(void *record, const ArgSlot *args) { return DiagRecCall(record, SQL_HANDLE_DBC, args); }
SQLRETURN CbGetDiagRecStmt(void *record, const ArgSlot *args) { return DiagRecCall(record, SQL_HANDLE_STMT, args); }
SQLRETURN CbGetDiagRecDesc(void *record, const ArgSlot *args) { return DiagRecCall(record, SQL_HANDLE_DESC, args); }

// ---- SQLGetDiagField

namespace {

// A string field: narrow through StrCopyOutLen with the length in bytes, wide as UTF-16
// with the length in bytes (twice the units).
SQLRETURN StringField(const char *text, SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length,
                      int width_mark) {
    // The length is only checked when there is a buffer to fill. With a null value the call just
    // reports the length.
    if (value && buffer_length < 0) return SQL_ERROR;
    if (width_mark == 'W') {
        int64_t units = 0;
        int r = utf8_to_wide_bytes(text, static_cast<SQLWCHAR *>(value), value ? buffer_length : 0, &units);
        // The returned length is a 16-bit signed count of bytes, so it is capped: 20 units report
        // 40, while 20000 units would be 40000 and report 32767.
        if (string_length) *string_length = static_cast<SQLSMALLINT>(units * 2 > 0x7FFF ? 0x7FFF : units * 2);
        // A nonzero conversion result counts as a cut only when the caller supplied a buffer.
        return (value && r != 0) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    int16_t len = 0;
    int r = StrCopyOutLen(text, static_cast<char *>(value), static_cast<uint16_t>(value ? buffer_length : 0), &len);
    if (string_length) *string_length = len;
    return r != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Reads record n through GetErrorRecord, whole (a long record is read again at its length).
SQLRETURN ReadRecord(void *record, SQLSMALLINT handle_type, char *state, SQLINTEGER *native, std::string *text) {
    char work[511];
    SQLSMALLINT len = 0;
    SQLRETURN rc = ReadErrorRecord(record, handle_type, state, native, work, sizeof work, &len);
    // The text did not fit in work, but len holds its full length. A 600-character record is read
    // again into 601 bytes, the extra one for the terminator. This relies on reading mode leaving
    // the record in place.
    if (rc == SQL_SUCCESS_WITH_INFO) {
        std::string whole(static_cast<size_t>(len) + 1, '\0');
        rc = ReadErrorRecord(record, handle_type, state, native, whole.data(), static_cast<SQLSMALLINT>(len + 1),
                             &len);
        // Drops the slot kept for the terminator, so the string's size equals the text length.
        whole.resize(static_cast<size_t>(len));
        *text = whole;
    } else {
        *text = work;
    }
    return rc;
}

}  // namespace

// Record 0 selects the header fields, which describe the handle as a whole, and positive numbers
// select a queued record. Row counts and the dynamic function exist only on statements and give
// SQL_ERROR elsewhere. width_mark matters only for string fields.
SQLRETURN GetDiagFieldImpl(void *record, SQLSMALLINT handle_type, SQLSMALLINT rec_number, SQLSMALLINT field,
                           SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length, int width_mark) {
    if (!record) return SQL_INVALID_HANDLE;
    DiagTarget t = TargetOf(record, handle_type);
    int count = RecordCount(t);
    // Zero never exceeds the count, so header fields stay readable on a handle without
    // diagnostics. Negative numbers also pass here and are refused after the header branch.
    if (rec_number > count) return SQL_NO_DATA;
    bool is_stmt = handle_type == SQL_HANDLE_STMT;
    auto *stmt = is_stmt ? static_cast<StmtRecord *>(record) : nullptr;

    if (rec_number == 0) {
        switch (field) {
            case SQL_DIAG_RETURNCODE: return SQL_SUCCESS;
            case SQL_DIAG_NUMBER:
                if (value) *static_cast<SQLINTEGER *>(value) = count;
                return SQL_SUCCESS;
            case SQL_DIAG_ROW_COUNT:
            case SQL_DIAG_CURSOR_ROW_COUNT: {
                if (!is_stmt) return SQL_ERROR;
                int32_t rows = 0;
                int16_t out_len = 0;
                // The row count is not kept in the statement record but asked from the agent's
                // cursor at each call. It arrives as 32 bits and is widened to SQLLEN when stored
                // for the caller.
                int32_t rc = AgentCall<&AgentOps::DRV_GetInfo>(stmt->binding, stmt->agent_cursor,
                                                               Info::kRowsAffected, &rows,
                                                               static_cast<int32_t>(sizeof rows), &out_len);
                if (rc != 0) {
                    stmt->error = rc;
                    return SQL_ERROR;
                }
                if (value) *static_cast<SQLLEN *>(value) = rows;
                return SQL_SUCCESS;
            }
            case SQL_DIAG_DYNAMIC_FUNCTION:
                if (!is_stmt) return SQL_ERROR;
                return StringField(stmt->select_flag ? "SELECT CURSOR" : "", value, buffer_length, string_length,
                                   width_mark);
            case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
                if (!is_stmt) return SQL_ERROR;
                if (value) *static_cast<SQLINTEGER *>(value) = stmt->select_flag ? SQL_DIAG_SELECT_CURSOR : 0;
                return SQL_SUCCESS;
            default: return SQL_ERROR;
        }
    }
    // Record numbers start at 1.
    if (rec_number < 0) return SQL_ERROR;

    *t.record = rec_number;
    char state[6] = "00000";
    SQLINTEGER native = 0;
    std::string text;
    // Reads the whole record even if only one field is wanted, since the state has to be taken
    // from the message tag and mapped. The string fields then go through StringField, which
    // applies the caller's buffer size and width.
    SQLRETURN rc = ReadRecord(record, handle_type, state, &native, &text);
    bool found = rc == SQL_SUCCESS;
    switch (field) {
        case SQL_DIAG_SQLSTATE: return StringField(found ? state : "00000", value, buffer_length, string_length, width_mark);
        case SQL_DIAG_NATIVE:
            if (value) *static_cast<SQLINTEGER *>(value) = found ? native : 0;
            return SQL_SUCCESS;
        case SQL_DIAG_MESSAGE_TEXT:
            if (!found) return SQL_NO_DATA;
            return StringField(text.c_str(), value, buffer_length, string_length, width_mark);
        case SQL_DIAG_CLASS_ORIGIN:
        case SQL_DIAG_SUBCLASS_ORIGIN:
            if (!found) return SQL_NO_DATA;
            // Tested on the state after mapping, and the same for both origin fields: IM002 gives
            // "ODBC 3.0" and 42S02 gives "ISO 9075".
            return StringField(strncmp(state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", value, buffer_length,
                               string_length, width_mark);
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME: {
            // Both name fields answer with the data source name. A handle without a connection, or
            // a connection without a name, gives an empty string rather than an error.
            const char *dsn = t.conn && t.conn->dsn ? t.conn->dsn : "";
            return StringField(dsn, value, buffer_length, string_length, width_mark);
        }
        case SQL_DIAG_ROW_NUMBER:
            if (!is_stmt) return SQL_ERROR;
            if (value) *static_cast<SQLLEN *>(value) = SQL_ROW_NUMBER_UNKNOWN;
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            if (!is_stmt) return SQL_ERROR;
            if (value) *static_cast<SQLINTEGER *>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
            return SQL_SUCCESS;
        default: return SQL_SUCCESS;
    }
}

namespace {

// Unpacks the slots for the SQLGetDiagField callbacks. The last slot carries the width mark, where
// 'W' makes StringField write UTF-16.
SQLRETURN DiagFieldCall(void *record, SQLSMALLINT handle_type, const ArgSlot *args) {
    return GetDiagFieldImpl(record, handle_type, static_cast<SQLSMALLINT>(args[0]), static_cast<SQLSMALLINT>(args[1]),
                            SlotAs<SQLPOINTER>(args[2]), static_cast<SQLSMALLINT>(args[3]),
                            SlotAs<SQLSMALLINT *>(args[4]), static_cast<int>(args[5]));
}

}  // namespace

SQLRETURN CbGetDiagFieldEnv(void *record, const ArgSlot *args) { return DiagFieldCall(record, SQL_HANDLE_ENV, args); }
SQLRETURN CbGetDiagFieldDbc(void *record, const ArgSlot *args) { return DiagFieldCall(record, SQL_HANDLE_DBC, args); }
SQLRETURN CbGetDiagFieldStmt(void *record, const ArgSlot *args) { return DiagFieldCall(record, SQL_HANDLE_STMT, args); }
SQLRETURN CbGetDiagFieldDesc(void *record, const ArgSlot *args) { return DiagFieldCall(record, SQL_HANDLE_DESC, args); }

}  // namespace ifx::odbc
