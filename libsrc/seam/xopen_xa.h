// The X/Open XA interface as a transaction manager on Linux x86-64 sees it: the transaction
// branch identifier (XID), the resource manager's switch record, and the flag and return
// values. The integer fields are `long`, as the published layout has them, so a transaction
// manager built against its own xa.h reads our records unchanged.
#pragma once

struct xid_t {
    long formatID;      // -1: the null XID
    long gtrid_length;  // 1 to 64
    long bqual_length;  // 0 to 64
    char data[128];     // the global transaction id, then the branch qualifier
};
using XID = xid_t;

inline constexpr int kXaRmNameSize = 32;
inline constexpr int kXaMaxGtridSize = 64;
inline constexpr int kXaMaxBqualSize = 64;

struct xa_switch_t {
    char name[kXaRmNameSize];
    long flags;
    long version;
    int (*xa_open_entry)(char *info, int rmid, long flags);
    int (*xa_close_entry)(char *info, int rmid, long flags);
    int (*xa_start_entry)(XID *xid, int rmid, long flags);
    int (*xa_end_entry)(XID *xid, int rmid, long flags);
    int (*xa_rollback_entry)(XID *xid, int rmid, long flags);
    int (*xa_prepare_entry)(XID *xid, int rmid, long flags);
    int (*xa_commit_entry)(XID *xid, int rmid, long flags);
    int (*xa_recover_entry)(XID *xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(XID *xid, int rmid, long flags);
    int (*xa_complete_entry)(int *handle, int *retval, int rmid, long flags);
};

// Flags of the calls.
namespace XaFlag {
inline constexpr long kNoFlags = 0x00000000L;
inline constexpr long kJoin = 0x00200000L;       // TMJOIN
inline constexpr long kEndRScan = 0x00800000L;   // TMENDRSCAN
inline constexpr long kStartRScan = 0x01000000L; // TMSTARTRSCAN
inline constexpr long kSuspend = 0x02000000L;    // TMSUSPEND
inline constexpr long kSuccess = 0x04000000L;    // TMSUCCESS
inline constexpr long kResume = 0x08000000L;     // TMRESUME
inline constexpr long kFail = 0x20000000L;       // TMFAIL
inline constexpr long kOnePhase = 0x40000000L;   // TMONEPHASE
inline constexpr long kAsync = 0x80000000L;      // TMASYNC
}  // namespace XaFlag

// Return values.
namespace XaRc {
inline constexpr int kOk = 0;             // XA_OK
inline constexpr int kReadOnly = 3;       // XA_RDONLY
inline constexpr int kRetry = 4;          // XA_RETRY
inline constexpr int kHeurMix = 5;        // XA_HEURMIX: 5 to 8 say the branch was completed heuristically
inline constexpr int kHeurHaz = 8;        // XA_HEURHAZ
inline constexpr int kRbBase = 100;       // XA_RBBASE: 100 to 107 say the branch was rolled back
inline constexpr int kRbEnd = 107;        // XA_RBEND
inline constexpr int kRbRollback = 100;   // XA_RBROLLBACK
inline constexpr int kAsync = -2;         // XAER_ASYNC
inline constexpr int kRmError = -3;       // XAER_RMERR
inline constexpr int kNoSuchXid = -4;     // XAER_NOTA
inline constexpr int kInvalid = -5;       // XAER_INVAL
inline constexpr int kProtocol = -6;      // XAER_PROTO
inline constexpr int kRmFailed = -7;      // XAER_RMFAIL
inline constexpr int kDuplicateXid = -8;  // XAER_DUPID
inline constexpr int kOutside = -9;       // XAER_OUTSIDE
}  // namespace XaRc
