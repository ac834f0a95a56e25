// Syntax-tree records, walkers, visitors, containers and regeneration on hand-built trees and
// on statements deep enough to break recursion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "scrs/elem_array.h"
#include "scrs/int_stack.h"
#include "scrs/sql_tree.h"

namespace {

using K = SqlNodeKind;
// Template marks for children 1 to 3. As separate literals they are joined to the neighbouring
// text only after their hex escapes are read, so a following letter such as "d" cannot become part
// of an escape.
#define A1 "\xFF\x01\x01"
#define A2 "\xFF\x01\x02"
#define A3 "\xFF\x01\x03"

// A tree freed with the test.
struct Tree {
  SqlNode *root;
  explicit Tree(SqlNode *r) : root(r) {}
  ~Tree() { scr_p_TreeFree(&root); }
};

// Every leaf made here has the kind ColumnName, which the finder tests rely on when they search
// for that kind.
SqlNode *L(const char *text) { return scr_p_NodeLeaf(K::ColumnName, text); }

TEST(SqlTree, RegenerationFillsTemplatesBottomUp) {
  Tree leaf(L("alone"));
  ASSERT_EQ(SCR_RegenerateText(leaf.root), 1);
  EXPECT_EQ(scr_NodeText(leaf.root), "alone");

  // Children get their texts first: "b" and "c" fill the inner template to "(b+c)", which then
  // fills place 2 of the root between "a" and "d".
  Tree t(scr_p_NodeNew(K::QuerySpec, "SELECT " A1 A2 A3,
                       {L("a"), scr_p_NodeNew(K::Expression, "(" A1 "+" A2 ")", {L("b"), L("c")}), L("d")}));
  ASSERT_EQ(SCR_RegenerateText(t.root), 1);
  EXPECT_EQ(scr_NodeText(t.root), "SELECT a(b+c)d");
  EXPECT_STREQ(t.root->text, "SELECT a(b+c)d") << "the root's text is terminated";
  EXPECT_EQ(scr_NodeText(scr_NodeChild(t.root, 2)), "(b+c)");

  // The analyser's way of planting a marker: the children go, the text stays in their place.
  ASSERT_TRUE(scr_p_NodeMakeLeaf(scr_NodeChild(t.root, 2), "\x01\x01\x01"));
  ASSERT_EQ(SCR_RegenerateText(t.root), 1);
  // The literal is split before "d" because "d" is a hex digit and would otherwise be read as part
  // of the last escape.
  EXPECT_EQ(scr_NodeText(t.root), "SELECT a\x01\x01\x01" "d");
  EXPECT_EQ(SCR_RegenerateText(nullptr), 0);
}

TEST(SqlTree, TemplatesNameChildrenAnyWay) {
  // A child named twice, one never named, and numbers beyond the children ("NULL").
  Tree t(scr_p_NodeNew(K::Expression, A1 "-" A1 "-" A3,
                       {scr_p_NodeNew(K::Term, "<" A1 ">", {L("x")}), scr_p_NodeNew(K::Term, "[" A1 "]", {L("y")})}));
  ASSERT_EQ(SCR_RegenerateText(t.root), 1);
  EXPECT_EQ(scr_NodeText(t.root), "<x>-<x>-NULL");
  EXPECT_EQ(scr_NodeText(scr_NodeChild(t.root, 2)), "[y]") << "an unnamed child still gets its text";
  // Regenerating again (and a subtree alone) gives the same texts.
  ASSERT_EQ(SCR_RegenerateText(scr_NodeChild(t.root, 2)), 1);
  ASSERT_EQ(SCR_RegenerateText(t.root), 1);
  EXPECT_EQ(scr_NodeText(t.root), "<x>-<x>-NULL");
  EXPECT_EQ(scr_NodeText(scr_NodeChild(t.root, 1)), "<x>");
}

// Records each visited node's text in the string passed as user, and returns 0 at "b" to cut the
// walk short there.
int CollectUnlessB(SqlNode *node, intptr_t, void *user) {
  static_cast<std::string *>(user)->append(scr_NodeText(node));
  return scr_NodeText(node) == "b" ? 0 : 1;
}

TEST(SqlTree, VisitorsAndFinders) {
  // r(a(a1, a2), b(b1), c(c1)): 0 on b skips b's children and c, but not what follows r's
  // other chains.
  Tree t(scr_p_NodeNew(
      K::QuerySpec, "",
      {scr_p_NodeNew(K::Term, "", {L("a1"), scr_p_NodeNew(K::Factor, "", {L("b"), L("x1")}), L("a2")}),
       scr_p_NodeNew(K::Term, "", {L("c1")})}));
  std::string seen;
  tree_visit(t.root, CollectUnlessB, 0, &seen);
  // The 0 at "b" drops x1, which follows it in the same chain. The walk goes on with a2, behind
  // the factor one level up, and then with c1. The tree is never regenerated, so only leaves have
  // texts.
  EXPECT_EQ(seen, "a1ba2c1") << "empty texts of inner nodes add nothing";

  EXPECT_EQ(SCR_FindNode(t.root, K::Factor, nullptr), scr_NodeChild(scr_NodeChild(t.root, 1), 2));
  EXPECT_EQ(scr_p_FindBelow(t.root, K::ColumnRef), nullptr);
  SqlNode *found = nullptr;
  tree_visit2(t.root, scr_p_FindOutsideVisitor, static_cast<intptr_t>(K::ColumnName),
              static_cast<intptr_t>(K::ColumnName), &found);
  EXPECT_EQ(found, nullptr) << "the stop kind wins over the wanted kind";

  Array<SqlNode *> terms;
  ASSERT_TRUE(SCR_CollectNodes(t.root, terms.p, K::Term));
  EXPECT_EQ(terms.size(), 2);
  Array<SqlNode *> leaves;
  ASSERT_TRUE(scr_p_CollectNodesOutside(t.root, leaves.p, K::ColumnName, K::Factor));
  // a1 is taken before the factor is met, b and x1 lie inside it, and a2 follows it in its chain,
  // so only a1 and c1 remain.
  ASSERT_EQ(leaves.size(), 2);
  EXPECT_EQ(scr_NodeText(leaves[1]), "c1") << "nothing inside the factor, nor after it in its chain";
}

TEST(SqlTree, ElemArrayGrowsByTenAndRemovesInPlace) {
  EXPECT_EQ(elem_array_new(0), nullptr);
  Array<int> a;
  // Eleven elements are one more than a single step of ten holds, so the capacity must reach 20.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(elem_array_append(a.p, &i), 1);
  EXPECT_EQ(a.p->capacity, 20);
  // Being static, the variable can be used by a lambda without captures, the kind that converts to
  // a plain function pointer.
  static int destroyed;
  destroyed = -1;
  ASSERT_EQ(elem_array_remove(a.p, 3, [](void *e) { destroyed = *static_cast<int *>(e); }), 1);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(a.size(), 10);
  // The later elements move down one place, so index 3 now holds 4 and the last value, 10, is at
  // index 9.
  EXPECT_EQ(a[3], 4);
  // Index 10 equals the count after the removal, one past the last element, and is refused.
  EXPECT_EQ(elem_array_remove(a.p, 10, nullptr), 0);
  // Source and target are the same array, so the count grows during the call; exactly the 10
  // elements present at the start must be added.
  ASSERT_EQ(elem_array_append_all(a.p, a.p), 1);
  EXPECT_EQ(a.size(), 20);
  EXPECT_EQ(a[19], 10);
  Array<char> other;
  EXPECT_EQ(elem_array_append_all(a.p, other.p), 0) << "element sizes differ";
  EXPECT_EQ(elem_array_append(nullptr, &destroyed), 0);
  ElemArray *gone = nullptr;
  elem_array_free(&gone, nullptr);
  elem_array_free(nullptr, nullptr);
}

TEST(SqlTree, IntStackHoldsPointers) {
  EXPECT_EQ(int_stack_new(0), nullptr);
  IntStack *s = int_stack_new(2);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(int_stack_empty(s));
  // An empty stack pops 0, the same as a stored 0, so callers have to ask int_stack_empty to tell
  // them apart.
  EXPECT_EQ(int_stack_pop(s), 0);
  int x = 0;
  int_stack_push(s, reinterpret_cast<intptr_t>(&x));
  int_stack_push(s, 2);
  int_stack_push(s, 3);  // full: ignored
  EXPECT_TRUE(int_stack_full(s));
  EXPECT_EQ(int_stack_pop(s), 2);
  // The pointer comes back unchanged from under the popped 2, which also shows that the push of 3
  // overwrote nothing.
  EXPECT_EQ(int_stack_top(s), reinterpret_cast<intptr_t>(&x));
  int_stack_free(s);
}

TEST(SqlTree, LongListsRegenerateExactly) {
  // 25,000 markers: a left-recursive list makes a tree 25,000 nodes deep.
  std::string markers = "?";
  for (int i = 1; i < 25000; ++i) markers += ", ?";
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a FROM t WHERE a IN (" + markers + ")"), 0) << a.Error();
  EXPECT_EQ(a.Text(), Blanks("SELECT  a FROM t WHERE a IN ( " + markers + " )", 5));
  // The old condition is put in parentheses beside the marker, so it stays a single operand of the
  // new AND whatever operators it contains.
  ASSERT_EQ(SCR_SetWhereMarker(a.get()), 0);
  EXPECT_EQ(a.Text(), Blanks("SELECT  a FROM t WHERE \x01\x01\x01 AND (a IN ( " + markers + " ))", 5));

  std::string columns = "c0";
  for (int i = 1; i < 25000; ++i) columns += ", c" + std::to_string(i);
  ASSERT_EQ(a.Run("SELECT " + columns + " FROM t ORDER BY " + columns), 0);
  Array<ColumnDescriptor> list;
  ASSERT_EQ(SCR_SelectListGet(a.get(), list.p), 0);
  ASSERT_EQ(list.size(), 25000);
  EXPECT_STREQ(list[24999].columnName, "c24999");
  ASSERT_EQ(SCR_ReverseOrderBy(a.get()), 0);
  // Columns keep their order and only the direction turns, from the default ascending to DESC.
  // Looking at the last two shows that the change reached the end of the list.
  EXPECT_NE(a.Text().find("c24998 DESC, c24999 DESC "), std::string::npos);
}

}  // namespace
