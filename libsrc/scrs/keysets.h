// Keysets of keyset-driven, mixed and dynamic cursors: the rewrites that turn the analysed
// statement into the keyset SELECT and the keyed re-read, parameter rows built from key rows,
// filling the whole keyset, re-reading keys, and reading blocks of keys with seek predicates.
// Codes are agent result codes; every statement runs on the cursor's helper cursors.
#pragma once

#include <cstdint>
#include <string>

#include "scrs/scroll_cursor.h"

struct SqlAnalysis;
struct KeysetObject;

// ---------------------------------------------------------------------------------------
// Rewrites by marker (keyset_statements.cpp): each plants the analyser's marker, builds its
// clause and makes the expansion the analysis's output text. 0, 15 (no marker, no keyset), 16.

// The select list becomes the key columns, separated by ", ".
int32_t KS_KeySelectList(SqlAnalysis *analysis, const KeysetObject *keyset);
// The ORDER BY is completed by the key columns no item matches (within maxOrderByColumns).
int32_t KS_KeyOrderBy(SqlAnalysis *analysis, const ScrollCursor *c);
// The refetch predicate for n key sets: "( a = ? AND b = ? OR ... )"; 15 for n = 0.
int32_t KS_KeyRefetchWhere(SqlAnalysis *analysis, const KeysetObject *keyset, int32_t n);

// Appends " FOR UPDATE" to the analysis's output text (lock concurrency, rows not locked by
// updates). 0, 15 (no output text), 16.
int32_t KS_AppendForUpdate(SqlAnalysis *analysis);

// A one-row parameter block of groups key sets taken from key rows first .. first + rows - 1
// (later groups repeat the last key). With dropNulls, dropMap (one entry per key-row column)
// gets 1 for each column NULL in any of those rows, and outDropped their count; such columns
// are left out. 0; 15 for bad arguments; 16 (out null).
int32_t KS_BuildKeyParamRows(const Dataset *keyRows, uint32_t first, uint32_t groups, uint32_t rows, Dataset **out,
                             bool terminator, bool trim, bool dropNulls, uint16_t *outDropped, uint16_t *dropMap);

// Where the parameters of a generated statement come from. A rewrite of the application's
// statement removes the markers of a select list it replaces, and puts its own block of
// markers where its clause goes (a WHERE, ahead of the statement's own condition); every
// other application marker keeps its place in marker order.
struct KeyParamPlan {
  uint16_t appMarkers;   // markers of the application's statement (its parameter columns)
  uint16_t dropFirst;    // first application marker the rewrite removed
  uint16_t dropCount;    // application markers removed
  uint16_t appBefore;    // application markers kept before the generated block
  uint16_t generated;    // markers of the generated block
};

// The plan of text, a statement generated from the cursor's sqlText whose WHERE clause begins
// with generated markers. 0; 15 when the markers of the two texts do not match up that way; 16;
// 68 when either text does not parse.
int32_t KS_PlanParams(const ScrollCursor *c, const char *text, uint16_t generated, KeyParamPlan *plan);
// The statement's parameters by the plan: the application's (appParams, copied; null when it
// has no markers) at their markers with the removed ones left out, the generated block's
// columns (taken, may be null when the plan has none) at its markers. 0; 15 when the blocks do
// not match the plan (columns, or rows other than the same count); 16. out is null on failure.
int32_t KS_ApplyParamPlan(const KeyParamPlan &plan, const Dataset *appParams, Dataset *generated, Dataset **out);
// The descriptions to match: paramDescs := the application's (appParamDescs) and the generated
// ones (count of them) in the plan's order; none at all when the application described none of
// its markers. 0; 15 when the application's count does not match the plan; 16 (paramDescs
// unchanged).
int32_t KS_PlaceParamDescs(ScrollCursor *c, const KeyParamPlan &plan, const ParamDescriptor *generated,
                           uint16_t count);
// KS_PlanParams and KS_ApplyParamPlan in one, for a statement executed once. Takes generated.
int32_t KS_PlaceParams(const ScrollCursor *c, const char *text, Dataset *generated, Dataset **out);

// ---------------------------------------------------------------------------------------
// Keyset reads (keyset_reads.cpp).

// Analyses text into analysis (text may be the analysis's own output text) keeping database
// qualifiers unless the cursor avoids the catalog; a failure logs the text, the reason and what
// was read. 0 or the analyser's code.
int32_t KS_Analyse(const ScrollCursor *c, SqlAnalysis *analysis, const char *text);

// Runs the keyed statement prepared on cursor once per batch of b keys over key rows first ..
// first + count - 1 (a short last batch repeats its last key in the spare groups), with the
// parameters and, when the cursor needs them, their descriptions placed by the plan, and appends
// what each batch fetches (at most b rows) to out. The result of the last batch stays open. With
// lastParams, it gets a copy of the last batch's parameters (null when the plan has none). 0 or
// the first failure's code.
int32_t KS_RunKeyBatches(ScrollCursor *c, AgentHandle cursor, const KeyParamPlan &plan, const Dataset *keyRows,
                         uint32_t first, uint32_t count, uint32_t b, Dataset *out, Dataset **lastParams);

// Fills the whole keyset (keyset-driven cursors with keysetSize 0 and updatable static ones).
int32_t KS_GetKeySet_KSD(ScrollCursor *c);
// Re-reads the keys of key rows from firstKeyRow on, in batches, on the refetch cursor; out
// gets the keys that still satisfy the statement, in keyset order. 0 or a code.
int32_t KS_RefetchKeyBatch(ScrollCursor *c, const Dataset *keyRows, uint32_t firstKeyRow, Dataset **out);

// ---------------------------------------------------------------------------------------
// Key blocks of mixed and dynamic cursors (keyset_blocks.cpp).

// A block read goes in a direction (1 forward from a boundary key, 4 backward from one, 2 from
// the first row, 3 back from the last) and is of a kind: 0 and 1 start after the boundary key,
// 3 at it (the last sort position compares with ">=" or "<="). The boundary key is a row of
// keysetBounds: the last for direction 1 with kind 0 and direction 4 with kinds 1 and 3, else
// the first.

// Replaces the key rows by the block for orientation 1 next, 2 first, 3 last, 4 prior, 6
// relative (offset rows from the block's first key; the rows before the block are read and
// dropped, keysetSize stays as set). The key rows keep only the key columns; keysetBounds gets the
// block's first and last row. 0, 82 (no key there, or no current block to move from) or a code.
int32_t KS_FetchKeysetBlock(ScrollCursor *c, uint16_t orientation, int32_t offset);
// The keyset SELECT of a block read as the analysis's output text: the key columns and the
// ORDER BY columns that are no keys, with the seek predicate for directions 1 and 4 (its
// parameters to outSeekParams, null when there are none). 0, 15, 16 or the analyser's code.
int32_t KS_BuildKeysetSelect(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                             Dataset **outSeekParams);
// Adds the seek predicate to the analysed keyset SELECT and builds its parameters. 15 for a
// direction other than 1 and 4, or without a boundary key.
int32_t KS_KeySeekWhere(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                        Dataset **outSeekParams);
// Conjunct i (1-based sort position) of the seek predicate: equal at the positions before i,
// beyond the boundary at i; empty when no row can follow the boundary's NULL at i. 0, 15.
int32_t KS_KeySeekConjunct(const ScrollCursor *c, int32_t i, int32_t direction, int32_t kind, std::string *out);
// The seek predicate's parameters in marker order: one row of the boundary's values (a NULL
// of an ORDER BY column that is no key has none). With needsParamDescs their descriptions are
// appended to paramDescs. 0, 15, 16.
int32_t ks_SeekParamRows(ScrollCursor *c, int32_t direction, int32_t kind, Dataset **out);
