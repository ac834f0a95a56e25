// Fuzzes the escape translator and the template expander. Beyond the sanitizers it checks:
// the translator answers only its own codes; text without escape clauses comes out as a
// plain reference copier would produce it, with the same marker count; control characters
// appear in a translation only where the input had them (inside quoted strings) or as the
// line feed of a separator or line end; the template expander writes one terminated object
// that holds no 0xFF, copies a template without control sequences unchanged, and never
// grows beyond what its inserts can add; procedure names come in whole parts.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_inf/agent_translate.h"
#include "seam/sql_template.h"

using namespace ifx::agent;

namespace {

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the translator must do with text that holds no clause opener: copy quoted strings,
// normalise separators and control characters, count markers.
std::string PlainCopy(const std::string &s, int &markers) {
  std::string out;
  markers = 0;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      out += c;
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: the same bytes
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == ';') {
      size_t j = i + 1;
      while (j < s.size() && IsSpace(s[j])) ++j;
      if (j == s.size()) break;
      out += ";\n";
      i = j - 1;
    } else if (c == '?') {
      ++markers;
      out += c;
    } else if (c == '\r' || c == '\n') {
      out += '\n';
    } else if (static_cast<unsigned char>(c) < 32) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

void FuzzTranslator(const uint8_t *data, size_t size) {
  std::string in(reinterpret_cast<const char *>(data), size);
  in = in.substr(0, in.find('\0'));
  const std::string before = in;
  ParsedStatement rec;
  const int32_t rc = AnalyseStatement(&rec, in.c_str());
  Check(rec.text != nullptr, "the text is kept");
  struct View {
    std::string text, translated;
    int16_t selectListWidth, markerCount, kind;
    uint16_t flags;
  } ps{rec.text, rec.translated != nullptr ? rec.translated : "", rec.selectListWidth, rec.markerCount, rec.kind,
       rec.flags};
  Check(rc == kSqlOk || rec.translated == nullptr, "no translation after a failure");
  ParsedStatementClear(&rec);
  Check(in == before, "input unchanged");
  Check(rc == kSqlOk || rc == kSqlSyntaxError || rc == kSqlInvalidEscape, "result code");
  size_t start = 0;
  while (start < in.size() && IsSpace(in[start])) ++start;
  Check(ps.text == in.substr(start), "text from the first non-blank");
  if (rc != kSqlOk) {
    Check(ps.translated.empty() && ps.markerCount == 0 && ps.kind == 0, "failure leaves no analysis");
    return;
  }
  Check(ps.translated.find('\0') == std::string::npos, "no NUL inside the translation");
  Check(ps.kind >= kStmtQuery && ps.kind <= kStmtOther, "kind");
  Check((ps.kind == kStmtQuery) == (ps.selectListWidth >= 1), "width only for queries");
  Check(ps.markerCount >= 0 && ((ps.flags & kStmtHasMarkers) != 0) == (ps.markerCount > 0), "marker flag");
  Check((ps.flags & ~(kStmtStarInSelectList | kStmtHasMarkers | kStmtProcedureCall)) == 0, "flag bits");

  bool controls = false;
  for (unsigned char c : in) controls |= c < 32 && c != '\n';
  if (!controls) {
    for (unsigned char c : ps.translated) Check(c >= 32 || c == '\n', "no control character made up");
  }
  if (in.find('{') == std::string::npos && in.find("--*(") == std::string::npos) {
    int markers = 0;
    Check(ps.translated == PlainCopy(ps.text, markers), "text without clauses is copied plainly");
    Check(ps.markerCount == markers, "markers of text without clauses");
    Check((ps.flags & kStmtProcedureCall) == 0, "no call without a clause");
  }
  // The translation of a plain translation is itself.
  bool plain = true;
  for (unsigned char c : ps.translated) plain &= c >= 32 || c == '\n';
  if (plain && ps.translated.find('{') == std::string::npos && ps.translated.find("--*(") == std::string::npos &&
      ps.translated.find(';') == std::string::npos) {
    ParsedStatement again;
    const int32_t rc2 = AnalyseStatement(&again, ps.translated.c_str());
    if (rc2 == kSqlOk) {
      size_t s = 0;
      while (s < ps.translated.size() && IsSpace(ps.translated[s])) ++s;
      Check(again.translated == ps.translated.substr(s), "translation is stable");
    }
    ParsedStatementClear(&again);
  }
  const ProcedureName name = ParseProcedureName(in.c_str());
  Check(!name.schema || name.name, "a schema only with a name");
  Check(!name.catalog || name.schema, "a catalog only with a schema");
  Check(!name.name || name.name->size() < in.size(), "a name is part of the text");
}

void FuzzTemplate(const uint8_t *data, size_t size) {
  // Layout: argument count byte, then arguments separated by 0x00 (0x01 alone means a
  // null argument), then the template after a 0x00 0x00 pair.
  const std::string all(reinterpret_cast<const char *>(data), size);
  const size_t split = all.find(std::string("\0\0", 2));
  const std::string head = all.substr(0, split);
  const std::string tmpl = split == std::string::npos ? std::string() : all.substr(split + 2);
  std::vector<std::string> store;
  std::vector<bool> isNull;
  size_t pos = head.empty() ? 0 : 1;
  const size_t wanted = head.empty() ? 0 : static_cast<unsigned char>(head[0]) % 8;
  while (store.size() < wanted) {
    size_t end = head.find('\0', pos);
    if (end == std::string::npos) end = head.size();
    std::string a = pos < head.size() ? head.substr(pos, end - pos) : std::string();
    for (char &c : a)
      if (static_cast<unsigned char>(c) == 0xFF) c = '?';
    isNull.push_back(a == "\x01");
    store.push_back(a);
    pos = end + 1;
  }
  std::vector<std::vector<char>> bufs;
  std::vector<char *> args;
  size_t longest = 4;  // "NULL"
  for (size_t i = 0; i < store.size(); ++i) {
    bufs.emplace_back(store[i].begin(), store[i].end());
    bufs.back().push_back('\0');
    longest = std::max(longest, store[i].size());
  }
  for (size_t i = 0; i < store.size(); ++i) args.push_back(isNull[i] ? nullptr : bufs[i].data());

  mem_pool pool;
  mpl_pool_init(&pool);
  SqlTemplateExpand(&pool, tmpl, args.empty() ? nullptr : args.data(), static_cast<int32_t>(args.size()));
  size_t len = 0;
  const char *obj = static_cast<const char *>(mpl_finish_sized(&pool, &len));
  Check(len >= 1 && obj[len - 1] == '\0', "one terminated object");
  const std::string out(obj, len - 1);
  Check(out.find('\0') == std::string::npos, "no NUL inside the expansion");
  Check(out.find('\xFF') == std::string::npos, "no control byte left");
  Check(out.size() <= tmpl.size() / 3 * longest + tmpl.size(), "bounded growth");
  const std::string text = tmpl.substr(0, tmpl.find('\0'));
  if (text.find('\xFF') == std::string::npos) Check(out == text, "plain template copied");
  mpl_release_all(&pool);

  for (size_t i = 0; i < store.size(); ++i) {
    if (isNull[i]) continue;
    std::string copy = store[i];
    const std::string was = copy.c_str();
    const bool wild = HasWildcard(copy.data());
    const std::string now = copy.c_str();
    Check(wild ? now == was : now.size() <= was.size(), "unescaping only removes");
    if (was.find_first_of("_%") == std::string::npos) Check(now == was, "no wildcard, no change");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    FuzzTranslator(data + 1, size - 1);
  else
    FuzzTemplate(data + 1, size - 1);
  return 0;
}
