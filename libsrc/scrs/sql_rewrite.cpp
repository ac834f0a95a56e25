// Rewrites of an analysed SELECT: the rewrite marker planted in the select list, the WHERE
// clause or the ORDER BY, the ORDER BY reversed, ORDER BY numbers replaced by names.
#include <cstring>
#include <new>
#include <string>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"
#include "scrs/sql_clauses.h"
#include "seam/driver_errors.h"

using err::kGeneral;
using err::kMemory;
using namespace ifx::scrs;

// The list node becomes a leaf holding only the marker, because regeneration copies a leaf's own
// text but builds an inner node's text from its template.
int32_t SCR_SetSelectListMarker(SqlAnalysis *analysis) {
  SqlNode *list = QuerySelectList(StatementQuery(analysis));
  if (list == nullptr) return kGeneral;
  if (!scr_p_NodeMakeLeaf(list, kRewriteMarker)) return kMemory;
  return Regenerate(analysis);
}

int32_t SCR_SetWhereMarker(SqlAnalysis *analysis) {
  SqlNode *where = BodyClause(QueryBody(StatementQuery(analysis)), SqlNodeKind::OptionalWhere);
  if (where == nullptr) return kGeneral;
  if (Present(where)) {
    SqlNode *clause = scr_NodeChild(where, 1);
    if (!scr_NodeIs(clause, SqlNodeKind::WhereClause)) return kGeneral;
    // The caller's condition ANDed with the statement's own, in parentheses.
    static constexpr char kAnded[] = "WHERE " "\x01\x01\x01" " AND (" "\xFF\x01\x01" ")";
    // Child 1 of the clause goes inside the parentheses, so WHERE a = 1 OR b = 2 becomes WHERE
    // marker AND (a = 1 OR b = 2); without them the AND would bind to a = 1 alone. The template is
    // replaced whole, so a repeated call does not nest it.
    if (!scr_p_NodeSetTemplate(clause, kAnded)) return kMemory;
    analysis->flags |= SQF_Where;
  } else {
    // With no WHERE in the statement the bare marker takes the clause's place, without the
    // keyword; the cleared flag tells this case from the one above.
    if (!scr_p_NodeSetText(where, kRewriteMarker)) return kMemory;
    analysis->flags &= static_cast<uint16_t>(~SQF_Where);
  }
  return Regenerate(analysis);
}

int32_t SCR_SetOrderByMarker(SqlAnalysis *analysis) {
  SqlNode *orderBy;
  const int32_t found = scr_p_HasOrderBy(analysis, &orderBy);
  if (found != 0) return found;
  if (Present(orderBy)) {
    SqlNode *clause = scr_NodeChild(orderBy, 1);
    if (!scr_NodeIs(clause, SqlNodeKind::OrderByClause)) return kGeneral;
    std::string tmpl;
    try {
      // Added at the end of the template, the marker follows the statement's own sort items.
      tmpl = std::string(clause->tmpl != nullptr ? clause->tmpl : "") + std::string(kRewriteMarker);
    } catch (const std::bad_alloc &) {
      return kMemory;
    }
    if (!scr_p_NodeSetTemplate(clause, tmpl)) return kMemory;
  } else if (!scr_p_NodeSetText(orderBy, kRewriteMarker)) {
    return kMemory;
  }
  return Regenerate(analysis);
}

// Flips each item's direction, with empty text standing for ascending: ORDER BY a, b DESC becomes
// ORDER BY a DESC, b. An ORDER BY without items gives kGeneral.
int32_t SCR_ReverseOrderBy(SqlAnalysis *analysis) {
  SqlNode *orderBy = StatementOrderBy(analysis);
  if (orderBy == nullptr) return kGeneral;
  NodeList items;
  int32_t result = CollectBelow(orderBy, SqlNodeKind::OrderByItem, &items);
  if (result != 0) return result;
  if (items.count() == 0) result = kGeneral;
  for (int32_t i = 0; result == 0 && i < items.count(); ++i) {
    SqlNode *direction = scr_NodeChild(items[i], 2);
    if (!scr_NodeIs(direction, SqlNodeKind::SortDirection)) {
      result = kGeneral;
    } else if (!scr_p_NodeSetText(direction, IsDescending(direction) ? "" : "DESC")) {
      result = kMemory;
    }
  }
  // Runs even after a failure, so the text agrees with the directions already flipped; the earlier
  // error still takes precedence.
  const int32_t regenerated = Regenerate(analysis);
  return result != 0 ? result : regenerated;
}

// Each integer literal below the clause must match an item's position: with itemText qty at
// position 2, ORDER BY 2 becomes ORDER BY qty.
int32_t SCR_OrderByNumbersToNames(SqlAnalysis *analysis, ElemArray *items) {
  if (items == nullptr || items->count == 0) return 0;
  SqlNode *clause = scr_NodeChild(StatementOrderBy(analysis), 1);
  if (!scr_NodeIs(clause, SqlNodeKind::OrderByClause)) return kGeneral;
  NodeList numbers;
  int32_t result = CollectBelow(clause, SqlNodeKind::IntegerLiteral, &numbers);
  if (result != 0) return result;
  for (int32_t i = 0; result == 0 && i < numbers.count(); ++i) {
    SqlNode *number = numbers[i];
    const std::string_view digits = scr_NodeText(number);
    const int32_t position = OrderByPosition(digits);
    const OrderByItem *named = nullptr;
    for (int32_t j = 0; named == nullptr && j < items->count; ++j) {
      const OrderByItem &item = elem_array_get<OrderByItem>(items, j);
      // The lower bound keeps ORDER BY 0 from matching an item whose position is 0.
      if (position >= 1 && item.position == position) named = &item;
    }
    if (digits.empty() || digits[0] < '0' || digits[0] > '9' || named == nullptr) {
      result = kGeneral;
    } else if (!scr_p_NodeSetText(number, named->itemText)) {
      result = kMemory;
    }
  }
  // On failure the statement's text is not regenerated, though earlier literals may already hold
  // names.
  return result != 0 ? result : Regenerate(analysis);
}
