// The distributed-transaction coordinator's interfaces, as a resource manager meets them: our
// own abstract classes, in the order the driver calls them. They carry the shape of the
// coordinator's object model (reference counts, interface ids, asynchronous requests and
// their completions), not any binary layout of another platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dtc {

using HRESULT = int32_t;  // printed through uint32_t

inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kXACT_S_READONLY = 0x0004D002;
inline constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT kXACT_E_ABORTED = static_cast<HRESULT>(0x8004D019u);
inline constexpr HRESULT kXACT_E_INDOUBT = static_cast<HRESULT>(0x8004D016u);
inline constexpr HRESULT kXACT_E_NOTRANSACTION = static_cast<HRESULT>(0x8004D00Eu);

struct Guid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
    friend constexpr bool operator==(const Guid &, const Guid &) = default;
};

// Interface ids.
inline constexpr Guid kIID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIID_ITransactionResourceAsync{
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
inline constexpr Guid kIID_IDtcToXaHelperSinglePipe{
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

// The X/Open XID, with the long fields of a Linux xa.h.
struct DtcXid {
    long formatID;
    long gtrid_length;
    long bqual_length;
    char data[128];
};

// The X/Open switch record of a resource manager, as the coordinator calls it in recovery.
struct XaSwitch {
    char name[32];
    long flags, version;
    int (*xa_open_entry)(char *, int, long);
    int (*xa_close_entry)(char *, int, long);
    int (*xa_start_entry)(DtcXid *, int, long);
    int (*xa_end_entry)(DtcXid *, int, long);
    int (*xa_rollback_entry)(DtcXid *, int, long);
    int (*xa_prepare_entry)(DtcXid *, int, long);
    int (*xa_commit_entry)(DtcXid *, int, long);
    int (*xa_recover_entry)(DtcXid *, long, int, long);
    int (*xa_forget_entry)(DtcXid *, int, long);
    int (*xa_complete_entry)(int *, int *, int, long);
};

class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid &iid, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The application's transaction. Commit runs the two phases over every enlisted resource and
// answers once all of them are done (S_OK, or XACT_E_ABORTED when the transaction aborted).
class ITransaction : public IUnknown {
public:
    virtual HRESULT Commit(int32_t retaining, uint32_t commit_flags, uint32_t rm_flags) = 0;
    virtual HRESULT Abort(void *reason, int32_t retaining, int32_t async) = 0;

protected:
    ~ITransaction() = default;
};

// What the coordinator asks of an enlisted resource; each request is answered through the
// enlistment's matching ...Done call.
class ITransactionResourceAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequest(int32_t retaining, uint32_t rm_flags, int32_t want_moniker,
                                   int32_t single_phase) = 0;
    virtual HRESULT CommitRequest(uint32_t rm_flags, void *new_unit_of_work) = 0;
    virtual HRESULT AbortRequest(void *reason, int32_t retaining, void *new_unit_of_work) = 0;
    virtual HRESULT TMDown() = 0;

protected:
    ~ITransactionResourceAsync() = default;
};

// A resource's enlistment in one transaction.
class ITransactionEnlistmentAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequestDone(HRESULT result, void *moniker, void *reason) = 0;
    virtual HRESULT CommitRequestDone(HRESULT result) = 0;
    virtual HRESULT AbortRequestDone(HRESULT result) = 0;

protected:
    ~ITransactionEnlistmentAsync() = default;
};

// The bridge between the coordinator and an X/Open resource manager. XARMCreate registers the
// resource manager with the text that reopens it and the library whose GetXaSwitch export the
// coordinator uses for recovery.
class IDtcToXaHelperSinglePipe : public IUnknown {
public:
    virtual HRESULT XARMCreate(const char *connect_text, const char *library, uint32_t *cookie) = 0;
    virtual HRESULT ConvertTridToXID(ITransaction *transaction, uint32_t cookie, DtcXid *xid) = 0;
    virtual HRESULT EnlistWithRM(uint32_t cookie, ITransaction *transaction, ITransactionResourceAsync *resource,
                                 ITransactionEnlistmentAsync **enlistment) = 0;
    virtual void ReleaseRMCookie(uint32_t cookie, int32_t normal) = 0;

protected:
    ~IDtcToXaHelperSinglePipe() = default;
};

// The process's task allocator.
class ITaskAllocator : public IUnknown {
public:
    virtual void *Alloc(size_t size) = 0;
    virtual void Free(void *block) = 0;

protected:
    ~ITaskAllocator() = default;
};

// The transaction manager's accessor: host and manager name null for the local one; the
// manager's interface iid through out (the caller releases it).
extern "C" __attribute__((visibility("default"))) HRESULT DtcGetTransactionManager(
    const char *host, const char *tm_name, const Guid *iid, uint32_t reserved1, uint16_t reserved2, void *reserved3,
    void **out);

// The task allocator of memory context 1 (the caller releases it).
extern "C" __attribute__((visibility("default"))) HRESULT CoGetMalloc(uint32_t context, ITaskAllocator **out);

}  // namespace dtc
