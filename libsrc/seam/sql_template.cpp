// Expansion of SQL templates into a memory pool.
#include "seam/sql_template.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Bytes of a control sequence with its operands.
constexpr size_t SequenceLength(unsigned char code) {
  switch (code) {
    case kTplInsert:
    case kTplElse:
    case kTplEnd:
      return 3;
    case kTplIf:
    case kTplElseIf:
      return 5;
    default:
      return 2;
  }
}

class Expander {
 public:
  Expander(mem_pool *pool, std::string_view tmpl, char **args, int32_t count)
      : pool_(pool), t_(tmpl), args_(args), count_(args != nullptr && count > 0 ? static_cast<uint32_t>(count) : 0) {}

  void Run() {
    size_t i = 0;
    while (i < t_.size()) {
      const unsigned char c = At(i);
      if (c == 0) break;
      if (c != kTemplateEscape) {
        size_t end = i;
        while (end < t_.size() && At(end) != 0 && At(end) != kTemplateEscape) ++end;
        mpl_append(pool_, t_.data() + i, end - i);
        i = end;
        continue;
      }
      const size_t len = Sequence(i);
      if (len == 0) break;
      const unsigned char code = At(i + 1);
      switch (code) {
        case kTplInsert:
          Insert(At(i + 2));
          i += len;
          break;
        case kTplIf:
          i = Holds(At(i + 3), At(i + 4)) ? i + len : NextBranch(i + len, At(i + 2));
          break;
        case kTplElseIf:
        case kTplElse:
          // The branch before was taken: the rest of the section is skipped.
          i = Find(i + len, At(i + 2), false);
          if (i != kNone) i += SequenceLength(kTplEnd);
          break;
        default:  // end of a section, or an unknown code: nothing is written
          i += len;
          break;
      }
    }
    mpl_append_byte(pool_, '\0');
  }

 private:
  unsigned char At(size_t i) const { return static_cast<unsigned char>(t_[i]); }

  // Length of the whole control sequence at i, or 0 when the template ends inside it.
  size_t Sequence(size_t i) const {
    if (i + 1 >= t_.size() || At(i + 1) == 0) return 0;
    const size_t len = SequenceLength(At(i + 1));
    return i + len <= t_.size() ? len : 0;
  }

  // Argument n (1-based); inRange false for 0 and numbers above the count.
  char *Arg(unsigned n, bool &inRange) {
    inRange = n >= 1 && n <= count_;
    return inRange ? args_[n - 1] : nullptr;
  }

  void Insert(unsigned n) {
    bool inRange = false;
    const char *a = Arg(n, inRange);
    if (!inRange)
      mpl_append(pool_, "NULL", 4);
    else if (a != nullptr)
      mpl_append(pool_, a, std::strlen(a));
  }

  bool Holds(unsigned test, unsigned n) {
    bool inRange = false;
    char *a = Arg(n, inRange);
    char empty[1] = {'\0'};
    if (!inRange) a = empty;
    switch (test) {
      case kTplMatchAll:
        return IsMatchAll(a);
      case kTplNotMatchAll:
        return !IsMatchAll(a);
      case kTplWildcard:
        return HasWildcard(a);
      case kTplNoWildcard:
        return !HasWildcard(a);
      default:
        return false;
    }
  }

  // From i, the next "else if", "else" or "end" of section id (only "end" when elseToo is
  // false); whole sequences are stepped over so that operand bytes are never read as codes.
  size_t Find(size_t i, unsigned char id, bool elseToo) const {
    while (i < t_.size()) {
      const unsigned char c = At(i);
      if (c == 0) return kNone;
      if (c != kTemplateEscape) {
        ++i;
        continue;
      }
      const size_t len = Sequence(i);
      if (len == 0) return kNone;
      const unsigned char code = At(i + 1);
      const bool wanted = code == kTplEnd || (elseToo && (code == kTplElseIf || code == kTplElse));
      if (wanted && At(i + 2) == id) return i;
      i += len;
    }
    return kNone;
  }

  // A failed test: expansion resumes in the first later branch of section id that holds.
  size_t NextBranch(size_t i, unsigned char id) {
    for (;;) {
      const size_t at = Find(i, id, true);
      if (at == kNone) return kNone;
      const unsigned char code = At(at + 1);
      if (code != kTplElseIf) return at + SequenceLength(code);
      if (Holds(At(at + 3), At(at + 4))) return at + SequenceLength(code);
      i = at + SequenceLength(code);
    }
  }

  mem_pool *pool_;
  std::string_view t_;
  char **args_;
  uint32_t count_;
};

}  // namespace

int32_t SqlTemplateExpand(mem_pool *pool, std::string_view tmpl, char **args, int32_t argCount) {
  Expander(pool, tmpl, args, argCount).Run();
  return 0;
}

int32_t SqlTemplateExpand(mem_pool *pool, const char *tmpl, char **args, int32_t argCount) {
  return SqlTemplateExpand(pool, std::string_view(tmpl != nullptr ? tmpl : ""), args, argCount);
}

bool IsMatchAll(const char *text) {
  if (text == nullptr || std::strcmp(text, "%") == 0) return true;
  for (; *text != '\0'; ++text)
    if (*text != ' ') return false;
  return true;
}

bool HasWildcard(char *text) {
  if (text == nullptr || *text == '\0') return false;
  bool escaped = false;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] != '_' && text[i] != '%') continue;
    if (i == 0 || text[i - 1] != '\\') return true;
    escaped = true;
  }
  if (escaped) {
    char *w = text;
    for (const char *r = text; *r != '\0'; ++r) {
      if (*r == '\\' && (r[1] == '_' || r[1] == '%')) continue;
      *w++ = *r;
    }
    *w = '\0';
  }
  return false;
}
