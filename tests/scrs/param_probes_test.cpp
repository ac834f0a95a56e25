// Probe statements for parameter descriptions: the partner each marker gets, per statement
// kind and predicate, and the totals that tell the agent whether every marker was placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/param_probes.h"

namespace {

constexpr const char *kDefault = "cast (null as varchar)";

// A probe record that frees itself.
struct Probe {
  ParamProbe p;
  Probe() { SCR_ParamProbeInit(&p, kDefault); }
  ~Probe() { SCR_ParamProbeFree(&p); }
  Probe(const Probe &) = delete;
  Probe &operator=(const Probe &) = delete;
};

// Runs of blanks become one; none at the ends (regenerated text spaces its tokens freely).
std::string Squeeze(const std::string &text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> Statements(const ParamProbe &p) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.probeCount; ++i) out.push_back(Squeeze(p.probes[i]));
  return out;
}

struct Case {
  const char *statement;
  std::vector<std::string> probes;
  int32_t total;
  const char *markerMap;  // null: none
};

class ProbeCases : public ::testing::TestWithParam<Case> {};

TEST_P(ProbeCases, BuildsTheProbesAndTotal) {
  const Case &c = GetParam();
  Probe probe;
  ASSERT_EQ(SCR_ParamProbesGet(&probe.p, c.statement), 0);
  EXPECT_EQ(Statements(probe.p), c.probes);
  EXPECT_EQ(probe.p.total, c.total);
  if (c.markerMap == nullptr) {
    EXPECT_EQ(probe.p.markerMap, nullptr);
  } else {
    ASSERT_NE(probe.p.markerMap, nullptr);
    EXPECT_STREQ(probe.p.markerMap, c.markerMap);
  }
}

const Case kCases[] = {
    // Comparisons, BETWEEN (its tested value once per marker), LIKE.
    {"SELECT a FROM t WHERE b = ? AND c BETWEEN ? AND ?", {"SELECT b, c, c FROM t WHERE 1=0"}, 3, nullptr},
    {"SELECT a FROM t WHERE ? BETWEEN ? AND b OR ? < c", {"SELECT b, b, c FROM t WHERE 1=0"}, 3, nullptr},
    {"SELECT a FROM t WHERE ? BETWEEN b AND c", {"SELECT b FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t WHERE ? BETWEEN ? AND ?", {}, 0, nullptr},
    {"SELECT a FROM t WHERE NOT (name LIKE ?)", {"SELECT name FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t WHERE ? = ?", {}, 0, nullptr},
    // IN: the tested value once per marked value, or the first value for a marked test.
    {"SELECT a FROM t WHERE b IN (?, 1, ?)", {"SELECT b, b FROM t WHERE 1=0"}, 2, nullptr},
    {"SELECT a FROM t WHERE ? IN (1, 2)", {"SELECT 1 FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t WHERE ? IN (?, 2)", {}, 0, nullptr},
    // A marker without partner, and markers inside subqueries, which are never placed.
    {"SELECT * FROM t WHERE x IS NULL OR ? IS NULL", {"SELECT cast (null as varchar) FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?)", {}, 0, nullptr},
    {"SELECT a FROM t WHERE b = ? AND EXISTS (SELECT c FROM u WHERE d = ?)", {"SELECT b FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t WHERE ? > ANY (SELECT c FROM u)", {"SELECT FROM t WHERE 1=0"}, 0, nullptr},
    // HAVING after WHERE; beside other items a set function gives its argument or 1.
    {"SELECT y FROM t WHERE y = ? GROUP BY y HAVING SUM(x) > ?", {"SELECT y, (x) FROM t WHERE 1=0"}, 2, nullptr},
    {"SELECT y FROM t GROUP BY y HAVING COUNT(*) > ? AND MAX(z) < ?", {"SELECT 1, (z) FROM t WHERE 1=0"}, 2, nullptr},
    {"SELECT y FROM t GROUP BY y HAVING SUM(x) > ?", {"SELECT SUM( x ) FROM t WHERE 1=0"}, 1, nullptr},
    // Each query of a UNION from its own tables; a derived table's clauses are not the query's.
    {"SELECT a FROM t WHERE b = ? UNION SELECT c FROM u, v WHERE d = ?",
     {"SELECT b FROM t WHERE 1=0", "SELECT d FROM u, v WHERE 1=0"}, 2, nullptr},
    {"SELECT a FROM t, (SELECT b FROM u WHERE c = ?) x WHERE a = ?", {"SELECT a FROM t WHERE 1=0"}, 1, nullptr},
    {"SELECT a FROM t x, u WHERE x.a = ?", {"SELECT x.a FROM t x, u WHERE 1=0"}, 1, nullptr},
    // DELETE and both UPDATEs; update partners without a table are qualified by the first table.
    {"DELETE FROM t WHERE a = ? AND b LIKE ?", {"SELECT a, b FROM t WHERE 1=0"}, 2, nullptr},
    {"DELETE FROM t", {}, 0, nullptr},
    {"UPDATE t SET a = ? WHERE b > ?", {"SELECT t.a, t.b FROM t WHERE 1=0"}, 2, nullptr},
    {"UPDATE t SET a = ?, b = NULL, c = ? + 1 WHERE CURRENT OF cur", {"SELECT t.a, t.c FROM t WHERE 1=0"}, 2, nullptr},
    {"UPDATE t SET a = ? FROM u WHERE u.k = ?", {"SELECT t.a, u.k FROM t, u WHERE 1=0"}, 2, nullptr},
    {"UPDATE t FROM u SET a = 1 WHERE k = ?", {"SELECT t.k FROM t, u WHERE 1=0"}, 1, nullptr},
    // INSERT: without a column list the whole row and a marker map; with one, the columns.
    {"INSERT INTO t VALUES (1, ?, ?)", {"SELECT * FROM t WHERE 1=0"}, 3, "X??"},
    {"INSERT INTO t VALUES (1, 'x')", {"SELECT * FROM t WHERE 1=0"}, 2, "XX"},
    {"INSERT INTO t (a, b) VALUES (?, 2)", {"SELECT a FROM t WHERE 1=0"}, 1, nullptr},
    {"INSERT INTO t (a) VALUES (?, ?)", {}, 0, nullptr},
    {"INSERT INTO t (a, b) SELECT ?, c FROM u WHERE d = ?", {"SELECT a FROM t WHERE 1=0", "SELECT d FROM u WHERE 1=0"},
     2, nullptr},
    // Statements without probes.
    {"CREATE TABLE t (a integer)", {}, 0, nullptr},
    {"SELECT a FROM t", {}, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Statements, ProbeCases, ::testing::ValuesIn(kCases));

TEST(ParamProbes, AStatementThatDoesNotParseGivesNoProbes) {
  Probe probe;
  ASSERT_EQ(SCR_ParamProbesGet(&probe.p, "SELECT a FROM t WHERE b = ?"), 0);
  ASSERT_EQ(probe.p.probeCount, 1);
  // The record is emptied before each statement, the default expression kept.
  EXPECT_EQ(SCR_ParamProbesGet(&probe.p, "SELECT FROM WHERE ?"), 68);
  EXPECT_EQ(probe.p.probeCount, 0);
  EXPECT_EQ(probe.p.total, 0);
  EXPECT_EQ(probe.p.tree, nullptr);
  EXPECT_EQ(probe.p.kind, -1);
  EXPECT_STREQ(probe.p.defaultExpression, kDefault);
  ASSERT_EQ(SCR_ParamProbesGet(&probe.p, "  \n INSERT INTO t VALUES (?)"), 0);
  EXPECT_STREQ(probe.p.inputText, "INSERT INTO t VALUES (?)");
  EXPECT_EQ(probe.p.kind, 28);
  EXPECT_STREQ(probe.p.markerMap, "?");
  SCR_ParamProbeFree(&probe.p);
  EXPECT_EQ(probe.p.markerMap, nullptr);
  EXPECT_EQ(probe.p.probes, nullptr);
  EXPECT_EQ(SCR_ParamProbeInit(nullptr, kDefault), nullptr);
  SCR_ParamProbeFree(nullptr);
}

TEST(ParamProbes, LongConditionsAreSearchedWithoutRecursion) {
  std::string sql = "SELECT a FROM t WHERE b = ?";
  std::string expected = "SELECT b";
  for (int i = 0; i < 5000; ++i) {
    sql += " AND b = ?";
    expected += ", b";
  }
  Probe probe;
  ASSERT_EQ(SCR_ParamProbesGet(&probe.p, sql.c_str()), 0);
  ASSERT_EQ(probe.p.probeCount, 1);
  EXPECT_EQ(probe.p.total, 5001);
  EXPECT_EQ(Squeeze(probe.p.probes[0]), expected + " FROM t WHERE 1=0");
}

}  // namespace
