// Agent messages: each agent record that can fail keeps a queue of AgentError records;
// the ODBC layer collects them as an AgentMessageList right after a failing call.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kAgentErrorTextSize = 2048;

// One queued message (heap record, zeroed when allocated).
struct AgentError {
  AgentError *next;                 // next message of the queue (oldest first)
  int32_t nativeCode;               // the Informix error number; 0 for the agent's own messages
  char text[kAgentErrorTextSize];   // NUL-terminated
  const char *sqlState;             // static SQLSTATE text of a driver error table row; not owned
};

// Embedded in each agent record that can fail. With keep 0 every new message first
// empties the queue; with keep set new messages are appended.
struct AgentMessageQueue {
  int32_t keep;
  AgentError *head;
};

// What DRV_GetMessages fills for its caller, who frees the texts and the array.
struct AgentMessageList {
  int32_t nativeCode;  // native code of the first message
  int32_t count;
  char **texts;        // count heap strings; an entry may be null
};
