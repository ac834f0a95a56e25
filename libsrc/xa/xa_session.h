// What an XA session of the switch is made of: the ODBC environment all XA connections share,
// the ODBC connection each xa_open makes for itself, and the calling thread's open sessions,
// one per resource manager id, bound to the thread that opened them.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "seam/xa_odbc_services.h"
#include "seam/xopen_xa.h"

// Information strings and data source names are kept in 256-byte buffers.
inline constexpr std::size_t kXaInfoSize = 256;
inline constexpr std::size_t kXaMaxDsn = 255;

// ---- the environment

// A reference on the shared ODBC environment, made (ODBC version 3) with the first; null,
// with nothing counted, when it cannot be made.
SQLHENV xa_env_acquire();
// Gives one back; the environment is freed with the last.
void xa_env_release();
// The shared environment, or null while no XA connection holds it.
SQLHENV xa_env_handle();

// ---- one xa_open's connection

struct XaConnection {
    SQLHDBC hdbc = SQL_NULL_HDBC;
    bool connected = false;
    bool holdsEnvironment = false;
    XaConnectionAgent agent{};  // valid once connected
};

// Connects an ODBC connection of the driver with info as the connection string and learns
// its agent. 0, or -3 with every part of it given back already (the handle freed once).
int xa_conn_open(XaConnection *connection, const char *info);
// Disconnects and frees what the connection holds, its environment reference too.
void xa_conn_close(XaConnection *connection);

// ---- the data source

enum class XaDsnResult { kFound, kMissing, kTooLong };
// The DSN of an information string: the text after its first "DSN=" up to the next ';' or the
// end, trailing blanks removed. kTooLong for an information string of kXaInfoSize characters
// or more, or a DSN longer than kXaMaxDsn; nothing is copied then.
XaDsnResult xa_dsn_from_xainfo(const char *info, std::string *dsn);
// The data source's XaInfo setting (at most 255 characters; "" when absent).
std::string xa_read_xainfo(const std::string &dsn);

// ---- the calling thread's sessions

// A branch a session started and has not yet prepared or finished: what the thread's end
// must roll back.
struct XaOpenBranch {
    XID xid;
    bool associated;  // started or resumed, and not ended
};

struct XaThreadState {
    int rmid = 0;
    char info[kXaInfoSize] = {};  // the xa_open's information string
    uint32_t threadId = 0;
    std::unique_ptr<XaConnection> connection;
    std::vector<XaOpenBranch> branches;
};

// Stores a new session of the calling thread, which takes the connection; false, with the
// connection left to the caller, when it cannot be stored. A session stored once makes the
// thread's end close every session it still has.
bool xa_state_create(int rmid, const char *info, std::unique_ptr<XaConnection> &connection);
// The calling thread's session of the rmid (with info given: only one opened with exactly
// that information string), or null.
XaThreadState *xa_state_find(int rmid, const char *info);
// The session of the calling thread's latest xa_open still open, or null.
XaThreadState *xa_state_get();
// An xa_open of a session open already: it becomes the latest.
void xa_state_reopened(XaThreadState *state);
// Forgets the session and hands back its connection.
std::unique_ptr<XaConnection> xa_state_release(XaThreadState *state);

// Bookkeeping of a session's branches after a call answered rc.
void xa_state_started(XaThreadState *state, const XID *xid, int rc);
void xa_state_ended(XaThreadState *state, const XID *xid, int rc);
// prepare, commit, rollback and forget: the branch is done with (or prepared, and kept for
// recovery) unless the call failed.
void xa_state_settled(XaThreadState *state, const XID *xid, int rc);
