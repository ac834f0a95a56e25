// The procedure-header parser: items split at commas outside quotes and parentheses, each read
// as name, type, its length and scale, its qualifiers and a DEFAULT text.
#include "drv_inf/agent_procedure_header.h"

#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <new>

namespace ifx::agent {

namespace {

bool IsBlank(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
bool IsWordChar(char ch) { return isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char &ch : out) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool Is(std::string_view word, const char *keyword) { return Upper(word) == keyword; }

// Where the quoted text that starts at i ends (one past its closing quote; a doubled quote
// stays inside), or the end.
size_t SkipQuoted(std::string_view s, size_t i) {
    const char quote = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != quote) continue;
        if (i + 1 < s.size() && s[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The ")" that closes the "(" at open, outside quotes and counting nested parentheses;
// npos when the text ends first.
size_t ClosingParen(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        const char ch = s[i];
        if (ch == '\'' || ch == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) return i;
        ++i;
    }
    return std::string_view::npos;
}

// The first occurrence of c at or after from outside quotes and parentheses; npos when none.
size_t FindOutside(std::string_view s, char c, size_t from) {
    int depth = 0;
    for (size_t i = from; i < s.size();) {
        const char ch = s[i];
        if (ch == '\'' || ch == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (ch == c && depth == 0) return i;
        if (ch == '(') ++depth;
        if (ch == ')' && depth > 0) --depth;
        ++i;
    }
    return std::string_view::npos;
}

// The whole word (case ignored) in s, outside quotes; npos when none.
size_t FindWord(std::string_view s, const char *word) {
    const size_t n = strlen(word);
    for (size_t i = 0; i + n <= s.size();) {
        if (s[i] == '\'' || s[i] == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if ((i == 0 || !IsWordChar(s[i - 1])) && (i + n == s.size() || !IsWordChar(s[i + n])) &&
            Is(s.substr(i, n), Upper(word).c_str()))
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// One token of an item: a word, a quoted text or a parenthesised group.
struct Token {
    std::string_view text;
    size_t end;  // one past the token in the item
    bool group;
};

std::vector<Token> Tokens(std::string_view item) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < item.size()) {
        if (IsBlank(item[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        bool group = false;
        if (item[i] == '(') {
            const size_t close = ClosingParen(item, i);
            i = close == std::string_view::npos ? item.size() : close + 1;
            group = true;
        } else if (item[i] == '\'' || item[i] == '"') {
            i = SkipQuoted(item, i);
        } else {
            while (i < item.size() && !IsBlank(item[i]) && item[i] != '(' && item[i] != '\'' && item[i] != '"') ++i;
        }
        out.push_back({item.substr(start, i - start), i, group});
    }
    return out;
}

// The length and scale digits of a group "(8,2)"; other characters are passed over, and digits
// beyond nine are dropped.
void GroupDigits(std::string_view group, int32_t *length, int32_t *scale) {
    int32_t *target = length;
    for (char ch : group) {
        if (ch == ',') target = scale;
        else if (isdigit(static_cast<unsigned char>(ch)) && *target < 100000000) *target = *target * 10 + (ch - '0');
    }
}

std::string FirstWord(const std::string &s) { return s.substr(0, s.find(' ')); }

bool IsQualifierWord(std::string_view w) {
    for (const char *q : {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION", "TO"})
        if (Is(w, q)) return true;
    return false;
}

// The written type in upper case, normalised: its name, and whether its length and scale
// digits count.
struct NormalType {
    std::string name;
    bool length;
    bool scale;
};

NormalType Normalise(const std::string &written) {
    const std::string first = FirstWord(written);
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (first == n) return true;
        return false;
    };
    if (written == "CHARACTER VARYING") return {written, true, false};
    if (is({"BYTE"})) return {"BYTE", true, false};
    if (written == "CHAR" || written == "CHARACTER") return {"CHAR", true, false};
    if (is({"DATE"})) return {"DATE", false, false};
    if (is({"DATETIME", "INTERVAL"})) return {written, false, false};  // with their qualifiers
    if (is({"DEC", "DECIMAL", "NUMERIC"})) return {"DECIMAL", true, true};
    if (first.compare(0, 6, "DOUBLE") == 0 || is({"FLOAT"})) return {"FLOAT", false, false};
    if (is({"INT", "INTEGER"})) return {"INTEGER", false, false};
    if (is({"MONEY"})) return {"MONEY", true, true};
    if (is({"NCHAR"})) return {"NCHAR", true, false};
    if (is({"NVARCHAR"})) return {"NVARCHAR", true, false};
    if (is({"SERIAL"})) return {"SERIAL", false, false};
    if (is({"SMALLFLOAT", "REAL"})) return {"SMALLFLOAT", false, false};
    if (is({"SMALLINT"})) return {"SMALLINT", false, false};
    if (is({"TEXT"})) return {"TEXT", false, false};
    if (is({"VARCHAR"})) return {"VARCHAR", true, false};
    return {written, true, true};
}

// One item of a list: "name type [(n[,m])] [qualifiers] [DEFAULT text]" for a parameter, the
// same without the name for a return value. A default is only what follows DEFAULT; any
// other trailing word (AS name of a return value, say) is not part of the description.
ProcColumnDesc ParseItem(std::string_view item, int16_t columnType) {
    ProcColumnDesc d;
    d.columnType = columnType;
    const std::vector<Token> t = Tokens(item);
    size_t i = 0;
    if (columnType == SQL_PARAM_INPUT && i < t.size()) d.name = t[i++].text;
    if (i < t.size() && !t[i].group && Is(t[i].text, "REFERENCES")) ++i;  // REFERENCES BYTE / TEXT
    std::string type = i < t.size() && !t[i].group ? Upper(t[i++].text) : std::string();
    int32_t length = 0, scale = 0;
    auto digits = [&] {
        if (i < t.size() && t[i].group) GroupDigits(t[i++].text, &length, &scale);
    };
    digits();
    if ((type == "CHAR" || type == "CHARACTER") && i < t.size() && Is(t[i].text, "VARYING")) {
        type += " VARYING";
        ++i;
        digits();
    }
    if (type == "DATETIME" || type == "INTERVAL") {
        while (i < t.size() && (t[i].group ? i > 0 && IsQualifierWord(t[i - 1].text) : IsQualifierWord(t[i].text))) {
            type += (t[i].group ? "" : " ") + Upper(t[i].text);
            ++i;
        }
    }
    for (; i < t.size(); ++i) {
        if (t[i].group || !Is(t[i].text, "DEFAULT")) continue;
        std::string_view rest = item.substr(t[i].end);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
        d.hasDefault = !rest.empty();
        d.defaultText = rest;
        break;
    }
    const NormalType n = Normalise(type);
    d.typeName = n.name;
    d.length = n.length ? length : 0;
    d.scale = n.scale ? scale : 0;
    if (columnType == SQL_RETURN_VALUE) d.name = "RETURN VALUE";
    return d;
}

}  // namespace

int32_t ParseProcParams(std::string_view list, int16_t columnType, int32_t procId, const std::string &owner,
                        const std::string &procName, std::vector<ProcColumnDesc> &out) {
    try {
        int32_t ordinal = 1;
        size_t from = 0;
        while (from <= list.size()) {
            size_t comma = FindOutside(list, ',', from);
            if (comma == std::string_view::npos) comma = list.size();
            const std::string_view item = list.substr(from, comma - from);
            if (!Tokens(item).empty()) {
                ProcColumnDesc d = ParseItem(item, columnType);
                d.owner = owner;
                d.procName = procName;
                d.procId = procId;
                d.ordinal = ordinal++;
                out.push_back(std::move(d));
            }
            from = comma + 1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return 16;
    }
}

int32_t ParseProcHeader(const std::string &owner, const std::string &procName, int32_t procId,
                        std::string_view source, std::vector<ProcColumnDesc> &out) {
    const size_t open = FindOutside(source, '(', 0);
    if (open == std::string_view::npos) return 15;
    const size_t close = ClosingParen(source, open);
    if (close == std::string_view::npos) return 68;
    if (close > open + 1) {
        if (const int32_t rc = ParseProcParams(source.substr(open + 1, close - open - 1), SQL_PARAM_INPUT, procId,
                                               owner, procName, out);
            rc != 0)
            return rc;
    }
    const size_t semicolon = FindOutside(source, ';', close + 1);
    if (semicolon == std::string_view::npos) return 0;
    const std::string_view head = source.substr(close + 1, semicolon - close - 1);
    const size_t word = FindWord(head, "returning");
    if (word == std::string_view::npos) return 0;
    return ParseProcParams(head.substr(word + strlen("returning")), SQL_RETURN_VALUE, procId, owner, procName, out);
}

int32_t ProcTypeCode(const std::string &typeName) {
    struct Code {
        const char *name;
        int32_t code;
    };
    static constexpr Code kCodes[] = {
        {"CHAR", 0},       {"CHARACTER", 0}, {"SMALLINT", 1}, {"INT", 2},      {"INTEGER", 2},   {"FLOAT", 3},
        {"REAL", 4},       {"SMALLFLOAT", 4}, {"DEC", 5},     {"DECIMAL", 5},  {"NUMERIC", 5},   {"DATE", 7},
        {"MONEY", 8},      {"DATETIME", 10}, {"BYTE", 11},    {"TEXT", 12},    {"VARCHAR", 13},  {"INTERVAL", 14},
        {"NCHAR", 15},     {"NVARCHAR", 16},
    };
    // The first word: qualifiers follow DATETIME and INTERVAL, VARYING follows CHARACTER.
    const std::string first = FirstWord(typeName);
    for (const Code &c : kCodes)
        if (first == c.name) return c.code;
    return 0;
}

}  // namespace ifx::agent
