// The stand-in coordinator: its transaction manager, XA helper and task allocator, the
// transactions with their enlistments, two-phase commit on threads of its own, and recovery
// of a branch whose commit failed through the resource manager's XA switch.
#include "dtc/coordinator.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dtc {
namespace {

// Runs transactions in process and drives their enlisted resources through two-phase commit. A
// caller reaches the helper through the manager, registers a resource manager for a cookie and
// enlists a resource under that cookie. Commit or Abort then takes the enlistments out of the
// transaction, asks the resources one after another and drops them. A resource answers through the
// Done calls of its Enlistment, which wake the waiting phase thread. When the second phase fails
// for a prepared branch, Recover finishes it through the XA switch. Hook state under g_hookLock
// injects failures, pauses commits and records the latest run.
constexpr long kTmStartRscan = 0x01000000L, kTmEndRscan = 0x00800000L;
// Fifty attempts with 20 ms between them make 49 * 20 = 980 ms of pauses before Recover gives up.
constexpr int kRecoveryAttempts = 50;
constexpr auto kRecoveryPause = std::chrono::milliseconds(20);
// The limit for one request. Resources are asked in turn, so the waits for several silent ones add
// up.
constexpr auto kCompletionWait = std::chrono::seconds(30);

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// A failure code has its top bit set and so is negative as int32_t; kXACT_S_READONLY (0x0004D002)
// is positive and counts as success.
bool Failed(HRESULT hr) { return hr < 0; }

// ---- hooks

std::mutex g_hookLock;
// One slot for each Call value, guarded by g_hookLock. times is how many more calls will answer
// result; at 0 the call runs normally.
struct Fault {
    HRESULT result = kS_OK;
    int times = 0;
} g_faults[static_cast<int>(Call::kCount)];
// g_pause asks for the stop, g_paused tells that a commit stands in it, and g_resume lets that
// commit go on. All are guarded by g_hookLock.
bool g_pause = false, g_paused = false, g_resume = false;
std::condition_variable g_pauseChanged;
long g_prepareThread = 0, g_secondThread = 0;
int g_recoveries = 0;
std::string g_lastLibrary;
GetXaSwitchFn g_getSwitch = nullptr;

// True (and the chosen answer in *hr) when a hook makes this call fail.
bool Faulted(Call call, HRESULT *hr) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    Fault &f = g_faults[static_cast<int>(call)];
    if (f.times <= 0) return false;
    // Used up under the lock, so two threads cannot consume the same planned failure.
    --f.times;
    *hr = f.result;
    return true;
}

// The characters are overwritten first because clear() alone only resets the length and leaves the
// old text in the buffer.
void Wipe(std::string &s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// ---- resource managers registered with the helper

struct ResourceManager {
    std::string connectText;  // carries the password: wiped when the cookie goes
    std::string library;
};
std::mutex g_rmLock;
std::map<uint32_t, ResourceManager> g_rms;
uint32_t g_nextCookie = 0;
// Each attempt that opens a resource manager takes a fresh rmid, so no attempt shares one with an
// open made before it.
std::atomic<int> g_nextRecoveryRmid{0x7000};

// ---- transactions

class Transaction;
std::mutex g_txnLock;
std::set<const ITransaction *> g_live;  // transactions not yet released, to check what callers pass
std::atomic<uint32_t> g_nextTxn{0};

// Compares the pointer without following it, so a null, foreign or released transaction is refused
// before it is cast to Transaction. The answer holds for the moment of the call; the caller's own
// reference must keep the object alive afterwards.
bool Live(const ITransaction *t) {
    std::lock_guard<std::mutex> guard(g_txnLock);
    return g_live.count(t) != 0;
}

// One resource's enlistment: the coordinator's reference on the resource, what reopens its
// resource manager, and the answer of the request in progress.
class Enlistment final : public ITransactionEnlistmentAsync {
public:
    // Takes a reference that the destructor gives back. resource must not be null: it is used here
    // without a check, and EnlistWithRM refuses null beforehand.
    Enlistment(ITransactionResourceAsync *r, const DtcXid &x, ResourceManager rm)
        : resource(r), xid(x), rm(std::move(rm)) {
        resource->AddRef();
    }
    ~Enlistment() {
        Wipe(rm.connectText);
        resource->Release();
    }

    HRESULT QueryInterface(const Guid &, void **out) override {
        if (out) *out = nullptr;
        return kE_NOINTERFACE;
    }
    // The transaction owns its enlistments.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT PrepareRequestDone(HRESULT result, void *, void *) override { return Done(result); }
    HRESULT CommitRequestDone(HRESULT result) override { return Done(result); }
    HRESULT AbortRequestDone(HRESULT result) override { return Done(result); }

    // Sends one request and waits for its completion; the request's own answer stands when no
    // completion comes.
    template <typename Request>
    HRESULT Ask(Request &&request) {
        {
            // Cleared before the request is sent, because the resource may complete it from inside
            // the call. Clearing it afterwards would lose that answer.
            std::lock_guard<std::mutex> guard(m_);
            answered_ = false;
        }
        // Called without m_ held, so that a completion made on this same thread can take the lock
        // in Done.
        const HRESULT returned = request(resource);
        std::unique_lock<std::mutex> lock(m_);
        // The condition is tested before waiting, so a completion that is already there costs no
        // time. A request that never completes, even one that returned a failure, holds the thread
        // for the full 30 seconds.
        if (!done_.wait_for(lock, kCompletionWait, [this] { return answered_; })) return returned;
        return answer_;
    }

    ITransactionResourceAsync *resource;
    DtcXid xid;
    ResourceManager rm;
    bool prepared = false, readOnly = false;

private:
    // May run on whichever thread the resource completes from. Answer and flag change under one
    // lock, so Ask cannot see the flag without its answer.
    HRESULT Done(HRESULT result) {
        std::lock_guard<std::mutex> guard(m_);
        answer_ = result;
        answered_ = true;
        done_.notify_all();
        return kS_OK;
    }

    std::mutex m_;
    std::condition_variable done_;
    bool answered_ = false;
    HRESULT answer_ = kS_OK;
};

// Completes a branch whose commit or abort request failed: reopens its resource manager
// through the switch, looks for the XID among the prepared branches and commits or rolls it
// back; retried until done.
bool Recover(Enlistment &e, bool commit) {
    for (int attempt = 0; attempt < kRecoveryAttempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(kRecoveryPause);
        {
            std::lock_guard<std::mutex> guard(g_hookLock);
            // Counts attempts, not branches: a branch finished at the third try adds 3, and
            // several failed branches of one commit add up.
            ++g_recoveries;
        }
        GetXaSwitchFn get = nullptr;
        void *library = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_hookLock);
            // Copied so that the lock is free again before the recovery calls, which may take
            // long.
            get = g_getSwitch;
        }
        if (!get) {
            // Loaded only when no hook names the function. A library or export that cannot be
            // found leaves get null, and the attempt counts as failed.
            library = dlopen(e.rm.library.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library) get = reinterpret_cast<GetXaSwitchFn>(dlsym(library, "GetXaSwitch"));
        }
        XaSwitch *sw = nullptr;
        bool done = false;
        if (get && get(0, &sw) == kS_OK && sw) {
            // The open and close entries take a plain char *, so they get a writable copy with its
            // own closing null. It is zeroed below because it holds the connect text.
            std::vector<char> text(e.rm.connectText.begin(), e.rm.connectText.end());
            text.push_back('\0');
            const int rmid = g_nextRecoveryRmid.fetch_add(1);
            if (sw->xa_open_entry(text.data(), rmid, 0) == 0) {
                DtcXid found[16];
                // Both flags together start and end the recovery scan in one call, which returns
                // at most 16 branches.
                const int n = sw->xa_recover_entry(found, 16, rmid, kTmStartRscan | kTmEndRscan);
                // A negative count is an error and becomes rc, so the attempt is repeated.
                // Otherwise rc starts at 0, and an XID missing from the list counts as already
                // completed.
                int rc = n < 0 ? n : 0;
                for (int i = 0; i < n; ++i) {
                    const DtcXid &f = found[i];
                    // data holds both parts end to end without a separator, so the lengths must
                    // match too: transaction 1 with cookie 23 and transaction 12 with cookie 3
                    // have the same bytes.
                    if (f.formatID == e.xid.formatID && f.gtrid_length == e.xid.gtrid_length &&
                        f.bqual_length == e.xid.bqual_length &&
                        memcmp(f.data, e.xid.data, static_cast<size_t>(f.gtrid_length + f.bqual_length)) == 0)
                        rc = commit ? sw->xa_commit_entry(&e.xid, rmid, 0) : sw->xa_rollback_entry(&e.xid, rmid, 0);
                }
                sw->xa_close_entry(text.data(), rmid, 0);
                // Any code but 0, a heuristic one included, leads to another attempt.
                done = rc == 0;
            }
            std::fill(text.begin(), text.end(), '\0');
        }
        // Unloaded last, since the switch functions called above may live in the library.
        if (library) dlclose(library);
        if (done) return true;
    }
    return false;
}

// Begins with one reference, which belongs to the caller of BeginTransaction. Enlistments collect
// in enlisted_ until Complete takes them; m_ guards that list and completing_.
class Transaction final : public ITransaction {
public:
    Transaction() : number_(++g_nextTxn) {}

    HRESULT QueryInterface(const Guid &iid, void **out) override {
        if (!out) return kE_INVALIDARG;
        *out = nullptr;
        if (!(iid == kIID_IUnknown)) return kE_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown *>(this);
        return kS_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            {
                // Taken out of g_live before the delete, so that Live stops accepting the address
                // before the memory can be reused.
                std::lock_guard<std::mutex> guard(g_txnLock);
                g_live.erase(this);
            }
            delete this;
        }
        return left;
    }

    // Commit and Abort ignore their arguments and return only when the phases have run, even if
    // Abort is asked to be asynchronous.
    HRESULT Commit(int32_t, uint32_t, uint32_t) override { return Complete(true); }
    HRESULT Abort(void *, int32_t, int32_t) override { return Complete(false); }

    // The branch of the resource manager with this cookie.
    DtcXid Xid(uint32_t cookie) const {
        // The same number and cookie give the same XID each time, so ConvertTridToXID and
        // EnlistWithRM name one branch. Transaction 7 with cookie 2 has a gtrid_length of 10 (nine
        // fixed characters and a digit) and a bqual_length of 1.
        DtcXid x{};
        x.formatID = 0x44544358;  // "DTCX"
        const std::string gtrid = "stand-in-" + std::to_string(number_);
        const std::string bqual = std::to_string(cookie);
        x.gtrid_length = static_cast<long>(gtrid.size());
        x.bqual_length = static_cast<long>(bqual.size());
        // A uint32_t has at most 10 digits, so at most 9 + 10 + 10 = 29 of the 128 bytes are used.
        memcpy(x.data, gtrid.data(), gtrid.size());
        memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
        return x;
    }

    HRESULT Enlist(ITransactionResourceAsync *resource, const DtcXid &xid, ResourceManager rm,
                   ITransactionEnlistmentAsync **out) {
        std::lock_guard<std::mutex> guard(m_);
        // The list was taken when the phases began; a resource added now would miss them.
        if (completing_) return kXACT_E_NOTRANSACTION;
        // The pointer handed out is borrowed: it is valid until Complete clears the list, whatever
        // the caller does with AddRef and Release.
        enlisted_.push_back(std::make_unique<Enlistment>(resource, xid, std::move(rm)));
        *out = enlisted_.back().get();
        return kS_OK;
    }

    ITransactionResourceAsync *Resource(size_t index) {
        std::lock_guard<std::mutex> guard(m_);
        // During a commit or abort the list has been swapped out, so the answer is null.
        return index < enlisted_.size() ? enlisted_[index]->resource : nullptr;
    }

    ~Transaction() = default;

private:
    // Both phases, each on a thread of the coordinator's own; the enlistments end with it.
    HRESULT Complete(bool commit) {
        std::vector<std::unique_ptr<Enlistment>> list;
        {
            std::lock_guard<std::mutex> guard(m_);
            // A second Commit or Abort during the first is turned away, so the phases cannot
            // overlap.
            if (completing_) return kE_UNEXPECTED;
            completing_ = true;
            list.swap(enlisted_);
        }
        bool ok = commit;
        if (commit) {
            // The thread is joined before ok and list are used again, so they are shared by
            // reference without a lock.
            std::thread prepare([&] {
                {
                    std::lock_guard<std::mutex> guard(g_hookLock);
                    g_prepareThread = ThreadId();
                }
                for (auto &e : list) {
                    const HRESULT hr =
                        e->Ask([](ITransactionResourceAsync *r) { return r->PrepareRequest(0, 0, 0, 0); });
                    // The loop goes on after a failure; the resources that did prepare are then
                    // aborted in the second phase.
                    if (Failed(hr)) ok = false;
                    // Read-only is a success code, so it leaves ok true, but prepared stays false
                    // and the second phase passes the resource over.
                    e->readOnly = hr == kXACT_S_READONLY;
                    e->prepared = !Failed(hr) && !e->readOnly;
                }
            });
            prepare.join();
        }
        if (ok) {
            std::unique_lock<std::mutex> lock(g_hookLock);
            // Reached only by a commit with no failed prepare. Clearing g_resume first makes an
            // earlier ResumeCommit count for nothing, and the wait frees g_hookLock so that
            // WaitPaused and ResumeCommit can get in.
            if (g_pause) {
                g_paused = true;
                g_resume = false;
                g_pauseChanged.notify_all();
                g_pauseChanged.wait(lock, [] { return g_resume; });
                g_paused = false;
            }
        }
        bool inDoubt = false;
        std::thread second([&] {
            {
                std::lock_guard<std::mutex> guard(g_hookLock);
                g_secondThread = ThreadId();
                g_recoveries = 0;
            }
            for (auto &e : list) {
                if (e->readOnly) continue;
                if (ok) {
                    if (!e->prepared) continue;
                    const HRESULT hr = e->Ask([](ITransactionResourceAsync *r) { return r->CommitRequest(0, nullptr); });
                    if (Failed(hr) && !Recover(*e, true)) inDoubt = true;
                } else {
                    const HRESULT hr =
                        e->Ask([](ITransactionResourceAsync *r) { return r->AbortRequest(nullptr, 0, nullptr); });
                    // A resource that did not prepare has no prepared branch to find through the
                    // switch, so its failed abort is not recovered. This includes every resource
                    // of a plain Abort.
                    if (Failed(hr) && e->prepared) Recover(*e, false);
                }
            }
        });
        second.join();
        list.clear();  // the coordinator's references on the resources go
        {
            std::lock_guard<std::mutex> guard(m_);
            completing_ = false;
        }
        // ok starts false for Abort, which therefore answers kS_OK whatever the resources said; a
        // Commit that ended in an abort answers kXACT_E_ABORTED.
        if (!ok) return commit ? kXACT_E_ABORTED : kS_OK;
        return inDoubt ? kXACT_E_INDOUBT : kS_OK;
    }

    const uint32_t number_;
    std::atomic<uint32_t> refs_{1};
    std::mutex m_;
    bool completing_ = false;
    std::vector<std::unique_ptr<Enlistment>> enlisted_;
};

// ---- the helper, the manager and the allocator: one of each per process

class Helper final : public IDtcToXaHelperSinglePipe {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override {
        if (!out) return kE_INVALIDARG;
        *out = nullptr;
        if (!(iid == kIID_IUnknown || iid == kIID_IDtcToXaHelperSinglePipe)) return kE_NOINTERFACE;
        *out = this;
        return kS_OK;
    }
    // One static object serves the whole process, so the count is fixed and Release deletes
    // nothing.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    HRESULT XARMCreate(const char *connect_text, const char *library, uint32_t *cookie) override {
        HRESULT hr;
        // Tested before the arguments, so a planned failure is answered even when they are bad.
        if (Faulted(Call::kXARMCreate, &hr)) return hr;
        if (!connect_text || !library || !cookie) return kE_INVALIDARG;
        std::lock_guard<std::mutex> guard(g_rmLock);
        *cookie = ++g_nextCookie;
        g_rms[*cookie] = ResourceManager{connect_text, library};
        // Taken while g_rmLock is held. Code that needs both locks must keep this order, or two
        // threads can block each other.
        std::lock_guard<std::mutex> hooks(g_hookLock);
        g_lastLibrary = library;
        return kS_OK;
    }

    HRESULT ConvertTridToXID(ITransaction *transaction, uint32_t cookie, DtcXid *xid) override {
        HRESULT hr;
        if (Faulted(Call::kConvertTridToXID, &hr)) return hr;
        if (!xid) return kE_INVALIDARG;
        if (!Live(transaction)) return kXACT_E_NOTRANSACTION;
        *xid = static_cast<Transaction *>(transaction)->Xid(cookie);
        return kS_OK;
    }

    HRESULT EnlistWithRM(uint32_t cookie, ITransaction *transaction, ITransactionResourceAsync *resource,
                         ITransactionEnlistmentAsync **enlistment) override {
        HRESULT hr;
        if (Faulted(Call::kEnlistWithRM, &hr)) return hr;
        if (!resource || !enlistment) return kE_INVALIDARG;
        if (!Live(transaction)) return kXACT_E_NOTRANSACTION;
        ResourceManager rm;
        {
            std::lock_guard<std::mutex> guard(g_rmLock);
            auto it = g_rms.find(cookie);
            if (it == g_rms.end()) return kE_INVALIDARG;
            // Copied, so that the enlistment can still recover after ReleaseRMCookie has erased
            // the entry.
            rm = it->second;
        }
        auto *t = static_cast<Transaction *>(transaction);
        return t->Enlist(resource, t->Xid(cookie), std::move(rm), enlistment);
    }

    void ReleaseRMCookie(uint32_t cookie, int32_t) override {
        std::lock_guard<std::mutex> guard(g_rmLock);
        auto it = g_rms.find(cookie);
        if (it == g_rms.end()) return;
        Wipe(it->second.connectText);
        g_rms.erase(it);
    }
};

Helper g_helper;

class Manager final : public IUnknown {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override {
        HRESULT hr;
        if (!out) return kE_INVALIDARG;
        *out = nullptr;
        if (Faulted(Call::kQueryHelper, &hr)) return hr;
        if (iid == kIID_IUnknown) {
            *out = this;
            return kS_OK;
        }
        // Every other interface is asked of the helper, which is how a caller gets from the
        // manager to it.
        return g_helper.QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

Manager g_manager;

class Allocator final : public ITaskAllocator {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override {
        if (!out) return kE_INVALIDARG;
        *out = iid == kIID_IUnknown ? this : nullptr;
        return *out ? kS_OK : kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void *Alloc(size_t size) override { return malloc(size); }
    void Free(void *block) override { free(block); }
};

Allocator g_allocator;

}  // namespace

extern "C" HRESULT DtcGetTransactionManager(const char *, const char *, const Guid *iid, uint32_t, uint16_t, void *,
                                            void **out) {
    HRESULT hr;
    if (!out || !iid) return kE_INVALIDARG;
    *out = nullptr;
    if (Faulted(Call::kGetTransactionManager, &hr)) return hr;
    return g_manager.QueryInterface(*iid, out);
}

extern "C" HRESULT CoGetMalloc(uint32_t context, ITaskAllocator **out) {
    HRESULT hr;
    if (!out) return kE_INVALIDARG;
    *out = nullptr;
    if (Faulted(Call::kGetMalloc, &hr)) return hr;
    if (context != 1) return kE_INVALIDARG;
    *out = &g_allocator;
    return kS_OK;
}

ITransaction *BeginTransaction() {
    auto *t = new (std::nothrow) Transaction();
    if (!t) return nullptr;
    std::lock_guard<std::mutex> guard(g_txnLock);
    // The helper refuses a transaction that is not in this set, so it is entered before the caller
    // gets the pointer.
    g_live.insert(t);
    return t;
}

void FailCall(Call call, HRESULT result, int times) {
    // Call{} is the first value, so this keeps the index inside g_faults; other values are
    // ignored.
    if (call < Call{} || call >= Call::kCount) return;
    std::lock_guard<std::mutex> guard(g_hookLock);
    // Replaces what was planned for this call before; a times of 0 cancels it.
    g_faults[static_cast<int>(call)] = Fault{result, times};
}

void PauseBetweenPhases(bool on) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    // Turning the pause off does not free a commit that is already waiting; ResumeCommit or
    // ResetHooks does.
    g_pause = on;
}

bool WaitPaused(int timeout_ms) {
    std::unique_lock<std::mutex> lock(g_hookLock);
    return g_pauseChanged.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_paused; });
}

void ResumeCommit() {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_resume = true;
    g_pauseChanged.notify_all();
}

void LastPhaseThreads(long *prepare_thread, long *second_thread) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    if (prepare_thread) *prepare_thread = g_prepareThread;
    if (second_thread) *second_thread = g_secondThread;
}

int LastRecoveryAttempts() {
    std::lock_guard<std::mutex> guard(g_hookLock);
    return g_recoveries;
}

const char *LastRegisteredLibrary() {
    std::lock_guard<std::mutex> guard(g_hookLock);
    // The pointer leads into g_lastLibrary and holds until the next XARMCreate that registers a
    // library.
    return g_lastLibrary.c_str();
}

void UseGetXaSwitch(GetXaSwitchFn get) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_getSwitch = get;
}

ITransactionResourceAsync *EnlistedResource(ITransaction *transaction, int index) {
    if (!Live(transaction) || index < 0) return nullptr;
    return static_cast<Transaction *>(transaction)->Resource(static_cast<size_t>(index));
}

void ResetHooks() {
    std::lock_guard<std::mutex> guard(g_hookLock);
    for (Fault &f : g_faults) f = Fault{};
    g_pause = false;
    // Frees a commit that waits between its phases. The recorded thread ids, recovery count and
    // library name are kept.
    g_resume = true;
    g_pauseChanged.notify_all();
    g_getSwitch = nullptr;
}

}  // namespace dtc
