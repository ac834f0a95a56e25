// Analyses from eight threads at once get exactly the results of one thread, also while one
// of them keeps failing parses (nesting beyond the parser's stacks, an injected scanner
// fault): parses are serialised and each starts clean.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "analysis_fixture.h"
#include "scrs/sql_parse.h"

namespace {

using Rewrite = int32_t (*)(SqlAnalysis *);

// One statement and the edit to try on its tree. Outcome looks at clause only when rewrite is set,
// so a clause given without a rewrite is ignored.
struct Work {
  const char *statement;
  Rewrite rewrite;  // or null
  const char *clause;
};

// Statements that fail, such as the one with the trailing semicolon, stand among those that parse,
// so error texts are compared across threads too.
const Work kWork[] = {
    {"SELECT a, b FROM t WHERE a = 1 ORDER BY b DESC", SCR_SetWhereMarker, "( k = ? OR k = ? )"},
    {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x", nullptr, nullptr},
    {"SELECT a, COUNT(*) FROM t, u WHERE x = 1 GROUP BY a ORDER BY 1", SCR_SetOrderByMarker, ", k"},
    {"SELECT DISTINCT a FROM db:own.tab x", SCR_SetSelectListMarker, "k1, k2"},
    {"SELECT a FROM t ORDER BY a, b DESC", SCR_ReverseOrderBy, nullptr},
    {"INSERT INTO t (a, b) VALUES (?, 5)", nullptr, nullptr},
    {"UPDATE t SET a = 1 WHERE CURRENT OF c", nullptr, nullptr},
    {"SELECT a FROM t;", nullptr, nullptr},
    {"SELECT a FROM t WHERE b = 'x\ny'", nullptr, nullptr},
    {"CREATE TABLE t (a INT)", nullptr, nullptr},
    {"SELECT a FROM {oj t LEFT JOIN u ON t.x = u.x} WHERE t.y IN (SELECT y FROM v)", SCR_SetWhereMarker, "k = ?"},
};

// Everything an analysis and its rewrite give back, as one text.
std::string Outcome(const Work &w) {
  Analysis a;
  std::string out = std::to_string(a.Run(w.statement)) + "|" + std::to_string(a.Kind()) + "|" +
                    std::to_string(a->flags) + "|" + a.Text() + "|" + a.Output() + "|" + a.Error();
  if (a->tree != nullptr) {
    Array<TableRef> tables(scr_p_FreeNameSet);
    out += "|tables " + std::to_string(SCR_TablesGet(a.get(), tables.p, true));
    for (int32_t i = 0; i < tables.size(); ++i) out += std::string(" ") + tables[i].qualifier + "." + tables[i].table;
  }
  if (w.rewrite != nullptr) {
    out += "|" + std::to_string(w.rewrite(a.get())) + "|" + a.Text();
    if (w.clause != nullptr) out += "|" + std::to_string(SCR_SpliceAtMarker(a.get(), w.clause)) + "|" + a.Output();
  }
  return out;
}

TEST(SqlAnalysisThreads, EightThreadsGetTheSingleThreadResults) {
  std::vector<std::string> expected;
  // The expected texts are complete before the first thread starts; after that the threads only
  // read them.
  for (const Work &w : kWork) expected.push_back(Outcome(w));
  const std::string deep = "SELECT a FROM t WHERE " + std::string(10001, '(') + "a = 1" + std::string(10001, ')');

  constexpr int kThreads = 8;
  constexpr int kRounds = 30;
  // Each thread writes only its own element, and the elements are read after the joins, so plain
  // ints need no lock.
  std::vector<int> mismatches(kThreads, 0), faultsSeen(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (size_t i = 0; i < std::size(kWork); ++i) {
          // Each thread starts at a different entry but covers them all in every round: with 11
          // entries, thread 3 begins at entry 3, and at i = 9 it reaches (9 + 3) % 11 = 1.
          const size_t k = (i + static_cast<size_t>(t)) % std::size(kWork);
          if (t == 0) {
            // This thread's own failures come between its ordinary analyses.
            Analysis failing;
            if (i % 2 == 0) {
              if (failing.Run(deep) == 68 && failing.Error() == "memory exhausted") ++faultsSeen[t];
            } else {
              // The fault is armed while the other threads are parsing. If it struck one of their
              // parses, that thread's Outcome would differ from the expected text and count as a
              // mismatch.
              scr_p_TestInjectParseFault(ParseFault::ScannerAllocation, 2);
              if (failing.Run(kWork[k].statement) == 68 &&
                  failing.Error() == "out of dynamic memory in scsql__create_buffer()") {
                ++faultsSeen[t];
              }
              // The fault must be withdrawn before the Outcome call below, which expects an
              // ordinary result.
              scr_p_TestInjectParseFault(ParseFault::ScannerAllocation, 0);
            }
          }
          if (Outcome(kWork[k]) != expected[k]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  // Shows that the failures really took place: 30 rounds of 11 entries make 330, in each round 6
  // by nesting (even i) and 5 by the injected fault.
  EXPECT_EQ(faultsSeen[0], kRounds * static_cast<int>(std::size(kWork)));
}

}  // namespace
