// ODBC escape clauses into Informix SQL. One pass copies the statement and collects the raw
// text of each outermost clause; the clause is then scanned again on its own (so nested
// clauses are translated first and markers inside clauses are counted once) and translated
// by its keyword. Texts are built in std::string; the caller's text is only read.
#include "drv_inf/agent_translate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "drv_inf/agent_translate_maps.h"
#include "util/alloc.h"
#include "util/log.h"
#include "util/str_util.h"

namespace ifx::agent {
namespace {

constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Both sides folded to lower case, as the maps are sorted.
constexpr int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Lower(a[i]));
    const auto cb = static_cast<unsigned char>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename Map>
constexpr bool SortedNoCase(const Map &map) {
  for (size_t i = 1; i < map.size(); ++i)
    if (CompareNoCase(map[i - 1].name, map[i].name) >= 0) return false;
  return true;
}
constexpr int CountChar(const char *s, char c) {
  int n = 0;
  for (; *s != '\0'; ++s) n += (*s == c);
  return n;
}
// A two-argument template ("!") has exactly two "%", any other at most one.
template <typename Map>
constexpr bool TemplatesWellFormed(const Map &map) {
  for (const auto &row : map) {
    if (row.tmpl == nullptr) continue;
    const int n = CountChar(row.tmpl, '%');
    if (row.tmpl[0] == '!' ? n != 2 : n > 1) return false;
  }
  return true;
}
static_assert(SortedNoCase(ScalarFunctionMap) && SortedNoCase(ConvertTypeMap), "binary search needs sorted maps");
static_assert(TemplatesWellFormed(ScalarFunctionMap) && TemplatesWellFormed(ConvertTypeMap));

// Binary search over exactly the map's rows; a row without a template counts as absent.
template <typename Map>
const EscapeMapRow *LookUp(const Map &map, std::string_view name) {
  size_t lo = 0, hi = map.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareNoCase(name, map[mid].name);
    if (c == 0) return map[mid].tmpl != nullptr ? &map[mid] : nullptr;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}
bool StartsNoCase(const char *text, const char *prefix) {
  for (; *prefix != '\0'; ++prefix, ++text)
    if (*text == '\0' || Lower(*text) != Lower(*prefix)) return false;
  return true;
}

// The template with its "%" replaced by the argument (or the template alone without "%").
void AppendTemplate(std::string &out, const char *tmpl, std::string_view arg) {
  const char *pct = std::strchr(tmpl, '%');
  if (pct == nullptr) {
    out += tmpl;
    return;
  }
  out.append(tmpl, static_cast<size_t>(pct - tmpl));
  out += arg;
  out += pct + 1;
}

void LogUnknownSequence(const char *clause) {
  log_printf(LL_WARNING, __FILE__, __LINE__, "unknown escape sequence %s", clause);
}

// One scan level: the statement record it reports to, how deep it is, and whether it counts
// markers (the translation of a rewritten clause does not: its markers were counted).
struct ScanLevel {
  ParsedStatement &ps;
  int level;
  bool countMarkers;
};

// Clause scans nest once per open clause; this bounds the recursion whatever the input.
constexpr int kMaxScanLevel = kMaxOpenClauses;

// Result word bits shared by the scanner and the clause translator.
constexpr int kWordOuterJoin = 1;
constexpr int kWordRescan = 2;

int32_t ScanStatement(std::string &out, const std::string &text, const ScanLevel &lv, int &word);

// ---- literals -------------------------------------------------------------------------

// The C library's tokeniser over a private copy (strtok keeps hidden state; this does not).
class Tokens {
 public:
  explicit Tokens(const char *text) : buf_(text) {}
  // Skips leading delimiters and returns the next token, or null when none is left.
  const char *Next(const char *delims) {
    if (done_) return nullptr;
    while (pos_ < buf_.size() && std::strchr(delims, buf_[pos_]) != nullptr) ++pos_;
    if (pos_ >= buf_.size()) {
      done_ = true;
      return nullptr;
    }
    const size_t start = pos_;
    while (pos_ < buf_.size() && std::strchr(delims, buf_[pos_]) == nullptr) ++pos_;
    if (pos_ < buf_.size())
      buf_[pos_++] = '\0';
    else
      done_ = true;
    return buf_.c_str() + start;
  }

 private:
  std::string buf_;
  size_t pos_ = 0;
  bool done_ = false;
};

// Decimal conversion that stops at the first non-digit; a missing number is 0.
unsigned Number(const char *token) {
  return token == nullptr ? 0u : static_cast<unsigned>(std::strtoul(token, nullptr, 10));
}

const char *LiteralText(const char *arg) { return *arg == '\'' ? arg + 1 : arg; }

void DateLiteral(std::string &out, const char *arg) {
  Tokens t(LiteralText(arg));
  const unsigned y = Number(t.Next("-/")), m = Number(t.Next("-/")), d = Number(t.Next("-/"));
  char buf[96];
  std::snprintf(buf, sizeof buf, "DATETIME(%04u-%02u-%02u) YEAR TO DAY", y, m, d);
  out += buf;
}

void TimeLiteral(std::string &out, const char *arg) {
  Tokens t(LiteralText(arg));
  const unsigned h = Number(t.Next(":")), mi = Number(t.Next(":")), s = Number(t.Next(":"));
  char buf[96];
  std::snprintf(buf, sizeof buf, "DATETIME(%02u:%02u:%02u) HOUR TO SECOND", h, mi, s);
  out += buf;
}

void TimestampLiteral(std::string &out, const char *arg) {
  Tokens t(LiteralText(arg));
  const unsigned y = Number(t.Next("-/"));
  const unsigned mo = Number(t.Next("-/"));
  const unsigned d = Number(t.Next("-/ "));
  const unsigned h = Number(t.Next(":"));
  const unsigned mi = Number(t.Next(":"));
  const unsigned s = Number(t.Next(":."));
  // The fraction of a second: its first five digits, padded on the right with zeros.
  char frac[6] = "00000";
  if (const char *f = t.Next("'")) {
    for (int i = 0; i < 5 && f[i] >= '0' && f[i] <= '9'; ++i) frac[i] = f[i];
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "DATETIME(%04u-%02u-%02u %02u:%02u:%02u.%s) YEAR TO FRACTION(5)", y, mo, d,
                h, mi, s, frac);
  out += buf;
}

// ---- scalar functions -----------------------------------------------------------------

// "(" ... ")" after white space, trailing white space cut: the text between the brackets.
bool BracketBody(const char *rest, std::string_view &inner) {
  const std::string_view s = Trim(rest);
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
  inner = s.substr(1, s.size() - 2);
  return true;
}

enum class Clause { Written, Malformed, Rewritten };

Clause TwoArgumentFunction(std::string &out, const char *tmpl, const char *rest) {
  const char *open = std::strchr(rest, '(');
  if (open == nullptr) return Clause::Malformed;
  const char *first = open + 1, *comma = nullptr, *close = nullptr;
  int depth = 0;
  char quote = 0;
  for (const char *p = first; *p != '\0'; ++p) {
    if (quote != 0) {
      if (*p == quote) quote = 0;
      continue;
    }
    if (depth == 0 && (*p == '\'' || *p == '"')) {
      quote = *p;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth == 0) {
        close = p;
        break;
      }
      --depth;
    } else if (*p == ',' && depth == 0 && comma == nullptr) {
      comma = p;
    }
  }
  if (comma == nullptr || close == nullptr) return Clause::Malformed;
  const char *body = tmpl + 1;  // after "!"
  const char *p1 = std::strchr(body, '%');
  const char *p2 = std::strchr(p1 + 1, '%');
  out += ' ';
  out.append(body, static_cast<size_t>(p1 - body));
  out.append(first, static_cast<size_t>(comma - first));
  out.append(p1 + 1, static_cast<size_t>(p2 - p1 - 1));
  out.append(comma + 1, static_cast<size_t>(close - comma - 1));
  out += p2 + 1;
  return Clause::Written;
}

Clause Convert(std::string &out, const char *rest) {
  std::string_view inner;
  if (!BracketBody(rest, inner)) return Clause::Malformed;
  const size_t comma = inner.rfind(',');
  if (comma == std::string_view::npos) return Clause::Malformed;
  const std::string_view type = Trim(inner.substr(comma + 1));
  if (type.empty()) return Clause::Malformed;
  const std::string_view value = inner.substr(0, comma);
  const EscapeMapRow *row = LookUp(ConvertTypeMap, type);
  if (row != nullptr && std::strchr(row->tmpl, '%') != nullptr)
    AppendTemplate(out, row->tmpl, value);
  else
    out += value;
  return Clause::Written;
}

// EXTRACT(field FROM value) becomes the clause "fn field( value)", translated again.
Clause Extract(std::string &clause, const char *rest) {
  std::string_view inner;
  if (!BracketBody(rest, inner)) return Clause::Malformed;
  int depth = 0;
  char quote = 0;
  size_t f = std::string_view::npos;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (depth == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && Lower(c) == 'f') {
      f = i;
      break;
    }
  }
  if (f == std::string_view::npos || f + 4 >= inner.size() || CompareNoCase(inner.substr(f, 4), "from") != 0 ||
      !IsSpace(inner[f + 4]))
    return Clause::Malformed;
  std::string rewritten = "fn ";
  rewritten += inner.substr(0, f);
  rewritten += '(';
  rewritten += inner.substr(f + 4);
  rewritten += ')';
  clause = std::move(rewritten);
  return Clause::Rewritten;
}

Clause ScalarFunction(std::string &out, std::string &clause, const char *arg) {
  size_t n = 0;
  while (IsNameChar(arg[n])) ++n;
  const std::string_view name(arg, n);
  const char *rest = arg + n;
  if (const EscapeMapRow *row = LookUp(ScalarFunctionMap, name)) {
    if (row->tmpl[0] == '!') return TwoArgumentFunction(out, row->tmpl, rest);
    out += ' ';
    AppendTemplate(out, row->tmpl, rest);
    return Clause::Written;
  }
  if (CompareNoCase(name, "convert") == 0) return Convert(out, rest);
  if (CompareNoCase(name, "extract") == 0) return Extract(clause, rest);
  out += ' ';
  out += arg;
  log_printf(LL_WARNING, __FILE__, __LINE__, "unknown escape function %.*s called", static_cast<int>(name.size()),
             name.data());
  return Clause::Written;
}

// ---- outer joins ----------------------------------------------------------------------

int32_t OuterJoin(std::string &out, const char *arg, Clause &result) {
  static constexpr struct {
    const char *keyword;
    char form;  // 'L' left, 'R' right, 'I' inner
  } kJoins[] = {{"LEFT OUTER JOIN ", 'L'}, {"RIGHT OUTER JOIN ", 'R'}, {"INNER JOIN ", 'I'}};
  result = Clause::Malformed;
  const char *kw = nullptr;
  char form = 0;
  size_t kwLen = 0;
  for (const auto &j : kJoins) {
    if ((kw = find_nocase(arg, j.keyword)) != nullptr) {
      form = j.form;
      kwLen = std::strlen(j.keyword);
      break;
    }
  }
  if (kw == nullptr) return kSqlOk;
  // The left table is the text before the keyword less the one character just before it.
  const size_t pos = static_cast<size_t>(kw - arg);
  if (pos < 2) return kSqlInvalidEscape;
  const std::string_view left(arg, pos - 1);
  const char *right = skip_blanks(kw + kwLen);
  const char *on = find_nocase(right, " ON ");
  if (on == nullptr) return kSqlOk;
  const std::string_view rightTable(right, static_cast<size_t>(on - right));
  const char *condition = on + 4;
  if (form == 'R') out += "OUTER ";
  out += left;
  out += form == 'L' ? ", OUTER " : ", ";
  out += rightTable;
  out += " WHERE ";
  out += condition;
  result = Clause::Written;
  return kSqlOk;
}

// ---- one clause -----------------------------------------------------------------------

// Translates one clause (its text between opener and closer) into out. Sets kWordRescan
// and replaces the clause when it was rewritten (EXTRACT), kWordOuterJoin after an outer join.
int32_t EscapeTranslate(std::string &out, std::string &clause, bool commentForm, int &word, const ScanLevel &lv) {
  word = 0;
  if (lv.level >= kMaxScanLevel) return kSqlInvalidEscape;
  std::string scanned;
  int innerWord = 0;
  const ScanLevel inner{lv.ps, lv.level + 1, lv.countMarkers};
  if (int32_t rc = ScanStatement(scanned, clause, inner, innerWord); rc != kSqlOk) return rc;

  const char *t = skip_blanks(scanned.c_str());
  if (commentForm && StartsNoCase(t, "Vendor") && CountChar(t, ',') >= 2) {
    t = std::strchr(std::strchr(t, ',') + 1, ',') + 1;
    t = skip_blanks(t);
  }
  const char *kwEnd = t;
  while (*kwEnd != '\0' && !IsSpace(*kwEnd)) ++kwEnd;
  const char *arg = skip_blanks(kwEnd);
  const char c0 = Lower(t[0]);
  const char c1 = c0 != '\0' ? t[1] : '\0';
  const char c2 = c1 != '\0' ? t[2] : '\0';

  std::string piece;
  Clause result = Clause::Malformed;
  switch (c0) {
    case 'c':
      if (const char *after = match_keyword(t, "CALL", 0)) {
        piece = "execute procedure ";
        piece += after;
        if (std::strchr(t, ')') == nullptr) piece += "()";
        lv.ps.flags |= kStmtProcedureCall;
        result = Clause::Written;
      }
      break;
    case 'd':
      if (Lower(c1) == 't') {
        TimestampLiteral(piece, arg);
        result = Clause::Written;
      } else if (IsSpace(c1)) {
        DateLiteral(piece, arg);
        result = Clause::Written;
      }
      break;
    case 'e':
      if (const char *after = match_keyword(t, "ESCAPE", 0)) {
        piece = "ESCAPE ";
        piece += after;
        result = Clause::Written;
      }
      break;
    case 'f':
      if (Lower(c1) == 'n' && IsSpace(c2)) result = ScalarFunction(piece, clause, arg);
      break;
    case 'o':
      if (Lower(c1) == 'j' && IsSpace(c2)) {
        if (int32_t rc = OuterJoin(piece, arg, result); rc != kSqlOk) return rc;
        if (result == Clause::Written) word = kWordOuterJoin;
      }
      break;
    case 't':
      if (Lower(c1) == 's') {
        TimestampLiteral(piece, arg);
        result = Clause::Written;
      } else if (IsSpace(c1)) {
        TimeLiteral(piece, arg);
        result = Clause::Written;
      }
      break;
    default:
      break;
  }
  switch (result) {
    case Clause::Written:
      out += piece;
      break;
    case Clause::Rewritten:
      word |= kWordRescan;
      break;
    case Clause::Malformed:
      LogUnknownSequence(t);
      break;
  }
  return kSqlOk;
}

// ---- the scanner ----------------------------------------------------------------------

bool OnlySpaceFrom(const char *p) { return *skip_blanks(p) == '\0'; }

int32_t ScanStatement(std::string &out, const std::string &text, const ScanLevel &lv, int &word) {
  const char *s = text.c_str();
  const size_t n = text.size();
  size_t i = 0;
  char quote = 0;        // string open at depth 0
  char clauseQuote = 0;  // string open inside a clause
  int depth = 0;
  int kind = 0;  // innermost open clause: 1 brace, 2 comment form
  int stack[kMaxOpenClauses] = {};
  std::string clause;

  while (i < n) {
    const char c = s[i];
    if (depth == 0 && quote != 0) {  // a quoted string is copied unchanged
      out += c;
      if (c == quote) {
        if (s[i + 1] == quote) {
          out += c;
          i += 2;
          continue;
        }
        quote = 0;
      }
      ++i;
      continue;
    }
    if (depth > 0 && clauseQuote != 0) {  // so is one inside a clause: no closer ends it
      clause += c;
      if (c == clauseQuote) {
        if (s[i + 1] == clauseQuote) {
          clause += c;
          i += 2;
          continue;
        }
        clauseQuote = 0;
      }
      ++i;
      continue;
    }

    const bool brace = c == '{';
    const bool commentOpen = !brace && c == '-' && s[i + 1] == '-' && s[i + 2] == '*' && s[i + 3] == '(';
    if (brace || commentOpen) {
      if (depth >= kMaxOpenClauses) return kSqlInvalidEscape;
      const size_t len = brace ? 1 : 4;
      if (depth == 0)
        clause.clear();
      else
        clause.append(s + i, len);
      stack[depth++] = kind;
      kind = brace ? 1 : 2;
      i += len;
      continue;
    }

    if (depth > 0) {
      const bool braceClose = c == '}' && kind == 1;
      const bool commentClose = kind == 2 && c == '-' && s[i + 1] == '-' && s[i + 2] == '*' && s[i + 3] == ')';
      if (!braceClose && !commentClose) {
        if (c == '\'' || c == '"') clauseQuote = c;
        clause += c;
        ++i;
        continue;
      }
      const size_t len = braceClose ? 1 : 4;
      kind = stack[--depth];
      if (depth > 0) {
        clause.append(s + i, len);
        i += len;
        continue;
      }
      i += len;
      int w = 0;
      int32_t rc = EscapeTranslate(out, clause, commentClose, w, lv);
      while (rc == kSqlOk && (w & kWordRescan) != 0) {
        w &= ~kWordRescan;
        rc = EscapeTranslate(out, clause, false, w, ScanLevel{lv.ps, lv.level, false});
      }
      if (rc != kSqlOk) return rc;
      word = w;
      if (w == kWordOuterJoin) {
        // The statement's own condition joins the join condition.
        if (const char *after = match_keyword(s + i, "WHERE", 0)) {
          out += " AND ";
          i = static_cast<size_t>(after - s);
        }
      }
      continue;
    }

    // Depth 0, outside strings.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == ';') {
      if (OnlySpaceFrom(s + i + 1)) return kSqlOk;
      out += ";\n";
      i = static_cast<size_t>(skip_blanks(s + i + 1) - s);
      continue;
    } else if (c == '?') {
      out += c;
      if (lv.countMarkers) {
        if (lv.ps.markerCount == INT16_MAX) return kSqlSyntaxError;
        ++lv.ps.markerCount;
        lv.ps.flags |= kStmtHasMarkers;
      }
    } else if (c == '\r' || c == '\n') {
      out += '\n';
    } else if (u < 32) {
      out += ' ';
    } else {
      out += c;
    }
    ++i;
  }
  // A clause still open here (its closer missing, or hidden in a string that never closed).
  return depth > 0 ? kSqlInvalidEscape : kSqlOk;
}

// FROM standing as a word: the bytes around it are at most the blank as signed bytes. One
// pass, however many FROMs are not words.
const char *FindFromWord(const char *text) {
  for (const char *p = text; *p != '\0'; ++p) {
    if (StartsNoCase(p, "FROM") && static_cast<signed char>(p[-1]) <= ' ' && static_cast<signed char>(p[4]) <= ' ')
      return p;
  }
  return nullptr;
}

// The analysis in std::string form, copied into the plain record at the end.
struct Analysis {
  std::string text, translated;
  ParsedStatement numbers;  // the counts, kind and flags (its texts stay null)
};

int32_t Analyse(Analysis &a, const char *text) {
  a.text = skip_blanks(text != nullptr ? text : "");
  ParsedStatement &out = a.numbers;
  int word = 0;
  if (int32_t rc = ScanStatement(a.translated, a.text, ScanLevel{out, 0, true}, word); rc != kSqlOk) return rc;

  const char *t = a.translated.c_str();
  const char *start = t;
  while (*start == '(') ++start;
  if (const char *afterSelect = match_keyword(start, "SELECT", 0)) {
    // afterSelect lies past the keyword, so the byte before any FROM found there exists.
    const char *from = FindFromWord(afterSelect);
    if (from == nullptr) return kSqlSyntaxError;
    int width = 1, depth = 0;
    char quote = 0;
    for (const char *p = start; p < from; ++p) {
      if (quote != 0) {
        if (*p == quote) quote = 0;
        continue;
      }
      if (*p == '\'' || *p == '"')
        quote = *p;
      else if (*p == '(')
        ++depth;
      else if (*p == ')')
        --depth;
      else if (*p == ',' && depth == 0)
        width += (width < INT16_MAX);
      else if (*p == '*')
        out.flags |= kStmtStarInSelectList;
    }
    out.selectListWidth = static_cast<int16_t>(width);
    out.kind = kStmtQuery;
    return kSqlOk;
  }
  const bool change = match_keyword(t, "INSERT", 0) != nullptr || match_keyword(t, "DELETE", 0) != nullptr ||
                      match_keyword(t, "UPDATE", 0) != nullptr;
  out.kind = change ? kStmtDataChange : kStmtOther;
  return kSqlOk;
}

ProcedureName ParseName(const char *text) {
  ProcedureName result;
  if (text == nullptr) return result;
  const char *p = text;
  while (IsSpace(*p) || *p == '=' || *p == '?' || *p == '{') ++p;
  if (!StartsNoCase(p, "CALL") || !IsSpace(p[4])) return result;
  p = skip_blanks(p + 4);
  std::string body(p, std::strcspn(p, "("));
  body.erase(0, static_cast<size_t>(skip_blanks(body.c_str()) - body.c_str()));

  if (!body.empty() && body[0] == '"') {
    const size_t close = body.find('"', 1);
    if (close == std::string::npos) return result;
    // "own.proc": a dotted name written inside one pair of quotes.
    if (body.find('.', 1) < close) body = body.substr(1, close - 1);
  }
  std::string parts[3];
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    if (i < body.size() && body[i] == '"') {
      const size_t close = body.find('"', i + 1);
      if (close == std::string::npos) return result;
      parts[count++] = body.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = body.find('.', i);
      if (end == std::string::npos) end = body.size();
      parts[count++] = body.substr(i, end - i);
      i = end;
    }
    while (i < body.size() && IsSpace(body[i])) ++i;
    if (i < body.size() && body[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  result.name = std::move(parts[count - 1]);
  if (count >= 2) result.schema = std::move(parts[count - 2]);
  if (count == 3) result.catalog = std::move(parts[0]);
  return result;
}

}  // namespace

void ParsedStatementClear(ParsedStatement *ps) {
  if (ps == nullptr) return;
  std::free(ps->text);
  std::free(ps->translated);
  ps->text = nullptr;
  ps->translated = nullptr;
}

int32_t AnalyseStatement(ParsedStatement *out, const char *text) noexcept {
  ParsedStatementClear(out);
  *out = ParsedStatement{};
  int32_t rc = kSqlNoMemory;
  try {
    Analysis a;
    rc = Analyse(a, text);
    out->text = s_strdup(a.text.c_str());
    if (rc != kSqlOk) return rc;
    *out = ParsedStatement{out->text, s_strdup(a.translated.c_str()), a.numbers.selectListWidth,
                           a.numbers.markerCount, a.numbers.kind, a.numbers.flags};
  } catch (...) {  // only memory can run out here
    ParsedStatementClear(out);
    *out = ParsedStatement{};
  }
  return rc;
}

ProcedureName ParseProcedureName(const char *text) noexcept {
  try {
    return ParseName(text);
  } catch (...) {
    return ProcedureName{};
  }
}

}  // namespace ifx::agent
