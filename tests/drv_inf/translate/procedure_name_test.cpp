// The procedure named by an ODBC call escape.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "drv_inf/agent_translate.h"

namespace ifx::agent {
namespace {

TEST(ProcedureName, NamePartsOfCallEscapes) {
  using Opt = std::optional<std::string>;
  // An absent part is expected as an empty optional, which is not equal to a part holding an empty
  // string.
  const std::nullopt_t none = std::nullopt;
  struct Row {
    const char *in;
    Opt catalog, schema, name;
  };
  // A single quoted part is still split at its dot, so "own.proc" gives schema and name, but once
  // the schema is quoted apart, the dot in "my.proc" belongs to the name. An unterminated quote
  // yields no part at all, even when a complete schema precedes it.
  const Row rows[] = {
      {"{call cat.own.proc(?)}", "cat", "own", "proc"},
      {"{call \"own.proc\"(?)}", none, "own", "proc"},
      {"{call \"my proc\"(?)}", none, none, "my proc"},
      {"{call \"own\".\"my.proc\"(?, ?)}", none, "own", "my.proc"},
      {"{?=call own.p(?)}", none, "own", "p"},
      {" { ? = CALL  p()}", none, none, "p"},
      {"{call a.b.c.d(?)}", "a", "b", "c"},  // three parts at most
      {"{call \"own\" . p(?)}", none, "own", " p"},
      {"{call \"unterminated(?)}", none, none, none},
      {"{call \"own\".\"p(?)}", none, none, none},
      {"{callp(?)}", none, none, none},
      {"execute procedure p(?)", none, none, none},
      {"", none, none, none},
  };
  for (const Row &r : rows) {
    const ProcedureName p = ParseProcedureName(r.in);
    EXPECT_EQ(p.catalog, r.catalog) << r.in;
    EXPECT_EQ(p.schema, r.schema) << r.in;
    EXPECT_EQ(p.name, r.name) << r.in;
  }
  // A null text must give an empty result instead of being read.
  const ProcedureName p = ParseProcedureName(nullptr);
  EXPECT_FALSE(p.name.has_value());
}

}  // namespace
}  // namespace ifx::agent
