// The ODBC trace: an optional text file (or standard error) that receives a banner at start,
// one block of lines per ODBC call, the diagnostic log of the lower layers and closing lines.
// The file is named by ZEL_DEBUGFILE, else by the DebugFile setting of the driver's section.
#pragma once

#include <cstdio>
#include <string>

namespace ifx::odbc {

enum TraceStreamType : int { kTraceOdbc = 0, kTraceXa = 1 };

// 0 off, 1 standard-error mode, 2 file mode. Every writer does nothing while it is 0, so a
// caller may test it first to avoid formatting.
int TraceLevel();

// Opens the stream of the type when a trace file is configured; failures leave it closed.
void TraceOpen(int type);
// Writes the closing lines (to the ODBC trace) and closes the stream of the type.
void TraceClose(int type);
// One line on the ODBC trace (a newline is added), under the trace lock. Returns the level.
int TraceLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line on the XA trace; with thread_prefix set it starts with "[<thread id>] ".
int TraceLogXa(int thread_prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The statement text of a prepare, "  [text]", with the contents of every quoted literal
// written as *** (a literal may be a password: SET ENCRYPTION PASSWORD, CREATE USER).
void TraceSqlText(const char *text);
// The text with every quoted literal's contents replaced by ***.
std::string TraceMaskLiterals(const char *text);

// The open C stream of a type, or null; the start-up hangs its log sink on stream 0.
FILE *TraceStream(int type);

// The configured trace name: ZEL_DEBUGFILE when set (even empty), else the driver's
// DebugFile setting; empty means no trace.
std::string TraceConfiguredName();
// Expands the escapes of a trace name: $$ a dollar, $H the home folder (with a trailing
// '/'), $P the process id, $T the local time, $U the user name; any other "$x" and a final
// "$" vanish. The XA trace (type 1) appends "-xa".
std::string TraceExpandName(const char *name, int type);

}  // namespace ifx::odbc
