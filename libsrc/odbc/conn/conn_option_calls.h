// The cores of SQLSetConnectOption and SQLGetConnectOption, which the attribute calls share,
// and the connection-level statement defaults.
#pragma once

#include <sql.h>

#include <cstdint>

namespace ifx::odbc {

struct ConnRecord;

// option: read as unsigned 16-bit; value: an integer or the address of a text (UCS-2 for
// the width mark 'W').
SQLRETURN SetConnectOptionImpl(ConnRecord *conn, uint32_t option, uintptr_t value, int width_mark);
// Integers are written as 32-bit values (the owner window as a pointer); texts narrow, or
// UCS-2 for 'W', cut to text_size bytes with their terminator.
SQLRETURN GetConnectOptionImpl(ConnRecord *conn, uint32_t option, void *value, int width_mark,
                               int32_t text_size);
// The size a text of the ODBC 2 call, which has no buffer length, is cut to.
inline constexpr int32_t kOptionTextBytes = 257;
// Stores a statement option as the connection's default for new statements and sets it on
// every statement the connection has.
SQLRETURN ConnSetStmtDefault(ConnRecord *conn, uint32_t option, uintptr_t value);
// The asynchronous setting of the connection and of every statement it has.
void ConnSetAsyncEnable(ConnRecord *conn, bool on);

}  // namespace ifx::odbc
