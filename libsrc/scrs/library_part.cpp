// The library part of a cursor record: built when the library allocates an agent cursor,
// reset before each new analysis, released when the cursor ends.
#include <cstdlib>
#include <cstring>
#include <new>

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"
#include "scrs/row_versions.h"
#include "scrs/static_result.h"
#include "scrs/sql_analysis.h"

namespace {

// Reads an agent property as a 32-bit value; false when the layer below does not answer it.
bool ReadProperty(const ScrollCursor *c, InfoCode code, int32_t *value) {
  // Reads into a local so that the caller's value changes on success alone; scs_p_CursorOpen
  // relies on this to keep its defaults.
  int32_t v = 0;
  int16_t len = 0;
  if (AgentCall<&AgentOps::DRV_GetInfo>(c->lower, c->hConnection, code, &v, 4, &len) != AgentRc::kSuccess)
    return false;
  *value = v;
  return true;
}

SqlAnalysis *NewAnalysis() {
  auto *a = new (std::nothrow) SqlAnalysis;
  if (a) SCR_AnalysisInit(a);
  return a;
}

void FreeAnalysis(SqlAnalysis **a) {
  if (*a == nullptr) return;
  SCR_AnalysisFree(*a);
  delete *a;
  *a = nullptr;
}

// Empties the analysis but keeps the record, so the cursor's pointer stays valid for the next
// statement. FreeAnalysis gives up the record too.
void ClearAnalysis(SqlAnalysis *a) {
  if (a) SCR_AnalysisFree(a);
}

void FreeText(char **text) {
  free(*text);
  *text = nullptr;
}

void FreeDataset(Dataset **ds) {
  if (*ds) DatasetDelete(*ds);
  *ds = nullptr;
}

// The entries of tables own memory of their own and need a release function; the other three lists
// are freed without one.
void FreeLists(ScrollCursor *c) {
  elem_array_free(&c->tables, scr_p_FreeNameSet);
  elem_array_free(&c->tableColumns, nullptr);
  elem_array_free(&c->orderBy, nullptr);
  elem_array_free(&c->selectList, nullptr);
}

void FreeLowerColumns(ScrollCursor *c) {
  // The count must still be intact here, as it tells how many column entries to release.
  ColumnInfoFree(c->lowerColumns, c->lowerColumnCount);
  c->lowerColumns = nullptr;
  c->lowerColumnCount = 0;
}

void FreeParamDescs(ScrollCursor *c) {
  free(c->paramDescs);
  c->paramDescs = nullptr;
  c->paramDescCount = 0;
  free(c->appParamDescs);
  c->appParamDescs = nullptr;
  c->appParamDescCount = 0;
}

// A text item of the data source into a 509-byte buffer, copied; the field stays on failure.
void ReadTextItem(ScrollCursor *c, uint16_t item, char **field) {
  char buffer[kColumnNameSize] = {};
  int32_t len = 0;
  // Anything but full success keeps the old field, so a name cut to the buffer size is not taken,
  // in contrast to the quote character in scs_p_CursorOpen.
  if (scs_GetInfoValue(c->lower, c->hConnection, item, buffer, sizeof buffer, &len) != AgentRc::kSuccess) return;
  buffer[sizeof buffer - 1] = '\0';
  char *copy = strdup(buffer);
  if (copy == nullptr) return;
  free(*field);
  *field = copy;
}

}  // namespace

int32_t scs_p_CursorOpen(ScrollCursor *c, AgentHandle hCursor, AgentHandle hConnection, const AgentBinding *lower,
                         void *owner) {
  // Expects a record that holds nothing: the pointers below are overwritten without being
  // released, so opening a record twice without scs_p_CursorClose in between would leak its
  // contents.
  scs_CursorInit(c, hCursor, hConnection, lower, owner);
  c->paramWidthsIncludeTerminator = 0;
  c->needsParamDescs = 0;
  c->lockByUpdate = 0;
  c->keyset = nullptr;
  c->staticResult = nullptr;
  c->flags = 0;
  c->tables = c->tableColumns = c->orderBy = c->selectList = nullptr;
  c->appParams = nullptr;
  c->valuesCache = nullptr;
  c->sqlText = nullptr;
  c->refetchPrepared = 0;
  c->lowerColumnCount = 0;
  c->lowerColumns = nullptr;
  c->paramDescCount = 0;
  c->paramDescs = nullptr;
  c->appParamDescCount = 0;
  c->appParamDescs = nullptr;
  c->workCursor = 0;
  c->refetchCursor = 0;
  c->quoteChar = 0;
  c->userName = nullptr;
  c->dbmsName = nullptr;
  c->keysetBounds = nullptr;
  c->keysetColumnCount = 0;
  c->firstValuesRow = 0;
  c->setPosData = nullptr;
  c->setPosColumns = nullptr;
  c->pieceColumn = 0;
  c->pieceRow = 0;
  c->pieceOffset = 0;
  c->pieceRemaining = 0;
  c->nullCollation = 0;
  c->noCatalogUsage = 0;
  c->wideText = 0;
  c->maxOrderByColumns = 0;
  c->keysetWindowState = -6;
  // These values and the others set above stand for a data source that doesn't answer the matching
  // question below.
  c->identifierCase = 1;
  c->quotedIdentifierCase = 4;
  c->maxParams = 255;
  // -1 marks the figure as not set, which makes scs_GetInfo answer rowCount instead.
  c->rowsAffected = -1;
  c->analysisFlags = 0;
  c->useRowVersions = 0;
  c->rowVersion = nullptr;
  c->valuesDsc = nullptr;  // the values cache is opened when the values statement first needs it
  c->analysis = NewAnalysis();
  c->keysetAnalysis = NewAnalysis();
  c->refetchAnalysis = NewAnalysis();
  c->longPieces = DatasetNew();
  // What was allocated stays in the record on failure; scs_p_CursorClose releases it, and its
  // helpers accept the null of the one that is missing.
  if (c->analysis == nullptr || c->keysetAnalysis == nullptr || c->refetchAnalysis == nullptr ||
      c->longPieces == nullptr)
    return scs_p_Failed(c, AgentRc::kNoMemory);

  int32_t v = 0;
  if (ReadProperty(c, Info::kCapParamTerminatorRoom, &v)) c->paramWidthsIncludeTerminator = v != 0 ? 1 : 0;
  if (ReadProperty(c, Info::kCapNeedBind, &v)) c->needsParamDescs = v != 0 ? 1 : 0;
  if (ReadProperty(c, Info::kPropLockByUpdate, &v)) c->lockByUpdate = v != 0 ? 1 : 0;
  if (ReadProperty(c, Info::kPropRowVersions, &v)) c->useRowVersions = v != 0 ? 1 : 0;
  if (ReadProperty(c, Info::kPropMaxParams, &v)) c->maxParams = v;
  if (ReadProperty(c, Info::kWideConnection, &v)) c->wideText = v;

  char quote[2] = {};
  int32_t len = 0;
  const int32_t quoteRc = scs_GetInfoValue(c->lower, c->hConnection, 29, quote, sizeof quote, &len);
  // The buffer holds one character and the terminator. A longer quote string comes back as
  // truncated, and its first character is still used. A blank is stored as 0, the same as no
  // answer.
  if (quoteRc == AgentRc::kSuccess || quoteRc == AgentRc::kTruncated) c->quoteChar = quote[0] == ' ' ? 0 : quote[0];
  if (scs_GetInfoValue(c->lower, c->hConnection, 28, &v, 4, &len) == AgentRc::kSuccess) c->identifierCase = v;
  if (scs_GetInfoValue(c->lower, c->hConnection, 93, &v, 4, &len) == AgentRc::kSuccess)
    c->quotedIdentifierCase = v;
  ReadTextItem(c, 47, &c->userName);
  ReadTextItem(c, 17, &c->dbmsName);
  if (scs_GetInfoValue(c->lower, c->hConnection, 99, &v, 4, &len) == AgentRc::kSuccess)
    c->maxOrderByColumns = static_cast<uint16_t>(v);
  if (ReadProperty(c, Info::kConnGetInfoIntBase + 85, &v)) c->nullCollation = static_cast<int16_t>(v);
  // The sense is inverted: an answer of 0 sets noCatalogUsage to 1. Without an answer it stays 0,
  // so catalog use is assumed to be possible.
  if (ReadProperty(c, Info::kConnGetInfoIntBase + 92, &v)) c->noCatalogUsage = v == 0 ? 1 : 0;
  if (int32_t rc = SS_KeysetInit(&c->keyset); rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  if (int32_t rc = SS_Init(&c->staticResult); rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  return AgentRc::kSuccess;
}

// Prepares an open cursor for another statement. The application's parameter values, the helper
// cursors, the keyset and static result objects and the data source's properties survive; the
// parameter descriptions, both generated and the application's, do not.
void scs_p_AnalysisReset(ScrollCursor *c) {
  FreeText(&c->sqlText);
  ClearAnalysis(c->analysis);
  ClearAnalysis(c->keysetAnalysis);
  ClearAnalysis(c->refetchAnalysis);
  scs_FreeRowStatus(c);
  // Clears all flags at once, among them SCF_KeepParams and SCF_Materialised, so a flag meant for
  // the new statement has to be set after this call.
  c->flags = 0;
  c->refetchPrepared = 0;
  FreeLowerColumns(c);
  FreeParamDescs(c);
  FreeLists(c);
}

// Registers the cursor once, on first use, and then forgets old versions at each call. rowVersion
// is set only after a successful registration, so a failed one leaves it null and the next call
// tries again.
int32_t scs_p_RegisterRowVersions(ScrollCursor *c) {
  if (c->rowVersion == nullptr) {
    auto *link = new (std::nothrow) RowVersionLink{};
    if (link == nullptr) return AgentRc::kNoMemory;
    if (const int32_t rc = RVC_Register(link, c->lower, c->hConnection, c->hCursor, c->needsParamDescs);
        rc != AgentRc::kSuccess) {
      delete link;
      return rc;
    }
    c->rowVersion = link;
  }
  // Versions recorded for an earlier statement say nothing of this one's rows. A failure has
  // queued the helper's messages and 151 ("no row-version table") on the cursor.
  constexpr int32_t kNoVersionTable = 151;
  // Any failure to forget is reported as 151, whatever code the helper returned; a registration
  // failure above keeps its own code.
  return RVC_Forget(c->rowVersion) == AgentRc::kSuccess ? AgentRc::kSuccess : kNoVersionTable;
}

// Releases what the record holds but not the record itself. Codes from the calls below are
// ignored, so one failure doesn't stop the rest of the release.
void scs_p_CursorClose(ScrollCursor *c) {
  if (c->rowVersion != nullptr) {
    (void)RVC_Forget(c->rowVersion);
    (void)RVC_Release(c->rowVersion);
    delete c->rowVersion;
    c->rowVersion = nullptr;
  }
  KS_FreeKeysetObject(&c->keyset);
  SS_Free(&c->staticResult);
  FreeLists(c);
  FreeDataset(&c->appParams);
  FreeDataset(&c->valuesCache);
  // Two steps, as DSC_Close ends the use of the descriptor and the memory of its record is freed
  // separately.
  if (c->valuesDsc) {
    DSC_Close(c->valuesDsc);
    free(c->valuesDsc);
    c->valuesDsc = nullptr;
  }
  FreeText(&c->sqlText);
  FreeAnalysis(&c->analysis);
  FreeAnalysis(&c->keysetAnalysis);
  FreeAnalysis(&c->refetchAnalysis);
  // 0 means the helper cursor was never allocated. Both are ended through c->lower directly, so
  // they do not pass through scs_EndCursor.
  if (c->workCursor != 0) (void)AgentCall<&AgentOps::DRV_EndCursor>(c->lower, c->workCursor);
  c->workCursor = 0;
  if (c->refetchCursor != 0) (void)AgentCall<&AgentOps::DRV_EndCursor>(c->lower, c->refetchCursor);
  c->refetchCursor = 0;
  FreeLowerColumns(c);
  FreeParamDescs(c);
  FreeText(&c->userName);
  FreeText(&c->dbmsName);
  FreeDataset(&c->keysetBounds);
  FreeDataset(&c->longPieces);
  scs_FreeRowStatus(c);
}
