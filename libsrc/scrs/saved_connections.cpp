// scs_Connect and scs_EndConnect: the saved connection parameters and the key-column cache.
#include "scrs/saved_connections.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "util/hash_table.h"

namespace {

// A null text stays null and is no failure. The flag is only ever set, never cleared, so a caller
// can duplicate many texts and test it once at the end.
char *Dup(const char *text, bool *failed) {
  if (text == nullptr) return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) *failed = true;
  return copy;
}

void FreeText(const char *text, bool wipe = false) {
  if (text == nullptr) return;
  char *t = const_cast<char *>(text);
  // The wipe must come before free, and explicit_bzero is used because a plain memset on memory
  // about to be freed may be optimised away. It covers the text up to its terminator.
  if (wipe) explicit_bzero(t, strlen(t));
  free(t);
}

// Also accepts a half-filled record: texts not yet duplicated are null and are skipped.
void FreeSaved(SavedConnectInfo *s) {
  if (s == nullptr) return;
  for (const char *t : {s->server, s->connectionText, s->serverType, s->databasePath, s->dataSource,
                        s->connectOptions, s->userName, s->protocol})
    FreeText(t);
  FreeText(s->password, true);
  free(s);
}

SavedConnectInfo *CopyConnectInfo(const ConnectInfo *info) {
  // Zeroed memory keeps the fields that are not copied at 0 and lets FreeSaved run after a failed
  // duplication.
  auto *s = static_cast<SavedConnectInfo *>(calloc(1, sizeof(SavedConnectInfo)));
  if (s == nullptr) return nullptr;
  bool failed = false;
  s->server = Dup(info->server, &failed);
  s->connectionText = Dup(info->connectionText, &failed);
  s->serverType = Dup(info->serverType, &failed);
  s->databasePath = Dup(info->databasePath, &failed);
  s->dataSource = Dup(info->dataSource, &failed);
  s->connectOptions = Dup(info->connectOptions, &failed);
  s->readOnly = info->readOnly;
  s->userName = Dup(info->userName, &failed);
  s->password = Dup(info->password, &failed);
  s->loginTimeoutMark = info->loginTimeoutMark;
  s->protocol = Dup(info->protocol, &failed);
  // The connection text of a wide connection begins with a 4-byte marker holding no NUL.
  if (failed) {
    FreeSaved(s);
    return nullptr;
  }
  return s;
}

// Returns the address of the head pointer, which lives in word 0 of the environment's library
// words, so callers can link into an empty list or unlink the first node without a special case.
SavedConnectionNode **ListHead(AgentHandle server) {
  const AgentRecordAccess *a = scs_p_Access();
  void **words = a ? a->environmentLibraryWords(server) : nullptr;
  return words ? reinterpret_cast<SavedConnectionNode **>(&words[0]) : nullptr;
}

// Visitor for hash_table_foreach: the cache's values are ElemArray lists, each freed here before
// the table itself goes.
void FreeKeyColumnList(void *value, const void *, void *) {
  auto *list = static_cast<ElemArray *>(value);
  elem_array_free(&list, nullptr);
}

}  // namespace

int32_t scs_Connect(AgentHandle server, const ConnectInfo *info, AgentHandle *outConnection) {
  const AgentBinding *lower = scs_p_LowerBinding();
  const int32_t rc = AgentCall<&AgentOps::DRV_Connect>(lower, server, info, outConnection);
  if (rc != AgentRc::kSuccess) return rc;
  const AgentRecordAccess *a = scs_p_Access();
  if (a == nullptr || info == nullptr || outConnection == nullptr) return AgentRc::kNoMemory;
  const AgentHandle connection = *outConnection;
  // Everything that can fail is obtained before the list or the connection's words are touched, so
  // the failure branch only has to free these three allocations.
  SavedConnectInfo *copy = CopyConnectInfo(info);
  hash_table *cache = hash_table_new(kKeyColumnCacheBuckets, kKeyColumnCacheKeyBytes);
  auto *node = static_cast<SavedConnectionNode *>(calloc(1, sizeof(SavedConnectionNode)));
  SavedConnectionNode **head = ListHead(server);
  AgentHandle *serverWord = a->connectionServer(connection);
  void **cacheWord = a->connectionLibraryCache(connection);
  if (copy == nullptr || cache == nullptr || node == nullptr || head == nullptr || serverWord == nullptr ||
      cacheWord == nullptr) {
    // The agent connection stays open.
    FreeSaved(copy);
    if (cache) hash_table_free(cache);
    free(node);
    return AgentRc::kNoMemory;
  }
  // From here the node owns the copy. Its next is null from calloc, which ends the list once it is
  // appended.
  node->info = copy;
  node->connection = connection;
  {
    std::lock_guard guard(scs_p_HelperListLock());
    SavedConnectionNode **tail = head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
  }
  *serverWord = server;
  *cacheWord = cache;
  return AgentRc::kSuccess;
}

// Undoes scs_Connect in an order that matters: the server and cache words are reached through the
// connection, so they are read before the layer below disconnects it.
int32_t scs_EndConnect(AgentHandle connection) {
  const AgentRecordAccess *a = scs_p_Access();
  AgentHandle *serverWord = a ? a->connectionServer(connection) : nullptr;
  if (serverWord != nullptr) {
    SavedConnectionNode *found = nullptr;
    if (SavedConnectionNode **head = ListHead(*serverWord)) {
      std::lock_guard guard(scs_p_HelperListLock());
      for (SavedConnectionNode **link = head; *link != nullptr; link = &(*link)->next)
        if ((*link)->connection == connection) {
          // With A, B, C listed and B closing, link is the address of A's next, which then
          // receives C.
          found = *link;
          *link = found->next;
          break;
        }
    }
    // Freed outside the lock: once unlinked, the node can no longer be found by a lookup.
    if (found) {
      FreeSaved(found->info);
      free(found);
    }
    void **cacheWord = a->connectionLibraryCache(connection);
    if (cacheWord && *cacheWord) {
      auto *cache = static_cast<hash_table *>(*cacheWord);
      hash_table_foreach(cache, FreeKeyColumnList, nullptr);
      hash_table_free(cache);
      *cacheWord = nullptr;
    }
  }
  // The library's state is gone even when the agent refuses the disconnect.
  return AgentCall<&AgentOps::DRV_EndConnect>(scs_p_LowerBinding(), connection);
}

// Takes no lock itself. The caller's lock must span the use of the result, because scs_EndConnect
// frees the record soon after unlinking it.
const SavedConnectInfo *scs_p_FindSavedConnectInfo(AgentHandle server, AgentHandle connection) {
  SavedConnectionNode **head = ListHead(server);
  if (head == nullptr) return nullptr;
  for (SavedConnectionNode *n = *head; n != nullptr; n = n->next)
    if (n->connection == connection) return n->info;
  return nullptr;
}

hash_table *scs_p_KeyColumnCache(AgentHandle connection) {
  const AgentRecordAccess *a = scs_p_Access();
  void **word = a ? a->connectionLibraryCache(connection) : nullptr;
  return word ? static_cast<hash_table *>(*word) : nullptr;
}
