// Agent connect and disconnect, and the local transaction state machine.
#pragma once

#include <cstdint>
#include <string>

#include "drv_inf/agent_environment.h"

namespace ifx::agent {

// Modes of SetTxnState.
enum TxnMode : int32_t {
    kTxnAutocommitOn = 1,
    kTxnAutocommitOff = 2,
    kTxnBegin = 3,
    kTxnCommit = 4,
    kTxnRollback = 5,
};

// 0 or a DriverErrorCode; 15 for an unknown mode. Nothing happens inside a global transaction
// or on a database without logging.
int32_t SetTxnState(AgentConnection *c, int32_t mode);
int32_t BeginLocalTxn(AgentConnection *c);
int32_t CommitLocalTxn(AgentConnection *c);
int32_t RollbackLocalTxn(AgentConnection *c);

// The V, P, S and H connect options of a data source.
struct ConnectOptionWords {
    std::string service, protocol, host, server;
    bool serverGiven = false;
};
// Parses the option words with getopt("V:P:S:H:"); unknown letters are logged and ignored.
// Called with the process mutex held (getopt keeps process-wide state).
void ParseConnectOptionWords(const char *text, ConnectOptionWords *out);

// Database names the agent passes on: no path separator, at most this many characters.
inline constexpr std::size_t kMaxDatabaseName = 128;
bool DatabaseNameAcceptable(const char *name);

}  // namespace ifx::agent
