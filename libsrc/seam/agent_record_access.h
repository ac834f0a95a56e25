// The fields of the agent's records that the cursor library keeps its own state in or reads,
// reached by agent handle. The agent's records are its own; the agent fills this access
// record when it hands out its binding, before the cursor library is installed over it, and
// the library (or a test's scripted agent) reads through it. Every function answers null or
// -1 for an unknown handle.
#pragma once

#include <cstdint>

#include "seam/agent_message_records.h"
#include "seam/agent_ops.h"

struct ScrollCursor;

struct AgentRecordAccess {
  ScrollCursor *(*cursorScroll)(AgentHandle cursor);
  AgentMessageQueue *(*cursorQueue)(AgentHandle cursor);
  // The statement text the cursor keeps from its last prepare; null while nothing is prepared.
  const char *(*cursorPreparedText)(AgentHandle cursor);
  // Parameter markers of the prepared statement.
  int32_t (*cursorMarkerCount)(AgentHandle cursor);
  // SQL_MAX_LENGTH of the cursor, 0 for none.
  int32_t (*cursorMaxLength)(AgentHandle cursor);
  AgentMessageQueue *(*connectionQueue)(AgentHandle connection);
  // The word that keeps the connection's server (environment) handle.
  AgentHandle *(*connectionServer)(AgentHandle connection);
  // The word that keeps the connection's key-column cache.
  void **(*connectionLibraryCache)(AgentHandle connection);
  // The three words an agent environment keeps for the library (the first: its saved
  // connections).
  void **(*environmentLibraryWords)(AgentHandle server);
  // Data at execution of the cursor's pending positioned update or add (BeginSetPosDAE).
  int32_t (*cursorBeginSetPosDAE)(AgentHandle cursor);
};

void AgentRecordAccessSet(const AgentRecordAccess *access);
// Null until an agent has set it.
const AgentRecordAccess *AgentRecordAccessGet();
