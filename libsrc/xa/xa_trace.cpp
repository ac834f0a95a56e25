// XA trace lines and return-code names.
#include "xa/xa_trace.h"

#include <cstdarg>
#include <cstdio>

#include "seam/xa_odbc_services.h"

namespace {

// Formats printf-style trace text and hands it to XaTraceLine, with or without the thread prefix.
// The two variadic functions ask XaTraceOn first, so nothing is formatted while tracing is off.
// xa_trace_result gives back the code it logs, so a caller can trace and return a result in one
// expression.
struct CodeName {
    int code;
    const char *name;
};

constexpr CodeName kCodeNames[] = {
    {0, "XA_OK"},          {3, "XA_RDONLY"},        {4, "XA_RETRY"},         {5, "XA_HEURMIX"},
    {6, "XA_HEURRB"},      {7, "XA_HEURCOM"},       {8, "XA_HEURHAZ"},       {9, "XA_NOMIGRATE"},
    {100, "XA_RBROLLBACK"}, {101, "XA_RBCOMMFAIL"}, {102, "XA_RBDEADLOCK"},  {103, "XA_RBINTEGRITY"},
    {105, "XA_RBPROTO"},   {106, "XA_RBTIMEOUT"},   {107, "XA_RBTRANSIENT"}, {-2, "XAER_ASYNC"},
    {-3, "XAER_RMERR"},    {-4, "XAER_NOTA"},       {-5, "XAER_INVAL"},      {-6, "XAER_PROTO"},
    {-7, "XAER_RMFAIL"},   {-8, "XAER_DUPID"},      {-9, "XAER_OUTSIDE"},
};

void Line(bool prefix, const char *format, va_list ap) {
    // vsnprintf cuts longer text to 511 characters and still ends it with a null, so a long line
    // loses its tail.
    char text[512];
    vsnprintf(text, sizeof text, format, ap);
    XaTraceLine(prefix, text);
}

}  // namespace

const char *xa_code_name(int code) {
    for (const CodeName &c : kCodeNames)
        if (c.code == code) return c.name;
    return "Unknown";
}

void xa_trace(const char *format, ...) {
    if (!XaTraceOn()) return;
    va_list ap;
    va_start(ap, format);
    Line(true, format, ap);
    va_end(ap);
}

void xa_trace_plain(const char *format, ...) {
    if (!XaTraceOn()) return;
    va_list ap;
    va_start(ap, format);
    Line(false, format, ap);
    va_end(ap);
}

int xa_trace_result(int code) {
    xa_trace("Call returned: %s(%d)", xa_code_name(code), code);
    return code;
}
