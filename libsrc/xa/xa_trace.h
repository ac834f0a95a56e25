// The XA trace: the lines of the XA switch on the "-xa" trace file, each with the calling
// thread's id in front, and the names of the X/Open return codes.
#pragma once

// "XA_OK", "XAER_RMERR", ... for the X/Open return codes; "Unknown" for any other value.
const char *xa_code_name(int code);

// One line with the thread prefix; formatted only while a trace is on.
void xa_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line without the prefix.
void xa_trace_plain(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "Call returned: <name>(<code>)", and the code.
int xa_trace_result(int code);
