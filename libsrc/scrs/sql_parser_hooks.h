// What the generated scanner and parser call: the state of the one parse in progress (held
// under the parse lock), the name table, the echo and the node constructors of the parse.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "scrs/sql_tree.h"

namespace ifx::scrs::parse {

// The scanner's input: copies at most max bytes of the text not yet read; 0 at its end.
int ReadInput(char *buffer, size_t max);
// The name-table copy of a token's text (NUL-terminated), alive until the parse ends.
const char *Intern(const char *text);
// The echo of the text consumed since the last DML keyword (at most 19999 bytes).
void EchoRestart(const char *text, size_t length);
void EchoAppend(const char *text, size_t length);
void EchoBlank();
// Whether the last thing scanned was a name (the echo and every other rule clear it).
void SetAfterName(bool after);
bool AfterName();
// A string literal that a newline ends: reported, and the analysis fails even if the parse
// accepts what follows.
void UnterminatedString();
// The scanner's internal failures end the parse (the scanner is rebuilt for the next one).
[[noreturn]] void ScannerFatal(const char *message);
void *ScannerAlloc(size_t size);
void *ScannerRealloc(void *block, size_t size);
void ScannerFree(void *block);

// Nodes built by the parse, kept on a list so that a failed parse frees every one of them.
// Null when memory runs out (the grammar then ends the parse).
SqlNode *Leaf(SqlNodeKind kind, const char *text);
SqlNode *Inner(SqlNodeKind kind, const char *tmpl, std::initializer_list<SqlNode *> children);
// The right operand of a comparison: a subquery standing alone is taken whole (its expression,
// term, factor and primary wrappers are freed); anything else as it is.
SqlNode *SubqueryOperand(SqlNode *expr);
// Frees a node of the parse that the tree does not take (not its children).
void Discard(SqlNode *node);
void SetRoot(SqlNode *root);
// The parser's grown stacks.
void *StackAlloc(size_t size);
void StackFree(void *block);

}  // namespace ifx::scrs::parse

// Names the generated code uses.
void scsql_error(const char *message);
void scsql_begin_statement_start();
int scsql_lex();
int scsql_parse();
int scsql_lex_destroy();
