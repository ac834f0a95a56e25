// Parameter-description probes: each marker's partner found in the statement's tree, and the
// probe SELECTs over the partners that the agent prepares and describes.
//
// Only a marker's own clause is searched: the WHERE, HAVING and FROM of a query are those of
// its body, never those of a derived table, a subquery or a later query of its UNION, whose
// columns the probe's FROM list could not name (or would name with another table's types).
#include "scrs/param_probes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"
#include "scrs/sql_clauses.h"
#include "seam/driver_errors.h"

using err::kGeneral;
using err::kMemory;
using K = SqlNodeKind;

namespace {

// Descend goes on into the node's children, Skip passes over everything below the node, and Stop
// ends the whole walk.
enum class Step { Descend, Skip, Stop };

// Pre-order over the node's subtree, the node included, on a heap stack (lists make deep
// trees). Throws std::bad_alloc when the stack cannot grow.
template <typename Visit>
void PreOrder(SqlNode *node, Visit &&visit) {
  if (node == nullptr) return;
  std::vector<SqlNode *> stack{node};
  while (!stack.empty()) {
    SqlNode *n = stack.back();
    stack.pop_back();
    const Step step = visit(n);
    if (step == Step::Stop) return;
    if (step == Step::Skip) continue;
    // Children A, B, C are pushed in that order and then reversed, so A is popped first and its
    // subtree is finished before B. Only entries from the mark on are turned; those below it are
    // nodes still waiting from higher levels.
    const size_t mark = stack.size();
    for (SqlNode *c = n->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

bool OneOf(K kind, std::initializer_list<K> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

// The first node of the kind in the node's subtree (the node included), not looking into
// nodes of the stop kinds below it.
SqlNode *FindFirst(SqlNode *node, K kind, std::initializer_list<K> stops = {}) {
  SqlNode *found = nullptr;
  PreOrder(node, [&](SqlNode *n) {
    if (n->kind == kind) {
      found = n;
      return Step::Stop;
    }
    // The kind is tested before the stops, so a node that is both is still found. The starting
    // node is exempt from the stops, which lets a search begin at a node of a stop kind.
    return n != node && OneOf(n->kind, stops) ? Step::Skip : Step::Descend;
  });
  return found;
}

// Appends the nodes of the kind below the node (not the node itself), not looking into the
// stop kinds. 0 or 16.
int32_t Collect(SqlNode *node, ElemArray *list, K kind, std::initializer_list<K> stops = {}) {
  if (list == nullptr) return kGeneral;
  int32_t rc = 0;
  PreOrder(node, [&](SqlNode *n) {
    if (n == node) return Step::Descend;
    // The stops come first here, unlike in FindFirst, so a node of a stop kind is neither
    // collected nor entered. A collected node is still entered, so matches nested inside it follow
    // it in the list.
    if (OneOf(n->kind, stops)) return Step::Skip;
    if (n->kind == kind && elem_array_append(list, &n) == 0) {
      rc = kMemory;
      return Step::Stop;
    }
    return Step::Descend;
  });
  return rc;
}

// Runs a search so that a walker's failing stack answers 16.
template <typename Body>
int32_t Guarded(Body body) noexcept {
  // The function is noexcept, so the only exception a body may let out is std::bad_alloc; another
  // would end the process.
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
}

// Turns the array's answer round: elem_array_append returns 0 on failure, while callers here
// expect 0 for success.
int32_t Append(ElemArray *list, SqlNode *node) { return elem_array_append(list, &node) != 0 ? 0 : kMemory; }

// An ElemArray that frees itself with its element destructor.
struct List {
  // Null when the array could not be allocated. Users must test it before count() or node(), which
  // read through it unchecked.
  ElemArray *p;
  ElemDestructor destructor;
  explicit List(size_t elementSize, ElemDestructor d = nullptr) : p(elem_array_new(elementSize)), destructor(d) {}
  ~List() { elem_array_free(&p, destructor); }
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  int32_t count() const { return p->count; }
  SqlNode *node(int32_t i) const { return elem_array_get<SqlNode *>(p, i); }
};
// The nodes are borrowed from the statement's tree, so the list frees only its own storage and the
// tree must outlive it.
struct Nodes : List {
  Nodes() : List(sizeof(SqlNode *)) {}
};
// The list owns its strings, each a copy made by AppendText, and frees them through
// scr_p_FreeText.
struct Tables : List {
  Tables() : List(sizeof(char *), scr_p_FreeText) {}
};

// A view need not end in a zero byte, so the copy goes by its length. The empty case is apart
// because an empty view's data pointer may be null.
char *CopyText(std::string_view text) { return text.empty() ? strdup("") : strndup(text.data(), text.size()); }

// The list owns the copy once it is appended; until then a failure must free it here.
int32_t AppendText(ElemArray *list, std::string_view text) {
  char *copy = CopyText(text);
  if (copy == nullptr || elem_array_append(list, &copy) == 0) {
    free(copy);
    return kMemory;
  }
  return 0;
}

// The search condition of a WHERE or HAVING clause that belongs to the node itself, and the
// partners of its predicates, which never include a subquery's.
int32_t ConditionPartners(SqlNode *clause, ElemArray *list) {
  SqlNode *condition = FindFirst(clause, K::SearchCondition);
  if (condition == nullptr) return kGeneral;
  Nodes predicates;
  if (predicates.p == nullptr) return kMemory;
  // Predicates come in the order of the text, so their partners, and later the probe's items, line
  // up with the markers.
  if (const int32_t rc = Collect(condition, predicates.p, K::Predicate, {K::Subquery}); rc != 0) return rc;
  for (int32_t i = 0; i < predicates.count(); ++i) {
    if (const int32_t rc = scr_p_PredicatePartners(predicates.node(i), list); rc != 0) return rc;
  }
  return 0;
}

// Clauses of nested queries are not the node's own.
constexpr std::initializer_list<K> kNestedQueries = {K::OptionalUnion, K::Subquery, K::JoinedOrDerived};

// The probe's kind is a number shared by two enums: it is stored from an SqlStatementKind and
// compared here with SqlNodeKind. The values of the statement kinds must stay equal in both.
bool IsUpdate(const ParamProbe *probe) {
  return probe->kind == static_cast<int32_t>(K::PositionedUpdate) || probe->kind == static_cast<int32_t>(K::SearchedUpdate);
}

// The name of a set-function call, upper-cased ("COUNT" for COUNT (*), a leaf).
std::string SetFunctionName(const SqlNode *call) {
  std::string_view name = call->firstChild != nullptr ? scr_NodeText(call->firstChild) : scr_NodeText(call);
  // Cuts the name at the first space or parenthesis, so "Count (*)" becomes "Count" and then
  // "COUNT". With neither present, find_first_of gives npos and the whole text stays.
  const size_t end = name.find_first_of(" (");
  name = name.substr(0, end);
  std::string upper(name);
  for (char &ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  return upper;
}

// One probe item for a partner that is neither null nor a subquery.
std::string ProbeItem(const ParamProbe *probe, const ElemArray *tables, const ElemArray *partners, SqlNode *partner) {
  std::string prefix;
  // An UPDATE may name further tables in its FROM list, where a bare column could be ambiguous. It
  // is tied to the first table of the list, which StartWithStatementTable made the statement's
  // own: "a" becomes "t.a", while "u.b" has a table part and stays.
  if (IsUpdate(probe) && tables->count > 0 && FindFirst(partner, K::ColumnName) != nullptr &&
      FindFirst(partner, K::TableNamePart) == nullptr) {
    prefix = elem_array_get<char *>(tables, 0);
    prefix += '.';
  }
  // Beside other items a set function would need a GROUP BY: its argument or a constant
  // stands in, with the same type.
  if (partners->count > 1) {
    // With the partners SUM(x) and y the items become "(x)" and "y". A lone MAX(x) is left as it
    // is, since nothing stands beside it. The test counts the whole partner list, including null
    // entries and subqueries.
    if (SqlNode *call = FindFirst(partner, K::SetFunctionCall); call != nullptr) {
      const std::string name = SetFunctionName(call);
      if (name == "COUNT") return "1";
      if ((name == "SUM" || name == "AVG" || name == "MAX" || name == "MIN") && scr_NodeChild(call, 2) != nullptr)
        return "(" + prefix + std::string(scr_NodeText(scr_NodeChild(call, 2))) + ")";
    }
  }
  return prefix + std::string(scr_NodeText(partner));
}

int32_t AppendProbe(ParamProbe *probe, const std::string &text, int32_t items) {
  char *copy = CopyText(text);
  if (copy == nullptr) return kMemory;
  // The result goes to a separate pointer first, so when realloc fails the probe still owns its
  // old array and SCR_ParamProbeFree can release it.
  auto *grown = static_cast<char **>(realloc(probe->probes, sizeof(char *) * (static_cast<size_t>(probe->probeCount) + 1)));
  if (grown == nullptr) {
    free(copy);
    return kMemory;
  }
  probe->probes = grown;
  probe->probes[probe->probeCount++] = copy;
  // The total adds up the items over all probes, not the probes themselves, so a caller can hold
  // it against the number of markers.
  probe->total += items;
  return 0;
}

// Without partners there is nothing to describe, so no probe is added and the answer is still
// success.
int32_t BuildIfPartners(ParamProbe *probe, const Tables &tables, const Nodes &partners) {
  return partners.count() > 0 ? scr_p_BuildProbeSelect(probe, tables.p, partners.p) : 0;
}

// The lists of a DELETE or UPDATE handler, the table list starting with the statement's table.
int32_t StartWithStatementTable(SqlNode *root, const Tables &tables, const Nodes &partners) {
  if (tables.p == nullptr || partners.p == nullptr) return kMemory;
  SqlNode *table = scr_NodeChild(root, 1);
  return table != nullptr ? AppendText(tables.p, scr_NodeText(table)) : kGeneral;
}

// The probe's analysis fields, handed to and taken back from an SqlAnalysis.
SqlAnalysis AnalysisOf(ParamProbe *probe) {
  // Ownership moves to the returned analysis: the probe's pointers are cleared so that the texts
  // and the tree are not freed twice. Kind and flags are copied and stay in the probe.
  SqlAnalysis a{probe->inputText, probe->outputText, probe->errorText, probe->tree,
                static_cast<SqlStatementKind>(probe->kind), probe->flags};
  probe->inputText = probe->outputText = probe->errorText = nullptr;
  probe->tree = nullptr;
  return a;
}
// Overwrites the probe's pointers without freeing them, so the probe must have been emptied
// before, as SCR_ParamProbesGet does. Resetting the analysis at the end leaves the probe as the
// one owner.
void TakeAnalysis(ParamProbe *probe, SqlAnalysis *a) {
  probe->inputText = a->inputText;
  probe->outputText = a->outputText;
  probe->errorText = a->errorText;
  probe->tree = a->tree;
  probe->kind = static_cast<int32_t>(a->kind);
  probe->flags = a->flags;
  SCR_AnalysisInit(a);
}

}  // namespace

void scr_p_FreeText(void *text) {
  // The array hands its destructor the address of the element, not the string, hence the char **
  // and the clearing of the slot.
  auto **t = static_cast<char **>(text);
  if (t == nullptr) return;
  free(*t);
  *t = nullptr;
}

int32_t scr_p_CollectBelow(SqlNode *node, ElemArray *list, SqlNodeKind kind) {
  return Guarded([&] { return Collect(node, list, kind); });
}

int32_t scr_p_CollectBelowOutside(SqlNode *node, ElemArray *list, SqlNodeKind kind, SqlNodeKind stopKind) {
  return Guarded([&] { return Collect(node, list, kind, {stopKind}); });
}

// Looks through the whole subtree, subqueries included, and answers false for a null node. It has
// no guard of its own, so std::bad_alloc can come out of it and the caller must catch it, as the
// bodies run by Guarded do.
bool scr_p_HasMarker(SqlNode *node) { return FindFirst(node, K::ParameterMarker) != nullptr; }

// Walks the chain of a UNION: "SELECT ... UNION SELECT ... UNION SELECT ..." gives three nodes in
// the order of the text, each found through the UNION clause of the one before.
int32_t scr_p_QuerySpecs(SqlNode *node, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    SqlNode *query = FindFirst(node, K::QuerySpec);
    if (query == nullptr) return kGeneral;
    while (query != nullptr) {
      if (Append(list, query) != 0) return kMemory;
      // The query's own UNION, not one of a derived table in its FROM list.
      const SqlNode *unionClause = ifx::scrs::BodyClause(ifx::scrs::QueryBody(query), K::OptionalUnion);
      query = ifx::scrs::Present(unionClause) ? FindFirst(unionClause->firstChild, K::QuerySpec) : nullptr;
    }
    return 0;
  });
}

int32_t scr_p_FromTables(SqlNode *node, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    // The search includes the node itself, so a caller can pass either a query body or the table
    // list. No list at all is a success that adds nothing.
    SqlNode *from = FindFirst(node, K::TableRefList, {K::Subquery});
    if (from == nullptr) return 0;
    Nodes tables;
    if (tables.p == nullptr) return kMemory;
    // A derived table's own tables are not the query's.
    if (const int32_t rc = Collect(from, tables.p, K::Table, {K::QuerySpec}); rc != 0) return rc;
    // A list made only of derived tables ends here, because the probe would have no table to name.
    if (tables.count() == 0) return kGeneral;
    for (int32_t i = 0; i < tables.count(); ++i) {
      if (const int32_t rc = AppendText(list, scr_NodeText(tables.node(i))); rc != 0) return rc;
    }
    return 0;
  });
}

int32_t scr_p_WherePartners(SqlNode *node, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    // The stop kinds do not apply to the starting node, so this works on a query body as well as
    // on the WHERE clause itself. A missing WHERE adds nothing and is no error.
    SqlNode *where = FindFirst(node, K::WhereClause, kNestedQueries);
    return where != nullptr ? ConditionPartners(where, list) : 0;
  });
}

int32_t scr_p_HavingPartners(SqlNode *node, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    // A query without HAVING answers 0, whereas one that has the clause but no search condition in
    // it answers 16 from ConditionPartners.
    SqlNode *having = FindFirst(node, K::OptionalHaving, kNestedQueries);
    return ifx::scrs::Present(having) ? ConditionPartners(having, list) : 0;
  });
}

// The assigned column is the partner of its value: "a = ? + 1" adds a. It is added once for the
// value, and an assignment without a marker adds nothing.
int32_t scr_p_AssignmentPartner(SqlNode *assignment, ElemArray *list) {
  if (!scr_NodeIs(assignment, K::Assignment)) return kGeneral;
  SqlNode *column = scr_NodeChild(assignment, 1);
  if (column == nullptr) return kGeneral;
  // "col = NULL" has no value part and no marker.
  SqlNode *value = scr_NodeChild(assignment, 2);
  return value != nullptr && scr_p_HasMarker(value) ? Append(list, column) : 0;
}

int32_t scr_p_SetListPartners(SqlNode *node, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    SqlNode *assignments = FindFirst(node, K::AssignmentList);
    if (assignments == nullptr) return kGeneral;
    Nodes each;
    if (each.p == nullptr) return kMemory;
    // Gathers the assignments first and then takes them in order, so that the partners follow the
    // order of the markers in the SET list.
    if (const int32_t rc = Collect(assignments, each.p, K::Assignment, {K::Subquery}); rc != 0) return rc;
    for (int32_t i = 0; i < each.count(); ++i) {
      if (const int32_t rc = scr_p_AssignmentPartner(each.node(i), list); rc != 0) return rc;
    }
    return 0;
  });
}

// A marker's partner is the operand it is compared with, whose type the probe then describes. When
// both sides hold markers, as in "? = ?", nothing is added. An entry may also be a subquery, which
// scr_p_BuildProbeSelect passes over, or null, for which it writes the default expression.
int32_t scr_p_PredicatePartners(SqlNode *predicate, ElemArray *list) {
  return Guarded([&]() -> int32_t {
    // The predicate node only wraps its actual form, a comparison, LIKE, BETWEEN and so on, which
    // is its first child.
    SqlNode *p = predicate != nullptr ? predicate->firstChild : nullptr;
    if (p == nullptr) return kGeneral;
    SqlNode *x = scr_NodeChild(p, 1);
    switch (p->kind) {
      case K::Comparison:
      case K::LikePredicate: {
        // A comparison has its operator between the operands, so the right one is child 3; LIKE
        // has it at child 2.
        SqlNode *y = scr_NodeChild(p, p->kind == K::Comparison ? 3 : 2);
        if (x == nullptr || y == nullptr) return kGeneral;
        const bool mx = scr_p_HasMarker(x), my = scr_p_HasMarker(y);
        if (mx && !my) return Append(list, y);
        // Markers inside a subquery on the right belong to that query's own conditions, so x is
        // not their partner.
        if (my && !mx && y->kind != K::Subquery) return Append(list, x);
        return 0;
      }
      case K::BetweenPredicate: {
        SqlNode *low = scr_NodeChild(p, 2), *high = scr_NodeChild(p, 3);
        if (x == nullptr || low == nullptr || high == nullptr) return kGeneral;
        const bool mx = scr_p_HasMarker(x), ml = scr_p_HasMarker(low), mh = scr_p_HasMarker(high);
        // An unmarked x serves both bounds. When x is marked, the bound without a marker serves
        // instead: "? BETWEEN 1 AND ?" takes 1 and "? BETWEEN ? AND 9" takes 9. With all three
        // marked there is nothing to take a type from.
        SqlNode *partner = x;
        if (mx) {
          if (ml && mh) return 0;
          partner = ml ? high : low;
        }
        // The partner is added once for each marked operand, so "a BETWEEN ? AND ?" adds a twice
        // and the probe has one item for each of the two markers.
        for (bool marked : {mx, ml, mh}) {
          if (marked && Append(list, partner) != 0) return kMemory;
        }
        return 0;
      }
      case K::InPredicate: {
        SqlNode *set = scr_NodeChild(p, 2);
        if (x == nullptr || set == nullptr) return kGeneral;
        const bool mx = scr_p_HasMarker(x);
        if (set->kind == K::Subquery) return mx ? Append(list, set) : 0;
        Nodes values;
        if (values.p == nullptr) return kMemory;
        if (const int32_t rc = Collect(set, values.p, K::Value); rc != 0) return rc;
        if (values.count() == 0) return kGeneral;
        // For "? IN (1, 2)" the first value gives the type, so that value must not be a marker
        // itself.
        if (mx) return scr_p_HasMarker(values.node(0)) ? kGeneral : Append(list, values.node(0));
        // For "a IN (?, 2, ?)" a is added twice, once for each marked value.
        for (int32_t i = 0; i < values.count(); ++i) {
          if (scr_p_HasMarker(values.node(i)) && Append(list, x) != 0) return kMemory;
        }
        return 0;
      }
      case K::NullTest:
        if (x == nullptr) return kGeneral;
        // "? IS NULL" compares the marker with nothing that has a type. The null entry keeps its
        // position in the list, and the probe puts the default expression there.
        return scr_p_HasMarker(x) ? Append(list, nullptr) : 0;
      case K::QuantifiedComparison: {
        SqlNode *subquery = scr_NodeChild(p, 4);
        if (x == nullptr || subquery == nullptr) return kGeneral;
        const bool mx = scr_p_HasMarker(x), ms = scr_p_HasMarker(subquery);
        // The subquery is recorded as the partner, as for IN, but yields no item in the probe.
        if (mx && !ms) return Append(list, subquery);
        if (ms && !mx) return Append(list, x);
        return 0;
      }
      default: return 0;
    }
  });
}

// The partners a and null over the tables t and u, with no default expression set, give "SELECT a,
// NULL FROM t, u WHERE 1=0 " and add 2 to the total.
int32_t scr_p_BuildProbeSelect(ParamProbe *probe, const ElemArray *tables, const ElemArray *partners) {
  try {
    std::string text = "SELECT ";
    int32_t items = 0;
    for (int32_t i = 0; i < partners->count; ++i) {
      SqlNode *partner = elem_array_get<SqlNode *>(partners, i);
      // A subquery is left out and not counted, so its marker shows as missing from the total.
      if (scr_NodeIs(partner, K::Subquery)) continue;
      // The comma depends on the items written, not on i, so a skipped first partner leaves no
      // leading comma.
      if (items > 0) text += ", ";
      text += partner == nullptr ? (probe->defaultExpression != nullptr ? probe->defaultExpression : "NULL")
                                 : ProbeItem(probe, tables, partners, partner);
      ++items;
    }
    text += " FROM ";
    for (int32_t i = 0; i < tables->count; ++i) {
      if (i > 0) text += ", ";
      text += elem_array_get<char *>(tables, i);
    }
    // The condition is false for every row: the probe returns no data, and only its column
    // descriptions matter.
    text += " WHERE 1=0 ";
    return AppendProbe(probe, text, items);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
}

int32_t scr_p_BuildInsertProbe(const char *table, ParamProbe *probe) {
  try {
    const int32_t mapLength = probe->markerMap != nullptr ? static_cast<int32_t>(strlen(probe->markerMap)) : 0;
    return AppendProbe(probe, std::string("SELECT * FROM ") + table + " WHERE 1=0 ", mapLength);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
}

int32_t scr_p_ProbeSelect(ParamProbe *probe, SqlNode *root) { return scr_p_ProbeSelectList(probe, root); }

int32_t scr_p_ProbeSelectList(ParamProbe *probe, SqlNode *node) {
  Nodes queries;
  if (queries.p == nullptr) return kMemory;
  if (const int32_t rc = scr_p_QuerySpecs(node, queries.p); rc != 0) return rc;
  // Each query of a UNION has its own FROM list, so each gets its own probe; one with no partners
  // gets none.
  for (int32_t i = 0; i < queries.count(); ++i) {
    SqlNode *body = scr_NodeChild(queries.node(i), 3);
    if (body == nullptr) return 0;
    Tables tables;
    Nodes partners;
    if (tables.p == nullptr || partners.p == nullptr) return kMemory;
    if (const int32_t rc = scr_p_FromTables(body, tables.p); rc != 0) return rc;
    // A clause that cannot be searched leaves its markers unplaced, which the total shows.
    scr_p_WherePartners(body, partners.p);
    // HAVING is searched after WHERE because its markers come later in the text.
    scr_p_HavingPartners(body, partners.p);
    if (const int32_t rc = BuildIfPartners(probe, tables, partners); rc != 0) return rc;
  }
  return 0;
}

int32_t scr_p_ProbeDelete(ParamProbe *probe, SqlNode *root) {
  Tables tables;
  Nodes partners;
  if (const int32_t rc = StartWithStatementTable(root, tables, partners); rc != 0) return rc;
  // A DELETE without a WHERE clause leaves the partner list empty and so adds no probe.
  if (SqlNode *where = scr_NodeChild(root, 2); ifx::scrs::Present(where)) {
    if (const int32_t rc = scr_p_WherePartners(where, partners.p); rc != 0) return rc;
  }
  return BuildIfPartners(probe, tables, partners);
}

int32_t scr_p_ProbePositionedUpdate(ParamProbe *probe, SqlNode *root) {
  Tables tables;
  Nodes partners;
  if (const int32_t rc = StartWithStatementTable(root, tables, partners); rc != 0) return rc;
  // Only the SET list is searched here, so its columns are the only partners.
  if (SqlNode *set = scr_NodeChild(root, 2); scr_NodeIs(set, K::AssignmentList)) {
    if (const int32_t rc = scr_p_SetListPartners(set, partners.p); rc != 0) return rc;
  }
  return BuildIfPartners(probe, tables, partners);
}

// For "UPDATE t SET a = ? FROM u WHERE u.b = ?" the tables are t and u and the partners a and u.b,
// which gives "SELECT t.a, u.b FROM t, u WHERE 1=0 ".
int32_t scr_p_ProbeSearchedUpdate(ParamProbe *probe, SqlNode *root) {
  Tables tables;
  Nodes partners;
  if (const int32_t rc = StartWithStatementTable(root, tables, partners); rc != 0) return rc;
  // UPDATE t FROM list SET ... [WHERE], or UPDATE t SET ... [FROM list] [WHERE].
  SqlNode *part = scr_NodeChild(root, 2);
  SqlNode *assignments = nullptr;
  SqlNode *after = nullptr;
  if (scr_NodeIs(part, K::TableRefList)) {
    if (const int32_t rc = scr_p_FromTables(part, tables.p); rc != 0) return rc;
    assignments = part->nextSibling;
    after = assignments != nullptr ? assignments->nextSibling : nullptr;
  } else if (scr_NodeIs(part, K::AssignmentList)) {
    assignments = part;
    after = part->nextSibling;
    if (scr_NodeIs(after, K::TableRefList)) {
      if (const int32_t rc = scr_p_FromTables(after, tables.p); rc != 0) return rc;
      after = after->nextSibling;
    }
  }
  if (!scr_NodeIs(assignments, K::AssignmentList)) return kGeneral;
  // The SET list must be searched before the WHERE clause, since in both forms its markers come
  // first in the text.
  if (const int32_t rc = scr_p_SetListPartners(assignments, partners.p); rc != 0) return rc;
  // A node must follow the last list, or the answer is 16. A node that holds no WHERE clause
  // passes, because scr_p_WherePartners then adds nothing.
  if (after == nullptr) return kGeneral;
  if (const int32_t rc = scr_p_WherePartners(after, partners.p); rc != 0) return rc;
  return BuildIfPartners(probe, tables, partners);
}

// Pairs inserted values with columns by position. A value list without column names cannot be
// paired by name and goes to scr_p_BuildInsertProbe; the other forms list the marked columns in an
// ordinary probe.
int32_t scr_p_ProbeInsert(ParamProbe *probe, SqlNode *root) {
  SqlNode *table = scr_NodeChild(root, 1);
  SqlNode *columnList = scr_NodeChild(root, 2);
  SqlNode *source = scr_NodeChild(root, 3);
  if (table == nullptr || columnList == nullptr || source == nullptr || source->firstChild == nullptr) return kGeneral;
  return Guarded([&]() -> int32_t {
    Tables tables;
    Nodes partners, columns, values;
    if (tables.p == nullptr || partners.p == nullptr || columns.p == nullptr || values.p == nullptr) return kMemory;
    if (const int32_t rc = AppendText(tables.p, scr_NodeText(table)); rc != 0) return rc;
    if (const int32_t rc = Collect(columnList, columns.p, K::ColumnRef); rc != 0) return rc;
    SqlNode *from = source->firstChild;
    if (from->kind == K::ValueList) {
      if (const int32_t rc = Collect(from, values.p, K::Value); rc != 0) return rc;
      if (!ifx::scrs::Present(columnList)) {
        std::string map;
        // One character for each value: "VALUES (?, 1)" gives "?X". The position in the map is the
        // position of the column in the table.
        for (int32_t i = 0; i < values.count(); ++i) map += scr_p_HasMarker(values.node(i)) ? '?' : 'X';
        free(probe->markerMap);
        probe->markerMap = CopyText(map);
        if (probe->markerMap == nullptr) return kMemory;
        return scr_p_BuildInsertProbe(elem_array_get<char *>(tables.p, 0), probe);
      }
    } else if (from->kind == K::QuerySpec) {
      // The inserted values are the select list's items, by position.
      if (const int32_t rc = Collect(ifx::scrs::QuerySelectList(from), values.p, K::SelectItem, {K::Subquery}); rc != 0)
        return rc;
    } else {
      return kGeneral;
    }
    // For "INSERT INTO t (a, b, c) VALUES (1, ?, ?)" the partners are b and c, and the probe is
    // "SELECT b, c FROM t WHERE 1=0 ".
    for (int32_t i = 0; i < values.count(); ++i) {
      if (!scr_p_HasMarker(values.node(i))) continue;
      // A marked value with no column at its position answers 16 before a probe is built.
      if (i >= columns.count()) return kGeneral;
      if (Append(partners.p, columns.node(i)) != 0) return kMemory;
    }
    if (const int32_t rc = BuildIfPartners(probe, tables, partners); rc != 0) return rc;
    // The source query's own WHERE and HAVING markers follow those of its select list, so its
    // probes are added after the one for the columns.
    return from->kind == K::QuerySpec ? scr_p_ProbeSelectList(probe, from) : 0;
  });
}

ParamProbe *SCR_ParamProbeInit(ParamProbe *probe, const char *defaultExpression) {
  // The assignment below overwrites the fields without freeing them, so a probe that has been used
  // needs SCR_ParamProbeFree first. The default expression is kept as a pointer and not copied, so
  // its text must outlive the probe.
  if (probe == nullptr) return nullptr;
  *probe = ParamProbe{};
  probe->kind = static_cast<int32_t>(SqlStatementKind::None);
  probe->defaultExpression = defaultExpression;
  return probe;
}

// Empties the probe for another use: the pointers are cleared, so a second call finds nothing left
// to free, and defaultExpression stays as SCR_ParamProbeInit set it.
void SCR_ParamProbeFree(ParamProbe *probe) {
  if (probe == nullptr) return;
  for (int32_t i = 0; i < probe->probeCount; ++i) free(probe->probes[i]);
  free(probe->probes);
  probe->probes = nullptr;
  probe->probeCount = 0;
  free(probe->markerMap);
  probe->markerMap = nullptr;
  // The tree and the texts are moved into a temporary analysis so that SCR_AnalysisFree can
  // release them.
  SqlAnalysis analysis = AnalysisOf(probe);
  SCR_AnalysisFree(&analysis);
  probe->kind = static_cast<int32_t>(SqlStatementKind::None);
  probe->flags = 0;
  probe->total = 0;
}

int32_t SCR_ParamProbesGet(ParamProbe *probe, const char *text) {
  if (probe == nullptr) return kGeneral;
  // Frees the results of an earlier call, which means that the probe must have been set up by
  // SCR_ParamProbeInit before the first one.
  SCR_ParamProbeFree(probe);
  SqlAnalysis analysis;
  SCR_AnalysisInit(&analysis);
  const int32_t parsed = SCR_AnalyseSQL(&analysis, text, true, false);
  // Taken over before the result is checked, so the probe holds the error text of a failed parse
  // too and frees it later.
  TakeAnalysis(probe, &analysis);
  if (parsed != 0) return parsed;  // 68 when the statement does not parse
  // A handler that stops early leaves fewer probes and a smaller total, which the caller sees.
  switch (static_cast<K>(probe->kind)) {
    case K::SearchedDelete: scr_p_ProbeDelete(probe, probe->tree); break;
    case K::Insert: scr_p_ProbeInsert(probe, probe->tree); break;
    case K::Select: scr_p_ProbeSelect(probe, probe->tree); break;
    case K::PositionedUpdate: scr_p_ProbePositionedUpdate(probe, probe->tree); break;
    case K::SearchedUpdate: scr_p_ProbeSearchedUpdate(probe, probe->tree); break;
    default: break;
  }
  // Success tells only that the statement was parsed; other statement kinds also end here, with no
  // probes and a total of 0.
  return 0;
}
