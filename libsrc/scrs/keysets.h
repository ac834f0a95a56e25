// Keysets of keyset-driven, mixed and dynamic cursors: the rewrites that turn the analysed
// statement into the keyset SELECT and the keyed re-read, parameter rows built from key rows,
// filling the whole keyset, re-reading keys, and reading blocks of keys with seek predicates.
// Codes are agent result codes; every statement runs on the cursor's helper cursors.
#pragma once

#include <cstdint>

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

// A one-row parameter block of groups key sets taken from key rows first .. first + rows - 1
// (later groups repeat the last key). With dropNulls, dropMap (one entry per key-row column)
// gets 1 for each column NULL in any of those rows, and outDropped their count; such columns
// are left out. 0; 15 for bad arguments; 16 (out null).
int32_t KS_BuildKeyParamRows(const Dataset *keyRows, uint32_t first, uint32_t groups, uint32_t rows, Dataset **out,
                             bool terminator, bool trim, bool dropNulls, uint16_t *outDropped, uint16_t *dropMap);

// The statement's parameters for a generated statement: the generated block's columns placed
// at the markers the rewrite put into text, the application's at theirs, and application
// markers the rewrite removed left out. Takes generated (may be null); appParams is copied.
// 0, 15 (the markers do not match the blocks), 16.
int32_t KS_PlaceParams(const ScrollCursor *c, const char *text, Dataset *generated, Dataset **out);

// ---------------------------------------------------------------------------------------
// Keyset reads (keyset_reads.cpp).

// Fills the whole keyset (keyset-driven cursors with keysetSize 0 and updatable static ones).
int32_t KS_GetKeySet_KSD(ScrollCursor *c);
// Re-reads the keys of key rows from firstKeyRow on, in batches, on the refetch cursor; out
// gets the keys that still satisfy the statement, in keyset order. 0 or a code.
int32_t KS_RefetchKeyBatch(ScrollCursor *c, const Dataset *keyRows, uint32_t firstKeyRow, Dataset **out);

// ---------------------------------------------------------------------------------------
// Key blocks of mixed and dynamic cursors (keyset_blocks.cpp).

// Replaces the key rows by the block for orientation 1 next, 2 first, 3 last, 4 prior, 6
// relative (offset rows from the block's first key). 0, 82 (no key there) or a code.
int32_t KS_FetchKeysetBlock(ScrollCursor *c, uint16_t orientation, int32_t offset);
// The keyset SELECT of a block read, with its seek predicate for directions 1 and 4.
int32_t KS_BuildKeysetSelect(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                             Dataset **outSeekParams);
int32_t KS_KeySeekWhere(ScrollCursor *c, SqlAnalysis *analysis, int32_t direction, int32_t kind,
                        Dataset **outSeekParams);
