// The worker layer of XA sessions: the top copy of the operation table. While an agent
// connection has an XA session, every operation of that connection that can reach the server
// runs on the one worker thread that ran the runtime's xa_open, as a task the caller hands
// over and waits for; connections without a session pass straight to the table below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/threads.h"
#include "host/waitables.h"
#include "seam/agent_ops.h"
#include "seam/xa_session_hooks.h"

// Result of a statement operation whose hand-over to the worker failed (IM933).
inline constexpr int32_t kTpTaskAssignmentFailed = 171;

// One operation handed to a worker: run(args) on the worker thread; completed once it returned.
struct WorkerTask {
    void (*run)(void *args);
    void *args;
    bool completed;
};

struct WorkerThread;

// The one-slot hand-over between a worker's callers and the worker.
struct TaskChannel {
    WorkerTask *posted = nullptr;
    ifx::host::Semaphore taskReady{0, 1};
    ifx::host::Semaphore slotFree{1, 1};
    ifx::host::AutoResetEvent taskDone;
    WorkerThread *owner = nullptr;
};

struct WorkerThread {
    ifx::host::Thread thread;  // its id, running state and end
    ifx::host::AutoResetEvent stopEvent;
    TaskChannel channel;
    // Agent property 0x22010018: stop by termination. There is no safe way to end a thread from
    // outside here, so a worker with it set stops through its stop event all the same.
    std::atomic<int32_t> terminate{0};
    std::atomic<bool> busy{false};  // a task is running
};

struct WorkerSession {
    std::atomic<int32_t> useWorker{0};
    std::atomic<int32_t> xaActive{0};    // set and cleared by the agent's xa_open and xa_close
    std::atomic<int32_t> keepWorker{0};  // agent property 0x22010017: the next open keeps it
    // The worker; shared with callers in the middle of a hand-over, so that a stop racing them
    // never frees the channel under them. Null when the session uses none.
    std::shared_ptr<WorkerThread> worker;
};

// A wait on up to 64 objects that returns when any one of them is signalled.
struct TpWaitSet {
    static constexpr int kMax = 64;
    ifx::host::Waitable *objects[kMax];
    int count = 0;
    bool add(ifx::host::Waitable *object);
    // The index of the object whose signal was taken; -1 when the wait failed.
    int wait();
};

// Saves the binding's flags and table as the layer below, fills the layer's table from it and
// points the binding at that table.
void TP_InstallTable(AgentBinding *binding);
// The layer's table and the binding of the layer below it.
const AgentOps *TP_OpTable();
AgentBinding TP_LowerBinding();

// The two operations with rules of their own. TP_XaOpen: the connection's session is replaced
// by a new one (a new worker) unless it keeps its worker, and the agent's xa_open runs there;
// -5 for an unknown connection, -3 when the hand-over fails. TP_EndConnect: on the caller's
// thread; once the agent ended the connection its session ends too.
int TP_XaOpen(AgentHandle connection, int32_t useWorker, const char *xaInfo, int rmid, long flags);
int32_t TP_EndConnect(AgentHandle connection);

// The steps of a worker's life.
// A new worker: its thread started at once; a failed start leaves a worker that refuses
// every post.
std::shared_ptr<WorkerThread> tp_WorkerInit();
// Runs the task on the worker and waits for it; false (the task not run) when the worker does
// not run or ends before it takes the task. A task posted from the worker thread itself runs
// at once.
bool tp_WorkerPost(WorkerThread *worker, WorkerTask *task);
// Sets the stop event and waits for the thread to end; a worker busy with a task is let go
// instead (it ends after the task), so that no stop waits on a task that may never return.
void tp_WorkerStop(WorkerThread *worker);

// The session of an agent connection, or null (for tests and the worker layer's own use; the
// record lives until the connection's next open or its end).
WorkerSession *tp_SessionOf(AgentHandle connection);
