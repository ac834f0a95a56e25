// What a SELECT names: its select-list items and its ORDER BY items, as the cursor library's
// column and ORDER BY records.
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"
#include "scrs/sql_clauses.h"
#include "seam/driver_errors.h"

using err::kGeneral;
using err::kMemory;
using namespace ifx::scrs;

namespace {

// column, table.column or owner.table.column.
template <size_t N>
void SplitDotted(std::string_view text, char (&column)[N], char (&table)[N], char (&owner)[N]) {
  // The name is cut from the right, so parts[0] is the column however it is qualified: own.t1.c1
  // gives c1, then t1, and own is what remains. A bare c1 makes no cut and n ends as 1.
  std::string_view parts[3];
  int n = 0;
  while (n < 2) {
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) break;
    parts[n++] = text.substr(dot + 1);
    text = text.substr(0, dot);
  }
  parts[n++] = text;
  CopyName(column, parts[0]);
  CopyName(table, n > 1 ? parts[1] : std::string_view());
  CopyName(owner, n > 2 ? parts[2] : std::string_view());
}

bool ContainsStar(std::string_view text) { return text.find(".*") != std::string_view::npos; }

// The only child of a node of the kind, or null.
SqlNode *OnlyChild(SqlNode *node, SqlNodeKind kind) {
  // A null node fails scr_NodeIs and gives null again, so calls can be nested without checks in
  // between.
  return scr_NodeIs(node, kind) && node->childCount == 1 ? node->firstChild : nullptr;
}

// Fills a descriptor for an expression item: a column when the expression is a plain column
// reference (expression, term, factor, primary, one below the other, each alone), else an
// expression. 15 when the item holds no expression.
int32_t DescribeExpression(SqlNode *item, ColumnDescriptor *d) {
  SqlNode *expr = scr_NodeChild(item, 1);
  if (!scr_NodeIs(expr, SqlNodeKind::Expression)) return kGeneral;
  // Set before the tests, so that the early returns of 0 below leave a complete expression
  // descriptor with the item's text as its name.
  d->kind = ColumnKind::Expression;
  CopyName(d->columnName, scr_NodeText(item));
  SqlNode *factor = OnlyChild(OnlyChild(expr, SqlNodeKind::Expression), SqlNodeKind::Term);
  // Both OnlyChild calls must succeed to arrive here with a factor; a node holding two operands
  // has already given null. A sign, as in -price, also keeps the item an expression.
  if (!scr_NodeIs(factor, SqlNodeKind::Factor) || scr_NodeText(factor).find_first_of("+-") != std::string_view::npos) {
    return 0;
  }
  SqlNode *primary = factor->firstChild;
  if (!scr_NodeIs(primary, SqlNodeKind::Primary) || scr_NodeText(primary).starts_with('(')) return 0;
  // A call anywhere under the primary rules out a plain column, even when a column reference is
  // its argument.
  for (SqlNodeKind call : {SqlNodeKind::SetFunctionCall, SqlNodeKind::FunctionCall, SqlNodeKind::ScalarFunctionEscape}) {
    if (scr_p_FindBelow(primary, call) != nullptr) return 0;
  }
  SqlNode *column = primary->firstChild;
  if (scr_NodeIs(column, SqlNodeKind::ColumnRef)) {
    d->kind = ColumnKind::Column;
    SCR_SplitColumnName(column, d);
  }
  return 0;
}

}  // namespace

namespace ifx::scrs {

// Reads leading digits and stops at the first other character: 12 is built as 1, then 1 * 10 + 2.
// Text that starts with something else gives 0.
int32_t OrderByPosition(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    // Capping after each digit keeps the 64-bit product from overflowing however long the literal
    // is. 99999999999 ends as 2147483647, which scs_p_OrderByItemsGet then compares with the size
    // of the select list.
    value = std::min<int64_t>(value * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(value);
}

}  // namespace ifx::scrs

// Writes the five name fields and nothing else: kind, type and size in out keep what they held.
// Alias and qualifier are emptied because the reference text supplies neither.
void SCR_SplitColumnName(const SqlNode *columnRef, ColumnDescriptor *out) {
  SplitDotted(scr_NodeText(columnRef), out->columnName, out->tableName, out->ownerName);
  out->aliasName[0] = '\0';
  out->qualifierName[0] = '\0';
}

// Turns the ORDER BY nodes into records in written order. An ORDER BY without items is an error,
// and a failure part way leaves the items appended so far in the array.
int32_t SCR_OrderByGet(SqlAnalysis *analysis, ElemArray *items) {
  SqlNode *orderBy = StatementOrderBy(analysis);
  if (orderBy == nullptr || items == nullptr) return kGeneral;
  NodeList nodes;
  int32_t result = CollectBelow(orderBy, SqlNodeKind::OrderByItem, &nodes);
  if (result == 0 && nodes.count() == 0) result = kGeneral;
  for (int32_t i = 0; result == 0 && i < nodes.count(); ++i) {
    SqlNode *node = nodes[i];
    SqlNode *key = scr_NodeChild(node, 1);
    SqlNode *direction = scr_NodeChild(node, 2);
    if (!scr_NodeIs(direction, SqlNodeKind::SortDirection)) {
      result = kGeneral;
      break;
    }
    std::unique_ptr<OrderByItem> item(new (std::nothrow) OrderByItem{});
    if (item == nullptr) {
      result = kMemory;
      break;
    }
    item->descending = IsDescending(direction) ? 1 : 0;
    if (scr_NodeIs(key, SqlNodeKind::IntegerLiteral)) {
      // Tells scs_p_OrderByItemsGet that positions have to be looked up in the expanded select
      // list, since a number carries no names.
      analysis->flags |= SQF_OrderByNumber;
      item->position = OrderByPosition(scr_NodeText(key));
    } else if (scr_NodeIs(key, SqlNodeKind::ColumnRef)) {
      CopyName(item->itemText, scr_NodeText(key));
      ColumnDescriptor names;
      SCR_SplitColumnName(key, &names);
      memcpy(item->columnName, names.columnName, sizeof names.columnName);
      memcpy(item->tableName, names.tableName, sizeof names.tableName);
      memcpy(item->ownerName, names.ownerName, sizeof names.ownerName);
    } else {
      result = kGeneral;
    }
    if (result == 0 && elem_array_append(items, item.get()) == 0) result = kMemory;
  }
  return result;
}

int32_t SCR_SelectListGet(SqlAnalysis *analysis, ElemArray *columns) {
  SqlNode *list = QuerySelectList(StatementQuery(analysis));
  if (list == nullptr || columns == nullptr) return kGeneral;
  std::unique_ptr<ColumnDescriptor> d(new (std::nothrow) ColumnDescriptor{});  // 2.5 KB: not on the stack
  if (d == nullptr) return kMemory;
  if (list->childCount == 0 && scr_NodeText(list) == "*") {
    d->kind = ColumnKind::Star;
    return elem_array_append(columns, d.get()) != 0 ? 0 : kMemory;
  }
  // The items of this select list, not those of subqueries inside it.
  NodeList items;
  int32_t result = CollectBelow(list, SqlNodeKind::SelectItem, &items, SqlNodeKind::Subquery);
  if (result == 0 && items.count() == 0) result = kGeneral;
  for (int32_t i = 0; result == 0 && i < items.count(); ++i) {
    SqlNode *item = items[i];
    *d = ColumnDescriptor{};
    const std::string_view text = scr_NodeText(item);
    if (ContainsStar(text)) {
      d->kind = ColumnKind::TableStar;
      CopyName(d->tableName, text.substr(0, text.find(".*")));
    } else {
      // scr_p_FindBelow keeps its walk stack in a std::vector, so running out of memory arrives
      // here as an exception and is turned into a return code.
      try {
        result = DescribeExpression(item, d.get());
      } catch (const std::bad_alloc &) {
        result = kMemory;
      }
    }
    if (result == 0 && elem_array_append(columns, d.get()) == 0) result = kMemory;
  }
  return result;
}
