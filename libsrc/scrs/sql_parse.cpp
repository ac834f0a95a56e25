// One parse of the SQL analyser: the state the scanner and the parser share, the name table,
// the echo, failure texts, and the parse driver.
//
// flex and bison keep their state in globals, so parses are serialised by ParserMutex. After
// every parse the scanner is taken down completely (its buffers freed, its start condition
// reset), so each parse starts clean, also after one that a scanner failure cut short. The
// scanner's failures are thrown out of it as ParseFailure and caught here; the nodes a failed
// parse built and any block the scanner or the parser's grown stacks still hold are freed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/locks.h"
#include "scrs/sql_parse.h"
#include "scrs/sql_parser_hooks.h"
#include "seam/driver_errors.h"
#include "sql_grammar.hpp"
#include "util/bst.h"
#include "util/str_util.h"

namespace ifx::scrs::parse {
namespace {

using err::kMemory;
using err::kSyntaxOrAccess;

constinit ifx::host::ProcessLock ParserMutex;

constexpr size_t kEchoCapacity = 19999;

struct ParseFailure {
  const char *message;  // the analysis's error text; null when memory ran out
};

// flex names its functions by their generic names; the texts given back name ours.
struct FatalText {
  const char *flex;
  const char *ours;
};
constexpr FatalText kFatalTexts[] = {
    {"out of dynamic memory in yy_create_buffer()", "out of dynamic memory in scsql__create_buffer()"},
    {"out of dynamic memory in yyensure_buffer_stack()", "out of dynamic memory in scsql_ensure_buffer_stack()"},
};

struct NameRecord {
  char *text;
};

int CompareName(const void *data, const void *key) {
  return strcmp(static_cast<const char *>(key), static_cast<const NameRecord *>(data)->text);
}
int CreateName(void **slot, const void *key) {
  auto *r = static_cast<NameRecord *>(malloc(sizeof(NameRecord)));
  if (r == nullptr) return 0;
  r->text = strdup(static_cast<const char *>(key));
  if (r->text == nullptr) {
    free(r);
    return 0;
  }
  *slot = r;
  return 1;
}
void DestroyName(void *data) { free(static_cast<NameRecord *>(data)->text); }

struct ParseState {
  const char *input = nullptr;  // the text not yet read by the scanner
  bst_tree *names = nullptr;
  char echo[kEchoCapacity];
  size_t echoLength = 0;
  bool failed = false;          // scsql_error was called
  bool unterminated = false;    // a string literal ran into a newline
  bool noMemory = false;
  bool afterName = false;       // the last thing scanned was a name
  std::string outputText, errorText;
  SqlNode *root = nullptr;
  std::vector<SqlNode *> built;        // every node of this parse
  std::vector<void *> scannerBlocks;   // the scanner's live allocations
  void *stackBlock = nullptr;          // the parser's grown stacks

  void Begin(const char *text) {
    input = text;
    echoLength = 0;
    failed = unterminated = noMemory = afterName = false;
    outputText.clear();
    errorText.clear();
    root = nullptr;
    built.clear();
  }
};

// Never destroyed: an analysis may run while other statics are torn down.
ParseState &State() {
  static ParseState *state = new ParseState;
  return *state;
}

struct FaultPlan {
  int scannerAllocation = 0;
  int nodeAllocation = 0;
};
thread_local FaultPlan faults;

// Counts down one planned fault; true when this allocation is the one to fail.
bool Fails(int &countdown) { return countdown > 0 && --countdown == 0; }

void FailParse(const char *message) {
  ParseState &s = State();
  s.failed = true;
  s.outputText.assign(s.echo, s.echoLength);
  s.outputText += '^';
  s.errorText = message;
}

void FreeBuilt(ParseState &s) {
  for (SqlNode *n : s.built) {
    scr_p_NodeFree(n);
    free(n);
  }
  s.built.clear();
  s.root = nullptr;
}

// Takes the scanner down and frees what the scanner and the parser left.
void EndScan(ParseState &s) {
  scsql_lex_destroy();
  for (void *b : s.scannerBlocks) free(b);
  s.scannerBlocks.clear();
  free(s.stackBlock);
  s.stackBlock = nullptr;
  bst_free(s.names);
  s.names = nullptr;
  s.input = nullptr;
}

char *CopyOut(const std::string &text) {
  char *copy = nullptr;
  (void)dup_counted_string(&copy, text.data(), static_cast<int64_t>(text.size()));
  return copy;
}

SqlNode *Keep(SqlNode *n) {
  if (n == nullptr) return nullptr;
  try {
    State().built.push_back(n);
  } catch (const std::bad_alloc &) {
    scr_p_NodeFree(n);
    free(n);
    return nullptr;
  }
  return n;
}

// Points the scanner at the text with an empty name table; false when memory runs out.
bool StartScan(ParseState &s, const char *text) {
  s.Begin(text != nullptr ? text : "");
  s.names = bst_new(CompareName, CreateName, DestroyName);
  return s.names != nullptr;
}

bool OneChild(const SqlNode *n, SqlNodeKind kind) {
  return n != nullptr && n->kind == kind && n->childCount == 1 && n->firstChild != nullptr;
}

}  // namespace

int ReadInput(char *buffer, size_t max) {
  ParseState &s = State();
  if (s.input == nullptr) return 0;
  const size_t n = strnlen(s.input, std::min<size_t>(max, 8192));
  memcpy(buffer, s.input, n);
  s.input += n;
  return static_cast<int>(n);
}

const char *Intern(const char *text) {
  bst_node *n = bst_insert(State().names, text);
  if (n == nullptr) throw ParseFailure{nullptr};
  return static_cast<NameRecord *>(n->data)->text;
}

void EchoRestart(const char *text, size_t length) {
  State().echoLength = 0;
  EchoAppend(text, length);
}

void EchoAppend(const char *text, size_t length) {
  ParseState &s = State();
  const size_t n = std::min(length, kEchoCapacity - s.echoLength);
  memcpy(s.echo + s.echoLength, text, n);
  s.echoLength += n;
}

void EchoBlank() {
  EchoAppend(" ", 1);
  State().afterName = false;
}

void SetAfterName(bool after) { State().afterName = after; }

bool AfterName() { return State().afterName; }

void UnterminatedString() {
  State().unterminated = true;
  State().afterName = false;
  FailParse("Unterminated string literal.");
}

void ScannerFatal(const char *message) {
  for (const FatalText &t : kFatalTexts) {
    if (strcmp(message, t.flex) == 0) message = t.ours;
  }
  throw ParseFailure{message};
}

void *ScannerAlloc(size_t size) {
  if (Fails(faults.scannerAllocation)) return nullptr;
  ParseState &s = State();
  void *b = malloc(size);
  if (b == nullptr) return nullptr;
  try {
    s.scannerBlocks.push_back(b);
  } catch (const std::bad_alloc &) {
    free(b);
    return nullptr;
  }
  return b;
}

void *ScannerRealloc(void *block, size_t size) {
  if (block == nullptr) return ScannerAlloc(size);
  if (Fails(faults.scannerAllocation)) return nullptr;
  void *b = realloc(block, size);
  if (b != nullptr) std::replace(State().scannerBlocks.begin(), State().scannerBlocks.end(), block, b);
  return b;
}

void ScannerFree(void *block) {
  if (block == nullptr) return;
  auto &blocks = State().scannerBlocks;
  blocks.erase(std::remove(blocks.begin(), blocks.end(), block), blocks.end());
  free(block);
}

SqlNode *Leaf(SqlNodeKind kind, const char *text) {
  SqlNode *n = Fails(faults.nodeAllocation) ? nullptr : Keep(scr_p_NodeLeaf(kind, text != nullptr ? text : ""));
  if (n == nullptr) State().noMemory = true;
  return n;
}

SqlNode *Inner(SqlNodeKind kind, const char *tmpl, std::initializer_list<SqlNode *> children) {
  // A missing child has already ended the parse as out of memory.
  SqlNode *n = Fails(faults.nodeAllocation) ? nullptr : Keep(scr_p_NodeNew(kind, tmpl, children));
  if (n == nullptr) State().noMemory = true;
  return n;
}

SqlNode *SubqueryOperand(SqlNode *expr) {
  static constexpr char kOnlyChild[] = {'\xFF', '\x01', '\x01', '\0'};
  SqlNode *term = expr != nullptr ? expr->firstChild : nullptr;
  SqlNode *factor = term != nullptr ? term->firstChild : nullptr;
  SqlNode *primary = factor != nullptr ? factor->firstChild : nullptr;
  if (!OneChild(expr, SqlNodeKind::Expression) || !OneChild(term, SqlNodeKind::Term) ||
      !OneChild(factor, SqlNodeKind::Factor) || strcmp(factor->tmpl, kOnlyChild) != 0 ||
      !OneChild(primary, SqlNodeKind::Primary) || primary->firstChild->kind != SqlNodeKind::Subquery) {
    return expr;
  }
  SqlNode *subquery = primary->firstChild;
  for (SqlNode *wrapper : {primary, factor, term, expr}) {
    wrapper->firstChild = nullptr;
    Discard(wrapper);
  }
  return subquery;
}

void Discard(SqlNode *node) {
  auto &built = State().built;
  auto at = std::find(built.rbegin(), built.rend(), node);
  if (at != built.rend()) built.erase(std::next(at).base());
  scr_p_NodeFree(node);
  free(node);
}

void SetRoot(SqlNode *root) { State().root = root; }

void *StackAlloc(size_t size) {
  ParseState &s = State();
  void *b = malloc(size);
  if (b == nullptr) {
    s.noMemory = true;
    return nullptr;
  }
  s.stackBlock = b;
  return b;
}

void StackFree(void *block) {
  ParseState &s = State();
  if (block == s.stackBlock) s.stackBlock = nullptr;
  free(block);
}

}  // namespace ifx::scrs::parse

using namespace ifx::scrs::parse;

void scsql_error(const char *message) { FailParse(message); }

void scr_p_TestInjectParseFault(ParseFault fault, int nth) {
  (fault == ParseFault::ScannerAllocation ? faults.scannerAllocation : faults.nodeAllocation) = std::max(nth, 0);
}

int32_t scr_p_ScanTokens(const char *text, std::vector<ScannedToken> *tokens) {
  tokens->clear();
  std::lock_guard guard(ParserMutex);
  ParseState &s = State();
  if (!StartScan(s, text)) return kMemory;
  int32_t result = 0;
  try {
    for (;;) {
      scsql_lval.text = nullptr;
      const int code = scsql_lex();
      tokens->push_back({code, scsql_lval.text != nullptr ? scsql_lval.text : ""});
      if (code == 0) break;
    }
  } catch (const ParseFailure &f) {
    result = f.message != nullptr ? kSyntaxOrAccess : kMemory;
  } catch (const std::bad_alloc &) {
    result = kMemory;
  }
  EndScan(s);
  return result;
}

int32_t scr_p_ParseStatement(const char *text, SqlNode **tree, char **outputText, char **errorText) {
  *tree = nullptr;
  *outputText = *errorText = nullptr;
  std::lock_guard guard(ParserMutex);
  ParseState &s = State();
  if (!StartScan(s, text)) return kMemory;
  int32_t result;
  try {
    // 1 (syntax error) and 2 (stacks beyond their limit) fail the statement; a node or a
    // stack that could not be allocated also makes 2, but is a shortage of memory.
    const int parsed = scsql_parse();
    if (parsed == 0 && !s.unterminated && s.root != nullptr) {
      result = 0;
    } else {
      result = s.noMemory ? kMemory : kSyntaxOrAccess;
    }
  } catch (const ParseFailure &f) {
    if (f.message == nullptr) {
      result = kMemory;
    } else {
      result = kSyntaxOrAccess;
      try {
        FailParse(f.message);
      } catch (const std::bad_alloc &) {
        result = kMemory;
      }
    }
  } catch (const std::bad_alloc &) {
    result = kMemory;
  }
  EndScan(s);
  if (result == 0) {
    *tree = s.root;
    s.built.clear();
    s.root = nullptr;
    return 0;
  }
  FreeBuilt(s);
  if (result == kSyntaxOrAccess && s.failed) {
    *outputText = CopyOut(s.outputText);
    *errorText = CopyOut(s.errorText);
    if (*outputText == nullptr || *errorText == nullptr) {
      free(*outputText);
      free(*errorText);
      *outputText = *errorText = nullptr;
      return kMemory;
    }
  }
  return result;
}
