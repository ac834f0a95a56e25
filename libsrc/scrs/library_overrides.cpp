// The library's wraps of single agent operations: get-info with the capability summary and a
// scrollable SELECT's rows affected, cursor allocation and release, the copies of parameter
// values and descriptions, fetch, close, more results and the catalog operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scrs/cursor_library.h"
#include "scrs/prepare_analysis.h"
#include "scrs/static_result.h"
#include "scrs/sql_analysis.h"
#include "seam/text_copy.h"

namespace {

// Forward-only cursors fall outside this test, so scs_SetParams keeps no copy of their values and
// just passes them down.
bool IsScrollable(const ScrollCursor *c) {
  return c->cursorType == SCK_Keyset || c->cursorType == SCK_Dynamic || c->cursorType == SCK_Static;
}

bool AnalysedSelect(const ScrollCursor *c) {
  return c->analysis != nullptr && c->analysis->kind == SqlStatementKind::Select;
}

// The value is zeroed before the call, so a property the layer below leaves unanswered reads as 0
// unless the caller checks the code. The 4 is the byte size of the int32_t; the returned length is
// dropped.
int32_t LowerInt(AgentHandle h, InfoCode code, int32_t *value) {
  int16_t len = 0;
  *value = 0;
  return AgentCall<&AgentOps::DRV_GetInfo>(scs_p_LowerBinding(), h, code, value, 4, &len);
}

// Folds any non-zero answer to 1, and both a zero and a failure to 0, so the result always fills
// exactly one digit of the capability summary.
int32_t LowerFlag(AgentHandle h, InfoCode code) {
  int32_t v = 0;
  return LowerInt(h, code, &v) == AgentRc::kSuccess && v != 0 ? 1 : 0;
}

// "001.005:" and twelve digits: the library's version and what the connection offers.
int32_t CapabilitySummary(AgentHandle h, char *out, int32_t bufferSize, int16_t *outLength) {
  const AgentBinding *lower = scs_p_LowerBinding();
  int32_t three = 3;
  (void)AgentCall<&AgentOps::DRV_SetInfo>(lower, h, Info::kSetOdbcVersion, &three);
  // Neither the value nor the code of this read reaches the text; a failure here changes nothing
  // in the summary.
  int32_t ignored = 0;
  (void)LowerInt(h, Info::kPropSummary12, &ignored);
  int32_t f[8] = {};
  int32_t word = 0;
  // One word answers all eight flags when the layer below knows it. For 0x0C the table sets f[0]
  // (0x08) and f[2] (0x04); with commit 2, p14 1 and p15 0 the text becomes
  // "001.005:101001210000".
  if (LowerInt(h, Info::kCapabilityWord, &word) == AgentRc::kSuccess) {
    const uint32_t w = static_cast<uint32_t>(word);
    const uint32_t bits[8] = {0x08, 0x80, 0x04, 0x10, 0x40, 0x400, 0x2000, 0x4000};
    for (int i = 0; i < 8; ++i) f[i] = (w & bits[i]) != 0 ? 1 : 0;
  } else {
    // Without the word, five separate properties fill f[0] to f[4] in the same order as the bit
    // table. f[5] to f[7] have no single property here and stay 0, so the last three digits read
    // 000.
    const InfoCode singles[5] = {Info::kCapScrollCursors, Info::kCapExecute2, Info::kCapParamTerminatorRoom,
                                 Info::kCapDynMixCursors, Info::kCapOutParamsDeferred};
    for (int i = 0; i < 5; ++i) f[i] = LowerFlag(h, singles[i]);
  }
  int32_t commit = 0;
  // Set back to 0 on failure because the call may have written to it. Unlike the flags it is
  // printed as read, not folded to 0 or 1, so the twelve-digit layout relies on a one-digit value.
  if (LowerInt(h, Info::kConnGetInfoIntBase + 23, &commit) != AgentRc::kSuccess) commit = 0;
  const int32_t p14 = LowerFlag(h, Info::kPropSummary14);
  const int32_t p15 = LowerFlag(h, Info::kPropSummary15);
  char text[64];
  snprintf(text, sizeof text, "%.3d.%.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, f[0], f[1], f[2], f[3], f[4], 1, commit,
           p14, p15, f[5], f[6], f[7]);
  // The copy routine takes a 16-bit size, so the caller's size is clamped instead of wrapped: -1
  // becomes 0 and 70000 becomes 65535, where a plain cast would give 4464.
  const uint16_t size = bufferSize < 0 ? 0 : bufferSize > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bufferSize);
  (void)StrCopyOutLen(text, static_cast<char *>(out), size, outLength);
  return AgentRc::kSuccess;  // also when the text was cut
}

void FreeDataset(Dataset **ds) {
  if (*ds) DatasetDelete(*ds);
  *ds = nullptr;
}

// A keyset-driven or dynamic cursor reads a catalog result as a static, read-only one.
template <auto Slot, typename Arg>
int32_t CatalogCall(AgentHandle cursor, Arg arg) {
  // The change of type and concurrency is made before the call goes down and is not undone
  // afterwards, whatever the call returns. A cursor that is static already keeps its own
  // concurrency.
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  if (c->cursorType == SCK_Keyset || c->cursorType == SCK_Dynamic) {
    c->cursorType = SCK_Static;
    c->concurrency = 1;
  }
  return scs_p_Down<Slot>(c, cursor, arg);
}

// Copies descriptors that may sit inside larger records: descriptor i is read at i * stride bytes
// from descs, so descs must point at the descriptor within the first record. Null means either
// nothing to copy or no memory; KeepDescs rules out the first case before calling, so it can take
// null as a memory failure.
ParamDescriptor *CopyDescs(uint16_t count, const ParamDescriptor *descs, size_t stride) {
  if (count == 0 || descs == nullptr) return nullptr;
  auto *copy = static_cast<ParamDescriptor *>(calloc(count, sizeof(ParamDescriptor)));
  if (copy == nullptr) return nullptr;
  for (uint16_t i = 0; i < count; ++i)
    memcpy(&copy[i], reinterpret_cast<const char *>(descs) + i * stride, sizeof(ParamDescriptor));
  return copy;
}

// Replaces the cursor's copy of the application's descriptions. The old array goes first and the
// count is set last, so after a failed allocation the cursor has a null array with count 0, never
// a count without an array.
int32_t KeepDescs(ScrollCursor *c, uint16_t count, const ParamDescriptor *descs, size_t stride) {
  free(c->appParamDescs);
  c->appParamDescs = nullptr;
  c->appParamDescCount = 0;
  if (count == 0 || descs == nullptr) return AgentRc::kSuccess;
  c->appParamDescs = CopyDescs(count, descs, stride);
  if (c->appParamDescs == nullptr) return AgentRc::kNoMemory;
  c->appParamDescCount = count;
  return AgentRc::kSuccess;
}

}  // namespace

int32_t scs_GetInfo(AgentHandle h, InfoCode code, void *out, int32_t bufferSize, int16_t *outLength) {
  const AgentBinding *lower = scs_p_LowerBinding();
  switch (Info::Level(code)) {
    case Info::kLevelConnection: {
      const AgentRecordAccess *a = scs_p_Access();
      // The handle must have a connection queue before anything is asked of it; this also covers
      // the summary, which makes several calls with the same handle.
      if (a == nullptr || a->connectionQueue(h) == nullptr) return AgentRc::kInvalidArgument;
      if (code != Info::kCapabilitySummary)
        return AgentCall<&AgentOps::DRV_GetInfo>(lower, h, code, out, bufferSize, outLength);
      return CapabilitySummary(h, static_cast<char *>(out), bufferSize, outLength);
    }
    case Info::kLevelCursor: {
      ScrollCursor *c = scs_p_Cursor(h);
      if (c == nullptr) return AgentRc::kInvalidArgument;
      // For a SELECT on a cursor that is not forward-only the answer comes from the cursor record
      // and the layer below is not asked. A rowsAffected of -1 means no figure has been set, and
      // rowCount stands in: -1 with rowCount 40 answers 40, while 0 is a real figure and answers
      // 0.
      if (code == Info::kRowsAffected && c->cursorType != SCK_ForwardOnly && AnalysedSelect(c)) {
        if (out == nullptr || bufferSize < 4) return AgentRc::kInvalidArgument;
        const int32_t v = c->rowsAffected != -1 ? c->rowsAffected : c->rowCount;
        // Copied bytewise because out is an untyped buffer with no promise of int32_t alignment.
        memcpy(out, &v, sizeof v);
        if (outLength) *outLength = 4;
        return AgentRc::kSuccess;
      }
      return AgentCall<&AgentOps::DRV_GetInfo>(lower, h, code, out, bufferSize, outLength);
    }
    default: return AgentCall<&AgentOps::DRV_GetInfo>(lower, h, code, out, bufferSize, outLength);
  }
}

int32_t scs_AllocCursor(AgentHandle connection, AgentHandle *outCursor) {
  const AgentBinding *lower = scs_p_LowerBinding();
  AgentHandle k = 0;
  const int32_t rc = AgentCall<&AgentOps::DRV_AllocCursor>(lower, connection, &k);
  if (rc != AgentRc::kSuccess) return rc;
  // The handle is given out before the library part is built, so the caller has it for
  // scs_EndCursor even when scs_p_CursorOpen fails.
  if (outCursor) *outCursor = k;
  // The record is reached through the new handle. Its owner is read as a call argument, before
  // scs_p_CursorOpen initialises the record.
  ScrollCursor *c = scs_p_Cursor(k);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // The agent cursor stays allocated when its library part cannot be built.
  return scs_p_CursorOpen(c, k, connection, lower, c->owner);
}

int32_t scs_EndCursor(AgentHandle cursor) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // The library part goes first, while the record can still be reached through the handle; it also
  // ends the helper cursors, which are agent cursors of their own.
  scs_p_CursorClose(c);
  return AgentCall<&AgentOps::DRV_EndCursor>(scs_p_LowerBinding(), cursor);
}

int32_t scs_SetParams(AgentHandle cursor, Dataset *params) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  if (IsScrollable(c)) {
    // The emulation hands the values down again at every re-read and re-prepare.
    FreeDataset(&c->appParams);
    if (params != nullptr) {
      // A deep copy is kept, as the caller's block may change or go away before the values are
      // needed again. When cloning fails the layer below never sees the new parameters. With null
      // params no copy is kept, yet the flag below is still set and the null is passed down.
      const int32_t rc = DatasetClone(&c->appParams, params);
      if (rc != AgentRc::kSuccess) return rc;
    }
    c->flags |= SCF_KeepParams;
  }
  return scs_p_Down<&AgentOps::DRV_SetParams>(c, cursor, params);
}

int32_t scs_SetParamDescs(AgentHandle cursor, uint16_t count, const ParamDescriptor *descs) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // Descriptions are kept for every cursor type, unlike the values, and before the call goes down:
  // if no memory is left for the copy, the layer below keeps what it had.
  if (const int32_t rc = KeepDescs(c, count, descs, sizeof(ParamDescriptor)); rc != AgentRc::kSuccess) return rc;
  return scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, cursor, count, descs);
}

int32_t scs_SetNamedParamDescs(AgentHandle cursor, uint16_t count, const NamedParamDescriptor *descs) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // Only the plain descriptor inside each named record is kept. The pointer starts at the first
  // record's desc and the stride is the whole named record, so the names are skipped.
  if (const int32_t rc = KeepDescs(c, count, descs ? &descs->desc : nullptr, sizeof(NamedParamDescriptor));
      rc != AgentRc::kSuccess)
    return rc;
  // The agent has no named descriptions: its empty slot answers 43.
  return scs_p_Down<&AgentOps::DRV_SetNamedParamDescs>(c, cursor, count, descs);
}

int32_t scs_Fetch(AgentHandle cursor, uint16_t maxRows, Dataset *out) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  int32_t rc;
  // Static cursors are served from the stored result. A request for 0 rows, a missing out or a
  // missing static result takes the other branch to the layer below.
  if (c->cursorType == SCK_Static && maxRows > 0 && c->staticResult != nullptr && out != nullptr) {
    // The first fetch builds the stored result; later ones find the flag set and read on from it.
    // scs_CloseCursor and scs_MoreResults clear the flag, which makes the next fetch build it
    // anew.
    if (!(c->flags & SCF_Materialised) && (rc = scs_p_Materialise(c, c->concurrency != 2)) != AgentRc::kSuccess)
      return rc;
    Dataset *rows = nullptr;
    if ((rc = SS_GetRows(c->staticResult, kSsSequential, maxRows, &rows)) != AgentRc::kSuccess) {
      // A failed read may still have handed back a dataset, which belongs to this method and has
      // to be released here.
      if (rows) DatasetDelete(rows);
      return scs_p_Failed(c, rc);
    }
    (void)DatasetFree(out);
    *out = *rows;
    free(rows);  // the record only: its contents now belong to out
  } else if ((rc = scs_p_Down<&AgentOps::DRV_Fetch>(c, cursor, maxRows, out)) != AgentRc::kSuccess) {
    return scs_p_Failed(c, rc);
  }
  const AgentRecordAccess *a = scs_p_Access();
  // The length limit applies to rows from either branch; 0, or no access table, means no limit.
  const int32_t maxLength = a ? a->cursorMaxLength(cursor) : 0;
  if (maxLength > 0 && out != nullptr) (void)DatasetTruncateValues(out, static_cast<uint32_t>(maxLength));
  return AgentRc::kSuccess;
}

int32_t scs_CloseCursor(AgentHandle cursor) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  // The flags change before the call goes down, so they hold even when closing fails below.
  c->flags = static_cast<uint16_t>((c->flags & ~(SCF_Materialised | SCF_Open)) | SCF_ReprepareLower);
  return scs_p_Failed(c, scs_p_Down<&AgentOps::DRV_CloseCursor>(c, cursor));
}

int32_t scs_MoreResults(AgentHandle cursor) {
  ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr) return AgentRc::kInvalidArgument;
  bool more = c->concurrency == 1 && (c->cursorType == SCK_ForwardOnly || c->cursorType == SCK_Static);
  // A static result that has been materialised normally ends the sequence. A call escape is the
  // exception: a static, read-only cursor on one still asks below for the next result. The test
  // must come before the flag is cleared further down.
  if (more && c->cursorType == SCK_Static && (c->flags & SCF_Materialised) &&
      !(c->analysis && c->analysis->kind == SqlStatementKind::CallEscape))
    more = false;
  // Position and stored rows are dropped even when the answer is that no more results exist, so
  // the current result can't be read on after this call.
  scs_ResetPosition(c);
  SS_Reset(c->staticResult);
  c->flags &= static_cast<uint16_t>(~SCF_Materialised);
  if (!more) return AgentRc::kNoMoreResults;
  return scs_p_Down<&AgentOps::DRV_MoreResults>(c, cursor);
}

int32_t scs_DDColumnPrivileges(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDColumnPrivileges>(k, a);
}
int32_t scs_DDColumns(AgentHandle k, const CatalogArgs *a) { return CatalogCall<&AgentOps::DRV_DDColumns>(k, a); }
int32_t scs_DDForeignKeys(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDForeignKeys>(k, a);
}
int32_t scs_DDPrimaryKeys(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDPrimaryKeys>(k, a);
}
int32_t scs_DDProcedureColumns(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDProcedureColumns>(k, a);
}
int32_t scs_DDProcedures(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDProcedures>(k, a);
}
int32_t scs_DDSpecialColumns(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDSpecialColumns>(k, a);
}
int32_t scs_DDStatistics(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDStatistics>(k, a);
}
int32_t scs_DDTablePrivileges(AgentHandle k, const CatalogArgs *a) {
  return CatalogCall<&AgentOps::DRV_DDTablePrivileges>(k, a);
}
int32_t scs_DDTables(AgentHandle k, const CatalogArgs *a) { return CatalogCall<&AgentOps::DRV_DDTables>(k, a); }
// Takes a type code instead of a CatalogArgs pointer, which is why the argument type of
// CatalogCall is a template parameter.
int32_t scs_DDTypeInfo(AgentHandle k, int16_t sqlType) { return CatalogCall<&AgentOps::DRV_DDTypeInfo>(k, sqlType); }
