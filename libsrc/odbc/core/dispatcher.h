// The call dispatcher: every ODBC entry point but SQLCancel hands its arguments to CallODBC
// with the static CallDescriptor of the call. CallODBC checks the driver is up, traces the
// call, resolves and checks the handle, keeps one call per connection (the busy mark), clears
// the handle's diagnostics, takes the locks, runs the callback and traces the result.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "odbc/core/diagnostics.h"

namespace ifx::odbc {

// Arguments travel in pointer-sized slots: signed values sign-extended, unsigned values
// zero-extended, pointers as they are.
using ArgSlot = intptr_t;

enum HandleKind : int32_t {
    kKindNone = 1,
    kKindEnv = 2,
    kKindDbc = 3,
    kKindStmt = 4,
    kKindDesc = 5,
};

// Kind 1 receives null and all arguments; kinds 2-5 the handle's record and the arguments
// after the handle.
using CallCallback = SQLRETURN (*)(void *record, const ArgSlot *args);

struct CallDescriptor {
    const char *name;          // without "SQL"
    const char *trace_format;  // "" = no argument line
    int32_t reset_diagnostics;
    int32_t kind;
    CallCallback callback;
};

enum class CallId : int {
#define IFX_CALL(id, name, kind, reset, format, callback) id,
#include "odbc/core/call_list.h"
    kCount
};
inline constexpr int kCallDescriptorCount = static_cast<int>(CallId::kCount);

extern const CallDescriptor kCallDescriptors[kCallDescriptorCount];
inline const CallDescriptor &Descriptor(CallId id) { return kCallDescriptors[static_cast<int>(id)]; }

// The callbacks named by the call list.
#define IFX_CALL(id, name, kind, reset, format, callback) SQLRETURN callback(void *record, const ArgSlot *args);
#include "odbc/core/call_list.h"

// Statement and descriptor calls hold their record from the lookup to the return line (the
// lifetime rule in odbc/stmt/statement.h).
SQLRETURN CallODBC(const CallDescriptor &desc, SQLHANDLE handle, const ArgSlot *args, int argc);

template <typename T>
inline ArgSlot ToSlot(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<ArgSlot>(value);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<ArgSlot>(value);
    } else {
        return static_cast<ArgSlot>(static_cast<uintptr_t>(value));
    }
}
inline ArgSlot ToSlot(std::nullptr_t) { return 0; }

// Dispatch(id, handle, args...) for kinds 2-5; DispatchNoHandle(id, args...) for kind 1.
template <typename... A>
inline SQLRETURN Dispatch(CallId id, SQLHANDLE handle, A... args) {
    const ArgSlot slots[] = {ToSlot(args)..., 0};
    return CallODBC(Descriptor(id), handle, slots, static_cast<int>(sizeof...(A)));
}
template <typename... A>
inline SQLRETURN DispatchNoHandle(CallId id, A... args) {
    const ArgSlot slots[] = {ToSlot(args)..., 0};
    return CallODBC(Descriptor(id), SQL_NULL_HANDLE, slots, static_cast<int>(sizeof...(A)));
}

// Reading slots back in a callback.
template <typename T>
inline T SlotAs(ArgSlot slot) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else {
        return static_cast<T>(slot);
    }
}

// The handle value of an id and back; a value above 32 bits is no handle.
inline SQLHANDLE HandleValue(uint32_t id) { return reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(id)); }
inline bool HandleIdOf(SQLHANDLE handle, uint32_t *id) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v > 0xFFFFFFFFu) return false;
    *id = static_cast<uint32_t>(v);
    return true;
}

// Renders a trace format from argument slots, cut at 250 characters.
std::string FormatTraceArgs(const char *format, const ArgSlot *args, int argc);
inline constexpr size_t kTraceArgLineMax = 250;
// "SUCCESS", "ERROR", ... "UNKNOWN_ERROR".
const char *ReturnCodeName(SQLRETURN rc);

struct ConnRecord;
// The failover check after a failed call on a connection, one of its statements (kind 4) or
// descriptors (kind 5): the result to give the application.
SQLRETURN ConnFailoverEvent(ConnRecord *conn, int32_t kind, SQLRETURN result);
// 183 when a message holds "Failover completed.", 184 for "Failover aborted.", else 0.
DriverErrorCode FindFailoverMessage(const DiagNode *first);

// Runs work(context) holding the call lock of `other` as well as that of `running`, the
// connection whose call is running (SQLCopyDesc into another connection's descriptor). The two
// locks are taken in one fixed order, so that two opposite copies cannot each hold one and wait
// for the other: the running call lets its own lock (and the agent lock, when it holds it) go
// and takes it again for that, while its busy mark keeps every other call off its connection.
SQLRETURN WithSecondConnection(ConnRecord *running, ConnRecord *other, SQLRETURN (*work)(void *), void *context);

// SQLCancel, beside the dispatcher.
SQLRETURN CancelStatement(SQLHSTMT handle);

// Sets the DriverErrorCode of a live handle of the given kind (the wide entry points' 01004).
void SetHandleError(int32_t kind, SQLHANDLE handle, DriverErrorCode code);

// The callback's answer for a call whose implementation lives in a module not yet built:
// code 43 ("Driver not capable") on the handle's record, SQL_ERROR.
SQLRETURN NotCapable(int32_t kind, void *record);

}  // namespace ifx::odbc
