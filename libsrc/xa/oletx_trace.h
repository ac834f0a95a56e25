// The OLE-Tx trace of the DTC support: its lines on the XA trace file, each with the calling
// thread's id in front, and the names of HRESULTs.
#pragma once

#include <cstdint>

// "S_OK", "XACT_E_ABORTED", ...; "Unknown!" for any other value.
const char *HResultName(int32_t hr);

// Opens the XA trace when it is not open and writes the heading; a no-op while no trace is
// configured.
void OleTxTraceOpen();
// Detaches: the XA switch's end closes the stream after its own last line.
void OleTxTraceClose();
// One line, formatted only while the trace is attached.
void OleTxTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "Call success    : Returned HRESULT: ..." for results of 0 or more, "Call failure >>>: ..."
// for negative ones; returns hr.
int32_t OleTxTraceResult(int32_t hr);
