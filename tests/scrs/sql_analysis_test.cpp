// Statement analysis: feature flags, FROM tables, ORDER BY and select-list records, and the
// rewrites with their spliced clauses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis_fixture.h"

namespace {

// Several bits can be read off the cases: 0x04 goes with ORDER BY, 0x08 with GROUP BY, 0x10 with
// UNION, 0x20 with more than one table, 0x80 with a set function and 0x100 with an outer join in
// either notation. WHERE sets none here, nor does ordering by number; those flags come from later
// calls.
TEST(SqlAnalysis, FeatureFlagsOfTheStatementsOwnQuery) {
  struct Case {
    const char *statement;
    int kind;
    unsigned flags;
  };
  const Case cases[] = {
      {"  SELECT a FROM t", 74, 0},
      {"SELECT a, COUNT(*) FROM t, u WHERE x = 1 GROUP BY a ORDER BY 1", 74, 0x04 | 0x08 | 0x20 | 0x80},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x", 74, 0x20 | 0x100},
      {"SELECT a FROM t, u WHERE t.x *= u.x", 74, 0x20 | 0x100},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", 74, 0x04 | 0x10},
      // A set function anywhere from the query on counts, subqueries included.
      {"SELECT a FROM t WHERE b = (SELECT MAX(c) FROM u)", 74, 0x80},
      // A subquery's clauses are not the statement's, before or after its own.
      {"SELECT a FROM t WHERE b IN (SELECT c FROM u) GROUP BY a", 74, 0x08},
      {"SELECT a FROM t WHERE b IN (SELECT c FROM u GROUP BY c)", 74, 0},
      {"SELECT a FROM (SELECT a FROM t GROUP BY a) x", 74, 0},
      {"UPDATE t SET a = 1", 97, 0},
      {"CREATE TABLE t (a INT)", 0, 0},
  };
  for (const Case &c : cases) {
    Analysis a;
    ASSERT_EQ(a.Run(c.statement), 0) << c.statement;
    EXPECT_EQ(a.Kind(), c.kind) << c.statement;
    EXPECT_EQ(a->flags, c.flags) << c.statement;
  }
  Analysis a;
  // The second argument skips the feature tests, so the ORDER BY leaves no flag. The leading
  // blanks are still removed from the stored statement text.
  ASSERT_EQ(a.Run("  SELECT a FROM t ORDER BY a", true), 0);
  EXPECT_EQ(a->flags, 0) << "no tests asked for";
  EXPECT_STREQ(a->inputText, "SELECT a FROM t ORDER BY a");
}

// Tables are gathered from the whole FROM list, including joins, an outer join escape and a
// derived table, whose inner t is listed without the outer alias x. A subquery in WHERE adds
// nothing. The qualifier is reported only on request, and a trailing @db is left out even then.
TEST(SqlAnalysis, TablesOfTheFromList) {
  struct Case {
    const char *statement;
    bool keepQualifier;
    std::vector<std::vector<std::string>> tables;  // qualifier, owner, table, alias
  };
  const Case cases[] = {
      {"SELECT a FROM db:own.tab x", false, {{"", "own", "tab", "x"}}},
      {"SELECT a FROM db:own.tab x", true, {{"db", "own", "tab", "x"}}},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x", false, {{"", "", "a", ""}, {"", "", "b", ""}}},
      {"SELECT a FROM (SELECT a FROM t) x, {oj u u1 INNER JOIN v ON u1.k = v.k}", false,
       {{"", "", "t", ""}, {"", "", "u", "u1"}, {"", "", "v", ""}}},
      {"SELECT a FROM d.o.t, d..t2, d:t3, o.t4", true,
       {{"d", "o", "t", ""}, {"d", "", "t2", ""}, {"d", "", "t3", ""}, {"", "o", "t4", ""}}},
      // The server part of database@server:owner.table stays with the database.
      {"SELECT a FROM db@srv:own.tab, db@srv:tab2", true, {{"db@srv", "own", "tab", ""}, {"db@srv", "", "tab2", ""}}},
      {"SELECT a FROM t@db, o.t2@db", true, {{"", "", "t", ""}, {"", "o", "t2", ""}}},
      {"SELECT 1", false, {}},
      // A subquery's tables are not the statement's.
      {"SELECT 1 WHERE EXISTS (SELECT * FROM t)", false, {}},
  };
  for (const Case &c : cases) {
    Analysis a;
    // The feature tests are skipped here, which shows that reading the tables does not depend on
    // the flags.
    ASSERT_EQ(a.Run(c.statement, true), 0) << c.statement << ": " << a.Error() << " " << a.Output();
    // The records need scr_p_FreeNameSet to release what they hold; the arrays of ORDER BY and
    // select-list records in the other tests are made without a release function.
    Array<TableRef> tables(scr_p_FreeNameSet);
    ASSERT_EQ(SCR_TablesGet(a.get(), tables.p, c.keepQualifier), 0) << c.statement;
    std::vector<std::vector<std::string>> got;
    for (int32_t i = 0; i < tables.size(); ++i) {
      got.push_back({tables[i].qualifier, tables[i].owner, tables[i].table, tables[i].alias});
    }
    EXPECT_EQ(got, c.tables) << c.statement;
  }
  Analysis a;
  ASSERT_EQ(a.Run("INSERT INTO t VALUES (1)"), 0);
  Array<TableRef> tables(scr_p_FreeNameSet);
  EXPECT_EQ(SCR_TablesGet(a.get(), tables.p, false), 15) << "not a SELECT";
}

// A number fills only the position and leaves the text empty; a name fills the text and its parts
// and leaves the position 0. The direction counts as ascending when none is written.
TEST(SqlAnalysis, OrderByItems) {
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a, b FROM t ORDER BY 1, t.b DESC, o.t.c ASC, 300"), 0);
  Array<OrderByItem> items;
  ASSERT_EQ(SCR_OrderByGet(a.get(), items.p), 0);
  EXPECT_TRUE(a->flags & SQF_OrderByNumber);
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].position, 1);
  EXPECT_EQ(items[0].descending, 0);
  EXPECT_STREQ(items[0].itemText, "");
  EXPECT_STREQ(items[1].itemText, "t.b");
  EXPECT_STREQ(items[1].tableName, "t");
  EXPECT_STREQ(items[1].columnName, "b");
  EXPECT_EQ(items[1].descending, 1);
  EXPECT_EQ(items[1].position, 0);
  EXPECT_STREQ(items[2].ownerName, "o");
  EXPECT_STREQ(items[2].tableName, "t");
  EXPECT_STREQ(items[2].columnName, "c");
  // A position kept in a single byte would come out as 300 - 256 = 44.
  EXPECT_EQ(items[3].position, 300) << "the whole number";

  ASSERT_EQ(a.Run("SELECT a, COUNT(*) FROM t GROUP BY a ORDER BY 1"), 0);
  Array<OrderByItem> one;
  ASSERT_EQ(SCR_OrderByGet(a.get(), one.p), 0);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].position, 1);
  // 0x40 is added by reading the items, not by the analysis: the flag test above also orders by 1
  // and does not get it. With a single table, 0x20 is absent.
  EXPECT_EQ(a->flags, 0x04 | 0x08 | 0x40 | 0x80);

  ASSERT_EQ(a.Run("SELECT a FROM t"), 0);
  Array<OrderByItem> none;
  EXPECT_EQ(SCR_OrderByGet(a.get(), none.p), 15);
}

TEST(SqlAnalysis, OrderByNumbersBecomeNames) {
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a, b FROM t ORDER BY 2 DESC, a, 1"), 0);
  Array<OrderByItem> items;
  ASSERT_EQ(SCR_OrderByGet(a.get(), items.p), 0);
  // The caller must supply the names for the numbered items. The array follows the ORDER BY list,
  // not the select list, so entry 0 names the item written as 2 and entry 2 the item written as 1.
  // Entry 1 is already a name and stays as it is.
  strcpy(items[0].itemText, "t.b");
  strcpy(items[2].itemText, "t.a");
  ASSERT_EQ(SCR_OrderByNumbersToNames(a.get(), items.p), 0);
  EXPECT_EQ(a.Text(), "SELECT  a, b FROM t     ORDER BY t.b DESC, a , t.a  ");
  EXPECT_EQ(SCR_OrderByNumbersToNames(a.get(), nullptr), 0) << "nothing to replace";

  // A number no item has (ORDER BY 0 included) is refused.
  for (const char *statement : {"SELECT a FROM t ORDER BY 0", "SELECT a FROM t ORDER BY 2"}) {
    ASSERT_EQ(a.Run(statement), 0);
    Array<OrderByItem> wrong;
    ASSERT_EQ(SCR_OrderByGet(a.get(), wrong.p), 0);
    // Makes the record disagree with the statement, which says 0 or 2, so no record matches the
    // number being replaced.
    wrong[0].position = 1;
    EXPECT_EQ(SCR_OrderByNumbersToNames(a.get(), wrong.p), 15) << statement;
  }
}

// Only a plain, possibly qualified name counts as a column; even (c) in parentheses is an
// expression. An expression's text goes into the column name and is regenerated from the parsed
// statement, so a+1 comes back as a + 1.
TEST(SqlAnalysis, SelectListColumns) {
  Analysis a;
  ASSERT_EQ(a.Run("SELECT o.t.c, t.*, a+1, b, COUNT(*), (c), -d, f(e), CASE g WHEN 1 THEN 2 END, "
                  "(SELECT h FROM u) FROM t"),
            0);
  Array<ColumnDescriptor> cols;
  ASSERT_EQ(SCR_SelectListGet(a.get(), cols.p), 0);
  struct Want {
    ColumnKind kind;
    const char *column, *table, *owner;
  };
  const Want want[] = {
      {ColumnKind::Column, "c", "t", "o"},
      {ColumnKind::TableStar, "", "t", ""},
      {ColumnKind::Expression, "a + 1", "", ""},
      {ColumnKind::Column, "b", "", ""},
      {ColumnKind::Expression, "COUNT (*)", "", ""},
      {ColumnKind::Expression, "( c )", "", ""},
      {ColumnKind::Expression, "-d", "", ""},
      {ColumnKind::Expression, "f( e )", "", ""},
      {ColumnKind::Expression, "CASE g WHEN 1 THEN 2 END", "", ""},
      {ColumnKind::Expression, "( SELECT  h FROM u    )", "", ""},
  };
  // Stops the test on a wrong size, since the loop uses the same index for both lists.
  ASSERT_EQ(cols.size(), static_cast<int32_t>(std::size(want))) << "a subquery's items are not the statement's";
  for (int32_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].kind, want[i].kind) << i;
    EXPECT_STREQ(cols[i].columnName, want[i].column) << i;
    EXPECT_STREQ(cols[i].tableName, want[i].table) << i;
    EXPECT_STREQ(cols[i].ownerName, want[i].owner) << i;
  }

  ASSERT_EQ(a.Run("SELECT * FROM t"), 0);
  Array<ColumnDescriptor> star;
  ASSERT_EQ(SCR_SelectListGet(a.get(), star.p), 0);
  ASSERT_EQ(star.size(), 1);
  EXPECT_EQ(star[0].kind, ColumnKind::Star);
}

// Each rewrite leaves a marker in the regenerated text, and the splice then replaces it with the
// clause. A WHERE the statement already has is put in parentheses after the new condition; without
// them an OR inside it would let rows past that condition, because AND binds more tightly.
TEST(SqlAnalysis, MarkersAndSplicedClauses) {
  struct Case {
    const char *statement;
    int32_t (*rewrite)(SqlAnalysis *);
    // The caller words the clause to suit the statement: k = ? where a WHERE exists, but WHERE k =
    // ? with the keyword where none does. ORDER BY works alike, with a leading comma when there
    // are already items.
    const char *clause;
    std::string spliced;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE b = 1", SCR_SetWhereMarker, "k = ?",
       Blanks("SELECT  a FROM t WHERE k = ? AND (b = 1)", 5)},
      {"SELECT a FROM t", SCR_SetWhereMarker, " WHERE k = ?", Blanks("SELECT  a FROM t  WHERE k = ?", 5)},
      // The statement's own WHERE, not one in a join's subquery.
      {"SELECT a FROM t INNER JOIN u ON t.x IN (SELECT x FROM v) WHERE t.z = 1", SCR_SetWhereMarker, "k = ?",
       Blanks("SELECT  a FROM t INNER JOIN u ON t.x IN ( SELECT  x FROM v    ) WHERE k = ? AND (t.z = 1)", 5)},
      {"SELECT DISTINCT a, b FROM t", SCR_SetSelectListMarker, "k1, k2", Blanks("SELECT DISTINCT k1, k2 FROM t", 6)},
      {"SELECT TOP ((SELECT COUNT(*) FROM u)) a FROM t", SCR_SetSelectListMarker, "k",
       Blanks("SELECT  TOP (( SELECT  COUNT (*) FROM u    ))   k FROM t", 6)},
      {"SELECT a FROM t ORDER BY a DESC", SCR_SetOrderByMarker, ", k", Blanks("SELECT  a FROM t     ORDER BY a DESC, k", 1)},
      {"SELECT a FROM t", SCR_SetOrderByMarker, " ORDER BY k", Blanks("SELECT  a FROM t      ORDER BY k", 1)},
      {"SELECT a FROM t UNION SELECT b FROM u", SCR_SetOrderByMarker, " ORDER BY 1",
       Blanks("SELECT  a FROM t    UNION SELECT  b FROM u      ORDER BY 1", 2)},
      // Literals pass through untouched: no byte of the statement is read as a control code.
      {"SELECT a FROM t WHERE b = '\xFF\x01\x01'", SCR_SetWhereMarker, "k = ?",
       Blanks("SELECT  a FROM t WHERE k = ? AND (b = '\xFF\x01\x01')", 5)},
      {"SELECT a FROM t WHERE x != 5", SCR_SetWhereMarker, "k = ?",
       Blanks("SELECT  a FROM t WHERE k = ? AND (x != 5)", 5)},
  };
  for (const Case &c : cases) {
    Analysis a;
    ASSERT_EQ(a.Run(c.statement), 0) << c.statement;
    // The marker must be set before the splice, which returns 15 when it finds none.
    ASSERT_EQ(c.rewrite(a.get()), 0) << c.statement;
    ASSERT_EQ(SCR_SpliceAtMarker(a.get(), c.clause), 0) << c.statement;
    EXPECT_EQ(a.Output(), c.spliced) << c.statement;
  }
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a FROM t WHERE b = 1"), 0);
  ASSERT_EQ(SCR_SetWhereMarker(a.get()), 0);
  EXPECT_TRUE(a->flags & SQF_Where);
  ASSERT_EQ(a.Run("SELECT a FROM t"), 0);
  // A false flag set by hand: the rewrite has to clear it, not merely set it when a WHERE is
  // present, because the flag tells which wording the clause needs.
  a->flags = SQF_Where;
  ASSERT_EQ(SCR_SetWhereMarker(a.get()), 0);
  EXPECT_FALSE(a->flags & SQF_Where);

  // A literal holding the marker's bytes leaves two places: nothing is spliced.
  ASSERT_EQ(a.Run("SELECT a FROM t WHERE b = '\x01\x01\x01'"), 0);
  ASSERT_EQ(SCR_SetWhereMarker(a.get()), 0);
  EXPECT_EQ(SCR_SpliceAtMarker(a.get(), "k = ?"), 15);
  ASSERT_EQ(a.Run("SELECT a FROM t"), 0);
  EXPECT_EQ(SCR_SpliceAtMarker(a.get(), "x"), 15) << "no marker";
  ASSERT_EQ(a.Run("INSERT INTO t VALUES (1)"), 0);
  // An INSERT has no query of its own to mark, so all three rewrites refuse it with 15.
  EXPECT_EQ(SCR_SetWhereMarker(a.get()), 15);
  EXPECT_EQ(SCR_SetSelectListMarker(a.get()), 15);
  EXPECT_EQ(SCR_SetOrderByMarker(a.get()), 15);
}

// An item with no direction or with ASC gets DESC, and DESC is dropped rather than replaced by
// ASC. Reversing twice therefore restores the order but not necessarily the wording.
TEST(SqlAnalysis, ReverseOrderByTurnsEveryDirection) {
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a, b FROM t ORDER BY a, b DESC"), 0);
  ASSERT_EQ(SCR_ReverseOrderBy(a.get()), 0);
  EXPECT_EQ(a.Text(), Blanks("SELECT  a, b FROM t     ORDER BY a DESC, b ", 1));
  ASSERT_EQ(SCR_ReverseOrderBy(a.get()), 0);
  EXPECT_EQ(a.Text(), Blanks("SELECT  a, b FROM t     ORDER BY a , b DESC", 1));
  ASSERT_EQ(a.Run("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 ASC"), 0);
  ASSERT_EQ(SCR_ReverseOrderBy(a.get()), 0);
  EXPECT_EQ(a.Text(), Blanks("SELECT  a FROM t    UNION SELECT  b FROM u     ORDER BY 1 DESC", 2));
  ASSERT_EQ(a.Run("SELECT a FROM t"), 0);
  EXPECT_EQ(SCR_ReverseOrderBy(a.get()), 15) << "no items";
}

TEST(SqlAnalysis, FreedAndReusedAnalyses) {
  Analysis a;
  // The closing semicolon alone makes this statement fail with 68; the same text without it is
  // accepted next.
  ASSERT_EQ(a.Run("SELECT a FROM t;"), 68);
  ASSERT_EQ(a.Run("SELECT a FROM t"), 0) << "a new analysis replaces a failed one";
  EXPECT_EQ(a->outputText, nullptr);
  EXPECT_EQ(a->errorText, nullptr);
  // Freeing returns the structure to an empty state with no tree and kind -1, from which it can be
  // used again, as the following call does.
  SCR_AnalysisFree(a.get());
  EXPECT_EQ(a->tree, nullptr);
  EXPECT_EQ(a.Kind(), -1);
  EXPECT_EQ(SCR_AnalyseSQL(a.get(), nullptr, false, false), 68) << "no text is the empty statement";
  EXPECT_EQ(a.Output(), "^");
}

}  // namespace
