// Agent message queues: what the server or the agent said about the last failure of an
// environment, connection or cursor, kept until the ODBC layer collects it.
#pragma once

#include <cstdint>

#include "seam/agent_message_records.h"

namespace ifx::agent {

// Every queue operation ignores a null queue.
void AppendMessages(AgentMessageQueue *queue, AgentError *chain);
void ClearMessages(AgentMessageQueue *queue);
// Empty the queue unless its keep flag is set, then append one message; a failed
// allocation adds nothing.
void PostAgentCode(AgentMessageQueue *queue, int32_t code);
void PostServerCode(AgentMessageQueue *queue, int32_t informixError);
// The runtime's current SQLCODE and, when not 0, its ISAM code.
void PostSqlcaError(AgentMessageQueue *queue);
// An agent message with a text of its own and the SQLSTATE of the given code.
void PostAgentText(AgentMessageQueue *queue, int32_t code, const char *text);

// New heap records (null when memory runs out).
AgentError *NewAgentError(int32_t code);
AgentError *NewServerError(int32_t informixError);

// The agent's result code for a server error number; unmapped numbers give dflt.
int32_t MapSqlCode(int32_t informixError, int32_t dflt);
// The SQLSTATE of MapSqlCode(informixError, 15).
const char *SqlStateOfCode(int32_t informixError);

// Moves the queue's messages into the list as "[Informix Server]%s[SQLSTATE:%s]" texts.
// 0, or 16 when memory runs out (the queue is then kept).
int32_t TakeMessages(AgentMessageQueue *queue, AgentMessageList *out);

}  // namespace ifx::agent
