// Translation of ODBC SQL into Informix SQL: escape clauses (scalar functions, CONVERT,
// EXTRACT, date/time/timestamp literals, outer joins, LIKE escapes, procedure calls),
// statement separators and control characters, parameter-marker counting and the
// statement's kind. Purely textual: no catalog, no server.
//
// Texts are narrow (UTF-8 in the Unicode build) and handled byte by byte. The caller's
// text is only read, never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ifx::agent {

// Result codes of the analysis (rows of the driver error table).
inline constexpr int32_t kSqlOk = 0;
// A query without the word FROM, or a statement with more markers than a 16-bit count holds.
inline constexpr int32_t kSqlSyntaxError = 68;
// Escape clauses the translator refuses: more than kMaxOpenClauses open at once, a clause
// still open at the end of the text (a quote left open inside a clause included), an outer
// join without a left table.
inline constexpr int32_t kSqlInvalidEscape = 123;
inline constexpr int32_t kSqlNoMemory = 16;

// At most this many escape clauses can be open at once.
inline constexpr int kMaxOpenClauses = 32;

// Statement kinds.
inline constexpr int16_t kStmtQuery = 1;       // SELECT
inline constexpr int16_t kStmtDataChange = 2;  // INSERT, UPDATE, DELETE
inline constexpr int16_t kStmtOther = 3;

// Statement flags.
inline constexpr uint16_t kStmtStarInSelectList = 1;  // a "*" outside quotes before FROM
inline constexpr uint16_t kStmtHasMarkers = 2;
inline constexpr uint16_t kStmtProcedureCall = 4;     // held an ODBC call escape

// The analysis of one statement; one lives in each agent cursor (a plain record: a zeroed
// block is an empty analysis). The two texts are heap blocks owned by the record.
struct ParsedStatement {
  char *text = nullptr;          // the statement from its first non-blank character
  char *translated = nullptr;    // what the server receives
  int16_t selectListWidth = 0;   // queries: commas at depth 0 before FROM, plus 1 (saturates)
  int16_t markerCount = 0;       // "?" outside quoted strings, escape clauses included
  int16_t kind = 0;              // kStmt*
  uint16_t flags = 0;            // kStmt* flag bits
};

// Frees both texts and nulls the pointers; the numbers stay.
void ParsedStatementClear(ParsedStatement *ps);

// Fills the record, freeing what it held before. 0, or kSqlSyntaxError / kSqlInvalidEscape
// (kSqlNoMemory when memory runs out); after a failure the record holds the text only. A
// null text is empty.
int32_t AnalyseStatement(ParsedStatement *out, const char *text) noexcept;

// The procedure named by an ODBC call escape ("{call cat.own.proc(...)}", "{?=call p}").
// Parts the name does not give stay unset; all three stay unset when the text is no call
// escape, or its quotes are not closed.
struct ProcedureName {
  std::optional<std::string> catalog;
  std::optional<std::string> schema;
  std::optional<std::string> name;
};
ProcedureName ParseProcedureName(const char *text) noexcept;

}  // namespace ifx::agent
