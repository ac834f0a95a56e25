// The grammar and regeneration, through SCR_AnalyseSQL: which statements parse, the root kind
// and the regenerated text to the blank, the shape of the trees where the grammar decides an
// ambiguity, and how a parse fails.
#include <gtest/gtest.h>

#include <string>

#include "analysis_fixture.h"
#include "scrs/sql_tree.h"

namespace {

// The regenerated text is a std::string, not a literal, because many cases build it with Blanks at
// run time.
struct RegenCase {
  const char *statement;
  int kind;
  std::string regenerated;
};

TEST(SqlGrammar, StatementsRegenerateToTheBlank) {
  // Doubled blanks in the expected texts are deliberate. An optional part that is absent still
  // leaves the blanks around its place, as in "SELECT  a" beside "SELECT DISTINCT TOP 5", or "b
  // y" where AS was not written.
  const RegenCase cases[] = {
      {"SELECT * FROM t", 74, Blanks("SELECT  * FROM t", 6)},
      {"SELECT a, b FROM t WHERE a = 1 ORDER BY b DESC", 74, Blanks("SELECT  a, b FROM t WHERE a = 1    ORDER BY b DESC", 1)},
      {"INSERT INTO t (a, b) VALUES (?, 5)", 28, "INSERT INTO t ( a, b ) VALUES ( ?, 5 )"},
      {"UPDATE t SET a = 1 WHERE CURRENT OF c", 96, "UPDATE t SET a = 1 WHERE CURRENT OF c"},
      {"UPDATE t SET a = 1", 97, Blanks("UPDATE t SET a = 1", 1)},
      {"DELETE FROM t WHERE a <> 2", 19, "DELETE FROM t WHERE a <> 2"},
      {"DELETE FROM t WHERE CURRENT OF c1", 18, "DELETE FROM t WHERE CURRENT OF c1"},
      {"SELECT count(*) FROM t", 74, Blanks("SELECT  COUNT (*) FROM t", 6)},
      {"SELECT a FROM {oj t LEFT JOIN u ON t.x = u.x}", 74, Blanks("SELECT  a FROM { oj t LEFT  JOIN u ON t.x = u.x }", 6)},
      {"CREATE TABLE t (a INT)", 0, ""},
      {"{call p}", 61, ""},
      // Leading white space is not part of the statement.
      {"  \t\nSELECT 1", 74, Blanks("SELECT  1", 6)},
      {"SELECT a FROM t WHERE", 74, Blanks("SELECT  a FROM t WHERE", 6)},
      {"select distinct top 5 percent with ties a from o.t x", 74,
       Blanks("SELECT DISTINCT TOP 5 PERCENT WITH TIES a FROM o.t  x", 6)},
      {"SELECT t.*, o.t.*, d:o.t.* FROM t", 74, Blanks("SELECT  t.*, o.t.*, d:o.t.* FROM t", 6)},
      {"SELECT a AS x, b y FROM t", 74, Blanks("SELECT  a AS x, b  y FROM t", 6)},
      {"UPDATE t SET a = NULL, b = -c * 2 WHERE d IS NOT NULL", 97,
       "UPDATE t SET a = NULL, b = -c * 2 WHERE d IS NOT NULL"},
      {"SELECT a FROM t WHERE b LIKE 'x%' {escape '\\'} AND c NOT BETWEEN 1 AND 2", 74,
       Blanks("SELECT  a FROM t WHERE b LIKE 'x%' { escape '\\' } AND c NOT BETWEEN 1 AND 2", 5)},
      {"SELECT {fn ucase(a)}, {d '2001-01-31'} FROM t", 74,
       Blanks("SELECT  { fn ucase( a ) }, { d '2001-01-31' } FROM t", 6)},
      {"SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1", 74,
       Blanks("SELECT  a FROM t    UNION ALL SELECT  b FROM u     ORDER BY 1 ", 2)},
      {"SELECT CASE WHEN a = 1 THEN 'x' ELSE 'y' END FROM t", 74,
       Blanks("SELECT  CASE WHEN a = 1 THEN 'x' ELSE 'y' END FROM t", 6)},
  };
  for (const RegenCase &c : cases) {
    Analysis a;
    // Success does not imply a regenerated text: CREATE TABLE and the call escape also return 0,
    // with an empty text. A refused statement ends the whole test here, and the message shows the
    // echo up to the refused place.
    ASSERT_EQ(a.Run(c.statement), 0) << c.statement << ": " << a.Error() << " at " << a.Output();
    EXPECT_EQ(a.Kind(), c.kind) << c.statement;
    EXPECT_EQ(a.Text(), c.regenerated) << c.statement;
  }
}

TEST(SqlGrammar, RefusedStatementsShowWhereAndWhy) {
  struct Case {
    const char *statement;
    const char *output;
    const char *error;
  };
  // The echo ends with the refused token and a caret, so a plain JOIN, which is refused without a
  // word such as LEFT before it, shows as "JOIN^" and nothing of what follows. For the
  // unterminated literal the caret stands where the literal would begin.
  const Case cases[] = {
      {"SELECT a FROM t;", "SELECT a FROM t;^", "syntax error"},
      {"SELECT a FROM t JOIN u ON t.x = u.x", "SELECT a FROM t JOIN^", "syntax error"},
      // The echo restarts at every DML keyword, subqueries included.
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b)", "SELECT b FROM u ORDER^", "syntax error"},
      // A newline ends the literal; the rest still parses, but the statement is not taken.
      {"SELECT a FROM t WHERE b = 'x\ny'", "SELECT a FROM t WHERE b = ^", "Unterminated string literal."},
  };
  for (const Case &c : cases) {
    Analysis a;
    EXPECT_EQ(a.Run(c.statement), 68) << c.statement;
    EXPECT_EQ(a.Output(), c.output) << c.statement;
    EXPECT_EQ(a.Error(), c.error) << c.statement;
    EXPECT_EQ(a->tree, nullptr);
    EXPECT_EQ(a.Kind(), -1) << "a failed analysis is not read as another statement";
  }
}

// Nodes of the tree by kind path: the first child of the kind at each step.
SqlNode *Path(SqlNode *node, std::initializer_list<SqlNodeKind> kinds) {
  // There is no backtracking: if the first child of a kind lacks the next kind, the result is null
  // even when a later sibling of the same kind has it.
  for (SqlNodeKind k : kinds) {
    SqlNode *c = node != nullptr ? node->firstChild : nullptr;
    while (c != nullptr && c->kind != k) c = c->nextSibling;
    // Once a step finds nothing, node stays null through the remaining steps, so callers need only
    // one check at the end.
    node = c;
  }
  return node;
}

// Gives the topmost condition of a SELECT's WHERE clause, or null when a link of the path is
// missing. The pointer belongs to the tree of the latest Run and has to be fetched again after
// another one.
SqlNode *WhereCondition(Analysis &a) {
  using K = SqlNodeKind;
  return Path(a->tree, {K::QuerySpec, K::QueryBody, K::OptionalWhere, K::WhereClause, K::SearchCondition});
}

TEST(SqlGrammar, AndBindsTighterThanOrAndNotTighterThanAnd) {
  Analysis a;
  ASSERT_EQ(a.Run("SELECT x FROM t WHERE a = 1 OR b = 2 AND c = 3"), 0);
  SqlNode *cond = WhereCondition(a);
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(scr_NodeText(cond), "a = 1 OR b = 2 AND c = 3");
  // FF 01 n in a template marks the place of child n, counted from 1. The OR at the top shows that
  // AND was grouped first; with the opposite binding the top would be an AND whose first child is
  // "a = 1 OR b = 2".
  EXPECT_EQ(cond->tmpl, std::string("\xFF\x01\x01 OR \xFF\x01\x02"));
  EXPECT_EQ(scr_NodeText(scr_NodeChild(cond, 2)), "b = 2 AND c = 3");

  ASSERT_EQ(a.Run("SELECT x FROM t WHERE NOT a = 1 AND b = 2"), 0);
  cond = WhereCondition(a);
  // If NOT took in the whole condition, the top node would be the NOT. Here it is the AND, and NOT
  // belongs to its first child alone.
  EXPECT_EQ(cond->tmpl, std::string("\xFF\x01\x01 AND \xFF\x01\x02"));
  EXPECT_EQ(scr_NodeText(scr_NodeChild(cond, 1)), "NOT a = 1");
}

TEST(SqlGrammar, OrderByAfterADerivedTableBelongsToIt) {
  using K = SqlNodeKind;
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a FROM (SELECT a FROM t) x ORDER BY a, b"), 0);
  SqlNode *body = Path(a->tree, {K::QuerySpec, K::QueryBody});
  SqlNode *derived = Path(body, {K::TableRefList, K::TableRef, K::JoinedOrDerived});
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(scr_NodeText(derived), "( SELECT  a FROM t      )  x ORDER BY a , b ");
  EXPECT_EQ(scr_NodeText(Path(derived, {K::OptionalOrderBy})), "ORDER BY a , b ");
  // The outer query has an OptionalOrderBy node even though it has no ORDER BY of its own, so
  // emptiness shows in the null template and not in a missing node.
  SqlNode *outer = Path(body, {K::OptionalOrderBy});
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->tmpl, nullptr) << "the outer query's ORDER BY stays empty";
}

TEST(SqlGrammar, SubqueryAloneIsTheComparisonsOperandOtherwiseAPrimary) {
  using K = SqlNodeKind;
  Analysis a;
  ASSERT_EQ(a.Run("SELECT x FROM t WHERE a = (SELECT b FROM u)"), 0);
  SqlNode *cmp = Path(WhereCondition(a), {K::Predicate, K::Comparison});
  ASSERT_NE(cmp, nullptr);
  // Child 3 is the right operand. With nothing after the closing parenthesis, the subquery hangs
  // directly under the comparison, with no Expression around it.
  EXPECT_EQ(scr_NodeChild(cmp, 3)->kind, K::Subquery);
  EXPECT_EQ(scr_NodeText(cmp), "a = ( SELECT  b FROM u    )");

  ASSERT_EQ(a.Run("SELECT x FROM t WHERE a = (SELECT b FROM u) + 1"), 0);
  cmp = Path(WhereCondition(a), {K::Predicate, K::Comparison});
  SqlNode *right = scr_NodeChild(cmp, 3);
  ASSERT_EQ(right->kind, K::Expression);
  // The first Expression step leads to the left side of the "+", and from there the subquery is
  // reached as an ordinary primary.
  EXPECT_NE(Path(right, {K::Expression, K::Term, K::Factor, K::Primary, K::Subquery}), nullptr);
  EXPECT_EQ(scr_NodeText(right), "( SELECT  b FROM u    ) + 1");
}

// The two depths bracket the limit: 10000 open parentheses fail and 9000 parse. A change to the
// parser's stack sizes has to be matched here and in the deep statement of the thread test.
TEST(SqlGrammar, NestingBeyondTheParserStackIsMemoryExhausted) {
  // Each open parenthesis holds one stack entry.
  std::string deep = "SELECT a FROM t WHERE " + std::string(10000, '(') + "a = 1" + std::string(10000, ')');
  Analysis a;
  EXPECT_EQ(a.Run(deep), 68);
  EXPECT_EQ(a.Error(), "memory exhausted");
  EXPECT_EQ(a->tree, nullptr);
  // Nesting the grown stacks can hold still parses.
  std::string fits = "SELECT a FROM t WHERE " + std::string(9000, '(') + "a = 1" + std::string(9000, ')');
  EXPECT_EQ(a.Run(fits), 0) << a.Error();
}

TEST(SqlGrammar, EveryNextParseStartsClean) {
  // One Analysis serves all the runs on purpose, since the test is about what one parse could
  // leave for the next. The order of the runs is therefore part of the test.
  Analysis a;
  // A failed parse in the middle of an escape clause and of an unterminated literal ...
  EXPECT_EQ(a.Run("SELECT {fn f(a"), 68);
  EXPECT_EQ(a.Run("SELECT a FROM t WHERE b = 'x\n"), 68);
  // ... leaves no scanner state behind: a statement start, no echo.
  EXPECT_EQ(a.Run("CREATE TABLE t (a INT)"), 0);
  EXPECT_EQ(a.Kind(), 0);
  // The refused token is the end of the text, so the echo holds the whole statement. Anything left
  // over from the earlier runs would appear in front of SELECT.
  EXPECT_EQ(a.Run("SELECT a FROM t,"), 68);
  EXPECT_EQ(a.Output(), "SELECT a FROM t,^");
}

}  // namespace
