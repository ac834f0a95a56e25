// Parameter-description probes, inside the cursor library: the searches that find each
// marker's partner in a statement's syntax tree, the handlers per statement kind and the
// builders of probe statements. The record and the calls the agent makes on it are declared
// in scroll_cursor.h.
//
// Partner lists are ElemArrays of SqlNode pointers, one entry per marker placed, in marker
// order; a null entry stands for a marker without partner (written as the default expression).
// Table lists are ElemArrays of owned texts (char *, freed with scr_p_FreeText).
//
// Results are driver error codes: 0; 15 when the tree lacks a part the search expects (a
// clause part, a predicate's parts, more values than columns); 16 when memory runs out.
#pragma once

#include <cstdint>

#include "scrs/scroll_cursor.h"
#include "scrs/sql_tree.h"

struct ElemArray;

// Frees one element of a table list.
void scr_p_FreeText(void *text);

// Appends the nodes of the kind below the node (not the node itself), in pre-order. 0 or 16.
int32_t scr_p_CollectBelow(SqlNode *node, ElemArray *list, SqlNodeKind kind);
// The same, not looking into nodes of the stop kind.
int32_t scr_p_CollectBelowOutside(SqlNode *node, ElemArray *list, SqlNodeKind kind, SqlNodeKind stopKind);
// Whether a parameter marker stands anywhere in the node's subtree (the node included).
bool scr_p_HasMarker(SqlNode *node);

// The first query block (SELECT ... FROM ...) below the node, then that of each UNION clause of the chain.
// 15 when there is none.
int32_t scr_p_QuerySpecs(SqlNode *node, ElemArray *list);
// The texts of the tables of the first FROM list below the node (none: 0 and no tables).
int32_t scr_p_FromTables(SqlNode *node, ElemArray *list);
// The partners of the markers in the WHERE (HAVING) clause that belongs to the node itself;
// no such clause: 0.
int32_t scr_p_WherePartners(SqlNode *node, ElemArray *list);
int32_t scr_p_HavingPartners(SqlNode *node, ElemArray *list);
// The assigned columns of the assignments whose values hold a marker.
int32_t scr_p_SetListPartners(SqlNode *node, ElemArray *list);
int32_t scr_p_AssignmentPartner(SqlNode *assignment, ElemArray *list);
// The partners of one predicate's markers.
int32_t scr_p_PredicatePartners(SqlNode *predicate, ElemArray *list);

// "SELECT <partners> FROM <tables> WHERE 1=0 " appended to the probe's statements. 0 or 16.
int32_t scr_p_BuildProbeSelect(ParamProbe *probe, const ElemArray *tables, const ElemArray *partners);
// "SELECT * FROM <table> WHERE 1=0 " for an INSERT without column list. 0 or 16.
int32_t scr_p_BuildInsertProbe(const char *table, ParamProbe *probe);

// Handlers by statement kind, over the statement's root.
int32_t scr_p_ProbeSelect(ParamProbe *probe, SqlNode *root);
int32_t scr_p_ProbeSelectList(ParamProbe *probe, SqlNode *node);
int32_t scr_p_ProbeInsert(ParamProbe *probe, SqlNode *root);
int32_t scr_p_ProbeDelete(ParamProbe *probe, SqlNode *root);
int32_t scr_p_ProbeSearchedUpdate(ParamProbe *probe, SqlNode *root);
int32_t scr_p_ProbePositionedUpdate(ParamProbe *probe, SqlNode *root);
