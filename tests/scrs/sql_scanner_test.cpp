// The scanner: tokens and their texts, the start conditions, the echo, the input buffer and
// the scanner's failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "scrs/sql_parse.h"
#include "sql_grammar.hpp"

namespace {

struct Tok {
  int code;
  std::string text;
  bool operator==(const Tok &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Tok &t) { return os << t.code << "[" << t.text << "]"; }

std::vector<Tok> Scan(const std::string &text) {
  std::vector<ScannedToken> raw;
  EXPECT_EQ(scr_p_ScanTokens(text.c_str(), &raw), 0) << text;
  std::vector<Tok> out;
  for (const ScannedToken &t : raw) out.push_back({t.code, t.text});
  return out;
}

struct ScanCase {
  std::string text;
  std::vector<Tok> tokens;
};

TEST(SqlScanner, TokensAndTheirTexts) {
  const ScanCase cases[] = {
      {"select a from t", {{TK_SELECT, ""}, {TK_IDENTIFIER, "a"}, {TK_FROM, ""}, {TK_IDENTIFIER, "t"}, {0, ""}}},
      // Another statement's first word, then the end at the next character.
      {"CREATE TABLE t (a INT)", {{TK_OTHER_WORD, ""}, {0, ""}}},
      {"{call p(?)}", {{TK_CALL_ESC_OPEN, ""}, {0, ""}}},
      // ... unless a DML keyword follows two or more blanks.
      {"GRANT  SELECT", {{TK_OTHER_WORD, ""}, {TK_SELECT, ""}, {0, ""}}},
      // A "-" inside a word belongs to it; a sign directly before a decimal is part of it.
      {"SELECT a-1, a - 1, a -1.5",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "a-1"}, {',', ""}, {TK_IDENTIFIER, "a"}, {'-', ""}, {TK_INTEGER, "1"},
        {',', ""}, {TK_IDENTIFIER, "a"}, {TK_DECIMAL, "-1.5"}, {0, ""}}},
      // LEFT, ORDER ... are keywords only before their second word, a whole word.
      {"SELECT left joined, order bytes FROM t LEFT  JOIN u ORDER BY x",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "left"}, {TK_IDENTIFIER, "joined"}, {',', ""}, {TK_IDENTIFIER, "order"},
        {TK_IDENTIFIER, "bytes"}, {TK_FROM, ""}, {TK_IDENTIFIER, "t"}, {TK_LEFT, ""}, {TK_JOIN, ""},
        {TK_IDENTIFIER, "u"}, {TK_ORDER, ""}, {TK_BY, ""}, {TK_IDENTIFIER, "x"}, {0, ""}}},
      // "!=" is a comparison; a lone "!" starts no token.
      {"SELECT x != 5 ! y",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "x"}, {TK_COMPARISON, "!="}, {TK_INTEGER, "5"}, {TK_IDENTIFIER, "y"}, {0, ""}}},
      // Literals keep their texts as written, letter case and doubled quotes included.
      {"SELECT 'O''Brien', 'abc', 'ABC'",
       {{TK_SELECT, ""}, {TK_STRING, "'O''Brien'"}, {',', ""}, {TK_STRING, "'abc'"}, {',', ""}, {TK_STRING, "'ABC'"},
        {0, ""}}},
      // In an escape clause: dates, times and timestamps; AND is an identifier; "}" returns.
      {"SELECT {d '2001-01-31' AND} x",
       {{TK_SELECT, ""}, {TK_ESC_OPEN, ""}, {TK_DATE_TEXT, "d '2001-01-31'"}, {TK_IDENTIFIER, "AND"},
        {TK_ESC_CLOSE, ""}, {TK_IDENTIFIER, "x"}, {0, ""}}},
      {"SELECT --(* vendor(Microsoft), product(ODBC) t '10:11:12' *)-- {ts '2001-01-31 10:11:12.5'}",
       {{TK_SELECT, ""}, {TK_LONG_ESC_OPEN, ""}, {TK_TIME_TEXT, "t '10:11:12'"}, {TK_LONG_ESC_CLOSE, ""},
        {TK_ESC_OPEN, ""}, {TK_TIMESTAMP_TEXT, "ts '2001-01-31 10:11:12.5'"}, {TK_ESC_CLOSE, ""}, {0, ""}}},
      // Numbers.
      {"SELECT 12, .5, 1e5, 2.5E-3, 0x1F",
       {{TK_SELECT, ""}, {TK_INTEGER, "12"}, {',', ""}, {TK_DECIMAL, ".5"}, {',', ""}, {TK_FLOAT, "1e5"}, {',', ""},
        {TK_FLOAT, "2.5E-3"}, {',', ""}, {TK_HEX, "0x1F"}, {0, ""}}},
      // Old-style outer joins, concatenation, quoted names and markers.
      {"SELECT a *= b || \"my col\" , ?",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "a"}, {TK_OUTER_JOIN_OP, "*="}, {TK_IDENTIFIER, "b"}, {TK_CONCAT, ""},
        {TK_IDENTIFIER, "\"my col\""}, {',', ""}, {TK_PARAM_MARKER, ""}, {0, ""}}},
      // Every byte 0x80-0xFF is a letter of a name (Windows-1252 "grüße", "ÿ").
      {"SELECT gr\xFC\xDF" "e, \xFF" "a",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "gr\xFC\xDF" "e"}, {',', ""}, {TK_IDENTIFIER, "\xFF" "a"}, {0, ""}}},
      // "@name" is a name of its own, except directly after a name: database@server.
      {"SELECT @v, @@x, t@12 FROM db@srv:o.t, @a@b, \"q\"@c, d @e",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "@v"}, {',', ""}, {TK_IDENTIFIER, "@@x"}, {',', ""}, {TK_IDENTIFIER, "t@12"},
        {TK_FROM, ""}, {TK_IDENTIFIER, "db"}, {'@', ""}, {TK_IDENTIFIER, "srv"}, {':', ""}, {TK_IDENTIFIER, "o"},
        {'.', ""}, {TK_IDENTIFIER, "t"}, {',', ""}, {TK_IDENTIFIER, "@a"}, {'@', ""}, {TK_IDENTIFIER, "b"}, {',', ""},
        {TK_IDENTIFIER, "\"q\""}, {'@', ""}, {TK_IDENTIFIER, "c"}, {',', ""}, {TK_IDENTIFIER, "d"},
        {TK_IDENTIFIER, "@e"}, {0, ""}}},
      // Keywords in any case; characters that start no token are dropped.
      {"SeLeCt #a [b] %",
       {{TK_SELECT, ""}, {TK_IDENTIFIER, "a"}, {TK_IDENTIFIER, "b"}, {0, ""}}},
      {"SELECT a FROM t;", {{TK_SELECT, ""}, {TK_IDENTIFIER, "a"}, {TK_FROM, ""}, {TK_IDENTIFIER, "t"}, {';', ""}, {0, ""}}},
  };
  for (const ScanCase &c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(SqlScanner, EchoKeepsAtMost19999Bytes) {
  std::string statement = "SELECT ";
  for (int i = 0; statement.size() < 30000; ++i) statement += "column" + std::to_string(i) + ", ";
  statement += ";";
  Analysis a;
  ASSERT_EQ(a.Run(statement), 68);
  EXPECT_EQ(a.Output().size(), 20000u);
  EXPECT_EQ(a.Output().substr(0, 23), "SELECT column0, column1");
  EXPECT_EQ(a.Output().back(), '^');
}

TEST(SqlScanner, TokensLongerThanTheInputBufferGrowIt) {
  const std::string literal = "'" + std::string(40000, 'x') + "'";
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a FROM t WHERE b = " + literal), 0) << a.Error();
  EXPECT_EQ(a.Text(), Blanks("SELECT  a FROM t WHERE b = " + literal, 5));
}

TEST(SqlScanner, InternalFailuresFailTheParseAndTheNextStartsClean) {
  struct Case {
    int nth;  // the scanner allocation that fails
    std::string statement;
    const char *error;
  };
  const std::string big = "SELECT a FROM t WHERE b = '" + std::string(40000, 'x') + "'";
  const Case cases[] = {
      {1, "SELECT a FROM t", "out of dynamic memory in scsql_ensure_buffer_stack()"},
      {2, "SELECT a FROM t", "out of dynamic memory in scsql__create_buffer()"},
      {3, "SELECT a FROM t", "out of dynamic memory in scsql__create_buffer()"},
      {4, big, "fatal error - scanner input buffer overflow"},
  };
  for (const Case &c : cases) {
    Analysis a;
    scr_p_TestInjectParseFault(ParseFault::ScannerAllocation, c.nth);
    EXPECT_EQ(a.Run(c.statement), 68) << c.nth;
    EXPECT_EQ(a.Error(), c.error);
    EXPECT_EQ(a->tree, nullptr);
    scr_p_TestInjectParseFault(ParseFault::ScannerAllocation, 0);
    EXPECT_EQ(a.Run(c.statement), 0) << "after fault " << c.nth << ": " << a.Error();
  }
}

TEST(SqlScanner, NodesThatCannotBeMadeGiveNoMemory) {
  for (int nth : {1, 5, 20}) {
    Analysis a;
    scr_p_TestInjectParseFault(ParseFault::NodeAllocation, nth);
    EXPECT_EQ(a.Run("SELECT a, b FROM t WHERE c = (SELECT d FROM u) ORDER BY 1"), 16) << nth;
    EXPECT_EQ(a->tree, nullptr);
    scr_p_TestInjectParseFault(ParseFault::NodeAllocation, 0);
    EXPECT_EQ(a.Run("SELECT a FROM t"), 0);
  }
}

}  // namespace
