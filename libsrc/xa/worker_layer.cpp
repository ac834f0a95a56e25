// The worker layer's table, its sessions and workers, and the hand-over of one operation to a
// worker. Every routed slot has one argument record, made from the slot's own signature: the
// handle, the other arguments and the result.
#include "xa/worker_layer.h"

#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/locks.h"
#include "host/process.h"
#include "seam/xopen_xa.h"

namespace {

using ifx::host::ProcessLock;

// The layer's table and the binding of the layer below. Rebuilt only when a binding brings a
// table other than the one saved (in the driver: once, at start-up), so the many readers
// never meet a write.
constinit ProcessLock g_tableLock;
AgentOps g_table{};
AgentBinding g_lower{};

// Sessions by agent connection. The layer needs a lock of its own: requests of a distributed
// transaction reach the XA slots from threads that hold no call lock of the connection.
constinit ProcessLock g_sessionsLock;
std::atomic<int> g_sessionCount{0};

std::unordered_map<AgentHandle, std::unique_ptr<WorkerSession>> &Sessions() {
    static auto *sessions = new std::unordered_map<AgentHandle, std::unique_ptr<WorkerSession>>;
    return *sessions;  // lives for the process: workers may still end after static destruction
}

bool AnySession() { return g_sessionCount.load(std::memory_order_acquire) != 0; }

// Where an operation of a connection runs.
struct Route {
    bool session = false;                  // the connection has a session
    std::shared_ptr<WorkerThread> worker;  // set when the operation goes to its worker
};

// statement: the rule of statement operations (a worker and XA active); otherwise that of
// the XA operations (a worker).
Route RouteOf(AgentHandle connection, bool statement) {
    Route r;
    std::lock_guard<ProcessLock> guard(g_sessionsLock);
    auto it = Sessions().find(connection);
    if (it == Sessions().end()) return r;
    r.session = true;
    const WorkerSession *s = it->second.get();
    if (s->useWorker.load() && (!statement || s->xaActive.load())) r.worker = s->worker;
    return r;
}

// Takes the session out of the registry and ends it: its worker stopped, the record freed.
void DestroySession(AgentHandle connection, bool detach_from_agent) {
    std::unique_ptr<WorkerSession> s;
    {
        std::lock_guard<ProcessLock> guard(g_sessionsLock);
        auto it = Sessions().find(connection);
        if (it == Sessions().end()) return;
        s = std::move(it->second);
        Sessions().erase(it);
        g_sessionCount.fetch_sub(1, std::memory_order_release);
    }
    if (detach_from_agent) AgentSetConnectionSession(connection, nullptr);
    if (s->worker) tp_WorkerStop(s->worker.get());
}

void AddSession(AgentHandle connection, std::unique_ptr<WorkerSession> s) {
    WorkerSession *raw = s.get();
    std::unique_ptr<WorkerSession> displaced;  // only when two opens of one connection race
    {
        std::lock_guard<ProcessLock> guard(g_sessionsLock);
        std::unique_ptr<WorkerSession> &slot = Sessions()[connection];
        if (slot)
            displaced = std::move(slot);
        else
            g_sessionCount.fetch_add(1, std::memory_order_release);
        slot = std::move(s);
    }
    AgentSetConnectionSession(connection, raw);
    if (displaced && displaced->worker) tp_WorkerStop(displaced->worker.get());
}

// ---- one slot: its call of the layer below, and its argument record for a worker

template <auto Slot>
struct SlotCall;

template <typename R, typename... A, R (*AgentOps::*Slot)(AgentHandle, A...)>
struct SlotCall<Slot> {
    struct Args {
        AgentHandle handle;
        std::tuple<A...> args;
        R result;
    };

    static R Lower(AgentHandle h, A... a) { return AgentCall<Slot>(g_lower.ops, h, a...); }

    static void Run(void *p) {
        auto *t = static_cast<Args *>(p);
        t->result = std::apply([t](A... a) { return Lower(t->handle, a...); }, t->args);
    }

    // The result of the slot run on the worker, or failed when the hand-over failed.
    static R OnWorker(WorkerThread *worker, R failed, AgentHandle h, A... a) {
        Args t{h, std::tuple<A...>(a...), failed};
        WorkerTask task{&Run, &t, false};
        return tp_WorkerPost(worker, &task) && task.completed ? t.result : failed;
    }
};

// What the handle of a statement operation is.
enum class HandleKind { kConnection, kCursor, kByInfoCode };

// Statement operations: on the worker while the connection's session uses one and XA is
// active; 21 for an unknown handle, 171 when the hand-over fails.
template <auto Slot, HandleKind Kind>
struct Statement;

template <typename R, typename... A, R (*AgentOps::*Slot)(AgentHandle, A...), HandleKind Kind>
struct Statement<Slot, Kind> {
    static R Op(AgentHandle h, A... a) {
        using Call = SlotCall<Slot>;
        if (!AnySession()) return Call::Lower(h, a...);
        AgentHandle connection = 0;
        HandleKind kind = Kind;
        if constexpr (Kind == HandleKind::kByInfoCode) {
            const InfoCode code = std::get<0>(std::tuple<A...>(a...));
            if (Info::Level(code) == Info::kLevelConnection)
                kind = HandleKind::kConnection;
            else if (Info::Level(code) == Info::kLevelCursor)
                kind = HandleKind::kCursor;
            else
                return Call::Lower(h, a...);  // a server handle has no session
        }
        if (kind == HandleKind::kCursor)
            connection = AgentCursorConnection(h);
        else if (AgentConnectionKnown(h))
            connection = h;
        if (connection == 0) return AgentRc::kInvalidArgument;
        const Route r = RouteOf(connection, true);
        if (!r.worker) return Call::Lower(h, a...);
        return Call::OnWorker(r.worker.get(), kTpTaskAssignmentFailed, h, a...);
    }
};

// XA operations other than open: on the worker whenever the session uses one; -5 for an
// unknown connection or one without a session, -3 when the hand-over fails.
template <auto Slot>
struct XaOperation;

template <typename... A, int (*AgentOps::*Slot)(AgentHandle, A...)>
struct XaOperation<Slot> {
    static int Op(AgentHandle connection, A... a) {
        using Call = SlotCall<Slot>;
        if (!AgentConnectionKnown(connection)) return XaRc::kInvalid;
        const Route r = RouteOf(connection, false);
        if (!r.session) return XaRc::kInvalid;
        if (!r.worker) return Call::Lower(connection, a...);
        return Call::OnWorker(r.worker.get(), XaRc::kRmError, connection, a...);
    }
};

using K = HandleKind;

// The slots the Part of this layer names.
constexpr auto TP_AllocCursor = &Statement<&AgentOps::DRV_AllocCursor, K::kConnection>::Op;
constexpr auto TP_EndCursor = &Statement<&AgentOps::DRV_EndCursor, K::kCursor>::Op;
constexpr auto TP_Prepare = &Statement<&AgentOps::DRV_Prepare, K::kCursor>::Op;
constexpr auto TP_Execute = &Statement<&AgentOps::DRV_Execute, K::kCursor>::Op;
constexpr auto TP_Fetch = &Statement<&AgentOps::DRV_Fetch, K::kCursor>::Op;
constexpr auto TP_CloseCursor = &Statement<&AgentOps::DRV_CloseCursor, K::kCursor>::Op;
constexpr auto TP_MoreResults = &Statement<&AgentOps::DRV_MoreResults, K::kCursor>::Op;
constexpr auto TP_ParamData = &Statement<&AgentOps::DRV_ParamData, K::kCursor>::Op;
constexpr auto TP_PutData = &Statement<&AgentOps::DRV_PutData, K::kCursor>::Op;
constexpr auto TP_Execute2 = &Statement<&AgentOps::DRV_Execute2, K::kCursor>::Op;
constexpr auto TP_ExecuteNamed = &Statement<&AgentOps::DRV_ExecuteNamed, K::kCursor>::Op;
constexpr auto TP_XaClose = &XaOperation<&AgentOps::DRV_XaClose>::Op;
constexpr auto TP_XaCommit = &XaOperation<&AgentOps::DRV_XaCommit>::Op;
constexpr auto TP_XaComplete = &XaOperation<&AgentOps::DRV_XaComplete>::Op;
constexpr auto TP_XaEnd = &XaOperation<&AgentOps::DRV_XaEnd>::Op;
constexpr auto TP_XaForget = &XaOperation<&AgentOps::DRV_XaForget>::Op;
constexpr auto TP_XaPrepare = &XaOperation<&AgentOps::DRV_XaPrepare>::Op;
constexpr auto TP_XaRecover = &XaOperation<&AgentOps::DRV_XaRecover>::Op;
constexpr auto TP_XaRollback = &XaOperation<&AgentOps::DRV_XaRollback>::Op;
constexpr auto TP_XaStart = &XaOperation<&AgentOps::DRV_XaStart>::Op;

// Every other operation of a connection or cursor that can reach the server: options (the
// isolation level, the database switch), local transactions, describe, catalog calls, long
// data and the cursor library's own slots would otherwise use the XA connection on the
// caller's thread. Left to the caller's thread: messages (a queue), the server handle's
// slots, the conversion table, the empty slot 50, and DRV_Cancel, which must reach a
// statement whose operation is running on the worker.
constexpr auto TP_GetInfo = &Statement<&AgentOps::DRV_GetInfo, K::kByInfoCode>::Op;
constexpr auto TP_SetInfo = &Statement<&AgentOps::DRV_SetInfo, K::kByInfoCode>::Op;
constexpr auto TP_NativeSql = &Statement<&AgentOps::DRV_NativeSql, K::kConnection>::Op;
constexpr auto TP_Commit = &Statement<&AgentOps::DRV_Commit, K::kConnection>::Op;
constexpr auto TP_Rollback = &Statement<&AgentOps::DRV_Rollback, K::kConnection>::Op;
constexpr auto TP_AllocPrepare = &Statement<&AgentOps::DRV_AllocPrepare, K::kConnection>::Op;

template <auto Slot>
constexpr auto OnCursor = &Statement<Slot, K::kCursor>::Op;

// A slot the layer below leaves empty stays empty: callers take an empty slot for an operation
// the driver does not offer.
template <typename Fn>
void Over(Fn &slot, Fn op) {
    if (slot) slot = op;
}

void ReplaceSlots(AgentOps &t) {
    Over(t.DRV_GetInfo, TP_GetInfo);
    Over(t.DRV_SetInfo, TP_SetInfo);
    Over(t.DRV_EndConnect, TP_EndConnect);
    Over(t.DRV_AllocCursor, TP_AllocCursor);
    Over(t.DRV_EndCursor, TP_EndCursor);
    Over(t.DRV_GetCursorName, OnCursor<&AgentOps::DRV_GetCursorName>);
    Over(t.DRV_SetCursorName, OnCursor<&AgentOps::DRV_SetCursorName>);
    Over(t.DRV_Prepare, TP_Prepare);
    Over(t.DRV_SetParams, OnCursor<&AgentOps::DRV_SetParams>);
    Over(t.DRV_Execute, TP_Execute);
    Over(t.DRV_Reserved14, OnCursor<&AgentOps::DRV_Reserved14>);
    Over(t.DRV_DescribeCols, OnCursor<&AgentOps::DRV_DescribeCols>);
    Over(t.DRV_DescribeParams, OnCursor<&AgentOps::DRV_DescribeParams>);
    Over(t.DRV_NativeSql, TP_NativeSql);
    Over(t.DRV_SetParamDescs, OnCursor<&AgentOps::DRV_SetParamDescs>);
    Over(t.DRV_Fetch, TP_Fetch);
    Over(t.DRV_CloseCursor, TP_CloseCursor);
    Over(t.DRV_Commit, TP_Commit);
    Over(t.DRV_Rollback, TP_Rollback);
    Over(t.DRV_MoreResults, TP_MoreResults);
    Over(t.DRV_DDColumnPrivileges, OnCursor<&AgentOps::DRV_DDColumnPrivileges>);
    Over(t.DRV_DDColumns, OnCursor<&AgentOps::DRV_DDColumns>);
    Over(t.DRV_DDForeignKeys, OnCursor<&AgentOps::DRV_DDForeignKeys>);
    Over(t.DRV_DDPrimaryKeys, OnCursor<&AgentOps::DRV_DDPrimaryKeys>);
    Over(t.DRV_DDProcedureColumns, OnCursor<&AgentOps::DRV_DDProcedureColumns>);
    Over(t.DRV_DDProcedures, OnCursor<&AgentOps::DRV_DDProcedures>);
    Over(t.DRV_DDSpecialColumns, OnCursor<&AgentOps::DRV_DDSpecialColumns>);
    Over(t.DRV_DDStatistics, OnCursor<&AgentOps::DRV_DDStatistics>);
    Over(t.DRV_DDTablePrivileges, OnCursor<&AgentOps::DRV_DDTablePrivileges>);
    Over(t.DRV_DDTables, OnCursor<&AgentOps::DRV_DDTables>);
    Over(t.DRV_DDTypeInfo, OnCursor<&AgentOps::DRV_DDTypeInfo>);
    Over(t.DRV_FetchRowset, OnCursor<&AgentOps::DRV_FetchRowset>);
    Over(t.DRV_SetPos, OnCursor<&AgentOps::DRV_SetPos>);
    Over(t.DRV_ParamData, TP_ParamData);
    Over(t.DRV_PutData, TP_PutData);
    Over(t.DRV_GetLongData, OnCursor<&AgentOps::DRV_GetLongData>);
    Over(t.DRV_FetchScroll, OnCursor<&AgentOps::DRV_FetchScroll>);
    Over(t.DRV_BulkOperations, OnCursor<&AgentOps::DRV_BulkOperations>);
    Over(t.DRV_Execute2, TP_Execute2);
    Over(t.DRV_ExecDescribe, OnCursor<&AgentOps::DRV_ExecDescribe>);
    Over(t.DRV_AllocPrepare, TP_AllocPrepare);
    Over(t.DRV_DescribeRowset, OnCursor<&AgentOps::DRV_DescribeRowset>);
    Over(t.DRV_FetchScrollLong, OnCursor<&AgentOps::DRV_FetchScrollLong>);
    Over(t.DRV_GetLongPiece, OnCursor<&AgentOps::DRV_GetLongPiece>);
    Over(t.DRV_ExecBatch, OnCursor<&AgentOps::DRV_ExecBatch>);
    Over(t.DRV_ColAttributes, OnCursor<&AgentOps::DRV_ColAttributes>);
    Over(t.DRV_ExecDescribeAttrs, OnCursor<&AgentOps::DRV_ExecDescribeAttrs>);
    Over(t.DRV_ExecuteNamed, TP_ExecuteNamed);
    Over(t.DRV_XaClose, TP_XaClose);
    Over(t.DRV_XaCommit, TP_XaCommit);
    Over(t.DRV_XaComplete, TP_XaComplete);
    Over(t.DRV_XaEnd, TP_XaEnd);
    Over(t.DRV_XaForget, TP_XaForget);
    Over(t.DRV_XaOpen, TP_XaOpen);
    Over(t.DRV_XaPrepare, TP_XaPrepare);
    Over(t.DRV_XaRecover, TP_XaRecover);
    Over(t.DRV_XaRollback, TP_XaRollback);
    Over(t.DRV_XaStart, TP_XaStart);
    Over(t.DRV_SetNamedParamDescs, OnCursor<&AgentOps::DRV_SetNamedParamDescs>);
}

// An integer agent property of the layer below; 0 when it cannot be read.
int32_t LowerProperty(AgentHandle connection, InfoCode code) {
    int32_t value = 0;
    int16_t length = 0;
    return AgentCall<&AgentOps::DRV_GetInfo>(g_lower.ops, connection, code, &value, 4, &length) == 0 ? value : 0;
}

WorkerTask *tp_ChannelWait(WorkerThread *w) {
    TpWaitSet set;
    set.add(&w->stopEvent);  // first: a stop wins over a task posted at the same time
    set.add(&w->channel.taskReady);
    return set.wait() == 1 ? w->channel.posted : nullptr;
}

bool tp_ChannelPost(TaskChannel *ch, WorkerTask *task) {
    ifx::host::Waitable &ended = ch->owner->thread.ended();
    TpWaitSet enter;
    enter.add(&ch->slotFree);
    enter.add(&ended);  // a worker that ends meanwhile fails the post instead of hanging it
    if (enter.wait() != 0) return false;
    ch->posted = task;
    ch->taskReady.release();
    TpWaitSet done;
    done.add(&ch->taskDone);
    done.add(&ended);
    const bool ok = done.wait() == 0;
    ch->slotFree.release();
    return ok;
}

void tp_WorkerMain(WorkerThread *w) {
    while (WorkerTask *task = tp_ChannelWait(w)) {
        w->busy.store(true);
        try {
            task->run(task->args);
            task->completed = true;
        } catch (...) {
            // the caller learns that its operation did not complete
        }
        w->busy.store(false);
        w->channel.taskDone.set();
    }
}

}  // namespace

bool TpWaitSet::add(ifx::host::Waitable *object) {
    if (count == kMax || !object) return false;
    objects[count++] = object;
    return true;
}

int TpWaitSet::wait() { return ifx::host::wait_any(std::span<ifx::host::Waitable *const>(objects, count)); }

std::shared_ptr<WorkerThread> tp_WorkerInit() {
    auto w = std::make_shared<WorkerThread>();
    w->channel.owner = w.get();
    // The thread holds its worker too, so one let go by a stop ends without freed memory.
    w->thread.start([w] { tp_WorkerMain(w.get()); });
    return w;
}

bool tp_WorkerPost(WorkerThread *worker, WorkerTask *task) {
    if (!worker || !worker->thread.running()) return false;
    if (worker->thread.id() == ifx::host::thread_id()) {
        // An operation of a task that calls the top table again: waiting for itself would hang.
        task->run(task->args);
        task->completed = true;
        return true;
    }
    return tp_ChannelPost(&worker->channel, task);
}

void tp_WorkerStop(WorkerThread *worker) {
    if (!worker) return;
    worker->stopEvent.set();
    if (worker->busy.load())
        worker->thread.detach();
    else
        worker->thread.join();
}

WorkerSession *tp_SessionOf(AgentHandle connection) {
    std::lock_guard<ProcessLock> guard(g_sessionsLock);
    auto it = Sessions().find(connection);
    return it == Sessions().end() ? nullptr : it->second.get();
}

int32_t TP_SessionSetXaActive(WorkerSession *session, int32_t active) {
    if (!session) return AgentRc::kInvalidArgument;
    session->xaActive.store(active ? 1 : 0);
    return AgentRc::kSuccess;
}

int32_t TP_SessionInXa(const WorkerSession *session) { return session ? session->xaActive.load() : 0; }

int TP_XaOpen(AgentHandle connection, int32_t useWorker, const char *xaInfo, int rmid, long flags) {
    using Call = SlotCall<&AgentOps::DRV_XaOpen>;
    if (!AgentConnectionKnown(connection)) return XaRc::kInvalid;
    bool had_session = false;
    int32_t keep = 0, terminate = 0;
    if (WorkerSession *old = tp_SessionOf(connection)) {
        had_session = true;
        keep = old->keepWorker.load();
        terminate = old->worker ? old->worker->terminate.load() : 0;
        if (!keep) DestroySession(connection, true);
    }
    if (!tp_SessionOf(connection)) {
        if (!had_session) {
            keep = LowerProperty(connection, Info::kXaWorkerKept);
            terminate = LowerProperty(connection, Info::kXaWorkerTerminated);
        }
        auto s = std::make_unique<WorkerSession>();
        s->useWorker.store(useWorker ? 1 : 0);
        s->keepWorker.store(keep);
        if (useWorker) {
            s->worker = tp_WorkerInit();
            s->worker->terminate.store(terminate);
        }
        AddSession(connection, std::move(s));
    }
    const Route r = RouteOf(connection, false);
    if (!r.worker) return Call::Lower(connection, useWorker, xaInfo, rmid, flags);
    return Call::OnWorker(r.worker.get(), XaRc::kRmError, connection, useWorker, xaInfo, rmid, flags);
}

int32_t TP_EndConnect(AgentHandle connection) {
    if (!AgentConnectionKnown(connection)) return AgentRc::kInvalidArgument;
    const int32_t rc = AgentCall<&AgentOps::DRV_EndConnect>(g_lower.ops, connection);
    // The agent freed its record: only the registry still names the session.
    if (rc == AgentRc::kSuccess) DestroySession(connection, false);
    return rc;
}

void TP_InstallTable(AgentBinding *binding) {
    std::lock_guard<ProcessLock> guard(g_tableLock);
    if (binding->ops != &g_table && (binding->ops != g_lower.ops || binding->flags != g_lower.flags)) {
        g_lower = *binding;
        g_table = binding->ops ? *binding->ops : AgentOps{};
        ReplaceSlots(g_table);
    }
    binding->ops = &g_table;
}

int32_t TP_Install(AgentBinding *binding) {
    if (binding == nullptr || binding->flags == 0) return AgentRc::kNotCapable;
    TP_InstallTable(binding);
    return AgentRc::kSuccess;
}

const AgentOps *TP_OpTable() { return &g_table; }

AgentBinding TP_LowerBinding() {
    std::lock_guard<ProcessLock> guard(g_tableLock);
    return g_lower;
}

void TP_Term() {
    // Sessions of connections that never ended properly: their workers go with them, so no
    // stale session meets a connection id used again.
    std::vector<AgentHandle> left;
    {
        std::lock_guard<ProcessLock> guard(g_sessionsLock);
        for (const auto &kv : Sessions()) left.push_back(kv.first);
    }
    for (AgentHandle c : left) DestroySession(c, false);
}
