// The row-version table ZELRVC: helper registration, the digests, and the check, update,
// insert and forget statements on the helper cursor.
#include "scrs/row_versions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/process.h"
#include "util/md5.h"

namespace {

constexpr int32_t kGeneral = 15;
constexpr int32_t kMemory = 16;
constexpr int32_t kNoVersionTable = 151;
constexpr InfoCode kRowsAffected = 0x32010000;
constexpr uint32_t kDigestDigits = 32;


// Stays null until RVC_SetServices. The pointer is stored, not a copy of the struct, so the
// services must outlive every call made here.
const RowVersionServices *g_services = nullptr;

bool ByPointer(int32_t valueType) { return DatasetTypeOwnsBuffers(valueType); }

// Writes the high half of each byte first, so 0x3A becomes "3A". The case matters because
// RVC_Check compares these digits with the stored ones as text.
void HexDigits(const uint8_t digest[16], char out[33]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  out[32] = '\0';
}

uint16_t SlotOf(AgentHandle h) { return static_cast<uint16_t>(h & 0xFFFF); }

// Moves every message of source to the end of destination; source is left empty.
void MoveMessages(AgentMessageQueue *destination, AgentMessageQueue *source) {
  // The nodes are relinked, not copied, and keep their order.
  if (destination == nullptr || source == nullptr || source->head == nullptr) return;
  AgentError **tail = &destination->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = source->head;
  source->head = nullptr;
}

// A parameter block of digest columns with one row: NUL-terminated text of 32 digits, which
// the agent binds as it binds any text parameter.
struct DigestParams {
  // Test rc before calling Set, since a failed construction may leave no cell to write to. One
  // block serves many executions, with Set overwriting the same row each time.
  Dataset ds{};
  int32_t rc;
  explicit DigestParams(uint16_t columns) {
    rc = DatasetInit(&ds, columns);
    for (uint16_t c = 0; rc == 0 && c < columns; ++c)
      rc = DatasetInsertColumn(&ds, c, CVT_SZ, DatasetElementSize(CVT_SZ, kDigestDigits));
    if (rc == 0) rc = DatasetAllocRows(&ds, 1);
    if (rc != 0) rc = kMemory;
    ds.rowsFilled = 1;
  }
  ~DigestParams() { DatasetFree(&ds); }
  // A copy would share the row buffers, and both destructors would free them.
  DigestParams(const DigestParams &) = delete;
  DigestParams &operator=(const DigestParams &) = delete;
  void Set(uint16_t column, const RowDigestText &digest) {
    memcpy(DatasetCell(&ds, column, 0), digest.hex, kDigestDigits + 1);
    // A negative indicator means NULL, so zero marks the cell as present.
    ds.columns[column].indicators[0] = 0;
  }
};

// Statements on the link's helper cursor through the list's lower binding.
struct Helper {
  const RowVersionLink *link;
  const AgentBinding *lower() const { return link->list->lower; }

  // The helper cursor holds one statement at a time. Each Prepare replaces the previous one, so
  // the executions of one statement must be finished before the next is prepared.
  int32_t Prepare(const std::string &sql) const {
    return AgentCall<&AgentOps::DRV_Prepare>(lower(), link->helperCursor, sql.c_str());
  }

  // One execution with a copy of the parameter block.
  int32_t Execute(const Dataset *params) const {
    if (params != nullptr) {
      Dataset *copy = nullptr;
      // The lower layer gets its own clone, because depending on the binding it may keep the block
      // it is handed. The caller's block therefore stays valid for the next row.
      if (DatasetClone(&copy, params) != 0 || copy == nullptr) return kMemory;
      const int32_t rc = AgentCall<&AgentOps::DRV_SetParams>(lower(), link->helperCursor, copy);
      // Comes before the rc test so that the clone is also freed when setting the parameters
      // failed.
      if (lower()->flags & kBindingCallerFrees) DatasetDelete(copy);
      if (rc != 0) return rc;
      if (link->list->needsParamDescs) {
        std::vector<ParamDescriptor> descs(params->columnCount, ParamDescriptor{1, 1, kDigestDigits, 0, 1});
        if (const int32_t d = AgentCall<&AgentOps::DRV_SetParamDescs>(
                lower(), link->helperCursor, static_cast<uint16_t>(descs.size()), descs.data());
            d != 0)
          return d;
      }
    }
    return AgentCall<&AgentOps::DRV_Execute>(lower(), link->helperCursor);
  }

  int32_t RowsAffected(int32_t *out) const {
    int16_t length = 0;
    return AgentCall<&AgentOps::DRV_GetInfo>(lower(), link->helperCursor, kRowsAffected, out,
                                             static_cast<int32_t>(sizeof *out), &length);
  }
};

std::string Quoted(const char *digits) { return std::string("'") + digits + "'"; }

// Limits a statement to one cursor's rows. With process id 0x1A2B, connection slot 3 and cursor
// slot 5 the condition reads HCONN = '00001A2B' AND HCURS = '00030005'. The values are hexadecimal
// digits only, so quoting them needs no escaping.
std::string Statement(const RowVersionLink *link, const char *head, const char *tail) {
  char h[9], c[9];
  RVC_HandleDigits(link, h, c);
  return std::string(head) + "HCONN = " + Quoted(h) + " AND HCURS = " + Quoted(c) + tail;
}

std::string CheckStatement(const RowVersionLink *link) {
  return Statement(link, "SELECT ROWVER FROM ZELRVC WHERE ", " AND KEYVER = ?");
}
std::string UpdateStatement(const RowVersionLink *link) {
  // The markers run row digest first, then key digest; the INSERT takes them the other way round.
  // The column numbers passed to Set must follow each statement's own order.
  return Statement(link, "UPDATE ZELRVC SET ROWVER = ? WHERE ", " AND KEYVER = ?");
}
std::string ForgetStatement(const RowVersionLink *link) { return Statement(link, "DELETE FROM ZELRVC WHERE ", ""); }
std::string InsertStatement(const RowVersionLink *link) {
  char h[9], c[9];
  RVC_HandleDigits(link, h, c);
  // No column names are given, so the values rely on the table's column order: HCONN, HCURS,
  // KEYVER, ROWVER.
  return "INSERT INTO ZELRVC VALUES ( " + Quoted(h) + ", " + Quoted(c) + ", ?, ?)";
}

// The first 32 characters of a fetched text cell, narrow or wide.
std::string FetchedDigits(const Dataset &rows) {
  std::string out;
  // No row or a NULL gives an empty string, which can never equal 32 digits, so RVC_Check takes a
  // NULL version as changed.
  if (rows.columnCount == 0 || rows.rowsFilled == 0 || rows.columns[0].indicators[0] < 0) return out;
  const uint8_t *bytes = nullptr;
  uint32_t length = 0;
  DatasetCellValue(rows.columns[0], 0, &bytes, &length);
  const int32_t type = rows.columns[0].valueType;
  const bool wide = type == CVT_WCHAR || type == CVT_WSZ || type == CVT_WCHAR_LEN32 || type == CVT_WCHAR_PTR;
  const uint32_t unit = wide ? 2 : 1;
  // Stops at 32 characters, which drops any terminator or padding, and never reads half of a wide
  // character.
  for (uint32_t i = 0; i + unit <= length && out.size() < kDigestDigits; i += unit) {
    uint16_t ch = bytes[i];
    if (wide) memcpy(&ch, bytes + i, sizeof ch);
    // A character outside ASCII becomes '?', which is no hexadecimal digit, so such text cannot
    // match a digest.
    out += static_cast<char>(ch < 0x80 ? ch : '?');
  }
  return out;
}

}  // namespace

void RVC_SetServices(const RowVersionServices *services) { g_services = services; }

void RVC_RowDigest(const Dataset *rows, uint32_t row, uint8_t out[16]) {
  md5_context ctx;
  md5_init(&ctx);
  for (uint16_t c = 0; rows != nullptr && c < rows->columnCount; ++c) {
    const DatasetColumn &col = rows->columns[c];
    // Columns of these kinds add nothing to the digest, not even the presence mark, so a change
    // confined to them leaves it as it was.
    if (ByPointer(col.valueType)) continue;
    const bool present = col.indicators[row] >= 0;
    const uint8_t mark = present ? 1 : 0;
    // The mark separates NULL from an empty value: NULL feeds only a 0, an empty value feeds a 1
    // and then a length of zero.
    md5_update(&ctx, &mark, 1);
    if (!present) continue;
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    DatasetCellValue(col, row, &bytes, &length);
    // The length fixes where each value ends. Without it the cells "AB","C" and "A","BC" would
    // feed the same bytes.
    md5_update(&ctx, &length, sizeof length);
    md5_update(&ctx, bytes, length);
  }
  md5_final(out, &ctx);
}

void RVC_RowDigestText(const Dataset *rows, uint32_t row, RowDigestText *out) {
  uint8_t digest[16];
  RVC_RowDigest(rows, row, digest);
  HexDigits(digest, out->hex);
}

void RVC_HandleDigits(const RowVersionLink *link, char hconn[9], char hcurs[9]) {
  const uint32_t process = ifx::host::process_id();
  // The connection's slot fills the high half and the cursor's the low half: slots 3 and 5 give
  // 0x00030005, stored as "00030005".
  const uint32_t slots = static_cast<uint32_t>(SlotOf(link->hConnection)) << 16 | SlotOf(link->hCursor);
  snprintf(hconn, 9, "%08" PRIX32, process);
  snprintf(hcurs, 9, "%08" PRIX32, slots);
}

int32_t RVC_Register(RowVersionLink *link, const AgentBinding *lower, AgentHandle hConnection, AgentHandle hCursor,
                     int32_t needsParamDescs) {
  const RowVersionServices *s = g_services;
  if (link == nullptr || lower == nullptr || s == nullptr) return kGeneral;
  RowVersionHelperList *list = s->helperList(hConnection);
  if (list == nullptr) return kGeneral;
  auto *node = new (std::nothrow) RowVersionHelper{};
  if (node == nullptr) return kMemory;
  int32_t rc = 0;
  {
    // Held through the connect because the saved connection parameters may only be read under this
    // lock, and the list is extended under it too.
    std::lock_guard guard(*s->helperListLock);
    AgentHandle server = 0;
    const ConnectInfo *info = s->savedConnectInfo(hConnection, &server);
    if (info == nullptr) rc = kGeneral;
    if (rc == 0) rc = AgentCall<&AgentOps::DRV_Connect>(lower, server, info, &node->connection);
    if (rc == 0) rc = AgentCall<&AgentOps::DRV_AllocCursor>(lower, node->connection, &node->cursor);
    // The helper is a second connection of the application's process: waiting for a lock the
    // application itself holds would never end, so its statements fail at once instead.
    if (rc == 0) rc = AgentCall<&AgentOps::DRV_Prepare>(lower, node->cursor, "SET LOCK MODE TO NOT WAIT");
    if (rc == 0) rc = AgentCall<&AgentOps::DRV_Execute>(lower, node->cursor);
    if (rc == 0) {
      node->useCount = 1;
      RowVersionHelper **tail = &list->first;
      while (*tail != nullptr) tail = &(*tail)->next;
      // Tested before the node is linked, so it holds for the first helper and again after the
      // list has emptied. Later registrations leave the binding and the flag alone.
      if (list->first == nullptr) {
        list->lower = lower;
        list->needsParamDescs = needsParamDescs;
      }
      *tail = node;
    }
  }
  if (rc != 0) {
    // The node was never linked, so nobody else can see it and no lock is needed. Its handles
    // started at zero, so a nonzero one shows how far the set-up got; the cursor ends before its
    // connection.
    if (node->cursor != 0) AgentCall<&AgentOps::DRV_EndCursor>(lower, node->cursor);
    if (node->connection != 0) AgentCall<&AgentOps::DRV_EndConnect>(lower, node->connection);
    delete node;
    return rc;
  }
  *link = RowVersionLink{list, hConnection, hCursor, node->cursor};
  return 0;
}

AgentHandle RVC_MoveDiagnostics(RowVersionLink *link) {
  const RowVersionServices *s = g_services;
  if (link == nullptr || link->list == nullptr || s == nullptr) return 0;
  // Taken here, so RVC_Forget and RVC_Check call this without holding it.
  std::lock_guard guard(*s->helperListLock);
  for (RowVersionHelper *n = link->list->first; n != nullptr; n = n->next) {
    if (n->cursor != link->helperCursor) continue;
    AgentMessageQueue *user = s->cursorQueue(link->hCursor);
    MoveMessages(user, s->cursorQueue(n->cursor));
    MoveMessages(user, s->connectionQueue(n->connection));
    return n->connection;
  }
  return 0;
}

int32_t RVC_Forget(RowVersionLink *link) {
  if (link == nullptr || link->list == nullptr) return kGeneral;
  const Helper helper{link};
  int32_t rc = helper.Prepare(ForgetStatement(link));
  if (rc == 0) rc = helper.Execute(nullptr);
  if (rc != 0 && g_services != nullptr) {
    AgentMessageQueue *user = g_services->cursorQueue(link->hCursor);
    // Raised before the move and lowered only after the post, so both steps run under it. Code 151
    // goes to the queue only; the caller gets the lower layer's own code.
    if (user != nullptr) user->keep = 1;
    RVC_MoveDiagnostics(link);
    g_services->postCode(user, kNoVersionTable);
    if (user != nullptr) user->keep = 0;
  }
  return rc;
}

int32_t RVC_Update(RowVersionLink *link, const RowDigestText *keyDigests, const RowDigestText *rowDigests,
                   uint16_t *statuses, uint32_t count) {
  if (link == nullptr || link->list == nullptr) return kGeneral;
  const Helper helper{link};
  DigestParams params(2);
  if (params.rc != 0) return params.rc;
  if (const int32_t rc = helper.Prepare(UpdateStatement(link)); rc != 0) return rc;
  for (uint32_t k = 0; k < count; ++k) {
    // Rows with another status are skipped and their digests are not read.
    if (statuses[k] != kRowUpdated) continue;
    params.Set(0, rowDigests[k]);
    params.Set(1, keyDigests[k]);
    int32_t affected = 0;
    // An execution that succeeds but touches no row also counts as failed, since nothing was
    // stored. One bad row does not stop the rest, and a stored row keeps status 2 so the caller
    // still learns that it changed.
    if (helper.Execute(&params.ds) != 0 || helper.RowsAffected(&affected) != 0 || affected < 1) statuses[k] = kRowError;
  }
  return 0;
}

// Works in three passes over the one helper cursor: look up every row's stored version and set its
// status, then update the changed rows, then insert the new ones. The changes wait until the
// look-ups are done because preparing them would replace the SELECT.
int32_t RVC_Check(RowVersionLink *link, const KeysetObject *keyset, const Dataset *values, uint16_t *statuses) {
  if (link == nullptr || link->list == nullptr || values == nullptr || statuses == nullptr) return kGeneral;
  const uint32_t n = values->rowsFilled;
  if (n == 0) return 0;
  // Rows are paired by position, so the keyset block must hold at least as many rows as the values
  // block.
  if (keyset == nullptr || keyset->keyRows == nullptr || keyset->keyRows->rowsFilled < n) return kGeneral;
  const Helper helper{link};
  int32_t rc = 0;
  try {
    std::vector<RowDigestText> keys(n), rows(n);
    DigestParams key(1);
    rc = key.rc;
    if (rc == 0) rc = helper.Prepare(CheckStatement(link));
    bool updated = false, added = false;
    for (uint32_t k = 0; rc == 0 && k < n; ++k) {
      RVC_RowDigestText(keyset->keyRows, k, &keys[k]);
      RVC_RowDigestText(values, k, &rows[k]);
      key.Set(0, keys[k]);
      rc = helper.Execute(&key.ds);
      Dataset fetched{};
      // Asks for two rows although one is expected, so that a key stored twice is noticed.
      if (rc == 0) rc = AgentCall<&AgentOps::DRV_Fetch>(helper.lower(), link->helperCursor, uint16_t{2}, &fetched);
      if (rc == 82) rc = 0;  // no row: shown for the first time
      if (rc == 0) {
        if (fetched.rowsFilled >= 2) {
          rc = kGeneral;  // two versions stored for one key
        } else if (fetched.rowsFilled == 1) {
          statuses[k] = FetchedDigits(fetched) == rows[k].hex ? kRowSuccess : kRowUpdated;
        } else {
          statuses[k] = kRowAdded;
        }
      }
      DatasetFree(&fetched);
      // Runs after a failure too, so the result is closed before the next execution. Its own
      // result is ignored to keep the first error in rc.
      AgentCall<&AgentOps::DRV_CloseCursor>(helper.lower(), link->helperCursor);
      // The status counts only while rc is 0; after a failure this row's entry has not been set
      // here.
      updated = updated || (rc == 0 && statuses[k] == kRowUpdated);
      added = added || (rc == 0 && statuses[k] == kRowAdded);
    }
    if (rc == 0 && updated) rc = RVC_Update(link, keys.data(), rows.data(), statuses, n);
    if (rc == 0 && added) {
      DigestParams pair(2);
      rc = pair.rc;
      if (rc == 0) rc = helper.Prepare(InsertStatement(link));
      for (uint32_t k = 0; rc == 0 && k < n; ++k) {
        if (statuses[k] != kRowAdded) continue;
        // Set ahead of the attempt, so a failed insert leaves the row at 5 and only a successful
        // one turns it to 0.
        statuses[k] = kRowError;
        pair.Set(0, keys[k]);
        pair.Set(1, rows[k]);
        rc = helper.Execute(&pair.ds);
        if (rc == 0) statuses[k] = kRowSuccess;
      }
    }
  } catch (const std::bad_alloc &) {
    rc = kMemory;
  }
  if (rc != 0) RVC_MoveDiagnostics(link);
  return rc;
}

int32_t RVC_Release(RowVersionLink *link) {
  const RowVersionServices *s = g_services;
  if (link == nullptr || link->list == nullptr || s == nullptr) return 0;
  RowVersionHelper *ended = nullptr;
  const AgentBinding *lower = nullptr;
  {
    std::lock_guard guard(*s->helperListLock);
    // Walking by the address of each link lets the first node be removed like any other.
    for (RowVersionHelper **p = &link->list->first; *p != nullptr; p = &(*p)->next) {
      if ((*p)->cursor != link->helperCursor) continue;
      if (--(*p)->useCount == 0) {
        ended = *p;
        *p = ended->next;
        // Copied under the lock, because a later registration on the emptied list may set another
        // binding.
        lower = link->list->lower;
      }
      break;
    }
  }
  if (ended != nullptr) {
    // Done after the lock is released; the node is already unlinked, so no other thread can find
    // it.
    AgentCall<&AgentOps::DRV_EndCursor>(lower, ended->cursor);
    AgentCall<&AgentOps::DRV_EndConnect>(lower, ended->connection);
    delete ended;
  }
  // With the list cleared, a second release returns 0 at once, and the check, update and forget
  // calls answer 15.
  link->list = nullptr;
  link->helperCursor = 0;
  return 0;
}
