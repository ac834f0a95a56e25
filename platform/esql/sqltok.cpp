/*
 * Cuts SQL text into tokens and holds the helpers that read and rewrite those tokens. tokenize
 * fills the list and notes on each token whether spacing or a comment came before it, which join
 * later turns into one blank. closing_paren and split_top find structure by counting Punct tokens,
 * so a bracket or comma inside a quoted literal does not count. The keyword and punctuation tests
 * check the index first, so a caller may look past the end of the list. There is no shared state.
 */
#include "sqltok.h"

#include <cctype>

namespace ifx::esql {

// Works byte by byte. The cast to unsigned char is required because tolower is undefined for
// negative values, which bytes above 127 become where char is signed.
std::string lower(std::string_view s) {
    std::string r(s);
    for (auto &c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// toks[open] must be the "(" itself, because it raises depth to 1 and the scan stops when depth
// returns to 0. For "( a ( b ) )" with open 0 the result is 6.
size_t closing_paren(const std::vector<Token> &toks, size_t open) {
    int depth = 0;
    size_t i = open;
    for (; i < toks.size(); ++i) {
        if (toks[i].kind != Tok::Punct)
            continue;
        if (toks[i].text == "(")
            ++depth;
        else if (toks[i].text == ")" && --depth == 0)
            break;
    }
    return i;
}

// Ranges are half-open token indexes. For "a , f ( b , c )" from 0 to 8 the result is (0,1) and
// (2,8), since the inner comma sits at depth 1. An empty range gives no items, a trailing comma
// adds none, and two commas in a row give an empty item that callers must reject.
std::vector<std::pair<size_t, size_t>> split_top(const std::vector<Token> &t, size_t from, size_t to) {
    std::vector<std::pair<size_t, size_t>> r;
    int depth = 0;
    size_t st = from;
    for (size_t i = from; i < to; ++i) {
        if (punct_at(t, i, "(") || punct_at(t, i, "["))
            ++depth;
        else if (punct_at(t, i, ")") || punct_at(t, i, "]"))
            --depth;
        else if (depth == 0 && punct_at(t, i, ",")) {
            r.emplace_back(st, i);
            st = i + 1;
        }
    }
    if (st < to)
        r.emplace_back(st, to);
    return r;
}

static bool ident_start(char c) {
    // Bytes with the high bit set count as letters, so a UTF-8 name stays in one token.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}
static bool ident_char(char c) {
    return ident_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

bool tokenize(std::string_view s, bool delimident, std::vector<Token> &out) {
    out.clear();
    size_t i = 0, n = s.size();
    bool space = false;
    while (i < n) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            space = true;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            if (e == std::string_view::npos)
                return false;
            i = e + 2;
            space = true;
            continue;
        }
        if (c == '{') {
            size_t e = s.find('}', i + 1);
            if (e == std::string_view::npos)
                return false;
            i = e + 1;
            space = true;
            continue;
        }
        Token t;
        t.space = space;
        space = false;
        size_t st = i;
        if (c == '\'' || c == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (s[i] == c) {
                    // A doubled quote is part of the literal, so both characters are skipped and
                    // the scan goes on. The text keeps them doubled until unquote.
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            t.kind = (c == '"' && delimident) ? Tok::QIdent : Tok::String;
            t.quote = c;
        } else if (ident_start(c)) {
            while (i < n && ident_char(s[i]))
                ++i;
            t.kind = Tok::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            // The exponent is taken only when a digit follows it: "1e-5" is one number, while
            // "1em" gives the number 1 and the identifier em.
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-'))
                    ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
                        ++i;
                }
            }
            t.kind = Tok::Number;
        } else if (c == '?') {
            ++i;
            t.kind = Tok::Marker;
        } else {
            static const char *two[] = {"<=", ">=", "<>", "!=", "||", "::", "=="};
            t.kind = Tok::Punct;
            i += 1;
            for (const char *p : two)
                if (st + 1 < n && s[st] == p[0] && s[st + 1] == p[1]) {
                    i = st + 2;
                    break;
                }
        }
        t.text.assign(s.substr(st, i - st));
        out.push_back(std::move(t));
    }
    return true;
}

std::string unquote(const Token &t) {
    if ((t.kind != Tok::String && t.kind != Tok::QIdent) || t.text.size() < 2)
        return t.text;
    char q = t.text[0];
    std::string r;
    r.reserve(t.text.size());
    // The bound stops before the closing quote. In 'it''s' the first inner quote is copied and the
    // second skipped, which gives it's.
    for (size_t i = 1; i + 1 < t.text.size(); ++i) {
        r += t.text[i];
        if (t.text[i] == q && t.text[i + 1] == q)
            ++i;
    }
    return r;
}

bool is_kw(const Token &t, std::string_view kw) {
    if (t.kind != Tok::Ident || t.text.size() != kw.size())
        return false;
    for (size_t i = 0; i < kw.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(t.text[i])) != kw[i])
            return false;
    return true;
}

bool kw_at(const std::vector<Token> &toks, size_t i, std::string_view kw) {
    return i < toks.size() && is_kw(toks[i], kw);
}

bool punct_at(const std::vector<Token> &toks, size_t i, std::string_view p) {
    return i < toks.size() && toks[i].kind == Tok::Punct && toks[i].text == p;
}

std::string ident_name(const Token &t) {
    if (t.kind == Tok::QIdent || t.kind == Tok::String)
        return unquote(t);
    return lower(t.text);
}

static std::string quote_with(std::string_view v, char q) {
    std::string r;
    r.reserve(v.size() + 2);
    r += q;
    for (char c : v) {
        r += c;
        if (c == q)
            r += q;
    }
    r += q;
    return r;
}
std::string sqlite_string(std::string_view v) { return quote_with(v, '\''); }
std::string sqlite_ident(std::string_view v) { return quote_with(v, '"'); }

std::string join(const std::vector<Token> &toks, size_t from, size_t to) {
    std::string r;
    // The clamp lets callers pass npos for "to the end".
    if (to > toks.size())
        to = toks.size();
    for (size_t i = from; i < to; ++i) {
        if (i > from && toks[i].space)
            r += ' ';
        r += toks[i].text;
    }
    return r;
}

} // namespace ifx::esql
