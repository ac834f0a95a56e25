// SQLConnect and SQLDriverConnect (both widths): the connection string or the three
// arguments, the data-source defaults, the login prompt, the connection's settings, the
// opening of the agent connection and the completed connection string. Everything between
// the checks and the completed string runs under the process-wide connect lock.
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/conn/connection.h"
#include "odbc/conn/connection_string.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "seam/connect_lock.h"
#include "util/str_util.h"
#include "zelprompt/zelprompt.h"

namespace ifx::odbc {
namespace {

void TraceLine(void *, const char *line) { TraceLog("%s", line); }

char *DupText(const std::string &s) { return strdup(s.c_str()); }

// The connection's fields from the settings of a connect.
void ApplySettings(ConnRecord *conn, const ConnSettings &s) {
    const bool app_read_only = (conn->flags & kConnReadOnly) != 0;
    ConnFreeStrings(conn);  // wipes the old password
    conn->user = DupText(s.user);
    conn->password = DupText(s.password);
    conn->database = DupText(s.database);
    conn->host = DupText(s.host);
    conn->protocol = DupText(s.protocol);
    conn->informix_options = DupText(s.informix_options);
    conn->dsn = s.has_dsn ? DupText(s.dsn) : nullptr;
    // The autocommit bit outlives the clearing: the open replaces it with the agent's state and
    // needs the application's choice to put back a mode chosen before connecting.
    const uint16_t autocommit = conn->flags & kConnAutocommit;
    conn->flags &= static_cast<uint16_t>(~kConnFlagsClearedAtConnect);
    conn->flags |= static_cast<uint16_t>(s.flags_set | autocommit);
    // An access mode the application chose before connecting outlasts the data source's.
    if (conn->presets & kPresetAccessMode) {
        if (app_read_only) conn->flags |= kConnReadOnly;
        else conn->flags &= static_cast<uint16_t>(~kConnReadOnly);
    }
    conn->fetch_size = s.fetch_size;
    if (!conn->application_name) {
        const char *name = program_name();
        conn->application_name = strdup(name ? name : "");
    }
}

// The connect worker: prepare (prompt included), apply, open, hand out the completed string.
SQLRETURN DriverConnectWorker(ConnRecord *conn, ConnectRequest &request, char *out, int32_t out_size,
                              int16_t *out_length) {
    if (conn->state == 2) {
        conn->error = err::kConnectionInUse;
        return SQL_ERROR;
    }
    request.prompt = ZelLOGIN;
    request.prompt_free = ZelLOGIN_Free;
    ConnectPlan plan;
    ConnectLockGuard guard;
    if (PrepareConnect(request, &plan, TraceLevel() != 0 ? TraceLine : nullptr, nullptr) ==
        ConnectPrepareResult::kCancelled)
        return SQL_NO_DATA;
    ApplySettings(conn, plan.settings);
    conn->flags |= kConnConnecting;
    ConnOpen(conn, request.width_mark);
    conn->flags &= static_cast<uint16_t>(~kConnConnecting);
    // Texts the agent did not take over (a connect that failed before it) go now.
    ClearConnectOptionsBlock();
    if (conn->state != 2) return SQL_ERROR;
    if (CopyCompletedString(plan.completed, out, out_size, out_length) != 0) {
        conn->error = err::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

}  // namespace

// SQLConnect: the three texts fill their keyword rows themselves, so a ';' inside one of them
// stays part of its value.
SQLRETURN CbConnect(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    if (conn->state == 2) {
        conn->error = err::kConnectionInUse;
        return SQL_ERROR;
    }
    ConnectRequest request;
    request.from_arguments = true;
    request.width_mark = static_cast<int>(args[6]);
    request.completion_mode = kDriverNoPrompt;
    if (!ConnectArgumentCopy(SlotAs<const char *>(args[0]), static_cast<int16_t>(args[1]), &request.dsn) ||
        !ConnectArgumentCopy(SlotAs<const char *>(args[2]), static_cast<int16_t>(args[3]), &request.uid) ||
        !ConnectArgumentCopy(SlotAs<const char *>(args[4]), static_cast<int16_t>(args[5]), &request.pwd)) {
        conn->error = err::kInvalidLength;
        return SQL_ERROR;
    }
    if (TraceLevel() != 0) TraceLog("%s", ConnectTraceLine(request.dsn, request.uid).c_str());
    char scratch[4096];
    SQLRETURN rc = DriverConnectWorker(conn, request, scratch, sizeof scratch, nullptr);
    explicit_bzero(scratch, sizeof scratch);
    // Only the completed string says it was cut; SQLConnect has nothing to cut.
    if (rc == SQL_SUCCESS_WITH_INFO && conn->error == err::kTruncated) {
        conn->error = 0;
        rc = SQL_SUCCESS;
    }
    return rc;
}

SQLRETURN CbDriverConnect(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    if (conn->state == 2) {
        conn->error = err::kConnectionInUse;
        return SQL_ERROR;
    }
    auto *out = SlotAs<char *>(args[3]);
    const auto out_size = static_cast<int16_t>(args[4]);
    // Refused with or without a buffer: the wide entry hands no scratch buffer down for a
    // negative size, and both widths must answer alike.
    if (out_size < 0) {
        conn->error = err::kInvalidLength;
        return SQL_ERROR;
    }
    std::string input;
    if (!ConnectInputCopy(SlotAs<const char *>(args[1]), static_cast<int16_t>(args[2]), &input)) {
        conn->error = err::kInvalidLength;
        return SQL_ERROR;
    }
    ConnectRequest request;
    request.input = input.c_str();
    request.window = SlotAs<void *>(args[0]);
    request.completion_mode = static_cast<int>(static_cast<uint16_t>(args[6]));
    request.width_mark = static_cast<int>(args[7]);
    SQLRETURN rc = DriverConnectWorker(conn, request, out, out_size, SlotAs<int16_t *>(args[5]));
    if (!input.empty()) explicit_bzero(input.data(), input.size());
    return rc;
}

}  // namespace ifx::odbc
