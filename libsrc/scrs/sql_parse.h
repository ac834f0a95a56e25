// The SQL analyser's parse: the scanner and the grammar run over one statement text into a
// syntax tree. Parses are serialised process-wide (the scanner and the parser keep their
// state in one place), each starting from a clean scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SqlNode;

// Parses the text (the caller has skipped its leading white space). Returns 0 with the tree's
// root in *tree; 68 when the statement does not parse, with *outputText the text consumed up
// to the failure followed by "^" and *errorText the reason ("syntax error", "memory
// exhausted", "Unterminated string literal." or a scanner failure); 16 when memory ran out.
// Every text handed out is owned by the caller (free()); nothing is built after a failure.
int32_t scr_p_ParseStatement(const char *text, SqlNode **tree, char **outputText, char **errorText);

// Cuts the text into tokens as a parse would, without parsing (for tests and diagnostics): the
// token codes of the grammar (a character token is its own code), each with the text it
// carries (empty for keywords and characters), ending with 0. 0, 16 or 68 (a scanner failure).
struct ScannedToken {
  int code;
  std::string text;
};
int32_t scr_p_ScanTokens(const char *text, std::vector<ScannedToken> *tokens);

// Test controls, per thread: the nth allocation of that kind in this thread's later parses
// fails (1 = the next one); 0 switches the fault off.
enum class ParseFault { ScannerAllocation, NodeAllocation };
void scr_p_TestInjectParseFault(ParseFault fault, int nth);
