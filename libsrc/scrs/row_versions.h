// The row-version table ZELRVC: a fingerprint of every row a dynamic cursor has shown, kept in
// the user's database, so that a later fetch can tell which rows changed since (status 2).
// The user creates the table with exactly four columns, in this order:
//   HCONN CHAR(8), HCURS CHAR(8), KEYVER CHAR(32), ROWVER CHAR(32)
// Its statements run on a helper connection and cursor of the layer below, one per registered
// cursor, so that they never disturb the cursor's own statements.
//
// HCONN and HCURS are 8 upper-case hexadecimal digits each. Handle values repeat in every
// process, and a cursor deletes its rows when it starts, so the digits are made unique among
// the live processes sharing a database: HCONN is the process id, HCURS the agent
// connection's slot (high 16 bits) and the cursor's slot (low 16 bits).
//
// Results are driver error codes: 0, 15, 16, 151 (the table is missing), or a code of the
// layer below.
#pragma once

#include <cstdint>

#include "host/locks.h"
#include "scrs/keyset_object.h"
#include "seam/agent_message_records.h"
#include "seam/agent_ops.h"
#include "seam/dataset.h"

// One helper connection and cursor.
struct RowVersionHelper {
  AgentHandle connection;
  AgentHandle cursor;
  int32_t useCount;  // 1 when made
  RowVersionHelper *next;
};

// The helpers of one agent environment, walked and changed only under the helper-list lock.
struct RowVersionHelperList {
  const AgentBinding *lower;  // every helper statement runs through it; set with the first node
  int32_t needsParamDescs;    // of the cursor that registered first
  RowVersionHelper *first;
};

// Embedded (by pointer) in each scroll cursor that checks row versions.
struct RowVersionLink {
  RowVersionHelperList *list;
  AgentHandle hConnection;  // the cursor's agent connection
  AgentHandle hCursor;      // the cursor's own lower cursor
  AgentHandle helperCursor;
};

// What the row-version table reaches of the cursor library and the agent's records. The cursor
// library's installation (scrs/cursor_library.cpp) sets it; until then RVC_Register answers 15.
struct RowVersionServices {
  // Guards every helper and saved-connection list.
  ifx::host::ProcessLock *helperListLock;
  // The parameters that opened the connection (null when unknown) and its server (environment)
  // handle; read under the lock.
  const ConnectInfo *(*savedConnectInfo)(AgentHandle connection, AgentHandle *outServer);
  // The helper list of the connection's agent environment (null for an unknown connection).
  RowVersionHelperList *(*helperList)(AgentHandle connection);
  AgentMessageQueue *(*cursorQueue)(AgentHandle cursor);
  AgentMessageQueue *(*connectionQueue)(AgentHandle connection);
  // Queues the driver error table's message of a code, as the agent queues its own.
  void (*postCode)(AgentMessageQueue *queue, int32_t code);
};
void RVC_SetServices(const RowVersionServices *services);

// One digest as the table holds it: 32 upper-case hexadecimal digits and a terminator.
struct RowDigestText {
  char hex[33];
};

// The MD5 digest of one row of a row block: for each column but those of the by-pointer kinds
// 15, 16 and 26, in order, its indicator (present or NULL), the length of its bytes and the
// bytes themselves, so that no two different rows share a digest by the way they are laid out.
void RVC_RowDigest(const Dataset *rows, uint32_t row, uint8_t out[16]);
void RVC_RowDigestText(const Dataset *rows, uint32_t row, RowDigestText *out);

// The 8-digit values the cursor's rows are stored under.
void RVC_HandleDigits(const RowVersionLink *link, char hconn[9], char hcurs[9]);

// Opens a helper connection and cursor for the cursor and fills its link.
int32_t RVC_Register(RowVersionLink *link, const AgentBinding *lower, AgentHandle hConnection, AgentHandle hCursor,
                     int32_t needsParamDescs);
// Deletes the cursor's rows from ZELRVC; on failure the cursor's queue gets the helper's
// messages and 151.
int32_t RVC_Forget(RowVersionLink *link);
// Compares the versions of the rows of a values block (row k with key row k of the keyset)
// with those stored and records them: status 0 unchanged or new (now stored), 2 changed since
// last recorded, 5 when storing its version failed. A block of 0 rows touches nothing.
int32_t RVC_Check(RowVersionLink *link, const KeysetObject *keyset, const Dataset *values, uint16_t *statuses);
// Stores the row digest of every row whose status is 2; a row that cannot be stored gets 5.
// 0 once the statement is prepared.
int32_t RVC_Update(RowVersionLink *link, const RowDigestText *keyDigests, const RowDigestText *rowDigests,
                   uint16_t *statuses, uint32_t count);
// Drops the cursor's use of its helper and ends the helper at its last use. 0.
int32_t RVC_Release(RowVersionLink *link);
// Moves the helper cursor's and then the helper connection's messages to the end of the
// cursor's queue while the helper is registered. The helper's connection, or 0.
AgentHandle RVC_MoveDiagnostics(RowVersionLink *link);
