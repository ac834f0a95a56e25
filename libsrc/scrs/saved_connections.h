// What the cursor library keeps per agent connection: a copy of the parameters that opened it
// (so that a helper connection can be opened alike), on its environment's list, and the
// connection's cache of key-column lists.
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"

struct hash_table;

// A ConnectInfo with its texts duplicated; words 11 to 13 are not taken over. Lives in memory
// only; the password is wiped when freed and never logged.
using SavedConnectInfo = ConnectInfo;

struct SavedConnectionNode {
  SavedConnectInfo *info;
  AgentHandle connection;
  SavedConnectionNode *next;
};

inline constexpr int kKeyColumnCacheBuckets = 101;
inline constexpr int kKeyColumnCacheKeyBytes = 16;

// The copy of a connection's parameters (null when unknown), read under the helper-list lock.
// The caller copies what it needs before letting go of the lock.
const SavedConnectInfo *scs_p_FindSavedConnectInfo(AgentHandle server, AgentHandle connection);
// The connection's key-column cache (null when none).
hash_table *scs_p_KeyColumnCache(AgentHandle connection);
