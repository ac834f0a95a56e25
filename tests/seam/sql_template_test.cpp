// SQL template expansion and the two pattern tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "seam/sql_template.h"

namespace {

using namespace std::string_literals;

// Expands into a fresh pool; the arguments are copies that the expansion may change.
struct Expansion {
  std::string text;
  std::vector<std::optional<std::string>> argsAfter;
};

Expansion Expand(std::string_view tmpl, const std::vector<std::optional<std::string>> &args) {
  std::vector<std::vector<char>> store;
  std::vector<char *> ptrs;
  for (const auto &a : args) {
    if (a) {
      store.emplace_back(a->begin(), a->end());
      store.back().push_back('\0');
    } else {
      store.emplace_back();
    }
  }
  for (size_t i = 0; i < args.size(); ++i) ptrs.push_back(args[i] ? store[i].data() : nullptr);
  mem_pool pool;
  mpl_pool_init(&pool);
  EXPECT_EQ(SqlTemplateExpand(&pool, tmpl, ptrs.empty() ? nullptr : ptrs.data(), static_cast<int32_t>(ptrs.size())), 0);
  size_t len = 0;
  const char *obj = static_cast<const char *>(mpl_finish_sized(&pool, &len));
  Expansion e;
  EXPECT_GE(len, 1u);
  EXPECT_EQ(obj[len - 1], '\0');  // exactly one terminator, at the end
  e.text.assign(obj, len - 1);
  EXPECT_EQ(e.text.find('\0'), std::string::npos);
  for (size_t i = 0; i < args.size(); ++i)
    e.argsAfter.push_back(args[i] ? std::optional<std::string>(store[i].data()) : std::nullopt);
  mpl_release_all(&pool);
  return e;
}

const std::nullopt_t kNull = std::nullopt;

TEST(SqlTemplate, InsertsArguments) {
  struct Row {
    std::string tmpl;
    std::vector<std::optional<std::string>> args;
    const char *out;
  };
  const Row rows[] = {
      {"a = \xFF\x01\x02", {"x", "y"}, "a = y"},
      {"a = \xFF\x01\x02", {"x"}, "a = NULL"},
      {"a = \xFF\x01\x02", {"x", kNull}, "a = "},
      {"a = \xFF\x01\x01", {}, "a = NULL"},
      {"\xFF\x01\x01\xFF\x01\x01-\xFF\x01\x02", {"ab", "c"}, "abab-c"},
      {"a = \xFF\x01\x00 b"s, {"x"}, "a = NULL b"},  // argument 0 (only a view can hold it)
      {"no sequences at all", {"x"}, "no sequences at all"},
  };
  for (const Row &r : rows) EXPECT_EQ(Expand(r.tmpl, r.args).text, r.out) << r.tmpl;
}

TEST(SqlTemplate, MatchAllSectionKeepsOrDropsItsCondition) {
  const std::string tmpl = "WHERE 1=1\xFF\x02\x07\x02\x01 AND t LIKE '\xFF\x01\x01'\xFF\x05\x07";
  for (const std::optional<std::string> &arg : {std::optional<std::string>("%"), std::optional<std::string>("  "),
                                                std::optional<std::string>(""), std::optional<std::string>()}) {
    EXPECT_EQ(Expand(tmpl, {arg}).text, "WHERE 1=1") << arg.value_or("(null)");
  }
  EXPECT_EQ(Expand(tmpl, {}).text, "WHERE 1=1");  // no argument: the empty text
  EXPECT_EQ(Expand(tmpl, {"ab%"}).text, "WHERE 1=1 AND t LIKE 'ab%'");
  EXPECT_EQ(Expand(tmpl, {" %"}).text, "WHERE 1=1 AND t LIKE ' %'");
  // Test 1 is the opposite.
  EXPECT_EQ(Expand("\xFF\x02\x01\x01\x01" "all\xFF\x04\x01some\xFF\x05\x01", {"%"}).text, "all");
  EXPECT_EQ(Expand("\xFF\x02\x01\x01\x01" "all\xFF\x04\x01some\xFF\x05\x01", {"a"}).text, "some");
}

TEST(SqlTemplate, WildcardTestsUnescapeForLaterUse) {
  const std::string tmpl = "\xFF\x02\x01\x03\x01LIKE\xFF\x04\x01=\xFF\x05\x01 '\xFF\x01\x01'";
  Expansion e = Expand(tmpl, {"a\\_b"});
  EXPECT_EQ(e.text, "= 'a_b'");
  EXPECT_EQ(e.argsAfter[0], "a_b");
  e = Expand(tmpl, {"a_b"});
  EXPECT_EQ(e.text, "LIKE 'a_b'");
  EXPECT_EQ(e.argsAfter[0], "a_b");
  // Test 4 holds where 3 does not, and unescapes as well.
  e = Expand("\xFF\x02\x02\x04\x01=\xFF\x04\x02LIKE\xFF\x05\x02 \xFF\x01\x01", {"100\\%"});
  EXPECT_EQ(e.text, "= 100%");
  EXPECT_EQ(Expand("\xFF\x02\x02\x04\x01=\xFF\x04\x02LIKE\xFF\x05\x02", {"%"}).text, "LIKE");
  EXPECT_EQ(Expand("\xFF\x02\x02\x03\x01w\xFF\x04\x02n\xFF\x05\x02", {kNull}).text, "n");
}

TEST(SqlTemplate, ElseIfChainTakesExactlyOneBranch) {
  // if arg1 matches all: A; else if arg2 has a wildcard: B; else if arg2 matches all: C; else D.
  const std::string tmpl =
      "<\xFF\x02\x09\x01\x01" "A\xFF\x03\x09\x03\x02" "B\xFF\x03\x09\x01\x02" "C\xFF\x04\x09" "D\xFF\x05\x09>";
  struct Row {
    std::optional<std::string> a1, a2;
    const char *out;
  };
  const Row rows[] = {
      {"%", "x%", "<A>"},
      {"t", "x%", "<B>"},
      {"t", "", "<C>"},
      {"t", "x", "<D>"},
  };
  for (const Row &r : rows) EXPECT_EQ(Expand(tmpl, {r.a1, r.a2}).text, r.out) << r.out;
}

TEST(SqlTemplate, SectionsNestAndBranchesMatchByIdOnly) {
  // Different ids nest.
  const std::string nested = "\xFF\x02\x01\x02\x01[\xFF\x02\x02\x02\x02(\xFF\x01\x02)\xFF\x05\x02]\xFF\x05\x01.";
  EXPECT_EQ(Expand(nested, {"a", "b"}).text, "[(b)].");
  EXPECT_EQ(Expand(nested, {"a", "%"}).text, "[].");
  EXPECT_EQ(Expand(nested, {"%", "b"}).text, ".");
  // Equal ids do not count nesting: the first end of id 1 ends the skip.
  const std::string same = "\xFF\x02\x01\x02\x01" "A\xFF\x02\x01\x01\x01" "B\xFF\x05\x01" "C\xFF\x05\x01" "D";
  EXPECT_EQ(Expand(same, {"x"}).text, "ACD");
  EXPECT_EQ(Expand(same, {"%"}).text, "CD");
  // An operand byte 0xFF is an operand: the bytes after it are text, not an "else".
  const std::string ff = "\xFF\x02\x03\x02\x01" "a\xFF\x01\xFF\x04\x03" "b\xFF\x05\x03" "c";
  EXPECT_EQ(Expand(ff, {"%"}).text, "c");
  EXPECT_EQ(Expand(ff, {"x"}).text, "aNULL\x04\x03" "bc");
}

TEST(SqlTemplate, UnknownCodesTestsAndCutSequences) {
  struct Row {
    std::string tmpl;
    const char *out;
  };
  const Row rows[] = {
      {"a\xFF\x09" "b", "ab"},                                    // unknown code: dropped
      {"a\xFF\x06\xFF\x7F" "b", "ab"},
      {"a\xFF\x05\x01" "b", "ab"},                                // an end met while expanding
      {"\xFF\x02\x01\x05\x01" "x\xFF\x04\x01y\xFF\x05\x01", "y"}, // test 5 never holds
      {"\xFF\x02\x01\xFE\x01" "x\xFF\x05\x01z", "z"},
      {"a\xFF\x02\x01\x01\x01" "b never ended", "a"},             // test fails, no branch: the end
      {"a\xFF\x02\x01\x02\x01" "b\xFF\x04\x01" "c", "ab"},        // taken branch, else without end
      {"a\xFF", "a"},                                             // sequences cut by the end
      {"a\xFF\x01", "a"},
      {"a\xFF\x02\x01\x01", "a"},
      {"a\xFF\x00zz"s, "a"},
  };
  for (const Row &r : rows) EXPECT_EQ(Expand(r.tmpl, {"x"}).text, r.out);
  // The text form ends at its NUL, so an operand 0 cannot be written there.
  mem_pool pool;
  mpl_pool_init(&pool);
  char arg[] = "v";
  char *args[] = {arg};
  SqlTemplateExpand(&pool, "a\xFF\x01", args, 1);
  SqlTemplateExpand(&pool, static_cast<const char *>(nullptr), args, 1);
  size_t len = 0;
  const char *obj = static_cast<const char *>(mpl_finish_sized(&pool, &len));
  EXPECT_EQ(std::string(obj, len), "a\0\0"s);
  mpl_release_all(&pool);
}

TEST(SqlTemplate, TestOnArgumentOutOfRangeSeesEmptyText) {
  EXPECT_EQ(Expand("\xFF\x02\x01\x01\x05" "all\xFF\x05\x01", {"x"}).text, "all");
  EXPECT_EQ(Expand("\xFF\x02\x01\x04\x05" "none\xFF\x05\x01", {"x"}).text, "none");
}

TEST(SqlTemplate, IsMatchAll) {
  EXPECT_TRUE(IsMatchAll(nullptr));
  for (const char *yes : {"%", "", " ", "    "}) EXPECT_TRUE(IsMatchAll(yes)) << '"' << yes << '"';
  for (const char *no : {"%%", " %", "% ", "a", "_", "\t"}) EXPECT_FALSE(IsMatchAll(no)) << '"' << no << '"';
}

TEST(SqlTemplate, HasWildcard) {
  struct Row {
    const char *in;
    bool result;
    const char *after;
  };
  const Row rows[] = {
      {"", false, ""},
      {"abc", false, "abc"},
      {"a\\bc", false, "a\\bc"},
      {"%", true, "%"},
      {"_x", true, "_x"},
      {"a%", true, "a%"},
      {"a\\_b%", true, "a\\_b%"},     // one unescaped wildcard: left as it is
      {"a\\_b", false, "a_b"},
      {"\\%\\_\\x", false, "%_\\x"},  // other backslashes stay
      {"a\\\\_", false, "a\\_"},
  };
  for (const Row &r : rows) {
    std::string buf = r.in;
    EXPECT_EQ(HasWildcard(buf.data()), r.result) << r.in;
    EXPECT_EQ(std::string(buf.c_str()), r.after) << r.in;
  }
  EXPECT_FALSE(HasWildcard(nullptr));
}

}  // namespace
