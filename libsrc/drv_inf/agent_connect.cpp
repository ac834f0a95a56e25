// DRV_Connect, DRV_EndConnect, DRV_Commit and DRV_Rollback, and the local transaction states.
#include "drv_inf/agent_connect.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "drv_inf/agent_getinfo.h"
#include "drv_inf/agent_initial_sql.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "util/log.h"
#include "util/str_util.h"

namespace ifx::agent {

namespace {

// Overwrites the characters before the length is dropped, because clear() alone would leave them
// in the buffer. explicit_bzero is used since a plain memset before the string dies could be
// optimised away.
void Wipe(std::string &s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

// Null or empty text, or text that cannot be split, leaves *out as the caller set it. The values
// are copied into strings, so they outlive the word vector freed at the end.
void ParseConnectOptionWords(const char *text, ConnectOptionWords *out) {
    if (!text || !*text) return;
    int count = 0;
    char **words = nullptr;
    if (split_command_line(text, &count, &words) != 0) return;
    // getopt wants a program name in front and may reorder the vector it is given.
    std::vector<char *> argv;
    static char program[] = "ifxagent";
    argv.push_back(program);
    // Only the pointers are copied, so when getopt permutes argv the order of words stays intact
    // for free_argument_vector.
    for (int i = 0; i < count; ++i) argv.push_back(words[i]);
    argv.push_back(nullptr);
    // Silences getopt's own message on stderr; the default case below logs instead.
    opterr = 0;
    optind = 0;  // restart the scan (glibc reinitialises on 0)
    int ch;
    // count + 1 covers the program name but not the closing null pointer.
    while ((ch = getopt(count + 1, argv.data(), "V:P:S:H:")) != -1) {
        switch (ch) {
            case 'V': out->service = optarg; break;
            case 'P': out->protocol = optarg; break;
            case 'H': out->host = optarg; break;
            case 'S':
                // The first S wins, while the other letters keep their last value: "-S a -S b -H x
                // -H y" gives server a and host y.
                if (!out->serverGiven) {
                    out->server = optarg;
                    out->serverGiven = true;
                }
                break;
            default: log_printf(LL_WARNING, __FILE__, __LINE__, "invalid connect option specified"); break;
        }
    }
    optind = 0;
    free_argument_vector(words);
}

// The limit counts bytes, and exactly 128 still passes. The name must not be null.
bool DatabaseNameAcceptable(const char *name) {
    return strlen(name) <= kMaxDatabaseName && !strchr(name, '/') && !strchr(name, '\\');
}

// An ANSI database needs no explicit BEGIN WORK, and a transaction that is already open is kept,
// so both answer 0 without a server call. The open flag is set only once the server has accepted
// the statement.
int32_t BeginLocalTxn(AgentConnection *c) {
    if (c->phys->ansi || (c->txnFlags & kTxnOpen)) return 0;
    const int rc = _begin_work(c->phys, &c->queue);
    if (rc != 0) return MapSqlCode(rc, 15);
    c->txnFlags |= kTxnOpen;
    return 0;
}

namespace {

constexpr int kNotInTransaction = -255;
constexpr int kTransactionAborted = -458;  // the server rolled the transaction back on its own

// Ends the local transaction with COMMIT or ROLLBACK. After a failure the open flag follows the
// server: a COMMIT it refused because it has no transaction (-255, or -458 after rolling one
// back itself) leaves it outside one, as does any ROLLBACK that reached it; a COMMIT that
// failed otherwise leaves the transaction open for the application to retry or roll back.
int32_t EndLocalTxn(AgentConnection *c, bool commit) {
    // On an ANSI database the statement is sent whatever the flag says, since BeginLocalTxn does
    // not set the flag there.
    if (!c->phys->ansi && !(c->txnFlags & kTxnOpen)) return 0;
    const int rc = commit ? _commit_work(c->phys, &c->queue) : _rollback_work(c->phys, &c->queue);
    if (rc == 0) {
        c->txnFlags &= ~kTxnOpen;
        return 0;
    }
    const bool reached = rc != -1;  // -1: the connection could not be made current
    // Clearing the flag does not hide the error: a COMMIT answered with -458 closes the local
    // transaction and still returns the mapped code. A ROLLBACK that got -1 keeps the flag, so it
    // can be tried again.
    if (rc == kNotInTransaction || rc == kTransactionAborted || (!commit && reached)) c->txnFlags &= ~kTxnOpen;
    return MapSqlCode(rc, 15);
}

}  // namespace

int32_t CommitLocalTxn(AgentConnection *c) { return EndLocalTxn(c, true); }

int32_t RollbackLocalTxn(AgentConnection *c) { return EndLocalTxn(c, false); }

// The first test comes before the mode is looked at, so in a global transaction or without logging
// even the autocommit field stays unchanged and an unknown mode answers 0.
int32_t SetTxnState(AgentConnection *c, int32_t mode) {
    if (GlobalTxnActive(c) || !c->phys->logged) return 0;
    switch (mode) {
        case kTxnAutocommitOn: c->autocommit = 1; return 0;
        // Leaving autocommit also rolls back whatever local transaction is still open, so manual
        // mode starts with nothing pending.
        case kTxnAutocommitOff: c->autocommit = 0; return RollbackLocalTxn(c);
        case kTxnBegin: return BeginLocalTxn(c);
        case kTxnCommit: return CommitLocalTxn(c);
        case kTxnRollback: return RollbackLocalTxn(c);
        default: return 15;
    }
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_Connect(AgentHandle server, const ConnectInfo *info, AgentHandle *outConnection) {
    // Cleared first, so a caller sees handle 0 on every failure path below.
    if (outConnection) *outConnection = 0;
    AgentEnv *env = LookupEnv(server);
    if (!env || !info) return 21;
    auto *c = new (std::nothrow) AgentConnection();
    if (!c) return 16;
    TakeConnectOptions(&c->options);
    c->worker = nullptr;
    c->odbcVersion = 2;

    PhysicalConnection tmpl{};
#if IFX_WIDE
    // The length test keeps memcmp from reading past the end of a shorter text.
    if (info->connectionText && strlen(info->connectionText) >= 4 &&
        memcmp(info->connectionText, kWideConnectMarker, 4) == 0) {
        c->wide = 1;
        tmpl.wide = 1;
    }
#endif
    std::string user = info->userName ? info->userName : "";
    std::string password = info->password ? info->password : "";

    std::string database = "default";
    std::string serverName;
    bool serverFromPath = false;
    if (info->databasePath && info->databasePath[0]) {
        database = info->databasePath;
        // Splits at the first '@': "stores@srv1" gives database "stores" and server "srv1". The
        // server part has to be copied out before erase cuts the string.
        const std::size_t at = database.find('@');
        if (at != std::string::npos) {
            serverName = database.substr(at + 1);
            serverFromPath = true;
            database.erase(at);
        }
    }
    if (!DatabaseNameAcceptable(database.c_str())) {
        // A name that could point outside the server's databases is never passed on.
        {
            std::lock_guard<ifx::host::ProcessLock> guard(ProcessMutex());
            PostAgentText(&env->queue, 127,
                          "Invalid catalog name: a database name may not hold a path separator or "
                          "exceed 128 characters");
        }
        Wipe(password);
        FreeAgentConnection(c);
        return 53;
    }

    // Held from the option parsing, whose getopt state is process-wide, until the physical
    // connection is acquired and its transaction mode set. It is a unique_lock because it is
    // released by hand before the function ends.
    std::unique_lock<ifx::host::ProcessLock> guard(ProcessMutex());
    ConnectOptionWords words;
    ParseConnectOptionWords(info->connectOptions, &words);
    // The server is chosen in a fixed order: the part after '@', then the S option, then the
    // default. With "stores@srv1" and "-S srv2", srv1 is used.
    if (!serverFromPath && words.serverGiven) serverName = words.server;
    if (!serverFromPath && !words.serverGiven) serverName = DefaultInformixServer();

    std::string clientLocale;
    if (c->wide && c->options.clientLocale && c->options.clientLocale[0]) clientLocale = c->options.clientLocale;

    c->dataSourceReadOnly = c->accessReadOnly = info->readOnly ? 1 : 0;

    // The template borrows the buffers of these local strings, so none of them may be changed or
    // destroyed before AcquirePhysicalConnection returns.
    tmpl.database = database.data();
    tmpl.service = words.service.data();
    tmpl.protocol = words.protocol.data();
    tmpl.host = words.host.data();
    tmpl.server = serverName.data();
    tmpl.user = user.data();
    tmpl.password = password.data();
    tmpl.clientLocale = clientLocale.data();

    PhysicalConnection *pc = AcquirePhysicalConnection(&tmpl, &env->queue);
    // Comes before the result is tested, so the password is wiped on success and on failure alike.
    Wipe(password);
    if (!pc) {
        guard.unlock();
        FreeAgentConnection(c);
        return 53;
    }
    // Has to be set before SetTxnState, which reads the logging and ANSI marks through it.
    c->phys = pc;
    if (SetTxnState(c, c->options.noAutocommit ? kTxnAutocommitOff : kTxnAutocommitOn) != 0) {
        // Posted to the environment's queue, because the connection record is freed a few lines
        // below and the caller gets no handle to ask.
        PostSqlcaError(&env->queue);
        ReleasePhysicalConnection(pc);
        guard.unlock();
        FreeAgentConnection(c);
        return 53;
    }
    guard.unlock();

    AgentHandle id = 0;
    const int32_t rc = HandleAlloc(ConnTable(), &id, c);
    if (rc != 0) {
        // No id to hand out: the physical connection must not stay behind.
        std::lock_guard<ifx::host::ProcessLock> again(ProcessMutex());
        ReleasePhysicalConnection(pc);
        FreeAgentConnection(c);
        return rc;
    }
    c->self = id;
    c->env = env;

    c->isolation = CurrentIsolation(pc);
    // The default level is sent only when it differs from the current one. A failure is logged and
    // the connect still succeeds.
    const int32_t wanted = DefaultIsolation(pc);
    if (wanted != c->isolation && SetIsolation(c, wanted) != 0)
        log_printf(LL_ERROR, __FILE__, __LINE__, "Couldn't set default agent isolation level");

    // Makes later statements wait for a lock held by another session instead of failing at once.
    _execute_immediate(pc, "set lock mode to wait", nullptr);
    if (c->options.initialSqlFile && c->options.initialSqlFile[0]) RunInitialSqlFile(pc, c->options.initialSqlFile);
    // Set dormant only after the setup statements above have run on it.
    _set_dormant(pc);
    if (outConnection) *outConnection = id;
    return 0;
}

// Refuses with 65 while a global transaction is active and leaves the connection usable. Otherwise
// it rolls back, gives up the physical connection, retires the handle and frees the record, in
// that order.
int32_t INF_EndConnect(AgentHandle connection) {
    AgentConnection *c = LookupConn(connection);
    if (!c) return 21;
    if (GlobalTxnActive(c)) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndConnect: ERROR: Global transaction still active on connection.");
        PostAgentCode(&c->queue, 65);
        return 65;
    }
    // Must run while c->phys is still set. Its result is not looked at, so a failed rollback does
    // not stop the disconnect.
    SetTxnState(c, kTxnRollback);
    {
        std::lock_guard<ifx::host::ProcessLock> guard(ProcessMutex());
        ReleasePhysicalConnection(c->phys);
        c->phys = nullptr;
    }
    // The handle goes before the record, so it does not stay in the table pointing at freed
    // memory.
    HandleRelease(ConnTable(), connection);
    ClearMessages(&c->queue);
    FreeAgentConnection(c);
    return 0;
}

namespace {

// Common path of commit and rollback. The global transaction is tested here because SetTxnState
// would answer 0 and do nothing, and the application would take that for a finished commit.
int32_t EndLocal(AgentHandle connection, int32_t mode) {
    AgentConnection *c = LookupConn(connection);
    if (!c) return 21;
    if (GlobalTxnActive(c)) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
        PostAgentCode(&c->queue, 65);
        return 65;
    }
    return SetTxnState(c, mode);
}

}  // namespace

int32_t INF_Commit(AgentHandle connection) { return EndLocal(connection, kTxnCommit); }
int32_t INF_Rollback(AgentHandle connection) { return EndLocal(connection, kTxnRollback); }
