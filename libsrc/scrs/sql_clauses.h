// The parts of an analysed SELECT that the analysis operations work on, found by the shape the
// grammar gives them: the statement's query specification, its body, the body's own clauses
// and the statement's ORDER BY. Each is null when the tree has no such part.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"

namespace ifx::scrs {

// The query specification of a SELECT statement.
SqlNode *StatementQuery(const SqlAnalysis *analysis);
// The select list and the body (FROM through ORDER BY) of a query specification.
SqlNode *QuerySelectList(const SqlNode *query);
SqlNode *QueryBody(const SqlNode *query);
// The body's own clause of the kind (FROM list, WHERE, GROUP BY, HAVING, UNION, ORDER BY).
SqlNode *BodyClause(const SqlNode *body, SqlNodeKind kind);
// The statement's ORDER BY node: that of the last query of its UNION chain.
SqlNode *StatementOrderBy(const SqlAnalysis *analysis);
// An optional clause is present when it has a template.
inline bool Present(const SqlNode *clause) { return clause != nullptr && clause->tmpl != nullptr; }

// A sort direction leaf that reads DESC.
inline bool IsDescending(const SqlNode *direction) {
  return scr_NodeText(direction).find("DESC") != std::string_view::npos;
}

// Nodes collected from a tree, freed with the list.
struct NodeList {
  ElemArray *nodes = nullptr;
  NodeList() = default;
  NodeList(const NodeList &) = delete;
  NodeList &operator=(const NodeList &) = delete;
  ~NodeList() { elem_array_free(&nodes, nullptr); }
  int32_t count() const { return nodes->count; }
  SqlNode *operator[](int32_t i) const { return elem_array_get<SqlNode *>(nodes, i); }
};
// The nodes of the kind below the node, in pre-order, not looking into nodes of the stop kind
// when one is given: 0, or ERR_NO_MEMORY.
int32_t CollectBelow(SqlNode *node, SqlNodeKind kind, NodeList *out, std::optional<SqlNodeKind> stop = {});

// Copies text into a name field, cut to fit with its terminator.
template <size_t N>
void CopyName(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// The number of an ORDER BY item written as digits, saturated at INT32_MAX.
int32_t OrderByPosition(std::string_view digits);

// Runs a regeneration after a change: 0, or ERR_NO_MEMORY.
int32_t Regenerate(SqlAnalysis *analysis);

}  // namespace ifx::scrs
