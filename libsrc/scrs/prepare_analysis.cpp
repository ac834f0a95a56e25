// The analysis driver, the refusal and demotion rules and the execute-time set-up.
#include "scrs/prepare_analysis.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/key_columns.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/static_result.h"
#include "scrs/table_metadata.h"
#include "scrs/sql_analysis.h"
#include "util/log.h"
#include "util/str_util.h"

namespace {

constexpr int kLogDetail = LL_DEBUG;

// Decides whether table names keep their catalog qualifier. The analysis and the table list must
// get the same answer, so both ask here.
bool KeepQualifier(const ScrollCursor *c) { return c->noCatalogUsage == 0; }

// Whether the first word of the text is SELECT.
bool FirstWordIsSelect(const char *text) {
  if (text == nullptr) return false;
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  // The comparison ignores case, and the character behind the word must end it, so "selection" is
  // not taken for SELECT.
  if (strncasecmp(text, "select", 6) != 0) return false;
  return text[6] == '\0' || isspace(static_cast<unsigned char>(text[6]));
}

// Null texts are replaced by empty ones, because passing null for %s is undefined.
void LogAnalysisFailure(const ScrollCursor *c, const char *text) {
  log_printf(kLogDetail, __FILE__, __LINE__, "SCR_AnalyseSQL failed: %s", text ? text : "");
  log_printf(kLogDetail, __FILE__, __LINE__, "%s", c->analysis->errorText ? c->analysis->errorText : "");
  log_printf(kLogDetail, __FILE__, __LINE__, "%s", c->analysis->outputText ? c->analysis->outputText : "");
}

// Allocates a helper cursor on the cursor's connection; 15 when the layer below refuses.
int32_t HelperCursor(ScrollCursor *c, AgentHandle *helper) {
  // A handle other than 0 is an existing helper, which is used again for the next statement. The
  // caller's handle is set after success only, so a failed allocation can be tried again.
  if (*helper != 0) return AgentRc::kSuccess;
  AgentHandle h = 0;
  if (AgentCall<&AgentOps::DRV_AllocCursor>(c->lower, c->hConnection, &h) != AgentRc::kSuccess)
    return AgentRc::kGeneral;
  *helper = h;
  return AgentRc::kSuccess;
}

// Asks the server when the analyser has failed: a statement with at least one result column has
// been understood there. The description is used for this answer alone and freed at once.
bool LowerDescribesColumns(ScrollCursor *c) {
  uint16_t n = 0;
  ColumnInfo *cols = nullptr;
  const int32_t rc = scs_p_Down<&AgentOps::DRV_DescribeCols>(c, c->hCursor, &n, &cols);
  ColumnInfoFree(cols, n);
  return rc == AgentRc::kSuccess && n > 0;
}

// The previous statement's emulation state goes (the keyset, the static result, the position).
void DropEmulationState(ScrollCursor *c) {
  // Until SelectRules stores the flags of a new SELECT, scs_p_CheckKeysetResult refuses the
  // statement and scs_p_CheckUpdatable lets it pass.
  c->analysisFlags = kAnalysisNotSelect;
  c->keysetWindowState = -6;
  SS_KeysetFree(c->keyset);
  SS_Reset(c->staticResult);
  scs_ResetPosition(c);
  if (c->valuesCache) (void)DatasetFree(c->valuesCache);
}

bool IsKeysetOrDynamic(const ScrollCursor *c) { return c->cursorType == SCK_Keyset || c->cursorType == SCK_Dynamic; }

ElemArray *NewList(size_t size) { return elem_array_new(size); }

// Replaces a list by a fresh empty one; false without memory.
bool FreshList(ElemArray **list, size_t size) {
  // Elements of a TableRef list own memory that must be freed one by one. The element size tells
  // the two kinds of list apart, so a ColumnDescriptor must not become as large as a TableRef.
  elem_array_free(list, size == sizeof(TableRef) ? scr_p_FreeNameSet : nullptr);
  *list = NewList(size);
  return *list != nullptr;
}

// Hands the code through unchanged, so a call can be wrapped in a return statement.
int32_t Logged(int32_t rc, const char *what) {
  if (rc != AgentRc::kSuccess) log_printf(kLogDetail, __FILE__, __LINE__, "%s", what);
  return rc;
}

// Forward-only cursors that report base columns or add key columns to the select list.
int32_t BaseColumnRules(ScrollCursor *c) {
  if (!c->keyset) return AgentRc::kGeneral;
  c->keyset->tableCount = static_cast<uint8_t>(c->tables->count);
  elem_array_free(&c->keyset->keyColumns, nullptr);
  if ((c->keyset->keyColumns = NewList(sizeof(ColumnDescriptor))) == nullptr) return AgentRc::kNoMemory;
  // The primary keys are tried first, then the general search for key columns. Finding none is no
  // error here, because a forward-only cursor does not need keys to read its rows.
  int32_t rc = KS_GetKeyColDescs_PKeys(c, c->tables, nullptr);
  if (rc != AgentRc::kSuccess) {
    rc = KS_GetKeyColDescs(c, c->tables);
    if (rc != AgentRc::kSuccess && rc != kNoKeyColumns) return Logged(rc, "ks_GetKeyColDescs_PKeys failed");
  }
  if (!FreshList(&c->tableColumns, sizeof(ColumnDescriptor))) return AgentRc::kNoMemory;
  if ((rc = scs_p_GetTblColDescs(c, c->tables, false, c->tableColumns)) != 0)
    return Logged(rc, "scs_p_GetTblColDescs failed");
  elem_array_free(&c->selectList, nullptr);
  // A second form of the select list, needed for the rewriting below. It belongs to this function
  // and is freed on the paths that follow.
  ElemArray *raw = nullptr;
  if ((rc = scs_p_SelectColsGet(c, &c->selectList, &raw)) != 0) return Logged(rc, "scs_p_SelectColsGet failed");
  if ((rc = scs_p_SelectCol_ColDescComplete(c)) != 0) {
    elem_array_free(&raw, nullptr);
    return Logged(rc, "scs_p_SelectCol_ColDescComplete failed");
  }
  bool rewritten = false;
  // May change the statement by adding key columns and expanding wildcards. Only then is the lower
  // cursor prepared again, with the analysis's output text.
  rc = Logged(scs_p_SelListAddKeysnXpandWC(c, raw, &rewritten), "scs_p_SelListAddKeysnXpandWC failed");
  elem_array_free(&raw, nullptr);
  if (rc == AgentRc::kSuccess && rewritten)
    rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, c->hCursor, c->analysis->outputText);
  if (rc != AgentRc::kSuccess) return rc;
  // Set last, so that the flag stands only when each step before it has succeeded.
  c->flags |= SCF_BaseNamesKnown;
  return AgentRc::kSuccess;
}

// Whether every application marker and one key set fit into the markers a statement may hold.
bool KeysFitMarkers(const ScrollCursor *c) {
  const AgentRecordAccess *a = scs_p_Access();
  // Without the access record, or with a negative count, the application is taken to have no
  // markers.
  const int32_t markers = a ? std::max(a->cursorMarkerCount(c->hCursor), 0) : 0;
  const int32_t keys = c->keyset && c->keyset->keyColumns ? c->keyset->keyColumns->count : 0;
  // The division counts the key sets that fit beside the application's markers. With maxParams 100
  // and 3 key columns, 97 markers leave room for one set, while 98 leave 2 / 3 = 0 and the answer
  // is no. Testing keys first also prevents a division by zero.
  return keys > 0 && (c->maxParams - markers) / keys > 0;
}

int32_t SelectRules(ScrollCursor *c) {
  // Stored first, because scs_p_CheckKeysetResult and scs_p_CheckUpdatable below read the cursor's
  // flags and not those of the analysis.
  c->analysisFlags = static_cast<int16_t>(c->analysis->flags);
  const uint16_t flags = c->analysis->flags;
  // These refusals come before the tables are described, so a statement that cannot be scrolled
  // this way costs no catalog work.
  if ((flags & SQF_OuterJoin) && IsKeysetOrDynamic(c)) return ScsRc::kOuterJoinNeedsStatic;
  if (c->cursorType == SCK_Keyset) {
    if (const int32_t rc = scs_p_CheckKeysetResult(c); rc != 0) return rc;
  }
  if (!FreshList(&c->tables, sizeof(TableRef))) return AgentRc::kNoMemory;
  if (const int32_t rc = SCR_TablesGet(c->analysis, c->tables, KeepQualifier(c)); rc != 0) {
    log_printf(kLogDetail, __FILE__, __LINE__, "SCR_TablesGet failed");
    return rc;
  }
  // A SELECT without tables has nothing to take keys from. Static and forward-only cursors can
  // still run it.
  if (c->tables->count == 0) {
    if (IsKeysetOrDynamic(c)) return ScsRc::kStaticOrForwardOnly;
    return AgentRc::kSuccess;
  }
  // A set function makes one row of the whole result: no keyset can address its rows.
  if ((flags & SQF_Aggregate) && IsKeysetOrDynamic(c)) return scs_p_ChangeCursorType(c);
  if (const int32_t rc = scs_p_GetTblDescs(c, c->tables); rc != 0) return rc;
  if ((flags & SQF_OrderBy) && c->cursorType != SCK_ForwardOnly) {
    if (const int32_t rc = scs_p_OrderByItemsGet(c); rc != 0) return rc;
    // An ORDER BY that gives positions, such as "ORDER BY 2", is rewritten to column names, and
    // the cursor's own text must follow.
    if (c->analysis->flags & SQF_OrderByNumber) {
      if (const int32_t rc = SCR_OrderByNumbersToNames(c->analysis, c->orderBy); rc != 0) return rc;
      const std::string_view text = SCR_StatementText(c->analysis);
      char *copy = nullptr;
      (void)dup_counted_string(&copy, text.data(), static_cast<int64_t>(text.size()));
      // The copy is checked before the old text is freed, so running out of memory leaves sqlText
      // usable.
      if (copy == nullptr) return AgentRc::kNoMemory;
      free(c->sqlText);
      c->sqlText = copy;
    }
  }
  // A forward-only cursor reaches this function only when base columns or added keys were asked
  // for. The keyset rules further down do not concern it.
  if (c->cursorType == SCK_ForwardOnly) return BaseColumnRules(c);

  const bool updatable = scs_p_CheckUpdatable(c) == 0;
  // A keyset cursor with a keyset size holds keys for a part of its result. With size 0 it holds
  // them all, and scs_p_SetUpEmulation reads them at execute.
  const bool mixed = c->cursorType == SCK_Keyset && c->keysetSize > 0;
  // Mixed cursors need the table columns too: an ORDER BY column that is no key takes its type
  // from them when the ORDER BY is matched against the keys.
  if (c->cursorType == SCK_Dynamic || mixed || (c->concurrency == 4 && updatable)) {
    if (!FreshList(&c->tableColumns, sizeof(ColumnDescriptor))) return AgentRc::kNoMemory;
    if (const int32_t rc = scs_p_GetTblColDescs(c, c->tables, true, c->tableColumns); rc != 0)
      return Logged(rc, "scs_p_GetTblColDescs failed");
    // With source 2 the old values compared are those of the fetched select list, so that list is
    // needed beside the table columns.
    if (c->valueColumnSource == 2) {
      elem_array_free(&c->selectList, nullptr);
      if (const int32_t rc = scs_p_SelectColsGet(c, &c->selectList, nullptr); rc != 0)
        return Logged(rc, "scs_p_SelectColsGet failed");
      // Agents that need parameter descriptions must know the type of each compared column.
      // Entries without a type take type, size and digits from the matching table column. When
      // there is no match, no marker could be described, and the prepare fails.
      for (int32_t i = 0; c->needsParamDescs && i < c->selectList->count; ++i) {
        auto &d = elem_array_get<ColumnDescriptor>(c->selectList, i);
        if (d.sqlType != 0) continue;
        const ColumnDescriptor *col = scs_p_FindColDesc(c->tableColumns, d, nullptr);
        if (col == nullptr) return AgentRc::kGeneral;
        d.sqlType = col->sqlType;
        d.columnSize = col->columnSize;
        d.decimalDigits = col->decimalDigits;
      }
    }
  }
  // A static cursor that is read-only, or whose SELECT cannot be updated, never names a row by its
  // key, so it needs none.
  if (!(c->cursorType == SCK_Static && (c->concurrency == 1 || !updatable))) {
    const int32_t rc = KS_GetKeyColDescs(c, c->tables);
    // A SELECT without key columns is not refused: the cursor is turned into a static read-only
    // one.
    if (rc == kNoKeyColumns) return scs_p_ChangeCursorType(c);
    if (rc != AgentRc::kSuccess) return Logged(rc, "KS_GetKeyColDescs failed");
    // Keyed re-reads need room for one key set beside the application's markers.
    if (!KeysFitMarkers(c)) return scs_p_ChangeCursorType(c);
  }
  if (c->cursorType == SCK_Dynamic || mixed) {
    // Comes after the key columns are known, since the ORDER BY is matched against them. Other
    // cursors take every key column as it is.
    if (const int32_t rc = scs_p_OrderByMatchKeys(c); rc != 0) return rc;
  } else if (c->keyset && c->keyset->keyColumns) {
    c->keysetColumnCount = static_cast<uint16_t>(c->keyset->keyColumns->count);
  }
  if (flags & SQF_OrderBy) scs_p_MarkKeySortPositions(c);
  if (c->cursorType == SCK_Dynamic && c->useRowVersions) return scs_p_RegisterRowVersions(c);
  return AgentRc::kSuccess;
}

}  // namespace

bool scs_p_IsSelect(const ScrollCursor *c) {
  if (c->analysis == nullptr) return false;
  // The analyser's verdict comes first. The words of the text count only when an analysis was
  // tried and left no kind behind.
  if (c->analysis->kind == SqlStatementKind::Select) return true;
  // A SELECT the analyser could not read.
  return c->analysis->kind == SqlStatementKind::None && (c->flags & SCF_Analysed) && FirstWordIsSelect(c->sqlText);
}

// When several conditions hold, the first one tested is reported: a UNION with GROUP BY gives
// kGroupBy.
int32_t scs_p_CheckKeysetResult(const ScrollCursor *c) {
  const uint16_t f = static_cast<uint16_t>(c->analysisFlags);
  if (f & SQF_NotSelect) return ScsRc::kNotSelect;
  if (f & SQF_GroupBy) return ScsRc::kGroupBy;
  if (f & SQF_Union) return ScsRc::kUnion;
  return AgentRc::kSuccess;
}

int32_t scs_p_CheckUpdatable(const ScrollCursor *c) {
  const uint16_t f = static_cast<uint16_t>(c->analysisFlags);
  // Passes statements that are no analysed SELECT. For a SELECT the tests run from joins to set
  // functions, and the first that applies gives the code, so a join with GROUP BY is reported as
  // kJoin.
  if (f & SQF_NotSelect) return AgentRc::kSuccess;
  if (f & SQF_SeveralTables) return ScsRc::kJoin;
  if (f & SQF_GroupBy) return ScsRc::kGroupBy;
  if (f & SQF_Union) return ScsRc::kUnion;
  if (f & SQF_Aggregate) return ScsRc::kAggregate;
  return AgentRc::kSuccess;
}

// Demotes to a static, read-only cursor: dynamic with concurrency 4 becomes static with
// concurrency 1, while a forward-only cursor keeps its type. Success is returned even when
// something changed, and SCF_Demoted is what tells it.
int32_t scs_p_ChangeCursorType(ScrollCursor *c) {
  // Saved before anything changes, so the type and concurrency that were asked for are not lost.
  c->savedCursorType = c->cursorType;
  c->savedConcurrency = c->concurrency;
  if (IsKeysetOrDynamic(c)) {
    int32_t v = SCK_Static;
    // The lower cursor is switched first. If it refuses, the type recorded here stays as it was,
    // and both layers still agree.
    if (AgentCall<&AgentOps::DRV_SetInfo>(c->lower, c->hCursor, Info::kCursorOptionBase + 6, &v) != 0) {
      log_printf(kLogDetail, __FILE__, __LINE__, "scs_p_ChangeCursorType: Couldn't switch to static cursor");
      return AgentRc::kNotCapable;
    }
    log_printf(kLogDetail, __FILE__, __LINE__, "scs_p_ChangeCursorType: Switched to static cursor");
    c->flags |= SCF_Demoted;
    c->cursorType = SCK_Static;
  }
  if (c->concurrency != 1) {
    int32_t v = 1;
    if (AgentCall<&AgentOps::DRV_SetInfo>(c->lower, c->hCursor, Info::kCursorOptionBase + 7, &v) != 0) {
      log_printf(kLogDetail, __FILE__, __LINE__, "scs_p_ChangeCursorType: Couldn't switch toread-only concurrency");
      return AgentRc::kNotCapable;
    }
    log_printf(kLogDetail, __FILE__, __LINE__, "scs_p_ChangeCursorType: Switched to read-only concurrency");
    c->flags |= SCF_Demoted;
    c->concurrency = 1;
  }
  return AgentRc::kSuccess;
}

int32_t scs_p_DescribeLower(ScrollCursor *c) {
  // The description is fetched once and kept in the cursor. A failed call stores nothing, so the
  // next one asks again.
  if (c->lowerColumns != nullptr) return AgentRc::kSuccess;
  uint16_t n = 0;
  ColumnInfo *cols = nullptr;
  const int32_t rc = scs_p_Down<&AgentOps::DRV_DescribeCols>(c, c->hCursor, &n, &cols);
  if (rc != AgentRc::kSuccess) return rc;
  c->lowerColumnCount = n;
  c->lowerColumns = cols;
  return AgentRc::kSuccess;
}

int32_t scs_p_GetLowerColDesc(ScrollCursor *c, uint16_t n, const ColumnInfo **out) {
  if (out == nullptr) return AgentRc::kInvalidArgument;
  *out = nullptr;
  if (const int32_t rc = scs_p_DescribeLower(c); rc != AgentRc::kSuccess) return rc;
  // Column numbers start at 1, so column 1 is lowerColumns[0]. The pointer handed out leads into
  // the cursor's array and is valid only as long as that array is.
  if (n == 0 || n > c->lowerColumnCount) return ScsRc::kInvalidColumnNumber;
  *out = &c->lowerColumns[n - 1];
  return AgentRc::kSuccess;
}

int32_t scs_p_PrepareAnalyse(ScrollCursor *c, const char *text) {
  c->flags &= static_cast<uint16_t>(~SCF_TypeSet);
  // The previous statement's analysis is reset before the cursor type is tested, because
  // everything below starts from the cursor's current state.
  if (c->flags & SCF_Analysed) scs_p_AnalysisReset(c);
  if (c->cursorType == SCK_ForwardOnly) {
    // Plain forward-only reading needs no analysis. The statement goes down unchanged, without
    // helper cursors and without SCF_Analysed.
    if (c->baseColumnInfo == 0 && c->addKeyColumns == 0) return AgentRc::kSuccess;
    if (!FirstWordIsSelect(text)) return AgentRc::kSuccess;
  }
  // Set before the work starts, so that a failed analysis is also reset by the next prepare and
  // scs_p_SetUpEmulation does not try it a second time.
  c->flags |= SCF_Analysed;
  if (HelperCursor(c, &c->workCursor) != AgentRc::kSuccess) return AgentRc::kGeneral;
  if (HelperCursor(c, &c->refetchCursor) != AgentRc::kSuccess) return AgentRc::kGeneral;

  free(c->sqlText);
  c->sqlText = strdup(text ? text : "");
  if (c->sqlText == nullptr) return AgentRc::kNoMemory;
  const int32_t analysed = SCR_AnalyseSQL(c->analysis, c->sqlText, false, KeepQualifier(c));
  if (analysed != AgentRc::kSuccess) {
    LogAnalysisFailure(c, c->sqlText);
    // The analyser's error is returned unless the text starts with SELECT and the lower cursor can
    // describe its columns.
    if (!FirstWordIsSelect(c->sqlText) || !LowerDescribesColumns(c)) return analysed;
    // A SELECT the analyser cannot read but the server can: without an analysis no engine
    // can scroll it by keys, and the previous statement's keyset and result must not show.
    // It runs as a static read-only cursor over its whole result.
    SCR_AnalysisFree(c->analysis);
    DropEmulationState(c);
    // A forward-only cursor needs no keys and is left as it is. The others become static and
    // read-only.
    return c->cursorType == SCK_ForwardOnly ? AgentRc::kSuccess : scs_p_ChangeCursorType(c);
  }
  const SqlStatementKind kind = c->analysis->kind;
  // Positioned statements work on rows that were already fetched, so the keyset, the static result
  // and the position must survive them.
  if (kind != SqlStatementKind::PositionedDelete && kind != SqlStatementKind::PositionedUpdate)
    DropEmulationState(c);
  // Calls and unrecognised statements may return rows, but no keys can be found for them, so they
  // get a static read-only cursor. Statements of the remaining kinds need no set-up.
  switch (kind) {
    case SqlStatementKind::Other:
    case SqlStatementKind::CallEscape: return scs_p_ChangeCursorType(c);
    case SqlStatementKind::PositionedDelete:
    case SqlStatementKind::PositionedUpdate: return scs_p_CheckUpdatable(c);
    case SqlStatementKind::Select: return SelectRules(c);
    default: return AgentRc::kSuccess;
  }
}

namespace {

// Prepares text on the lower cursor and hands it the application's parameters and their
// descriptions again.
int32_t PrepareLowerAgain(ScrollCursor *c, const char *text) {
  const AgentHandle k = c->hCursor;
  int32_t rc = scs_p_Down<&AgentOps::DRV_Prepare>(c, k, text);
  if (rc != AgentRc::kSuccess) return rc;
  // A clone is sent down, so the cursor's own copy is still there when the statement has to be
  // prepared another time.
  if ((c->flags & SCF_KeepParams) && c->appParams) {
    Dataset *copy = nullptr;
    if ((rc = DatasetClone(&copy, c->appParams)) != AgentRc::kSuccess) return rc;
    if ((rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, k, copy)) != AgentRc::kSuccess) return rc;
  }
  if (c->needsParamDescs && c->appParamDescCount > 0)
    return scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, k, c->appParamDescCount, c->appParamDescs);
  return AgentRc::kSuccess;
}

}  // namespace

int32_t scs_p_SetUpEmulation(ScrollCursor *c, const char *prepared) {
  // The lower cursor may hold a text other than the application's. It is prepared again with the
  // stored text, which can differ from the argument after an ORDER BY rewrite, and the flag is
  // cleared only when that has worked.
  if (c->flags & SCF_ReprepareLower) {
    if (const int32_t rc = PrepareLowerAgain(c, c->sqlText ? c->sqlText : prepared); rc != AgentRc::kSuccess)
      return rc;
    c->flags &= static_cast<uint16_t>(~SCF_ReprepareLower);
  }
  if (c->analysis == nullptr || c->analysis->kind == SqlStatementKind::None) {
    // A statement that was never analysed is analysed now. One that was tried without result is
    // left alone and runs without emulation.
    if (!(c->flags & SCF_Analysed)) {
      const int32_t rc = scs_p_PrepareAnalyse(c, prepared);
      if (rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
    }
  }
  if (c->analysis == nullptr || c->analysis->kind != SqlStatementKind::Select) return AgentRc::kSuccess;
  // Two kinds of cursor read their keys before the statement runs: keyset cursors without a size
  // limit and updatable static cursors. The rest leave here.
  const bool wholeKeyset = c->cursorType == SCK_Keyset && c->keysetSize == 0;
  const bool updatableStatic = c->cursorType == SCK_Static && c->concurrency != 1 && scs_p_CheckUpdatable(c) == 0;
  if (!wholeKeyset && !updatableStatic) return AgentRc::kSuccess;
  if (const int32_t rc = KS_GetKeySet_KSD(c); rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  if (wholeKeyset) return AgentRc::kSuccess;
  // The static result is read in the keyset's order, so that row n and key n are one row. The
  // analysis keeps the text without FOR UPDATE: the next execute reads its keys by it again.
  try {
    std::string text = c->analysis->outputText;
    // The clause is added to a local copy of the text. With lockByUpdate set it is left out.
    if (c->concurrency == 2 && !c->lockByUpdate) text += " FOR UPDATE";
    return PrepareLowerAgain(c, text.c_str());
  } catch (const std::bad_alloc &) {
    // Building the text may throw, but callers expect a result code, so the exception ends here.
    return AgentRc::kNoMemory;
  }
}

// Reads the whole result into the static result, after which the rows no longer depend on the
// lower cursor and the row count is known. SCF_Materialised is set last, so a failed read or close
// does not count as done.
int32_t scs_p_Materialise(ScrollCursor *c, bool closeLower) {
  if (c->staticResult == nullptr) return AgentRc::kGeneral;
  int32_t rows = 0;
  int32_t rc = SS_GetRsltSet(c->staticResult, c->lower, c->hCursor, &rows);
  if (rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  c->rowCount = rows;
  if (closeLower && (rc = scs_p_Down<&AgentOps::DRV_CloseCursor>(c, c->hCursor)) != AgentRc::kSuccess) return rc;
  c->flags |= SCF_Materialised;
  return AgentRc::kSuccess;
}

int32_t scs_p_AfterLowerExecute(ScrollCursor *c) {
  if (!scs_p_IsSelect(c)) return AgentRc::kSuccess;
  // The columns are described while the lower cursor is still open, since scs_p_Materialise closes
  // it.
  if (const int32_t rc = scs_p_DescribeLower(c); rc != AgentRc::kSuccess) return scs_p_Failed(c, rc);
  // Read-only static cursors take their whole result right after the execute. The flag keeps a
  // result already read from being read twice.
  if (c->cursorType == SCK_Static && c->concurrency == 1 && !(c->flags & SCF_Materialised))
    return scs_p_Materialise(c, true);
  return AgentRc::kSuccess;
}
