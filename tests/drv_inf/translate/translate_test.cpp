// ODBC escape clauses, separators, markers and statement kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "drv_inf/agent_translate.h"
#include "drv_inf/agent_translate_maps.h"
#include "util/log.h"

namespace ifx::agent {
namespace {

struct Case {
  // Both texts are compared byte for byte, so blanks in out matter, the leading one included.
  const char *in;
  const char *out;
};

// The record with its texts freed at the end, and the texts as strings ("" for none).
struct Parsed : ParsedStatement {
  Parsed() = default;
  // Not copyable, because a copy would free the same texts again.
  Parsed(const Parsed &) = delete;
  ~Parsed() { ParsedStatementClear(this); }
  // Tests call this repeatedly on one object, so an analysis has to replace all results of the one
  // before.
  int32_t Analyse(const char *in) { return AnalyseStatement(this, in); }
  std::string Text() const { return text != nullptr ? text : ""; }
  // A failed analysis and an empty translation both read as "", so tests of failures check the
  // return code as well.
  std::string Translated() const { return translated != nullptr ? translated : ""; }
};

// Pass keep to look at the counts and flags afterwards. This is for input that must succeed; tests
// of refused input call Analyse directly.
std::string Translate(const char *in, Parsed *keep = nullptr) {
  Parsed local;
  Parsed &ps = keep != nullptr ? *keep : local;
  EXPECT_EQ(ps.Analyse(in), kSqlOk) << in;
  return ps.Translated();
}

void ExpectTranslations(const std::vector<Case> &cases) {
  // A mismatch is recorded without stopping, so the remaining cases still run.
  for (const Case &c : cases) EXPECT_EQ(Translate(c.in), c.out) << "input: " << c.in;
}

// Collects every log line written while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The list is shared by all captures, so it is emptied here; two captures alive at once would
    // mix their lines.
    lines().clear();
    sink_ = log_sink_new_callbacks(&Emit, nullptr, LL_DEBUG, 1, 0);
  }
  ~LogCapture() {
    // The sink is closed before its memory is released, so the logger does not write to a freed
    // sink.
    log_sink_close(sink_);
    std::free(sink_);
  }
  static std::vector<std::string> &lines() {
    // Static, because Emit is a plain callback that gets no pointer to the capture object.
    static std::vector<std::string> l;
    return l;
  }

 private:
  static void Emit(log_sink *, int level, const char *text) {
    // The level goes in front of the text, so a test can check it from the first characters, as in
    // "4:unknown ...".
    lines().push_back(std::to_string(level) + ":" + text);
  }
  log_sink *sink_;
};

// Each row holds the input, the exact output and the map name it covers. Some rewrites do more
// than swap the name: left inserts the start position 1, right puts a minus before the count so
// that substr counts from the end, and dayofweek adds 1 because Informix numbers Sunday 0 where
// ODBC numbers it 1.
TEST(EscapeTranslation, EveryScalarFunctionRowBecomesItsInformixText) {
  // Names in mixed case: the lookup is case-blind.
  const std::vector<std::pair<Case, const char *>> rows = {
      {{"{fn ABS(x)}", " abs(x)"}, "abs"},
      {{"{fn acos(x)}", " acos(x)"}, "acos"},
      {{"{fn asin(x)}", " asin(x)"}, "asin"},
      {{"{fn atan(x)}", " atan(x)"}, "atan"},
      {{"{fn atan2(y, x)}", " atan2(y, x)"}, "atan2"},
      {{"{fn ceiling(x)}", " ceil(x)"}, "ceiling"},
      {{"{fn char_length(s)}", " char_length(s)"}, "char_length"},
      {{"{fn CHARACTER_LENGTH(s)}", " character_length(s)"}, "character_length"},
      {{"{fn CONCAT(a, b)}", " a ||  b"}, "concat"},
      {{"{fn cos(x)}", " cos(x)"}, "cos"},
      {{"{fn cot(x)}", " (1/tan((x)))"}, "cot"},
      {{"{fn curdate()}", " today"}, "curdate"},
      {{"{fn current_date()}", " today"}, "current_date"},
      {{"{fn current_time()}", " current"}, "current_time"},
      {{"{fn CurTime()}", " current"}, "curtime"},
      {{"{fn day(d)}", " day(d)"}, "day"},
      {{"{fn dayofmonth(d)}", " day(d)"}, "dayofmonth"},
      {{"{fn dayofweek(d)}", " weekday((d))+1"}, "dayofweek"},
      {{"{fn exp(x)}", " exp(x)"}, "exp"},
      {{"{fn floor(x)}", " floor(x)"}, "floor"},
      {{"{fn lcase(s)}", " lower(s)"}, "lcase"},
      {{"{fn left(name, 3)}", " substr(name,1, 3)"}, "left"},
      {{"{fn length(s)}", " length(s)"}, "length"},
      {{"{fn log(x)}", " logn(x)"}, "log"},
      {{"{fn log10(x)}", " log10(x)"}, "log10"},
      {{"{fn mod(a, b)}", " mod(a, b)"}, "mod"},
      {{"{fn month(d)}", " month(d)"}, "month"},
      {{"{fn now()}", " current"}, "now"},
      {{"{fn octet_length(s)}", " octet_length(s)"}, "octet_length"},
      {{"{fn pi()}", " 3.14159265358979"}, "pi"},
      {{"{fn power(x, 2)}", " pow(x, 2)"}, "power"},
      {{"{fn replace(s, 'a', 'b')}", " replace(s, 'a', 'b')"}, "replace"},
      {{"{fn Right(s,2)}", " substr(s, -2)"}, "right"},
      {{"{fn round(x, 1)}", " round(x, 1)"}, "round"},
      {{"{fn rtrim(s)}", " trim(trailing from (s))"}, "rtrim"},
      {{"{fn sin(x)}", " sin(x)"}, "sin"},
      {{"{fn sqrt(x)}", " sqrt(x)"}, "sqrt"},
      {{"{fn substring(s, 1, 2)}", " substr(s, 1, 2)"}, "substring"},
      {{"{fn tan(x)}", " tan(x)"}, "tan"},
      {{"{fn truncate(x, 2)}", " trunc(x, 2)"}, "truncate"},
      {{"{fn UCASE(name)}", " upper(name)"}, "ucase"},
      {{"{fn user()}", " user"}, "user"},
      {{"{fn year(d)}", " year(d)"}, "year"},
  };
  std::set<std::string> covered;
  for (const auto &[c, name] : rows) {
    EXPECT_EQ(Translate(c.in), c.out) << "input: " << c.in;
    covered.insert(name);
  }
  std::set<std::string> all;
  for (const auto &row : ScalarFunctionMap) all.insert(row.name);
  // Comparing the two sets catches a map row without a case here as well as a case whose row has
  // left the map.
  EXPECT_EQ(covered, all);
}

// Rounding or truncating would answer 1 for ceiling(1.2) and -1 for floor(-1.5); the server's
// own functions are exact, and the argument, with its markers, is written once.
TEST(EscapeTranslation, CeilingAndFloorUseTheServersFunctions) {
  struct Row {
    const char *in, *out;
    int16_t markers;
  };
  // In the nested row the marker passes through two rewrites and must still count once.
  const Row rows[] = {
      {"SELECT {fn CEILING(?)} FROM t", "SELECT  ceil(?) FROM t", 1},
      {"SELECT {fn floor(a - ?)}, {fn Floor(-1.5)} FROM t", "SELECT  floor(a - ?),  floor(-1.5) FROM t", 1},
      {"{fn ceiling({fn floor(?)})}", " ceil( floor(?))", 1},
  };
  for (const Row &r : rows) {
    Parsed ps;
    EXPECT_EQ(Translate(r.in, &ps), r.out) << r.in;
    EXPECT_EQ(ps.markerCount, r.markers) << r.in;
  }
}

// Only SQL_INTEGER, SQL_SMALLINT and SQL_TINYINT change the value, through trunc; for the other
// types in the map the conversion is dropped and the bare argument remains.
TEST(EscapeTranslation, EveryConvertTypeRowDecidesTheConversion) {
  const std::vector<std::pair<const char *, const char *>> rows = {
      {"SQL_BIGINT", "v"},       {"SQL_BINARY", "v"},   {"SQL_BIT", "v"},          {"sql_char", "v"},
      {"SQL_DATE", "v"},         {"SQL_DECIMAL", "v"},  {"SQL_DOUBLE", "v"},       {"SQL_FLOAT", "v"},
      {"SQL_INTEGER", "trunc(v)"}, {"SQL_LONGVARBINARY", "v"}, {"SQL_LONGVARCHAR", "v"}, {"SQL_NUMERIC", "v"},
      {"SQL_REAL", "v"},         {"sql_smallint", "trunc(v)"}, {"SQL_TIME", "v"}, {"SQL_TIMESTAMP", "v"},
      {"SQL_TINYINT", "trunc(v)"}, {"SQL_VARBINARY", "v"}, {"SQL_VARCHAR", "v"},
  };
  std::set<std::string> covered;
  for (const auto &[type, out] : rows) {
    const std::string in = std::string("{fn CONVERT(v, ") + type + ")}";
    EXPECT_EQ(Translate(in.c_str()), out) << "input: " << in;
    // Some rows are written in lower case to show that the lookup ignores case, so the name is
    // raised to upper case before it is compared with the map's.
    std::string upper = type;
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    covered.insert(upper);
  }
  std::set<std::string> all;
  for (const auto &row : ConvertTypeMap) all.insert(row.name);
  EXPECT_EQ(covered, all);
}

// A malformed CONVERT or EXTRACT leaves nothing in the output, but the statement as a whole still
// succeeds. EXTRACT turns its field into a function name and puts the text after FROM in brackets:
// "YEAR FROM d" becomes " year ( d)", with the blank before d kept.
TEST(EscapeTranslation, ConvertAndExtractForms) {
  ExpectTranslations({
      {"{fn CONVERT(price, SQL_INTEGER)}", "trunc(price)"},
      {"{fn convert ( a + b ,  SQL_TINYINT ) }", "trunc( a + b )"},
      {"{fn CONVERT(f(a, b), SQL_SMALLINT)}", "trunc(f(a, b))"},  // the type follows the last comma
      {"{fn CONVERT(v, SQL_WCHAR)}", "v"},                        // a type not in the map
      {"{fn CONVERT(v)}", ""},                                    // malformed: no comma
      {"{fn CONVERT(v,  )}", ""},                                 // malformed: empty type
      {"{fn CONVERT v, SQL_INTEGER}", ""},                        // malformed: no brackets
      {"{fn EXTRACT(YEAR FROM d)}", " year ( d)"},
      {"--*(fn EXTRACT(YEAR FROM d)--*)", " year ( d)"},
      {"{fn extract(day from (a))}", " day ( (a))"},
      {"{fn EXTRACT(YEAR FROM {fn curdate()})}", " year (  today)"},
      {"{fn EXTRACT(YEAR d)}", ""},     // no FROM
      {"{fn EXTRACT(YEAR FROMd)}", ""}, // FROM not followed by white space
      {"SELECT {fn EXTRACT(MONTH FROM d)} FROM t", "SELECT  month ( d) FROM t"},
  });
}

// Both spellings of the clause must give the same text, count and flags.
TEST(EscapeTranslation, ExtractRewriteCountsItsMarkersOnce) {
  for (const char *in : {"{fn EXTRACT(MONTH FROM ?)}", "--*(fn EXTRACT(MONTH FROM ?)--*)"}) {
    Parsed ps;
    EXPECT_EQ(Translate(in, &ps), " month ( ?)");
    EXPECT_EQ(ps.markerCount, 1) << in;
    EXPECT_EQ(ps.flags, kStmtHasMarkers) << in;
  }
  Parsed ps;
  // The three markers stand in the select list, inside the nested clauses and in the WHERE. The
  // width is 2 because one comma separates the columns.
  EXPECT_EQ(Translate("SELECT ?, {fn EXTRACT(YEAR FROM {fn ucase(?)})} FROM t WHERE a = ?", &ps),
            "SELECT ?,  year (  upper(?)) FROM t WHERE a = ?");
  EXPECT_EQ(ps.markerCount, 3);
  EXPECT_EQ(ps.selectListWidth, 2);
}

TEST(EscapeTranslation, UnknownFunctionsPassThroughAndAreLogged) {
  LogCapture log;
  EXPECT_EQ(Translate("{fn week(d)}"), " week(d)");
  // Checked before the next translation, while the capture holds just the line for week.
  ASSERT_EQ(LogCapture::lines().size(), 1u);
  EXPECT_NE(LogCapture::lines()[0].find("unknown escape function week called"), std::string::npos);
  EXPECT_EQ(LogCapture::lines()[0].substr(0, 2), "4:");
  // An EXTRACT field that is no function of the map arrives as an unknown function.
  EXPECT_EQ(Translate("{fn EXTRACT(HOUR FROM t)}"), " HOUR ( t)");
  // Names sorting before and after every row are simply not found.
  EXPECT_EQ(Translate("{fn aaa(x)}"), " aaa(x)");
  EXPECT_EQ(Translate("{fn zeta(x)}"), " zeta(x)");
  // One line each for week, HOUR, aaa and zeta.
  EXPECT_EQ(LogCapture::lines().size(), 4u);
}

// A dropped clause is no error: Translate still expects kSqlOk, the text on either side closes up,
// and the log line is the trace that remains.
TEST(EscapeTranslation, MalformedAndUnknownClausesAreDroppedAndLogged) {
  LogCapture log;
  Parsed ps;
  EXPECT_EQ(Translate("a{xyz 1}b", &ps), "ab");
  EXPECT_EQ(Translate("a{fn left(s)}b"), "ab");        // two-argument function without a comma
  EXPECT_EQ(Translate("a{fn concat(s, t}b"), "ab");    // without its closing bracket
  EXPECT_EQ(Translate("a{fnucase(s)}b"), "ab");        // "fn" must be followed by white space
  EXPECT_EQ(Translate("{?=call p(?)}", &ps), "");      // the return-value form is not recognised
  // The markers of the dropped clause are counted although the translation is empty, and the
  // procedure call flag stays clear.
  EXPECT_EQ(ps.markerCount, 2);
  EXPECT_EQ(ps.flags, kStmtHasMarkers);
  // One line for each of the five inputs, in order, which is what the indexes 0 and 4 below rely
  // on.
  ASSERT_EQ(LogCapture::lines().size(), 5u);
  EXPECT_NE(LogCapture::lines()[0].find("unknown escape sequence xyz 1"), std::string::npos);
  EXPECT_NE(LogCapture::lines()[4].find("unknown escape sequence ?=call p(?)"), std::string::npos);
}

// Single digits are padded and parts left out become zeros, so '10:11' gives 10:11:00. The
// fraction is brought to five digits by padding or cutting, not rounding: .5 becomes .50000 and
// .1234567 becomes .12345.
TEST(EscapeTranslation, DateTimeAndTimestampLiterals) {
  ExpectTranslations({
      {"{d '2003-04-05'}", "DATETIME(2003-04-05) YEAR TO DAY"},
      {"{D '2003/4/5'}", "DATETIME(2003-04-05) YEAR TO DAY"},
      {"{d '2003'}", "DATETIME(2003-00-00) YEAR TO DAY"},
      {"{t '9:8:7'}", "DATETIME(09:08:07) HOUR TO SECOND"},
      {"{T '10:11'}", "DATETIME(10:11:00) HOUR TO SECOND"},
      {"{ts '2003-04-05 10:11:12.123'}", "DATETIME(2003-04-05 10:11:12.12300) YEAR TO FRACTION(5)"},
      {"{ts '2003-04-05 10:11:12.5'}", "DATETIME(2003-04-05 10:11:12.50000) YEAR TO FRACTION(5)"},
      {"{TS '2003-04-05 10:11:12.1234567'}", "DATETIME(2003-04-05 10:11:12.12345) YEAR TO FRACTION(5)"},
      {"{ts '2003-04-05 10:11:12'}", "DATETIME(2003-04-05 10:11:12.00000) YEAR TO FRACTION(5)"},
      {"{ts '2003/4/5 1:2:3'}", "DATETIME(2003-04-05 01:02:03.00000) YEAR TO FRACTION(5)"},
      {"{dt '2003-04-05'}", "DATETIME(2003-04-05 00:00:00.00000) YEAR TO FRACTION(5)"},
      {"SELECT a FROM t WHERE d > {d '2003-04-05'} AND t < {t '23:59:59'}",
       "SELECT a FROM t WHERE d > DATETIME(2003-04-05) YEAR TO DAY AND t < DATETIME(23:59:59) HOUR TO SECOND"},
      {"x{d'2003-04-05'}y", "xy"},  // "d" must be followed by white space
  });
}

// The tables go into the FROM list, with OUTER before the right table for a left join, before the
// left table for a right join and before neither for an inner join. The ON condition becomes the
// WHERE clause, and a WHERE that follows is replaced by AND: ON a.k = b.k with WHERE a.x = 1 gives
// WHERE a.k = b.k AND a.x = 1. WHEREx is not the keyword and is left alone.
TEST(EscapeTranslation, OuterJoinForms) {
  ExpectTranslations({
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k} WHERE a.x = 1",
       "SELECT * FROM a, OUTER b WHERE a.k = b.k AND a.x = 1"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k} ORDER BY 1",
       "SELECT * FROM a, OUTER b WHERE a.k = b.k ORDER BY 1"},
      {"SELECT * FROM {oj a right outer join   b on a.k = b.k}", "SELECT * FROM OUTER a, b WHERE a.k = b.k"},
      {"SELECT * FROM {OJ a INNER JOIN b ON a.k = b.k}\n where\tc = 2", "SELECT * FROM a, b WHERE a.k = b.k AND c = 2"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k} WHEREx", "SELECT * FROM a, OUTER b WHERE a.k = b.k WHEREx"},
      {"SELECT * FROM --*(oj a LEFT OUTER JOIN b ON a.k=b.k--*) WHERE 1=1",
       "SELECT * FROM a, OUTER b WHERE a.k=b.k AND 1=1"},
      // Malformed clauses are dropped, and the statement's WHERE stays its own.
      {"SELECT * FROM t{oj a JOIN b ON x} WHERE c", "SELECT * FROM t WHERE c"},
      {"SELECT * FROM t{oj a LEFT OUTER JOIN b} WHERE c", "SELECT * FROM t WHERE c"},
  });
}

// A join without its left table fails the whole statement, unlike the malformed joins above, which
// are just dropped.
TEST(EscapeTranslation, OuterJoinWithoutLeftTableIsRefused) {
  for (const char *in : {"SELECT * FROM {oj LEFT OUTER JOIN b ON a.k = b.k}", "SELECT * FROM {oj xINNER JOIN b ON c}"}) {
    Parsed ps;
    EXPECT_EQ(ps.Analyse(in), kSqlInvalidEscape) << in;
    EXPECT_EQ(ps.Translated(), "");
    // The original text is kept even when the translation is refused.
    EXPECT_EQ(ps.Text(), in);
  }
}

// A call without brackets gets an empty pair, and the Vendor and Product entries of the long form
// are skipped. The call flag is set for a recognised call only, so {callp} leaves it clear.
TEST(EscapeTranslation, CallAndLikeEscapes) {
  struct Row {
    const char *in, *out;
    int16_t markers;
    uint16_t flags;
  };
  const Row rows[] = {
      {"{call p}", "execute procedure p()", 0, kStmtProcedureCall},
      {"{call p(?, ?)}", "execute procedure p(?, ?)", 2, kStmtHasMarkers | kStmtProcedureCall},
      {"{ CALL   own.p(1)}", "execute procedure own.p(1)", 0, kStmtProcedureCall},
      {"--*(Vendor(X),Product(Y),call p--*)", "execute procedure p()", 0, kStmtProcedureCall},
      {"--*(vendor(X), product(Y),  fn ucase(a)--*)", " upper(a)", 0, 0},
      {"{callp}", "", 0, 0},
      {"SELECT a FROM t WHERE a LIKE 'x\\_%' {escape '\\'}", "SELECT a FROM t WHERE a LIKE 'x\\_%' ESCAPE '\\'", 0, 0},
      {"a LIKE ? {ESCAPE   '!'}", "a LIKE ? ESCAPE '!'", 1, kStmtHasMarkers},
  };
  for (const Row &r : rows) {
    Parsed ps;
    EXPECT_EQ(Translate(r.in, &ps), r.out) << r.in;
    EXPECT_EQ(ps.markerCount, r.markers) << r.in;
    EXPECT_EQ(ps.flags, r.flags) << r.in;
  }
}

// The outer rewrite works on text in which the inner clause is already translated, so {fn left({fn
// ucase(?)}, ?)} finds its comma behind " upper(?)". Each inner translation brings its own leading
// blank.
TEST(EscapeTranslation, NestedClausesTranslateInnermostFirst) {
  Parsed ps;
  EXPECT_EQ(Translate("{fn ucase({fn lcase(?)})}", &ps), " upper( lower(?))");
  EXPECT_EQ(ps.markerCount, 1);
  EXPECT_EQ(Translate("{fn left({fn ucase(?)}, ?)}", &ps), " substr( upper(?),1, ?)");
  EXPECT_EQ(ps.markerCount, 2);
  ExpectTranslations({
      {"--*(fn ucase({fn lcase(a)})--*)", " upper( lower(a))"},
      {"{fn ucase(--*(fn lcase(a)--*))}", " upper( lower(a))"},
      {"{fn ucase(a--*)b)}", " upper(a--*)b)"},  // a comment closer does not close a brace
      {"a } b --* c", "a } b --* c"},             // closers that close nothing are ordinary
      {"{fn ucase(a\tb\r\nc)}", " upper(a b\n\nc)"},
  });
}

TEST(EscapeTranslation, ThirtyTwoOpenClausesAtMost) {
  // Builds the input and its expected output side by side: for n = 2 they are "{fn ucase({fn
  // ucase(x)})}" and " upper( upper(x))".
  auto nested = [](int n) {
    std::string in, out;
    // The comma operator puts both appends into the loop body.
    for (int i = 0; i < n; ++i) in += "{fn ucase(", out += " upper(";
    in += "x";
    out += "x";
    for (int i = 0; i < n; ++i) in += ")}", out += ")";
    return std::pair{in, out};
  };
  const auto [in32, out32] = nested(kMaxOpenClauses);
  // The limit itself must still work; one clause more is refused below.
  EXPECT_EQ(Translate(in32.c_str()), out32);
  Parsed ps;
  EXPECT_EQ(ps.Analyse(nested(kMaxOpenClauses + 1).first.c_str()), kSqlInvalidEscape);
  // Far more openers than the limit and no closer at all: refused with the same code, whichever of
  // the two is noticed first.
  std::string openers(200, '{');
  EXPECT_EQ(ps.Analyse(openers.c_str()), kSqlInvalidEscape);
}

// In the third input the inner clause is closed but the outer one is not. In the last two an open
// quote runs to the end and swallows the closing brace.
TEST(EscapeTranslation, UnclosedClausesAreRefused) {
  for (const char *in : {"SELECT a FROM t WHERE b = {fn ucase(c)", "UPDATE t SET a = --*(fn ucase(b)",
                         "{fn ucase({fn lcase(a)}", "{fn ucase('a)}", "{d '2003-04-05}"}) {
    Parsed ps;
    EXPECT_EQ(ps.Analyse(in), kSqlInvalidEscape) << in;
    EXPECT_EQ(ps.Translated(), "") << in;
  }
}

// Both kinds of quote protect their text, and a doubled quote does not end the string: in 'it''s
// }' the brace is still quoted, and the clause ends at the one after the bracket.
TEST(EscapeTranslation, QuotedTextInsideClausesCannotCloseThem) {
  ExpectTranslations({
      {"{fn ucase('a}b')}", " upper('a}b')"},
      {"{fn concat('}', \"--*)\")}", " '}' ||  \"--*)\""},
      {"{fn ucase('it''s }')} x", " upper('it''s }') x"},
  });
}

// Inside quotes a marker, comma, separator, tab or opener has no meaning. In the second row the
// two commas between the strings give width 3, and its quoted ? is not counted.
TEST(EscapeTranslation, QuotedStringsAtDepthZeroAreCopiedUnchanged) {
  struct Row {
    const char *in;
    int16_t markers, width;
  };
  const Row rows[] = {
      {"SELECT a FROM t WHERE b = '{fn x}' AND c = ?", 1, 1},
      {"SELECT '{d 1}', \"x;\ty\", 'a''{b?' FROM t", 0, 3},
      {"SELECT a FROM t WHERE b = 'it''s ? -- {' OR c = ?", 1, 1},
      {"SELECT a FROM t WHERE b = \"\"\"?\" AND c = ?", 1, 1},
  };
  for (const Row &r : rows) {
    Parsed ps;
    // The input is its own expected output.
    EXPECT_EQ(Translate(r.in, &ps), r.in);
    EXPECT_EQ(ps.markerCount, r.markers) << r.in;
    EXPECT_EQ(ps.selectListWidth, r.width) << r.in;
  }
}

// The width is one more than the commas of the select list outside brackets and quotes, so a, (b,
// c), 'x,y' gives 3. Leading brackets are skipped before SELECT but not before INSERT, which then
// counts as kStmtOther. A query in which no separate FROM is found is a syntax error, and its
// width, markers, kind and flags are all zero.
TEST(StatementAnalysis, KindsWidthsMarkersAndFlags) {
  struct Row {
    const char *in;
    int32_t rc;
    int16_t width, markers, kind;
    uint16_t flags;
  };
  const Row rows[] = {
      {"SELECT a FROM t WHERE b = '{fn x}' AND c = ?", 0, 1, 1, kStmtQuery, kStmtHasMarkers},
      {"select a, (b, c), 'x,y' from t", 0, 3, 0, kStmtQuery, 0},
      {"select a*b from t", 0, 1, 0, kStmtQuery, kStmtStarInSelectList},
      {"SELECT count(*), \"b,c\" FROM t WHERE x = 2 * 3", 0, 2, 0, kStmtQuery, kStmtStarInSelectList},
      {"  ((SELECT a, b FROM t))", 0, 2, 0, kStmtQuery, 0},
      {"SELECT a FROM\tt", 0, 1, 0, kStmtQuery, 0},
      {"SELECT a\xC3\xA9" "FROM\xC3\xA9" "t", 0, 1, 0, kStmtQuery, 0},  // bytes of 0x80 and above are boundaries
      {"SELECT a FROM", 0, 1, 0, kStmtQuery, 0},
      {"select*from t", 0, 0, 0, kStmtOther, 0},
      {"SELECT 1", kSqlSyntaxError, 0, 0, 0, 0},
      {"SELECT x FROM(t)", kSqlSyntaxError, 0, 0, 0, 0},
      {"SELECT afrom, fromb FROM t", 0, 2, 0, kStmtQuery, 0},
      {"insert into t values (?, ?)", 0, 0, 2, kStmtDataChange, kStmtHasMarkers},
      {" Update t set a = 1", 0, 0, 0, kStmtDataChange, 0},
      {"delete from t", 0, 0, 0, kStmtDataChange, 0},
      {"DELETEX from t", 0, 0, 0, kStmtOther, 0},
      {"(INSERT into t values (1))", 0, 0, 0, kStmtOther, 0},
      {"create table t (a int)", 0, 0, 0, kStmtOther, 0},
      {"", 0, 0, 0, kStmtOther, 0},
  };
  for (const Row &r : rows) {
    Parsed ps;
    EXPECT_EQ(ps.Analyse(r.in), r.rc) << r.in;
    EXPECT_EQ(ps.selectListWidth, r.width) << r.in;
    EXPECT_EQ(ps.markerCount, r.markers) << r.in;
    EXPECT_EQ(ps.kind, r.kind) << r.in;
    EXPECT_EQ(ps.flags, r.flags) << r.in;
  }
}

TEST(StatementAnalysis, TextStartsAtFirstNonBlankAndStaysAsGiven) {
  // A writable array, so the comparison with before shows whether the analysis changed its input.
  char in[] = " \t\r\n{fn ucase(a)} ; ";
  const std::string before = in;
  Parsed ps;
  ASSERT_EQ(ps.Analyse(in), kSqlOk);
  EXPECT_EQ(ps.Text(), "{fn ucase(a)} ; ");
  // The last separator goes together with the white space behind it, while the blank in front of
  // it stays.
  EXPECT_EQ(ps.Translated(), " upper(a) ");
  EXPECT_EQ(before, in);
  // A null statement is analysed like an empty one and replaces the results left in ps.
  ASSERT_EQ(ps.Analyse(nullptr), kSqlOk);
  EXPECT_EQ(ps.Text(), "");
  EXPECT_EQ(ps.kind, kStmtOther);
}

// A separator with nothing but white space behind it is dropped; otherwise it becomes ";" and a
// line feed, and the white space after it is skipped. CR and LF are replaced one by one, so a CR
// LF pair gives two line feeds. Other characters below 32 become blanks, while 0x7F and the bytes
// above it pass through. The split literals stop the hex escapes from taking in the c and d that
// follow.
TEST(StatementAnalysis, SeparatorsAndControlCharacters) {
  ExpectTranslations({
      {"insert into t values (1); ", "insert into t values (1)"},
      {"a;  b", "a;\nb"},
      {"a;b;", "a;\nb"},
      {"a ;\t\n", "a "},
      {"a;;b", "a;\n;\nb"},
      {"x; {call p}", "x;\nexecute procedure p()"},
      {"a\r\nb\rc", "a\n\nb\nc"},
      {"a\tb\x01" "c\x1f" "d\x7f", "a b c d\x7f"},
      {"'a\tb;c\r' x", "'a\tb;c\r' x"},
      {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},
  });
}

TEST(StatementAnalysis, MarkerCountStopsAtTheSixteenBitLimit) {
  std::string in = "x";
  // Leaves exactly INT16_MAX markers, the largest count that markerCount can hold.
  for (int i = 0; i < INT16_MAX; ++i) in += ",?";
  Parsed ps;
  ASSERT_EQ(ps.Analyse(in.c_str()), kSqlOk);
  EXPECT_EQ(ps.markerCount, INT16_MAX);
  in += ",?";
  // One marker more is refused instead of wrapping to a negative count, and the count left by the
  // successful call is cleared.
  EXPECT_EQ(ps.Analyse(in.c_str()), kSqlSyntaxError);
  EXPECT_EQ(ps.markerCount, 0);
}

}  // namespace
}  // namespace ifx::agent
