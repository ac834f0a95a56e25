// SQL tokenizer of the embedded server: every rewrite works on these tokens, never on raw
// text, so quotes, comments and identifiers are never mistaken for one another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ifx::esql {

enum class Tok {
    Ident,   // keyword or plain identifier
    QIdent,  // "quoted identifier" (double quotes with delimited identifiers)
    String,  // 'literal' (and "literal" without delimited identifiers)
    Number,
    Marker,  // ?
    Punct,   // operators and punctuation, longest match (<=, <>, ||, ::, ...)
};

struct Token {
    Tok kind;
    std::string text;   // as written (quotes included)
    bool space = false; // whitespace or a comment came before it
    char quote = 0;     // String/QIdent: the quote character used
};

// Splits text into tokens; comments ("--", "/* */", "{ }") become spacing. Returns false
// for an unterminated literal, identifier or comment.
bool tokenize(std::string_view sql, bool delimident, std::vector<Token> &out);

// Value of a String or QIdent token (quotes removed, doubled quotes made single).
std::string unquote(const Token &t);
// Case-blind comparison of an Ident token with a keyword (given in lower case).
bool is_kw(const Token &t, std::string_view lower_kw);
// toks[i] exists and is that keyword / that punctuation.
bool kw_at(const std::vector<Token> &toks, size_t i, std::string_view lower_kw);
bool punct_at(const std::vector<Token> &toks, size_t i, std::string_view p);
// Identifier name folded as the server folds it: plain identifiers to lower case,
// quoted identifiers as written.
std::string ident_name(const Token &t);
// SQLite spelling of a literal or identifier.
std::string sqlite_string(std::string_view value);  // 'value' with quotes doubled
std::string sqlite_ident(std::string_view name);    // "name" with quotes doubled
// Joins tokens back into text, one blank where the source had spacing.
std::string join(const std::vector<Token> &toks, size_t from = 0, size_t to = std::string::npos);
std::string lower(std::string_view s);
// The ")" that closes the "(" at toks[open], or toks.size() when it is missing.
size_t closing_paren(const std::vector<Token> &toks, size_t open);
// The items of a comma list between from and to: their ranges, outside parentheses and
// brackets.
std::vector<std::pair<size_t, size_t>> split_top(const std::vector<Token> &toks, size_t from, size_t to);

} // namespace ifx::esql
