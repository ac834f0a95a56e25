// CallODBC, the descriptor table, the failover check, SQLCancel and the text copies.
#include "odbc/core/dispatcher.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "host/process.h"
#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {

// Carries ODBC calls from their descriptors to their callbacks under the driver's locks. CallODBC
// resolves a handle under the handle lock, marks the connection busy with the record the call runs
// on, lets the handle lock go, and runs the callback through RunLocked and Invoke. The busy mark
// outlives the handle lock, so it is what turns away a second call on the same connection.
// ConnFailoverEvent may then change the result of a connection, statement or descriptor call
// before it is traced. CancelStatement bypasses CallODBC but takes the same marks and locks when
// it has to close a cursor.
const CallDescriptor kCallDescriptors[kCallDescriptorCount] = {
#define IFX_CALL(id, name, kind, reset, format, callback) {name, format, reset, kind, callback},
#include "odbc/core/call_list.h"
};
// CallId and this table expand the same list, so an id always indexes its own row. Adding or
// removing a list entry means changing the number here as well.
static_assert(kCallDescriptorCount == 127, "one descriptor per entry point and handle type");

namespace {

// One printf conversion of the trace formats, fed from a slot.
void FormatOne(std::string &out, const char *conversion, size_t length, char conv, int longs, ArgSlot slot) {
    // Holds 31 characters and the terminator. A longer conversion prints nothing, but
    // FormatTraceArgs has already used up its slot, so the arguments after it still line up.
    char fmt[32];
    if (length >= sizeof fmt) return;
    memcpy(fmt, conversion, length);
    fmt[length] = '\0';
    char buf[64];
    int n = 0;
    // The type passed has to match the length modifier left in the conversion: "%ld" reads a long,
    // while "%d" and "%hd" read an int.
    switch (conv) {
        case 'd':
        case 'i':
            n = longs ? snprintf(buf, sizeof buf, fmt, static_cast<long>(slot))
                      : snprintf(buf, sizeof buf, fmt, static_cast<int>(slot));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            n = longs ? snprintf(buf, sizeof buf, fmt, static_cast<unsigned long>(slot))
                      : snprintf(buf, sizeof buf, fmt, static_cast<unsigned>(slot));
            break;
        case 'c': n = snprintf(buf, sizeof buf, fmt, static_cast<int>(slot)); break;
        case 'p': n = snprintf(buf, sizeof buf, fmt, reinterpret_cast<void *>(slot)); break;
        default: return;
    }
    // snprintf returns the length it wanted, not the length it stored: "%100d" returns 100 while
    // buf holds 63 characters, so 63 are appended. An error or an empty result adds nothing.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// The queued messages and the code go together, so a later reader never sees half of an earlier
// call's outcome. Calls whose descriptor has a zero reset_diagnostics skip this and find both
// still in place.
void ResetDiagnostics(DiagList *list, DriverErrorCode *code) {
    DiagListFree(list);
    *code = 0;
}

// Repeats the thread id of the call line, so that calls interleaved by several threads can be
// paired with their results.
void TraceReturn(const CallDescriptor &desc, SQLRETURN rc) {
    if (TraceLevel() == 0) return;
    TraceLog("[%lX] SQL%s: returning SQL_%s", static_cast<unsigned long>(host::thread_id()), desc.name,
             ReturnCodeName(rc));
}

SQLRETURN Finish(const CallDescriptor &desc, SQLRETURN rc) {
    TraceReturn(desc, rc);
    return rc;
}

// Runs a callback; no exception leaves the driver: running out of memory inside one becomes
// code 16 on the handle.
SQLRETURN Invoke(const CallDescriptor &desc, void *record, const ArgSlot *args, DriverErrorCode *code) {
    try {
        return desc.callback(record, args);
    } catch (...) {
        // Any exception type ends up here, not just a failed allocation. Calls of kKindNone have
        // no record and pass a null code, so they report the bare SQL_ERROR.
        if (code) *code = err::kMemory;
        return SQL_ERROR;
    }
}

// The cast is unchecked: kind has to be the real type of the record. For kKindNone the record is
// not looked at and the answer is null.
DriverErrorCode *CodeOf(int32_t kind, void *record) {
    switch (kind) {
        case kKindEnv: return &static_cast<EnvRecord *>(record)->error;
        case kKindDbc: return &static_cast<ConnRecord *>(record)->error;
        case kKindStmt: return &static_cast<StmtRecord *>(record)->error;
        case kKindDesc: return &static_cast<DescRecord *>(record)->error;
        default: return nullptr;
    }
}

// Whether this thread's running call holds the agent lock (WithSecondConnection lets it go).
thread_local bool t_agent_locked = false;

// Runs work on a connection (a call of kinds 3-5, or SQLCancel's close) with the call lock
// and, unless the agent is thread-safe, the agent lock, whose mark was read before the call.
template <typename Work>
SQLRETURN RunLocked(ConnRecord *conn, bool thread_safe, Work &&work) {
    // The call lock comes before the agent lock, and they are released in reverse.
    // WithSecondConnection depends on this order when it lets both go; taking them the other way
    // round elsewhere could deadlock two threads.
    conn->call_lock->take();
    // The earlier value is put back afterwards instead of false, so the mark stays right for an
    // outer call if one runs inside another on this thread.
    const bool was_locked = t_agent_locked;
    if (!thread_safe) {
        AgentLock().enter();
        t_agent_locked = true;
    }
    SQLRETURN rc = work();
    if (!thread_safe) {
        t_agent_locked = was_locked;
        AgentLock().leave();
    }
    conn->call_lock->give();
    return rc;
}

// With `list` given (and the call resetting diagnostics), the record's diagnostics are cleared
// first, under the call lock: a copy into another connection's descriptor posts on that
// descriptor under this lock too.
SQLRETURN RunLocked(const CallDescriptor &desc, ConnRecord *conn, void *record, const ArgSlot *args,
                    bool thread_safe, DiagList *list = nullptr) {
    // Connection calls pass no list, because CallODBC clears their diagnostics itself once the
    // busy mark is set. Statement and descriptor calls pass theirs and are cleared here, inside
    // the lock.
    return RunLocked(conn, thread_safe, [&] {
        DriverErrorCode *code = CodeOf(desc.kind, record);
        if (list && desc.reset_diagnostics) ResetDiagnostics(list, code);
        return Invoke(desc, record, args, code);
    });
}

}  // namespace

const char *ReturnCodeName(SQLRETURN rc) {
    switch (rc) {
        case SQL_SUCCESS: return "SUCCESS";
        case SQL_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
        case SQL_STILL_EXECUTING: return "STILL_EXECUTING";
        case SQL_NEED_DATA: return "NEED_DATA";
        case SQL_NO_DATA: return "NO_DATA_FOUND";
        case SQL_INVALID_HANDLE: return "INVALID_HANDLE";
        case SQL_ERROR: return "ERROR";
        default: return "UNKNOWN_ERROR";
    }
}

// Walks the format once and takes one slot per conversion, whether or not it prints. "%d, %s" with
// slots 5 and 0x1F gives "5, 1F": the string argument appears as its address in hex.
std::string FormatTraceArgs(const char *format, const ArgSlot *args, int argc) {
    std::string out;
    int next = 0;
    // The size is tested only between pieces, so the last one may overshoot: at 249 characters a
    // ten-character number makes 259, which the resize at the end cuts to 250.
    for (const char *p = format; *p && out.size() < kTraceArgLineMax;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const char *start = p++;
        while (*p && strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // 'l' and 'z' select the long form. 'h' is skipped without counting, since printf receives
        // a short promoted to int.
        int longs = 0;
        while (*p == 'l' || *p == 'h' || *p == 'z') {
            if (*p != 'h') ++longs;
            ++p;
        }
        char conv = *p;
        // The format ended inside a conversion, as in "abc%". Stepping on would move p past the
        // terminator, so the text so far is returned.
        if (!conv) break;
        ++p;
        // A format with more conversions than arguments prints zeros instead of reading beyond the
        // slots.
        ArgSlot slot = next < argc ? args[next] : 0;
        ++next;
        // Text is never rendered: a trace line shows addresses, never what they hold.
        if (conv == 's') FormatOne(out, "%lX", 3, 'X', 1, slot);
        else FormatOne(out, start, static_cast<size_t>(p - start), conv, longs, slot);
    }
    if (out.size() > kTraceArgLineMax) out.resize(kTraceArgLineMax);
    return out;
}

SQLRETURN CallODBC(const CallDescriptor &desc, SQLHANDLE handle, const ArgSlot *args, int argc) {
    // Has to come first: until HandlesInit has finished, the handle tables cannot be searched.
    if (!HandlesInitialised()) return SQL_ERROR;

    // Traced before the handle is resolved, so a call with a bad handle still leaves its line in
    // the log.
    if (TraceLevel() != 0) {
        unsigned long tid = host::thread_id();
        unsigned long hv = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle));
        switch (desc.kind) {
            case kKindEnv: TraceLog("\n[%lX] SQL%s hEnv=%lX", tid, desc.name, hv); break;
            case kKindDbc: TraceLog("\n[%lX] SQL%s hDbc=%lX", tid, desc.name, hv); break;
            case kKindStmt: TraceLog("\n[%lX] SQL%s hStmt=%lX", tid, desc.name, hv); break;
            case kKindDesc: TraceLog("\n[%lX] SQL%s hDesc=%lX", tid, desc.name, hv); break;
            default: TraceLog("\n[%lX] SQL%s", tid, desc.name); break;
        }
        if (desc.trace_format[0]) {
            try {
                std::string line = FormatTraceArgs(desc.trace_format, args, argc);
                // Passed as an argument and not as the format, because the finished line may
                // itself contain percent signs.
                TraceLog("%s", line.c_str());
            } catch (...) {
                // A trace line that cannot be built is left out.
            }
        }
    }

    uint32_t id = 0;
    bool id_ok = HandleIdOf(handle, &id);
    switch (desc.kind) {
        case kKindNone: {
            // Calls of this kind and of kKindEnv keep the handle lock for the whole callback. They
            // use neither a busy mark nor a call lock, so this is what serialises them.
            std::lock_guard<host::ProcessLock> guard(HandleLock());
            return Finish(desc, Invoke(desc, nullptr, args, nullptr));
        }
        case kKindEnv: {
            std::lock_guard<host::ProcessLock> guard(HandleLock());
            auto *env = id_ok ? HandleLookupAs<EnvRecord>(&g_env_table, id) : nullptr;
            if (!env || env->signature != kEnvSignature) return Finish(desc, SQL_INVALID_HANDLE);
            if (desc.reset_diagnostics) ResetDiagnostics(&env->diagnostics, &env->error);
            // The callback may free the environment: nothing touches it afterwards.
            return Finish(desc, Invoke(desc, env, args, &env->error));
        }
        case kKindDbc: {
            HandleLock().enter();
            auto *conn = id_ok ? HandleLookupAs<ConnRecord>(&g_conn_table, id) : nullptr;
            if (!conn || conn->signature != kConnSignature) {
                HandleLock().leave();
                return Finish(desc, SQL_INVALID_HANDLE);
            }
            if (void *running = conn->busy.load()) {
                // The connection's own running call owns its diagnostics: a refusal beside it
                // must not overwrite them.
                if (running != conn) conn->error = err::kSequence;
                HandleLock().leave();
                return Finish(desc, SQL_ERROR);
            }
            // Read once and handed down, so that RunLocked leaves the agent lock exactly when it
            // entered it, even if AgentThreadSafeCheck records a new answer during the call.
            bool thread_safe = AgentThreadSafe();
            // Set while the handle lock is still held; otherwise two threads could both find the
            // connection idle. The connection's own address as the mark means that the call runs
            // on the connection itself.
            conn->busy.store(conn, std::memory_order_release);
            HandleLock().leave();
            if (desc.reset_diagnostics) ResetDiagnostics(&conn->diagnostics, &conn->error);
            SQLRETURN rc = RunLocked(desc, conn, conn, args, thread_safe);
            if (conn->signature == kFreedSignature) {
                // Freed by its own call (SQLFreeConnect): the memory goes only now that the
                // call lock is given back.
                ConnDelete(conn);
                // Returns ahead of the failover check and the clearing of the busy mark, since
                // both would touch the deleted record.
                return Finish(desc, rc);
            }
            // Anything but SQL_SUCCESS is checked, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA included.
            // Calls that keep old diagnostics are left out, because a failover message from an
            // earlier call would be matched and reported again.
            if (rc != SQL_SUCCESS && conn->event_callback && desc.reset_diagnostics)
                rc = ConnFailoverEvent(conn, kKindDbc, rc);
            conn->busy.store(nullptr, std::memory_order_release);
            return Finish(desc, rc);
        }
        case kKindStmt:
        case kKindDesc: {
            // Entered and left by hand, since the lock must be gone before the callback runs. Each
            // early return below therefore has to leave it itself.
            HandleLock().enter();
            void *record = nullptr;
            ConnRecord *conn = nullptr;
            DriverErrorCode *code = nullptr;
            DiagList *list = nullptr;
            if (id_ok && desc.kind == kKindStmt) {
                auto *stmt = HandleLookupAs<StmtRecord>(&g_stmt_table, id);
                if (stmt && stmt->signature == kStmtSignature) {
                    record = stmt;
                    conn = stmt->conn;
                    code = &stmt->error;
                    list = &stmt->diagnostics;
                }
            } else if (id_ok) {
                auto *dsc = HandleLookupAs<DescRecord>(&g_desc_table, id);
                if (dsc && dsc->signature == kDescSignature) {
                    record = dsc;
                    conn = DescConnection(dsc);
                    code = &dsc->error;
                    list = &dsc->diagnostics;
                }
            }
            if (!record || !conn) {
                HandleLock().leave();
                return Finish(desc, SQL_INVALID_HANDLE);
            }
            void *running = conn->busy.load();
            // With statement A running, another call on A gets SQL_STILL_EXECUTING, while a call
            // on its neighbour B gets SQL_ERROR and the sequence code on B.
            if (running == record) {
                HandleLock().leave();
                return Finish(desc, SQL_STILL_EXECUTING);
            }
            if (running) {
                // A running call on the connection itself may be working on this record
                // (closing, setting a statement default): its code is left alone then.
                if (running != conn) *code = err::kSequence;
                HandleLock().leave();
                return Finish(desc, SQL_ERROR);
            }
            bool thread_safe = AgentThreadSafe();
            conn->busy.store(record, std::memory_order_release);
            // The call's hold: the record's memory stays until the call ends, even when the
            // callback frees it (SQL_DROP, SQLFreeHandle).
            if (desc.kind == kKindStmt) StmtHold(static_cast<StmtRecord *>(record));
            else DescHold(static_cast<DescRecord *>(record));
            HandleLock().leave();
            SQLRETURN rc = RunLocked(desc, conn, record, args, thread_safe, list);
            // Must run before the mark is cleared and the hold dropped: ConnFailoverEvent finds
            // the statement or descriptor through the busy mark.
            if (rc != SQL_SUCCESS && conn->event_callback && desc.reset_diagnostics)
                rc = ConnFailoverEvent(conn, desc.kind, rc);
            // The last use of conn here. Once the mark is clear, another thread may start a call
            // on the connection and free it.
            conn->busy.store(nullptr, std::memory_order_release);
            if (desc.kind == kKindStmt) StmtDrop(static_cast<StmtRecord *>(record));
            else DescDrop(static_cast<DescRecord *>(record));
            return Finish(desc, rc);
        }
        default:
            TraceLog("CallODBC: internal error");
            return SQL_ERROR;
    }
}

// Matches by substring and stops at the oldest message that fits, so an earlier "completed" wins
// over a later "aborted". Messages without text are skipped.
DriverErrorCode FindFailoverMessage(const DiagNode *first) {
    const char *completed = kDriverErrorTable[err::kFailoverCompleted].message;
    const char *aborted = kDriverErrorTable[err::kFailoverAborted].message;
    // Every message counts, a single one included.
    for (const DiagNode *n = first; n; n = n->next) {
        if (!n->text) continue;
        if (strstr(n->text, completed)) return err::kFailoverCompleted;
        if (strstr(n->text, aborted)) return err::kFailoverAborted;
    }
    return 0;
}

// The record's own code is decisive; the queued messages are searched only when it names no
// failover. A completed failover found in the code becomes SQL_SUCCESS_WITH_INFO, but the same
// news found only in a message gives SQL_ERROR. When called from CallODBC, the locks are already
// released but the busy mark is still set, so a dispatched call that the callback makes on this
// connection is refused.
SQLRETURN ConnFailoverEvent(ConnRecord *conn, int32_t kind, SQLRETURN result) {
    if (!conn->event_callback) return result;
    DriverErrorCode code;
    const DiagList *list;
    void *running = conn->busy.load();
    if (kind == kKindDbc) {
        code = conn->error;
        list = &conn->diagnostics;
    } else if (kind == kKindStmt && running) {
        // The mark is an untyped pointer, so this cast holds only when kind describes the record
        // that is running.
        auto *stmt = static_cast<StmtRecord *>(running);
        code = stmt->error;
        list = &stmt->diagnostics;
    } else if (kind == kKindDesc && running) {
        auto *dsc = static_cast<DescRecord *>(running);
        code = dsc->error;
        list = &dsc->diagnostics;
    } else {
        return result;
    }
    if (code == err::kFailoverCompleted) {
        conn->event_callback(16, conn->event_user_data, 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    if (code == err::kFailoverAborted) {
        conn->event_callback(17, conn->event_user_data, 0);
        return SQL_ERROR;
    }
    switch (FindFailoverMessage(list->head)) {
        case err::kFailoverCompleted: conn->event_callback(16, conn->event_user_data, 0); return SQL_ERROR;
        case err::kFailoverAborted: conn->event_callback(17, conn->event_user_data, 0); return SQL_ERROR;
        default: return result;
    }
}

SQLRETURN CancelStatement(SQLHSTMT handle) {
    if (!HandlesInitialised()) return SQL_ERROR;
    if (TraceLevel() != 0)
        TraceLog("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    // A unique_lock because the idle path has to release it before waiting for the call lock,
    // while the other paths keep it until they return.
    std::unique_lock<host::ProcessLock> guard(HandleLock());
    uint32_t id = 0;
    auto *stmt = HandleIdOf(handle, &id) ? HandleLookupAs<StmtRecord>(&g_stmt_table, id) : nullptr;
    if (!stmt || stmt->signature != kStmtSignature) {
        TraceLog("SQLCancel: returning SQL_INVALID_HANDLE");
        return SQL_INVALID_HANDLE;
    }
    // The statement's own call is running and holds the call lock, so the cancel must not wait for
    // that lock. It reaches the agent under the handle lock alone.
    if (stmt->conn && stmt->conn->busy.load() == stmt) {
        SQLRETURN rc = SQL_SUCCESS;
        if (stmt->binding && !(stmt->binding->flags & kBindingCallerFrees) && stmt->state == 2) {
            int32_t r = AgentCall<&AgentOps::DRV_Cancel>(stmt->binding, stmt->agent_cursor);
            if (r != 0) {
                stmt->error = r;
                rc = SQL_ERROR;
            }
        }
        stmt->dae_state.store(DataAtExecState::kNone);
        TraceLog("SQLCancel: returning %d", rc);
        return rc;
    }
    // No call runs on the statement: the cancel closes its cursor, which is work on the agent
    // connection like any call's. Beside another record's running call that would put two
    // threads on one agent connection, so it is refused as any call on a busy connection is;
    // otherwise it takes the busy mark and the call lock as CallODBC does.
    ConnRecord *conn = stmt->conn;
    if (!conn) return SQL_ERROR;  // a live statement always has one; the test above allows for none
    if (void *running = conn->busy.load()) {
        if (running != conn) stmt->error = err::kSequence;
        TraceLog("SQLCancel: returning SQL_ERROR");
        return SQL_ERROR;
    }
    const bool thread_safe = AgentThreadSafe();
    conn->busy.store(stmt, std::memory_order_release);
    // Taken before the handle lock is released, so the record's memory outlasts the close even if
    // another thread frees the handle meanwhile.
    StmtHold(stmt);
    guard.unlock();
    RunLocked(conn, thread_safe, [&] {
        stmt->dae_state.store(DataAtExecState::kNone);
        StmtClose(stmt);
        // Set after the close, so it replaces any code the close put there. Cancelling an idle
        // statement thus ends in SQL_SUCCESS_WITH_INFO with this code.
        stmt->error = err::kCancelClosed;
        return SQL_SUCCESS_WITH_INFO;
    });
    conn->busy.store(nullptr, std::memory_order_release);
    StmtDrop(stmt);
    TraceLog("SQLCancel: returning SQL_SUCCESS_WITH_INFO");
    return SQL_SUCCESS_WITH_INFO;
}

// Looks the handle up again under the handle lock instead of trusting a record pointer, as the
// record may be gone by now. A stale or mismatched handle is ignored without a sign to the caller.
void SetHandleError(int32_t kind, SQLHANDLE handle, DriverErrorCode code) {
    uint32_t id = 0;
    if (!HandleIdOf(handle, &id)) return;
    std::lock_guard<host::ProcessLock> guard(HandleLock());
    switch (kind) {
        case kKindEnv:
            if (auto *r = HandleLookupAs<EnvRecord>(&g_env_table, id); r && r->signature == kEnvSignature)
                r->error = code;
            break;
        case kKindDbc:
            if (auto *r = HandleLookupAs<ConnRecord>(&g_conn_table, id); r && r->signature == kConnSignature)
                r->error = code;
            break;
        case kKindStmt:
            if (auto *r = HandleLookupAs<StmtRecord>(&g_stmt_table, id); r && r->signature == kStmtSignature)
                r->error = code;
            break;
        case kKindDesc:
            if (auto *r = HandleLookupAs<DescRecord>(&g_desc_table, id); r && r->signature == kDescSignature)
                r->error = code;
            break;
        default: break;
    }
}

SQLRETURN WithSecondConnection(ConnRecord *running, ConnRecord *other, SQLRETURN (*work)(void *), void *context) {
    if (!other || other == running) return work(context);
    const bool agent = t_agent_locked;
    // The agent lock goes first. Waiting for a call lock while holding it could block the very
    // thread that owns that call lock and is waiting for the agent.
    if (agent) AgentLock().leave();
    running->call_lock->give();
    // std::less orders unrelated pointers consistently, which a plain < does not promise. With
    // connections at 0x1000 and 0x2000, copies in either direction take the lock of 0x1000 first.
    const bool running_first = std::less<ConnRecord *>()(running, other);
    (running_first ? running : other)->call_lock->take();
    (running_first ? other : running)->call_lock->take();
    if (agent) AgentLock().enter();
    const SQLRETURN rc = work(context);
    // Only the second connection's lock is given back. The running call's lock and the agent lock
    // stay taken, because RunLocked releases them when the callback returns.
    other->call_lock->give();
    return rc;
}

SQLRETURN NotCapable(int32_t kind, void *record) {
    if (DriverErrorCode *code = CodeOf(kind, record)) *code = err::kNotCapable;
    return SQL_ERROR;
}

}  // namespace ifx::odbc
