// The DTC resource dispenser: one per enlistment of a connection in a coordinator's
// transaction. It opens an XA session on the connection's agent, registers the resource
// manager with the coordinator's XA helper, starts the branch of the transaction's XID and
// answers the coordinator's prepare, commit and abort requests with the agent's XA calls.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "dtc/dtc_interfaces.h"
#include "seam/xa_odbc_services.h"
#include "seam/xa_session_hooks.h"
#include "seam/xopen_xa.h"
#include "xa/dtc_enlist.h"
#include "xa/oletx_trace.h"
#include "xa/xa_agent_calls.h"
#include "xa/xa_switch.h"

// The coordinator's XID and ours are one record: ConvertTridToXID writes straight into ours.
static_assert(sizeof(dtc::DtcXid) == sizeof(XID));
static_assert(offsetof(dtc::DtcXid, gtrid_length) == offsetof(XID, gtrid_length));
static_assert(offsetof(dtc::DtcXid, bqual_length) == offsetof(XID, bqual_length));
static_assert(offsetof(dtc::DtcXid, data) == offsetof(XID, data));

namespace ifx::xa {

// An empty base that serves callers as an opaque handle. Of() casts it back to the full class, so
// a handle must come from DtcDispenserCreate.
struct DtcDispenser {};

namespace {

using dtc::HRESULT;

// The top bit makes the value negative as an HRESULT, so the hr < 0 tests take it as a failure.
constexpr HRESULT E_XA_AGENT_FAIL = static_cast<HRESULT>(0x80044001u);

// Branch states.
enum BranchState : int32_t { kIdle = 0, kStarted = 1, kEnded = 2, kPrepared = 3, kHeuristic = 5 };

// Both this test and RolledBack include the ends of their range.
bool Heuristic(int rc) { return rc >= XaRc::kHeurMix && rc <= XaRc::kHeurHaz; }
bool RolledBack(int rc) { return rc >= XaRc::kRbBase && rc <= XaRc::kRbEnd; }

// ---- process-wide state

constinit host::ProcessLock g_listLock;  // the dispenser list and the driver's file name
// The vector is created on first use and never deleted, so it stays usable while static objects
// are destroyed at process exit. Callers hold g_listLock.
std::vector<class COdbcResourceDispenser *> &DispenserList() {
    static auto *list = new std::vector<COdbcResourceDispenser *>;
    return *list;
}
std::string &DriverFileName() {
    static auto *name = new std::string;
    return *name;
}

// Guards the start and end of the support as a whole. DtcSupportTerm holds it while it takes
// g_listLock and each dispenser's m_csLock, so code inside those locks must not ask for this one.
constinit host::ProcessLock g_supportLock;
bool g_supportStarted = false;
dtc::ITaskAllocator *g_allocator = nullptr;

// rmids of the dispensers' XA sessions: unique in the process.
std::atomic<int32_t> g_nextRmid{0};

// The path of this library, as the coordinator must load it for recovery.
bool OwnFileName(std::string *out) {
    // Looking up the address of a function in this library yields the file it was loaded from. An
    // empty name counts as failure.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&OwnFileName), &info) || !info.dli_fname || !*info.dli_fname) return false;
    *out = info.dli_fname;
    return true;
}

// ---- the dispenser

class CResourceDispenserBase : public dtc::IUnknown {
public:
    virtual ~CResourceDispenserBase() = default;
    // Must succeed before RMEnlist, which needs the helper and the cookie obtained here.
    virtual HRESULT RMConnect() = 0;
    virtual HRESULT RMEnlist() = 0;
    virtual HRESULT GetResourceDispenser(CResourceDispenserBase **out) = 0;
};

class COdbcResourceDispenser;

// The callback object the coordinator holds; it shares the dispenser's count and identity.
class CImpITransactionResourceAsync final : public dtc::ITransactionResourceAsync {
public:
    explicit CImpITransactionResourceAsync(COdbcResourceDispenser *owner) : m_pOwner(owner) {}
    HRESULT QueryInterface(const dtc::Guid &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT PrepareRequest(int32_t retaining, uint32_t rm_flags, int32_t want_moniker, int32_t single_phase) override;
    HRESULT CommitRequest(uint32_t rm_flags, void *new_unit_of_work) override;
    HRESULT AbortRequest(void *reason, int32_t retaining, void *new_unit_of_work) override;
    HRESULT TMDown() override;

private:
    // Not counted: the dispenser owns this object through m_pAsync, and a reference taken here
    // counts on the dispenser, so the owner outlives its callback.
    COdbcResourceDispenser *m_pOwner;
};

class COdbcResourceDispenser final : public CResourceDispenserBase, public DtcDispenser {
public:
    // The count starts at 0 and DtcDispenserCreate adds the first reference. The object enters the
    // process-wide list here, so DtcDispenserDeleteAll can reach it even if it never connects.
    COdbcResourceDispenser(dtc::ITransaction *transaction, AgentHandle connection, const AgentBinding &binding,
                           std::shared_ptr<host::CallLock> lock, const char *text)
        : m_pConnLock(std::move(lock)),
          m_strConnect(text ? text : ""),
          m_hConnect(connection),
          m_binding(binding),
          m_pTransaction(transaction) {
        OleTxTrace("COdbcResourceDispenser::COdbcResourceDispenser()");
        m_pAsync.reset(new (std::nothrow) CImpITransactionResourceAsync(this));
        std::lock_guard<host::ProcessLock> guard(g_listLock);
        DispenserList().push_back(this);
    }

    ~COdbcResourceDispenser() override {
        OleTxTrace("COdbcResourceDispenser::~COdbcResourceDispenser()");
        // Does nothing when DtcDispenserDeleteAll has already shut this dispenser.
        Shut();
        std::fill(m_strConnect.begin(), m_strConnect.end(), '\0');
    }

    HRESULT QueryInterface(const dtc::Guid &iid, void **out) override {
        OleTxTrace("COdbcResourceDispense::QueryInterface()");
        if (!out) return OleTxTraceResult(dtc::kE_INVALIDARG);
        *out = nullptr;
        // The callback object forwards its QueryInterface here, so a request for IUnknown gives
        // the same pointer from either object.
        if (iid == dtc::kIID_IUnknown) {
            *out = static_cast<dtc::IUnknown *>(this);
        } else if (iid == dtc::kIID_ITransactionResourceAsync && m_pAsync) {
            *out = static_cast<dtc::ITransactionResourceAsync *>(m_pAsync.get());
        } else {
            return OleTxTraceResult(dtc::kE_NOINTERFACE);
        }
        AddRef();
        return OleTxTraceResult(dtc::kS_OK);
    }

    uint32_t AddRef() override {
        const int32_t count = m_cRef.fetch_add(1) + 1;
        OleTxTrace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void *>(this),
                   static_cast<unsigned long>(m_hConnect), count);
        OleTxTraceResult(count);
        return static_cast<uint32_t>(count);
    }

    uint32_t Release() override {
        OleTxTrace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void *>(this),
                   static_cast<unsigned long>(m_hConnect), m_cRef.load() - 1);
        const int32_t left = m_cRef.fetch_sub(1) - 1;  // the decision rests on this value alone
        if (left != 0) {
            OleTxTrace("Call returned: %lu", static_cast<unsigned long>(left));
            return static_cast<uint32_t>(left);
        }
        {
            std::lock_guard<host::ProcessLock> guard(g_listLock);
            auto &list = DispenserList();
            // Not there once the shut-down took it: ended then, and kept until this release.
            if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
        }
        // Runs after g_listLock is given back, because the destructor's Shut may make agent calls.
        // Nothing below may touch a member.
        delete this;
        OleTxTrace("Call returned: %lu", 0ul);
        return 0;
    }

    // Hands out a borrowed pointer: the count does not change, and the caller must already hold a
    // reference.
    HRESULT GetResourceDispenser(CResourceDispenserBase **out) override {
        if (!out) return dtc::kE_INVALIDARG;
        *out = this;
        return dtc::kS_OK;
    }

    HRESULT RMConnect() override {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("COdbcResourceDispenser::RMConnect()");
        dtc::IUnknown *manager = nullptr;
        HRESULT hr = dtc::DtcGetTransactionManager(nullptr, nullptr, &dtc::kIID_IUnknown, 0, 0, nullptr,
                                                   reinterpret_cast<void **>(&manager));
        // A success code without a pointer is turned into a failure too, so the code below can use
        // manager freely.
        if (hr < 0 || !manager) return OleTxTraceResult(hr < 0 ? hr : dtc::kE_FAIL);
        dtc::IDtcToXaHelperSinglePipe *helper = nullptr;
        hr = manager->QueryInterface(dtc::kIID_IDtcToXaHelperSinglePipe, reinterpret_cast<void **>(&helper));
        if (hr < 0 || !helper) {
            manager->Release();
            return OleTxTraceResult(hr < 0 ? hr : dtc::kE_NOINTERFACE);
        }
        // On success the helper's reference passes to m_pHelper and Shut releases it. On failure
        // it is released here, and RMEnlist then finds m_pHelper null and refuses.
        hr = Connect(helper);
        if (hr >= 0)
            m_pHelper = helper;
        else
            helper->Release();
        manager->Release();
        return OleTxTraceResult(hr);
    }

    HRESULT RMEnlist() override {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("COdbcResourceDispenser::RMEnlist()");
        if (!m_pHelper) return OleTxTraceResult(dtc::kE_UNEXPECTED);
        // Fills m_xid in place; each later agent call for the branch names it by this XID and
        // m_rmid.
        HRESULT hr = m_pHelper->ConvertTridToXID(m_pTransaction, m_rmCookie, reinterpret_cast<dtc::DtcXid *>(&m_xid));
        if (hr < 0) return OleTxTraceResult(hr);
        if (xa_agent_start(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kNoFlags) != XaRc::kOk)
            return OleTxTraceResult(E_XA_AGENT_FAIL);
        // Set before the coordinator is asked to enlist, so that if EnlistWithRM fails, Shut still
        // finds a started branch and rolls it back.
        m_nState = kStarted;
        hr = m_pHelper->EnlistWithRM(m_rmCookie, m_pTransaction, m_pAsync.get(), &m_pEnlistment);
        return OleTxTraceResult(hr);
    }

    // Ends the branch if it is still started, prepares it and reports the result to the
    // coordinator. Only a successful prepare leaves the connection's call lock taken.
    HRESULT Prepare(int32_t single_phase) {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)", single_phase);
        HRESULT hr = dtc::kS_OK;
        bool prepare = true;
        if (m_nState == kStarted) {
            const int rc = xa_agent_end(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kSuccess);
            if (rc == XaRc::kOk) {
                m_nState = kEnded;
            } else {
                // The state stays kStarted here, so a later Shut still ends and rolls back the
                // branch.
                hr = rc == XaRc::kReadOnly ? dtc::kXACT_S_READONLY : dtc::kE_FAIL;
                prepare = false;
            }
        }
        if (prepare) {
            const int rc = xa_agent_prepare(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kNoFlags);
            if (rc == XaRc::kOk) {
                m_nState = kPrepared;
                // Held until Commit, Abort, TransactionManagerDown or Shut gives it back. The wait
                // for it happens inside m_csLock, so a thread that holds the call lock must not
                // wait for m_csLock.
                TakeConnLock();
            } else if (rc == XaRc::kReadOnly) {
                // A read-only branch has no second phase: it is finished at once and the call lock
                // is not taken.
                m_nState = kIdle;
                hr = dtc::kXACT_S_READONLY;
            } else {
                // After a resource manager error the branch counts as ended but alive, so Shut or
                // TransactionManagerDown still rolls it back. Any other failure counts as the end
                // of the branch.
                m_nState = rc == XaRc::kRmError ? kEnded : kIdle;
                hr = dtc::kE_FAIL;
            }
        }
        if (m_pEnlistment) m_pEnlistment->PrepareRequestDone(hr, nullptr, nullptr);
        return OleTxTraceResult(hr);
    }

    HRESULT Commit() {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("CImpITransactionResourceAsync::CommitRequest()");
        const int rc = xa_agent_commit(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kNoFlags);
        HRESULT hr = dtc::kE_FAIL;
        if (rc == XaRc::kOk) {
            m_nState = kIdle;
            hr = dtc::kS_OK;
        } else if (rc == XaRc::kRetry) {
            // still prepared: the connection's calls keep waiting
        } else {
            // Neither state counts as in a branch, so Shut makes no rollback after a failed or
            // heuristic commit.
            m_nState = Heuristic(rc) ? kHeuristic : kIdle;
        }
        // After a retry answer the state is still kPrepared, so the lock stays held although the
        // coordinator is told kE_FAIL.
        if (m_nState != kPrepared) GiveConnLock();
        if (m_pEnlistment) m_pEnlistment->CommitRequestDone(hr);
        return OleTxTraceResult(hr);
    }

    HRESULT Abort() {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("CImpITransactionResourceAsync::AbortRequest()");
        int rc = XaRc::kOk;
        bool rollback = true;
        if (m_nState == kStarted) {
            rc = xa_agent_end(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kSuccess);
            if (rc == XaRc::kOk) {
                m_nState = kEnded;
            } else if (!RolledBack(rc)) {
                rollback = false;  // the end's answer stands for the rollback's
            }
        }
        if (rollback) {
            rc = xa_agent_rollback(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kNoFlags);
            if (rc == XaRc::kNoSuchXid || RolledBack(rc)) rc = XaRc::kOk;  // rolled back already
        }
        // Given back whatever the rollback answered: unlike Commit, no result here keeps the
        // connection waiting.
        GiveConnLock();
        HRESULT hr = dtc::kE_FAIL;
        if (rc == XaRc::kOk) {
            m_nState = kIdle;
            hr = dtc::kS_OK;
        } else {
            m_nState = Heuristic(rc) ? kHeuristic : kIdle;
        }
        if (m_pEnlistment) m_pEnlistment->AbortRequestDone(hr);
        return OleTxTraceResult(hr);
    }

    // The coordinator went away: a branch not yet prepared is rolled back; a prepared one is
    // left for the coordinator's recovery (it may have decided commit), and the connection's
    // calls go on.
    HRESULT TransactionManagerDown() {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        OleTxTrace("CImpITransactionResourceAsync::TMDown()");
        HRESULT hr = dtc::kS_OK;
        if (m_nState == kPrepared) {
            // The state stays kPrepared, so Shut makes no rollback later and InBranch goes on
            // answering true.
            GiveConnLock();
        } else if (m_nState == kStarted || m_nState == kEnded) {
            hr = RollBackUnprepared() ? dtc::kS_OK : dtc::kE_FAIL;
        }
        return OleTxTraceResult(hr);
    }

    // Ends what the dispenser holds: the branch, the call lock, the XA session, the cookie and
    // the helper. Once only (the shut-down may come before the last release).
    void Shut() {
        std::lock_guard<host::CriticalSection> guard(m_csLock);
        if (m_shut) return;
        m_shut = true;
        // The order matters: the rollback needs the open XA session, and the cookie can only be
        // released while the helper is still held.
        if (m_nState == kStarted || m_nState == kEnded) RollBackUnprepared();
        GiveConnLock();
        if (m_fXaOpen) {
            char info[256];
            // Nothing is cut: Connect filled m_strXaInfo from a buffer of the same 256 bytes.
            snprintf(info, sizeof info, "%s", m_strXaInfo.c_str());
            xa_agent_close(&m_binding, m_hConnect, info, m_rmid, XaFlag::kNoFlags);
            m_fXaOpen = 0;
        }
        if (m_rmCookie && m_pHelper) m_pHelper->ReleaseRMCookie(m_rmCookie, 1);
        m_rmCookie = 0;
        if (m_pHelper) m_pHelper->Release();
        m_pHelper = nullptr;
    }

    void *Transaction() const { return m_pTransaction; }
    // Read without m_csLock: the application asks inside its call lock, which a prepare
    // request takes inside m_csLock.
    bool InBranch() const {
        const int32_t s = m_nState.load();
        return s == kStarted || s == kEnded || s == kPrepared;
    }

private:
    HRESULT Connect(dtc::IDtcToXaHelperSinglePipe *helper) {
        // The counter starts at 0, so the first session gets rmid 1.
        m_rmid = g_nextRmid.fetch_add(1) + 1;
        // The data source: after the leading "DSN=" up to the first ";".
        std::string dsn;
        // For "DSN=sales;UID=x" the semicolon is at 9, so 9 - 4 = 5 characters from position 4
        // give "sales". Without a semicolon the count becomes huge and the rest of the text is
        // taken. Text that does not start with exactly "DSN=" leaves the name empty.
        if (m_strConnect.compare(0, 4, "DSN=") == 0) dsn = m_strConnect.substr(4, m_strConnect.find(';') - 4);
        if (dsn.size() > 255) dsn.resize(255);
        char xaInfo[256];
        XaDataSourceSetting(dsn.c_str(), "XaInfo", xaInfo, sizeof xaInfo);
        m_strXaInfo = xaInfo;
        if (xa_agent_open(&m_binding, m_hConnect, xaInfo, m_rmid, XaFlag::kNoFlags) != XaRc::kOk)
            return E_XA_AGENT_FAIL;
        // From here on Shut must close the session, also when a later step of this method fails.
        m_fXaOpen = 1;
        std::string library;
        {
            std::lock_guard<host::ProcessLock> guard(g_listLock);
            // Looked up once for the process and then reused. A failed lookup leaves the name
            // empty, so the next connect tries again.
            if (DriverFileName().empty()) OwnFileName(&DriverFileName());
            library = DriverFileName();
        }
        if (library.empty()) return dtc::kE_FAIL;
        return helper->XARMCreate(m_strConnect.c_str(), library.c_str(), &m_rmCookie);
    }

    // Completes a branch that was started and never prepared; false when the agent refused.
    bool RollBackUnprepared() {
        // The answer to the end is not kept, because the rollback that follows decides the result.
        if (m_nState == kStarted) xa_agent_end(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kFail);
        const int rc = xa_agent_rollback(&m_binding, m_hConnect, &m_xid, m_rmid, XaFlag::kNoFlags);
        // Set even when the agent refused, so the rollback is not tried a second time.
        m_nState = kIdle;
        return rc == XaRc::kOk || rc == XaRc::kNoSuchXid || RolledBack(rc);
    }

    // The connection's calls wait while the branch is in doubt. The coordinator may give the
    // lock back on another thread than the one that took it.
    void TakeConnLock() {
        // The flag makes repeated takes and gives harmless. It is read and written only under
        // m_csLock, which every caller of these two methods holds. Without a call lock nothing is
        // taken.
        if (m_holdsConnLock || !m_pConnLock) return;
        m_pConnLock->take();
        m_holdsConnLock = true;
    }
    void GiveConnLock() {
        if (!m_holdsConnLock) return;
        m_holdsConnLock = false;
        m_pConnLock->give();
    }

    std::atomic<int32_t> m_cRef{0};
    host::CriticalSection m_csLock;
    std::unique_ptr<CImpITransactionResourceAsync> m_pAsync;
    // Shared, so the lock still exists if the coordinator holds the dispenser longer than the
    // connection lives.
    std::shared_ptr<host::CallLock> m_pConnLock;
    bool m_holdsConnLock = false;
    std::string m_strConnect;
    AgentHandle m_hConnect;
    // A copy, so the caller's binding need not outlive DtcDispenserCreate.
    AgentBinding m_binding;
    int32_t m_rmid = 0;
    int32_t m_fXaOpen = 0;
    std::string m_strXaInfo;
    // Written under m_csLock, but atomic because InBranch reads it without that lock.
    std::atomic<int32_t> m_nState{kIdle};
    // Stored without AddRef, so the creator must keep the transaction alive until the enlistment
    // is made.
    dtc::ITransaction *m_pTransaction;
    uint32_t m_rmCookie = 0;
    XID m_xid{};
    dtc::IDtcToXaHelperSinglePipe *m_pHelper = nullptr;
    // Null until EnlistWithRM fills it, which is why each report to the coordinator tests it
    // first.
    dtc::ITransactionEnlistmentAsync *m_pEnlistment = nullptr;
    bool m_shut = false;
};

HRESULT CImpITransactionResourceAsync::QueryInterface(const dtc::Guid &iid, void **out) {
    return m_pOwner->QueryInterface(iid, out);
}
uint32_t CImpITransactionResourceAsync::AddRef() { return m_pOwner->AddRef(); }
uint32_t CImpITransactionResourceAsync::Release() { return m_pOwner->Release(); }
HRESULT CImpITransactionResourceAsync::PrepareRequest(int32_t, uint32_t, int32_t, int32_t single_phase) {
    return m_pOwner->Prepare(single_phase);
}
HRESULT CImpITransactionResourceAsync::CommitRequest(uint32_t, void *) { return m_pOwner->Commit(); }
HRESULT CImpITransactionResourceAsync::AbortRequest(void *, int32_t, void *) { return m_pOwner->Abort(); }
HRESULT CImpITransactionResourceAsync::TMDown() { return m_pOwner->TransactionManagerDown(); }

COdbcResourceDispenser *Of(DtcDispenser *d) { return static_cast<COdbcResourceDispenser *>(d); }

}  // namespace

// Repeated calls return 0 without effect. The started flag is set last, so a call that fails to
// get the allocator can be repeated.
int32_t DtcSupportInit() {
    std::lock_guard<host::ProcessLock> guard(g_supportLock);
    if (g_supportStarted) return 0;
    dtc::ITaskAllocator *allocator = nullptr;
    if (dtc::CoGetMalloc(1, &allocator) < 0 || !allocator) return -1;
    g_allocator = allocator;
    OleTxTraceOpen();
    xa_switch_init();
    g_supportStarted = true;
    return 0;
}

// The returned handle carries one reference, which the caller gives back with DtcDispenserRelease.
// The result is null without a binding or when memory runs out; a null connection text is taken as
// empty.
DtcDispenser *DtcDispenserCreate(void *transaction, AgentHandle agent_connection, const AgentBinding *binding,
                                 std::shared_ptr<host::CallLock> call_lock, const char *connection_text) {
    if (!binding) return nullptr;
    auto *d = new (std::nothrow) COdbcResourceDispenser(static_cast<dtc::ITransaction *>(transaction),
                                                        agent_connection, *binding, std::move(call_lock),
                                                        connection_text);
    if (!d) return nullptr;
    d->AddRef();
    CResourceDispenserBase *out = nullptr;
    d->GetResourceDispenser(&out);
    return static_cast<COdbcResourceDispenser *>(out);
}

// Any non-negative HRESULT counts as success, so success codes other than kS_OK also give 0.
int32_t DtcDispenserConnect(DtcDispenser *d) { return d && Of(d)->RMConnect() >= 0 ? 0 : -1; }
int32_t DtcDispenserEnlist(DtcDispenser *d) { return d && Of(d)->RMEnlist() >= 0 ? 0 : -1; }
// Returns the references left: 0 means that the dispenser is gone, -1 that the handle was null.
int32_t DtcDispenserRelease(DtcDispenser *d) { return d ? static_cast<int32_t>(Of(d)->Release()) : -1; }
void *DtcDispenserTransaction(const DtcDispenser *d) {
    return d ? static_cast<const COdbcResourceDispenser *>(d)->Transaction() : nullptr;
}
bool DtcDispenserInBranch(const DtcDispenser *d) {
    return d && static_cast<const COdbcResourceDispenser *>(d)->InBranch();
}

void DtcDispenserDeleteAll() {
    // Every dispenser is ended: branches completed, sessions closed, call locks given back.
    // The memory of one that the coordinator still holds goes with its last release, so no
    // request of the coordinator meets a freed dispenser.
    std::vector<COdbcResourceDispenser *> list;
    {
        std::lock_guard<host::ProcessLock> guard(g_listLock);
        // Swapping empties the shared list in one step, so Shut runs without g_listLock. Connect
        // takes that lock inside m_csLock, and holding it here across Shut would reverse the
        // order.
        list.swap(DispenserList());
    }
    for (COdbcResourceDispenser *d : list) d->Shut();
}

}  // namespace ifx::xa

void DtcSupportTerm() {
    using namespace ifx::xa;
    std::lock_guard<ifx::host::ProcessLock> guard(g_supportLock);
    if (!g_supportStarted) return;
    // Comes first because Shut still makes agent calls and needs the coordinator's helper.
    DtcDispenserDeleteAll();
    OleTxTraceClose();  // the XA switch's end writes the last line and closes the stream
    TP_Term();
    if (g_allocator) g_allocator->Release();
    g_allocator = nullptr;
    // Cleared at the end, still under g_supportLock, so a later DtcSupportInit starts everything
    // afresh.
    g_supportStarted = false;
}
