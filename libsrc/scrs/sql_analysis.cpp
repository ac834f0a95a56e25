// Statement analysis: the parse into an analysis, the feature tests of a SELECT, its FROM
// tables, and the parts of the tree the other operations work on.
#include "scrs/sql_analysis.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "scrs/elem_array.h"
#include "scrs/sql_clauses.h"
#include "scrs/sql_parse.h"
#include "seam/driver_errors.h"
#include "util/str_util.h"

using err::kGeneral;
using err::kMemory;

namespace ifx::scrs {

// The clause helpers all start here and walk down: the Select root, its query specification, then
// that query's select list and body. A statement of another kind gives null, which the feature
// tests report as kGeneral.
SqlNode *StatementQuery(const SqlAnalysis *analysis) {
  const SqlNode *root = analysis != nullptr ? analysis->tree : nullptr;
  if (!scr_NodeIs(root, SqlNodeKind::Select)) return nullptr;
  SqlNode *query = scr_NodeChild(root, 1);
  return scr_NodeIs(query, SqlNodeKind::QuerySpec) ? query : nullptr;
}

SqlNode *QuerySelectList(const SqlNode *query) {
  SqlNode *list = scr_NodeChild(query, 2);
  return scr_NodeIs(list, SqlNodeKind::SelectList) ? list : nullptr;
}

// The kind is checked as well as the child's place, so a tree of another shape gives null and not
// a wrong node.
SqlNode *QueryBody(const SqlNode *query) {
  SqlNode *body = scr_NodeChild(query, 3);
  return scr_NodeIs(body, SqlNodeKind::QueryBody) ? body : nullptr;
}

// Looks only at direct children, so clauses of subqueries are not found. A node can be there for a
// clause that was not written; callers must still ask Present.
SqlNode *BodyClause(const SqlNode *body, SqlNodeKind kind) {
  for (SqlNode *c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    if (c->kind == kind) return c;
  }
  return nullptr;
}

SqlNode *StatementOrderBy(const SqlAnalysis *analysis) {
  // A trailing ORDER BY belongs to the last query of a UNION (the grammar attaches it there).
  const SqlNode *body = QueryBody(StatementQuery(analysis));
  // Follows the chain of unions to its last query: for A UNION B UNION C, body becomes A, B and
  // then C, whose ORDER BY node is returned.
  for (;;) {
    const SqlNode *unionClause = BodyClause(body, SqlNodeKind::OptionalUnion);
    if (!Present(unionClause)) return BodyClause(body, SqlNodeKind::OptionalOrderBy);
    const SqlNode *next = QueryBody(scr_NodeChild(scr_NodeChild(unionClause, 1), 1));
    // A union without a readable next body is a tree of unexpected shape, not a statement without
    // ORDER BY.
    if (next == nullptr) return nullptr;
    body = next;
  }
}

// Gathers pointers to the nodes themselves, not copies, so the list is of use only while the tree
// stands. With a stop kind, the collector that takes a second kind is used.
int32_t CollectBelow(SqlNode *node, SqlNodeKind kind, NodeList *out, std::optional<SqlNodeKind> stop) {
  out->nodes = elem_array_new(sizeof(SqlNode *));
  if (out->nodes == nullptr) return kMemory;
  // The walk may throw when memory runs out; callers work with codes, so it is turned into kMemory
  // here.
  try {
    const bool ok = stop ? scr_p_CollectNodesOutside(node, out->nodes, kind, *stop) : SCR_CollectNodes(node, out->nodes, kind);
    return ok ? 0 : kMemory;
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
}

// SCR_RegenerateText answers nonzero for success, the reverse of the driver codes. The analysis
// must hold a tree.
int32_t Regenerate(SqlAnalysis *analysis) { return SCR_RegenerateText(analysis->tree) != 0 ? 0 : kMemory; }

}  // namespace ifx::scrs

using namespace ifx::scrs;

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The caller owns the copy and frees it. The call's own result is dropped because a null pointer
// already tells callers that memory ran out.
char *CopyText(std::string_view text) {
  char *copy = nullptr;
  (void)dup_counted_string(&copy, text.data(), static_cast<int64_t>(text.size()));
  return copy;
}

// Clears as well as sets, so a test repeated after a rewrite does not leave an old answer behind.
void SetFlag(SqlAnalysis *analysis, uint16_t flag, bool on) {
  analysis->flags = static_cast<uint16_t>(on ? analysis->flags | flag : analysis->flags & ~flag);
}

// A feature test that looks for one clause of the statement's query body.
int32_t TestBodyClause(SqlAnalysis *analysis, SqlNodeKind kind, uint16_t flag) {
  const SqlNode *clause = BodyClause(QueryBody(StatementQuery(analysis)), kind);
  // A missing node means the tree is not a query of the expected shape and is an error; a node
  // that is there but empty merely clears the flag.
  if (clause == nullptr) return kGeneral;
  SetFlag(analysis, flag, Present(clause));
  return 0;
}

}  // namespace

// Overwrites the pointers without freeing them, so it is meant for a fresh record; one in use goes
// through SCR_AnalysisFree.
void SCR_AnalysisInit(SqlAnalysis *analysis) {
  if (analysis == nullptr) return;
  *analysis = SqlAnalysis{};
  // Zero would mean Other, a real statement kind, so None (-1) has to be set explicitly.
  analysis->kind = SqlStatementKind::None;
}

// Ends in the initial state, so the record can be used again. It reads the old pointers, so the
// record must have been initialised once.
void SCR_AnalysisFree(SqlAnalysis *analysis) {
  if (analysis == nullptr) return;
  free(analysis->inputText);
  free(analysis->outputText);
  free(analysis->errorText);
  scr_p_TreeFree(&analysis->tree);
  SCR_AnalysisInit(analysis);
}

int32_t SCR_AnalyseSQL(SqlAnalysis *analysis, const char *text, bool skipTests, bool keepQualifier) {
  if (analysis == nullptr) return kGeneral;
  // Everything held is freed before text is read, so text must not point into this analysis's own
  // texts.
  SCR_AnalysisFree(analysis);
  std::string_view statement = text != nullptr ? text : "";
  // A statement of white space alone gives npos, which min cuts to the size, leaving an empty text
  // and no out-of-range prefix.
  statement.remove_prefix(std::min(statement.find_first_not_of(kWhiteSpace), statement.size()));
  analysis->inputText = CopyText(statement);
  if (analysis->inputText == nullptr) return kMemory;
  const int32_t parsed =
      scr_p_ParseStatement(analysis->inputText, &analysis->tree, &analysis->outputText, &analysis->errorText);
  // The record is not cleaned on this path: the output and error texts stay for the caller, and
  // kind is still None.
  if (parsed != 0) return parsed;
  if (SCR_RegenerateText(analysis->tree) == 0) {
    // Without its text the tree is dropped as well, so that kind None and a null tree stay
    // together.
    scr_p_TreeFree(&analysis->tree);
    return kMemory;
  }
  // The values of SqlStatementKind are those of the root's node kind, so the number carries over
  // directly.
  analysis->kind = static_cast<SqlStatementKind>(analysis->tree->kind);
  if (skipTests || analysis->kind != SqlStatementKind::Select) return 0;
  // The plus turns each lambda into a plain function pointer, giving the list one element type.
  // The first failure ends the loop; the tree and the flags set so far remain.
  for (auto test : {+[](SqlAnalysis *a, bool) { return scr_p_HasOrderBy(a, nullptr); },
                    +[](SqlAnalysis *a, bool) { return scr_p_HasGroupBy(a); },
                    +[](SqlAnalysis *a, bool) { return scr_p_HasUnion(a); },
                    +[](SqlAnalysis *a, bool keep) { return scr_p_HasSeveralTables(a, keep); },
                    +[](SqlAnalysis *a, bool) { return scr_p_HasAggregate(a); },
                    +[](SqlAnalysis *a, bool) { return scr_p_HasOuterJoin(a); }}) {
    const int32_t result = test(analysis, keepQualifier);
    if (result != 0) return result;
  }
  return 0;
}

std::string_view SCR_StatementText(const SqlAnalysis *analysis) {
  return analysis != nullptr ? scr_NodeText(analysis->tree) : std::string_view();
}

int32_t SCR_SpliceAtMarker(SqlAnalysis *analysis, std::string_view clause) {
  const std::string_view text = SCR_StatementText(analysis);
  const size_t at = text.find(kRewriteMarker);
  // The second search begins one byte further on, not behind the marker, so overlapping matches
  // count too: four marker bytes in a row are refused.
  if (at == std::string_view::npos || text.find(kRewriteMarker, at + 1) != std::string_view::npos) return kGeneral;
  // A text of 20 bytes with its 3-byte marker replaced by a clause of 10 needs 27, plus the
  // terminator.
  const size_t length = text.size() - kRewriteMarker.size() + clause.size();
  auto *out = static_cast<char *>(malloc(length + 1));
  if (out == nullptr) return kMemory;
  char *p = out;
  p += text.copy(p, at);
  p += clause.copy(p, clause.size());
  // length is only an upper limit here; copy stops at the end of the remaining text.
  p += text.substr(at + kRewriteMarker.size()).copy(p, length);
  *p = '\0';
  // The old output goes only after the new text is complete, so the clause may be a view into it,
  // and a failure leaves it in place.
  free(analysis->outputText);
  analysis->outputText = out;
  return 0;
}

int32_t scr_p_HasOrderBy(SqlAnalysis *analysis, SqlNode **orderBy) {
  SqlNode *node = StatementOrderBy(analysis);
  // The node is handed out even when the clause is empty or missing, so the caller has to test it
  // for null and with Present.
  if (orderBy != nullptr) *orderBy = node;
  if (node == nullptr) return kGeneral;
  SetFlag(analysis, SQF_OrderBy, Present(node));
  return 0;
}

int32_t scr_p_HasGroupBy(SqlAnalysis *analysis) {
  return TestBodyClause(analysis, SqlNodeKind::OptionalGroupBy, SQF_GroupBy);
}

int32_t scr_p_HasUnion(SqlAnalysis *analysis) { return TestBodyClause(analysis, SqlNodeKind::OptionalUnion, SQF_Union); }

int32_t scr_p_HasSeveralTables(SqlAnalysis *analysis, bool keepQualifier) {
  ElemArray *tables = elem_array_new(sizeof(TableRef));
  if (tables == nullptr) return kMemory;
  const int32_t result = SCR_TablesGet(analysis, tables, keepQualifier);
  if (result == 0) SetFlag(analysis, SQF_SeveralTables, tables->count >= 2);
  // Runs after a failure as well, because SCR_TablesGet leaves the tables it had already read in
  // the array.
  elem_array_free(&tables, scr_p_FreeNameSet);
  return result;
}

int32_t scr_p_HasAggregate(SqlAnalysis *analysis) {
  SqlNode *query = StatementQuery(analysis);
  if (query == nullptr) return kGeneral;
  try {
    // From the query specification on: its subqueries and the ORDER BY after it count too.
    SetFlag(analysis, SQF_Aggregate, SCR_FindNode(query, SqlNodeKind::SetFunctionCall, nullptr) != nullptr);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
  return 0;
}

// Searches the whole tree, so an outer join inside a subquery counts, and unlike the clause tests
// it does not require a SELECT.
int32_t scr_p_HasOuterJoin(SqlAnalysis *analysis) {
  if (analysis == nullptr || analysis->tree == nullptr) return kGeneral;
  try {
    SetFlag(analysis, SQF_OuterJoin, SCR_FindNode(analysis->tree, SqlNodeKind::OuterJoinSide, nullptr) != nullptr);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
  return 0;
}

// Takes a void pointer because elem_array_free calls it for array elements. It frees the four
// texts but not the record, and clears the pointers so that a second call does no harm.
void scr_p_FreeNameSet(void *tableRef) {
  auto *t = static_cast<TableRef *>(tableRef);
  if (t == nullptr) return;
  free(t->qualifier);
  free(t->owner);
  free(t->table);
  free(t->alias);
  *t = TableRef{};
}

int32_t scr_p_SplitTableName(std::string_view name, bool keepQualifier, TableRef *out) {
  constexpr auto npos = std::string_view::npos;
  std::string_view qualifier, owner, table;
  const size_t at = name.find('@');
  // A colon tells the two uses of "@" apart: with one, as in database@server:table, the "@" is
  // part of the qualifier; without one it follows the table name.
  const size_t colon = name.find(':');
  const size_t lastDot = name.rfind('.');
  if (at != npos && colon == npos) {
    // table@database, owner.table@database: the part behind "@" is not a qualifier.
    const std::string_view rest = name.substr(0, at);
    const size_t dot = rest.find('.');
    owner = dot == npos ? std::string_view() : rest.substr(0, dot);
    table = dot == npos ? rest : rest.substr(dot + 1);
  } else if (lastDot != npos) {
    // database.owner.table, database:owner.table, database@server:owner.table, owner.table.
    table = name.substr(lastDot + 1);
    // For stores@srv:joe.items the table is items and before is stores@srv:joe. It has no dot, so
    // the colon cuts it into qualifier stores@srv and owner joe.
    const std::string_view before = name.substr(0, lastDot);
    size_t cut = before.find('.');
    if (cut == npos) cut = before.find(':');
    owner = cut == npos ? before : before.substr(cut + 1);
    if (cut != npos) qualifier = before.substr(0, cut);
  } else if (colon != npos) {
    // database:table, database@server:table.
    table = name.substr(colon + 1);
    qualifier = name.substr(0, colon);
  } else {
    table = name;
  }
  if (!keepQualifier) qualifier = {};
  // All three copies are made and checked before out is touched, so a failure leaves out as it
  // was. The alias is not set here.
  TableRef t{CopyText(qualifier), CopyText(owner), CopyText(table), nullptr};
  if (t.qualifier == nullptr || t.owner == nullptr || t.table == nullptr) {
    scr_p_FreeNameSet(&t);
    return kMemory;
  }
  out->qualifier = t.qualifier;
  out->owner = t.owner;
  out->table = t.table;
  return 0;
}

int32_t SCR_ParseTableRef(const SqlNode *table, bool keepQualifier, TableRef *out) {
  *out = TableRef{};
  // The search takes a non-const node; the tree is only read.
  auto *node = const_cast<SqlNode *>(table);
  const SqlNode *name;
  const SqlNode *correlation;
  try {
    name = scr_p_FindBelow(node, SqlNodeKind::TableName);
    correlation = scr_p_FindBelow(node, SqlNodeKind::CorrelationName);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
  if (name == nullptr) return kGeneral;
  const int32_t result = scr_p_SplitTableName(scr_NodeText(name), keepQualifier, out);
  if (result != 0) return result;
  out->alias = CopyText(scr_NodeText(correlation));
  // The three names are already in out by now, so they are released and a failed call leaves the
  // caller nothing to free.
  if (out->alias == nullptr) {
    scr_p_FreeNameSet(out);
    return kMemory;
  }
  return 0;
}

int32_t SCR_TablesGet(SqlAnalysis *analysis, ElemArray *tables, bool keepQualifier) {
  const SqlNode *body = QueryBody(StatementQuery(analysis));
  if (body == nullptr || tables == nullptr) return kGeneral;
  SqlNode *list = BodyClause(body, SqlNodeKind::TableRefList);
  if (list == nullptr) return 0;  // a SELECT without FROM
  NodeList nodes;
  // No stop kind is given, so the search goes down into joins and derived tables as well.
  int32_t result = CollectBelow(list, SqlNodeKind::Table, &nodes);
  if (result == 0 && nodes.count() == 0) result = kGeneral;
  for (int32_t i = 0; result == 0 && i < nodes.count(); ++i) {
    TableRef t;
    result = SCR_ParseTableRef(nodes[i], keepQualifier, &t);
    // Once appended, the texts belong to the array, which must be freed with scr_p_FreeNameSet; if
    // the append fails they are still owned here. Entries added before an error stay in the array.
    if (result == 0 && elem_array_append(tables, &t) == 0) {
      scr_p_FreeNameSet(&t);
      result = kMemory;
    }
  }
  return result;
}
