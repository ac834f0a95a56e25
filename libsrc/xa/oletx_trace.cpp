// OLE-Tx trace lines and HRESULT names. The lines go through the trace module, whose lock
// already orders them with the XA switch's lines on the same file.
#include "xa/oletx_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "seam/xa_odbc_services.h"

namespace {

// Turns HRESULTs into names and writes trace lines through the XA trace. Opening sets an attached
// flag that the line writer tests along with the XA trace's own state, so lines come out only
// between an open that found the trace on and the next close. The result tracer formats through
// the same writer and hands its argument back.
struct HResultNameRow {
    uint32_t hr;
    const char *name;
};

constexpr HResultNameRow kHResultNames[] = {
    {0x00000000, "S_OK"},
    {0x0004D000, "XACT_S_ASYNC"},
    {0x0004D002, "XACT_S_READONLY"},
    {0x0004D008, "XACT_S_ABORTING"},
    {0x0004D009, "XACT_S_SINGLEPHASE"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004004, "E_ABORT"},
    {0x80004005, "E_FAIL"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80044002, "E_ZEL_DSN2HNDL_FAIL"},
    {0x8004D001, "XACT_E_CANTRETAIN"},
    {0x8004D002, "XACT_E_COMMITFAILED"},
    {0x8004D008, "XACT_E_ISOLATIONLEVEL"},
    {0x8004D00B, "XACT_E_NOISORETAIN"},
    {0x8004D00E, "XACT_E_NOTRANSACTION"},
    {0x8004D00F, "XACT_E_NOTSUPPORTED"},
    {0x8004D013, "XACT_E_XTIONEXISTS"},
    {0x8004D016, "XACT_E_INDOUBT"},
    {0x8004D017, "XACT_E_NOTIMEOUT"},
    {0x8004D018, "XACT_E_ALREADYINPROGRESS"},
    {0x8004D019, "XACT_E_ABORTED"},
    {0x8004D01A, "XACT_E_LOGFULL"},
    {0x8004D01B, "XACT_E_TMNOTAVAILABLE"},
    {0x8004D01C, "XACT_E_CONNECTION_DOWN"},
    {0x8004D01D, "XACT_E_CONNECTION_DENIED"},
    {0x8004D103, "XACT_E_NOTSINGLEPHASE"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
};

std::atomic<bool> g_attached{false};

}  // namespace

const char *HResultName(int32_t hr) {
    // Failure codes are negative as int32_t, so the cast is needed to match the unsigned table:
    // -2147467259 becomes 0x80004005, "E_FAIL".
    for (const HResultNameRow &r : kHResultNames)
        if (r.hr == static_cast<uint32_t>(hr)) return r.name;
    return "Unknown!";
}

void OleTxTraceOpen() {
    XaTraceOpen();
    // The order matters: with the trace off the flag stays clear, so a later open can still
    // attach. The exchange lets one of several concurrent callers write the heading.
    if (!XaTraceOn() || g_attached.exchange(true)) return;
    XaTraceLine(false, "** Quorvane OLE Transactions Interface: Trace file **");
    char started[64];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(started, sizeof started, "** Started on %a %b %d, %H:%M **", &local);
    XaTraceLine(false, started);
    XaTraceLine(false, "");
}

void OleTxTraceClose() { g_attached.store(false); }

void OleTxTrace(const char *format, ...) {
    if (!g_attached.load() || !XaTraceOn()) return;
    char text[2048];  // longer messages are cut; none of the dispenser's comes near
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    XaTraceLine(true, text);
}

int32_t OleTxTraceResult(int32_t hr) {
    // Going through uint32_t prevents sign extension where long has 64 bits. Zero gets no 0x
    // prefix from the # flag, so S_OK prints as 00000000(S_OK).
    OleTxTrace("%s: Returned HRESULT: %#.8lx(%s)", hr >= 0 ? "Call success    " : "Call failure >>>",
               static_cast<unsigned long>(static_cast<uint32_t>(hr)), HResultName(hr));
    return hr;
}
