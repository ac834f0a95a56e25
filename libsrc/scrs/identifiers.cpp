/*
 * Brings identifiers into a form that can be compared, written into SQL or searched for in the
 * catalog. A name is first tested for enclosing quotes, which decides whether the quoted or the
 * unquoted case rule folds it. The in-place rewrite then cuts the result to its buffer and may
 * quote it again, while the comparison sends both names through the same steps and compares the
 * bytes. Nothing is shared between calls, and a quote character of 0 makes every name count as
 * unquoted.
 */
#include "scrs/identifiers.h"

#include <cctype>
#include <cstring>

#include "util/ucase.h"

namespace {

// The length test keeps a lone quote character from serving as both the opening and the closing
// one.
bool IsQuoted(std::string_view name, char quote) {
  return quote != 0 && name.size() >= 2 && name.front() == quote && name.back() == quote;
}

void Fold(std::string &text, int32_t how, bool wide) {
  // Case-sensitive and mixed names keep their spelling.
  if (how != kCaseUpper && how != kCaseLower) return;
  if (wide) {
    std::string buffer = text;
    buffer.resize(text.size() * 4 + 4);  // a folded character may take more bytes
    char *p = buffer.data();
    memcpy(p, text.c_str(), text.size() + 1);
    if (how == kCaseUpper) utf8_upper_in_place(p, static_cast<int64_t>(buffer.size()));
    else utf8_lower_in_place(p, static_cast<int64_t>(buffer.size()));
    // Assigning from the pointer stops at the terminating NUL, which drops the unused rest of the
    // buffer.
    text.assign(p);
    return;
  }
  // toupper and tolower are undefined for negative values, so bytes above 127 must pass as
  // unsigned char.
  for (char &ch : text)
    ch = static_cast<char>(how == kCaseUpper ? toupper(static_cast<unsigned char>(ch))
                                             : tolower(static_cast<unsigned char>(ch)));
}

// Bytes of text that fit into n without splitting a UTF-8 character.
size_t FitBytes(const std::string &text, size_t n) {
  if (text.size() <= n) return text.size();
  // Steps back over continuation bytes (10xxxxxx) to the start of a character. The bytes 61 C3 A9
  // cut to 2 give 1: byte 2 is a continuation, byte 1 is not, so the whole two-byte character
  // goes.
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Cases in which an unquoted name needs no quotes: the server stores it as written.
bool UnquotedIsStored(int32_t identifierCase, int32_t quotedCase) {
  return (identifierCase == kCaseSensitive && quotedCase != kCaseSensitive) ||
         (identifierCase == kCaseLower && quotedCase == kCaseUpper) ||
         (identifierCase == kCaseUpper && quotedCase == kCaseLower);
}

std::string Prepared(const char *name, char quote, int32_t identifierCase, int32_t quotedCase, bool wide) {
  std::string_view v = name;
  const bool quoted = IsQuoted(v, quote);
  std::string text(quoted ? v.substr(1, v.size() - 2) : v);
  int32_t how = quoted ? quotedCase : identifierCase;
  // For a comparison, mixed case means that case does not count, so both sides are raised.
  // scs_p_NormaliseIdentifier does not do this and keeps the spelling of a mixed-case name.
  if (how == kCaseMixed) how = kCaseUpper;
  Fold(text, how, wide);
  return text;
}

}  // namespace

void scs_p_NormaliseIdentifier(char *name, size_t size, bool wide, char quote, int32_t quotedCase,
                               int32_t identifierCase, bool requote) {
  if (name == nullptr || size < 2 || name[0] == '\0') return;
  // The length is bounded by the buffer, so a missing terminator does not lead the read past its
  // end.
  std::string_view v(name, strnlen(name, size - 1));
  const bool quoted = IsQuoted(v, quote);
  std::string text(quoted ? v.substr(1, v.size() - 2) : v);
  Fold(text, quoted ? quotedCase : identifierCase, wide);
  const bool wrap = quote != 0 && requote && (quoted || !UnquotedIsStored(identifierCase, quotedCase));
  const size_t room = size - 1 - (wrap ? 2 : 0);
  // Cut after folding, which can change the length, and before quoting, so that the closing quote
  // is not what gets cut.
  text.resize(FitBytes(text, room));
  if (wrap) text = scs_p_Quote(text, quote);
  memcpy(name, text.c_str(), text.size() + 1);
}

bool scs_p_IdentifiersEqual(int32_t identifierCase, char quote, const char *a, const char *b, int32_t quotedCase,
                            bool wide) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  // With unquoted names stored in upper case and quoted ones case-sensitive, Abc equals "ABC" but
  // not "Abc".
  return Prepared(a, quote, identifierCase, quotedCase, wide) == Prepared(b, quote, identifierCase, quotedCase, wide);
}

bool scs_p_PseudoColumnAllowed(const char *columnName) {
  std::string column = columnName ? columnName : "";
  // The words are looked for anywhere in the lowered name, so T.ROWID is refused and so is growid.
  // A null name counts as empty and is allowed.
  for (char &ch : column) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  // A server knows its row identifiers only unquoted (a quoted rowid names a column of that
  // name), whatever server it is.
  return column.find("rowid") == std::string::npos && column.find("rownum") == std::string::npos;
}

std::string scs_p_Unquote(std::string_view name, char quote) {
  return std::string(IsQuoted(name, quote) ? name.substr(1, name.size() - 2) : name);
}

std::string scs_p_Quote(std::string_view name, char quote) {
  if (quote == 0) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += quote;
  out += name;
  out += quote;
  return out;
}

std::string scs_p_ExactPattern(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char ch : name) {
    // MY_TAB becomes MY\_TAB, which no longer matches MYXTAB.
    if (ch == '_' || ch == '%' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}
