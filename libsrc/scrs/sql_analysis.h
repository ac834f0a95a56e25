// Statement analysis: what a statement is (its kind, tables, features, select list and
// ORDER BY), and the rewrites the cursor library makes to a SELECT (another select list,
// another WHERE, more ORDER BY columns, the opposite order), each giving SQL text back.
//
// Results are driver error codes: 0, ERR_GENERAL (15: an expected part of the tree is
// missing), ERR_NO_MEMORY (16), 68 (SQLSTATE 37000: the statement does not parse). A rewrite
// that returns 15 leaves the tree as it was unless it says otherwise.
//
// The clauses of a SELECT are those of the statement's own query: its select list and body,
// the body's own WHERE, GROUP BY, UNION and FROM list, and the statement's ORDER BY, which
// belongs to the last query of a UNION. A subquery's or derived table's clauses are not the
// statement's.
#pragma once

#include <cstdint>
#include <string_view>

#include "scrs/analysis_records.h"
#include "scrs/sql_tree.h"

struct ElemArray;

// The statement kind: the kind of the tree's root.
enum class SqlStatementKind : int32_t {
  None = -1,  // nothing analysed, also after a failed analysis
  Other = 0,
  PositionedDelete = 18,
  SearchedDelete = 19,
  Insert = 28,
  CallEscape = 61,  // a statement that begins with an escape opener
  Select = 74,
  PositionedUpdate = 96,
  SearchedUpdate = 97,
};

// Bits of SqlAnalysis::flags.
enum SqlFeatureFlags : uint16_t {
  SQF_Where = 0x0002,           // set by SCR_SetWhereMarker
  SQF_OrderBy = 0x0004,
  SQF_GroupBy = 0x0008,
  SQF_Union = 0x0010,
  SQF_SeveralTables = 0x0020,
  SQF_OrderByNumber = 0x0040,   // set by SCR_OrderByGet
  SQF_Aggregate = 0x0080,       // a set function in the query specification
  SQF_OuterJoin = 0x0100,
  SQF_NotSelect = 0x0200,       // the cursor library's mark for a statement that is not a SELECT
};

// Where a rewrite leaves room for the caller's clause.
inline constexpr std::string_view kRewriteMarker = "\x01\x01\x01";

struct SqlAnalysis {
  char *inputText;   // owned copy of the statement, leading white space skipped
  char *outputText;  // owned; after a failed parse the text consumed followed by "^"; callers
                     // store generated SQL here
  char *errorText;   // owned reason of a failed parse
  SqlNode *tree;     // root, or null
  SqlStatementKind kind;
  uint16_t flags;    // SqlFeatureFlags
};

void SCR_AnalysisInit(SqlAnalysis *analysis);
// Frees the three texts and the tree; kind None, flags 0.
void SCR_AnalysisFree(SqlAnalysis *analysis);

// Parses the statement into the analysis (freeing what it held) and regenerates its text.
// Unless skipTests is set, a SELECT's features are then tested (ORDER BY, GROUP BY, UNION,
// several tables, set function, outer join) and the first failing test's code returned.
// keepQualifier keeps the database qualifier of table names. A statement that does not parse
// gives 68 with the output and error texts set and no tree.
int32_t SCR_AnalyseSQL(SqlAnalysis *analysis, const char *text, bool skipTests, bool keepQualifier);

// The statement's regenerated text (empty without a tree).
std::string_view SCR_StatementText(const SqlAnalysis *analysis);
// The output text := the statement's text with the rewrite marker replaced by the clause.
// 15 unless the text holds exactly one marker (a statement whose literals hold the marker's
// bytes is never spliced); 16. The statement text itself is copied as it is, never expanded.
int32_t SCR_SpliceAtMarker(SqlAnalysis *analysis, std::string_view clause);

// Feature tests: each sets its flag when the feature is present and clears it otherwise.
int32_t scr_p_HasOrderBy(SqlAnalysis *analysis, SqlNode **orderBy);
int32_t scr_p_HasGroupBy(SqlAnalysis *analysis);
int32_t scr_p_HasUnion(SqlAnalysis *analysis);
int32_t scr_p_HasSeveralTables(SqlAnalysis *analysis, bool keepQualifier);
int32_t scr_p_HasAggregate(SqlAnalysis *analysis);
int32_t scr_p_HasOuterJoin(SqlAnalysis *analysis);

// Appends one TableRef per table of the FROM list (tables of joins, escapes and derived tables
// included); nothing for a SELECT without FROM. 0, 15, 16.
int32_t SCR_TablesGet(SqlAnalysis *analysis, ElemArray *tables, bool keepQualifier);
// A TableRef from a table node (a table of a FROM list); its four texts are new copies.
int32_t SCR_ParseTableRef(const SqlNode *table, bool keepQualifier, TableRef *out);
// The same from a table name's text: database@server:owner.table and its shorter forms.
int32_t scr_p_SplitTableName(std::string_view name, bool keepQualifier, TableRef *out);

// Rewrites: plant the rewrite marker and regenerate. 0, 15, 16.
// The select list becomes the marker.
int32_t SCR_SetSelectListMarker(SqlAnalysis *analysis);
// "WHERE <marker> AND (<condition>)", or the marker where the WHERE clause would stand.
int32_t SCR_SetWhereMarker(SqlAnalysis *analysis);
// The marker after the last ORDER BY item, or where the ORDER BY would stand.
int32_t SCR_SetOrderByMarker(SqlAnalysis *analysis);
// Every ORDER BY item's direction turned: DESC items ascending, the others DESC.
int32_t SCR_ReverseOrderBy(SqlAnalysis *analysis);

// Appends one OrderByItem per ORDER BY item (sets SQF_OrderByNumber for ORDER BY n). 0, 15, 16.
int32_t SCR_OrderByGet(SqlAnalysis *analysis, ElemArray *items);
// Replaces each ORDER BY number by the itemText of the item with that position. 0, 15, 16.
int32_t SCR_OrderByNumbersToNames(SqlAnalysis *analysis, ElemArray *items);
// Appends one ColumnDescriptor per select item (one of kind Star for "*"). 0, 15, 16.
int32_t SCR_SelectListGet(SqlAnalysis *analysis, ElemArray *columns);
// Splits a column reference's text at its dots into column, table and owner names; the
// other names become empty.
void SCR_SplitColumnName(const SqlNode *columnRef, ColumnDescriptor *out);
