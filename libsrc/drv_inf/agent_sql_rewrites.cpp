// The statement rewrites of prepare, on text alone: the ORDER BY column the server asks for,
// and TEXT and BYTE literals lifted into markers.
#include "drv_inf/agent_sql_rewrites.h"

#include <algorithm>
#include <cstring>

namespace ifx::agent {

namespace {

// Folds only ASCII A to Z, whatever the locale; bytes from 0x80 up come back unchanged, so names
// holding such bytes match on those bytes exactly.
char Lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Case-blind position of needle in text from `from`, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    // A start past the last possible position leaves the loop unentered and gives npos, which lets
    // FindWord retry at one past a hit without checking the end.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (EqualNoCase(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

bool IsWordChar(char ch) {
    // Bytes from 0x80 up count as word characters, so a keyword that touches a non-ASCII letter is
    // part of a longer name and not a whole word.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

// Whether the keyword stands at `at` as a whole word (case-blind).
bool WordHere(std::string_view text, std::size_t at, std::string_view word) {
    // The length test comes first: it also rejects a position at or past the end of the text
    // before any character is read.
    if (at + word.size() > text.size() || !EqualNoCase(text.substr(at, word.size()), word)) return false;
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const bool after = at + word.size() == text.size() || !IsWordChar(text[at + word.size()]);
    return before && after;
}

// A keyword as a whole word (case-blind) from `from`, or npos.
std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from = 0) {
    // A hit inside a longer word is dropped and the search resumes one character later: in "OFFSET
    // SET" the hit at 3 fails WordHere and the one at 7 is returned.
    for (std::size_t at = FindNoCase(text, word, from); at != std::string_view::npos;
         at = FindNoCase(text, word, at + 1))
        if (WordHere(text, at, word)) return at;
    return std::string_view::npos;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Gives the size of s when only blanks remain, so callers must compare the result with the size
// before indexing.
std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The word at i: up to the next blank or comma.
std::string_view WordAt(std::string_view s, std::size_t i) {
    std::size_t e = i;
    while (e < s.size() && s[e] != ' ' && s[e] != ',') ++e;
    return s.substr(i, e - i);
}

// ---------------------------------------------------------------- ORDER BY rewrite

// The qualifier the ORDER BY list gives the column: "" when no item names it qualified, none
// when two do.
std::optional<std::string> OrderByQualifier(std::string_view list, std::string_view column) {
    std::string found;
    int count = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        std::size_t e = i;
        while (e < list.size() && !std::strchr(" ,\t\n", list[e])) ++e;
        const std::string_view token = list.substr(i, e - i);
        // The last dot splits the item, so "owner.t.col" yields the qualifier "owner.t". Words
        // without a dot, such as DESC or a plain column name, are passed over.
        const std::size_t dot = token.rfind('.');
        if (dot != std::string_view::npos) {
            std::string_view name = token.substr(dot + 1);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            // The item must name this column, not merely contain its name.
            if (EqualNoCase(name, column)) {
                ++count;
                found = std::string(token.substr(0, dot));
            }
        }
        // Steps over one separator; a comma followed by a blank therefore produces an empty token,
        // which has no dot and is ignored.
        i = e + 1;
    }
    // Two qualified items with the same column name are refused even if their qualifiers are
    // equal. The empty string is a different answer: it tells RewriteOrderBy to take the qualifier
    // from the FROM clause.
    if (count >= 2) return std::nullopt;
    return count == 1 ? found : std::string();
}

// The first table of the FROM clause that starts at `from`, or the alias it is given.
std::string FromQualifier(std::string_view text, std::size_t from) {
    std::size_t i = SkipBlanks(text, from);
    const std::string_view table = WordAt(text, i);
    i += table.size();
    // The table name ended at a comma or at the end of the text, so there is no alias: "t1,t2"
    // gives "t1".
    if (i >= text.size() || text[i] != ' ') return std::string(table);
    i = SkipBlanks(text, i);
    const std::string_view next = WordAt(text, i);
    if (EqualNoCase(next, "AS") && i + 2 < text.size() && text[i + 2] == ' ')
        return std::string(WordAt(text, SkipBlanks(text, i + 3)));
    const std::size_t after = SkipBlanks(text, i + next.size());
    // A bare second word is taken as the alias only when a comma follows, so that a keyword is not
    // mistaken for one: "t1 a, t2 b" gives "a", while "t1 WHERE n = 1" gives "t1".
    if (!next.empty() && after < text.size() && text[after] == ',') return std::string(next);
    return std::string(table);
}


// A literal of the text: its quote position, its closing quote and its unescaped text.
struct Literal {
    // The caller sets open and quote; CloseLiteral fills in close, and only when it returns true.
    std::size_t open = std::string::npos;
    std::size_t close = std::string::npos;
    char quote = 0;
};

// The literal that ends at the next unpaired quote after `open`.
bool CloseLiteral(std::string_view s, Literal &lit) {
    for (std::size_t i = lit.open + 1; i < s.size(); ++i) {
        if (s[i] != lit.quote) continue;
        // A doubled quote is data and both characters are skipped: in 'it''s' the quotes at 3 and
        // 4 are a pair and the literal closes at 6.
        if (i + 1 < s.size() && s[i + 1] == lit.quote) {
            ++i;
            continue;
        }
        lit.close = i;
        return true;
    }
    return false;
}

std::string Unescape(std::string_view body, char quote) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        // Only the literal's own quote character is collapsed; a doubled double quote inside a
        // single-quoted literal stays as two characters.
        if (body[i] == quote && i + 1 < body.size() && body[i + 1] == quote) ++i;
    }
    return out;
}

int CountMarkers(std::string_view s) {
    int n = 0;
    for (char ch : s)
        if (ch == '?') ++n;
    return n;
}

// Whether a column-list entry (leading blanks skipped) names the column: in double quotes with
// exact case, else case-blind as a word.
bool EntryNames(std::string_view entry, const std::string &name) {
    entry = TrimRight(entry.substr(SkipBlanks(entry, 0)));
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') return entry.substr(1, entry.size() - 2) == name;
    return EqualNoCase(entry, name);
}

std::vector<std::string_view> SplitCommas(std::string_view s) {
    // Empty pieces are kept and n commas give n + 1 pieces, so an index into the result is the
    // entry's zero-based position. LiftInsert uses that index as the position of the matching
    // value.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    for (std::size_t c = s.find(','); c != std::string_view::npos; c = s.find(',', i)) {
        out.push_back(s.substr(i, c - i));
        i = c + 1;
    }
    out.push_back(s.substr(i));
    return out;
}

// INSERT INTO t [(cols)] VALUES (...): 0, or 68 for a shape the rewrite cannot follow.
int32_t LiftInsert(const std::string &t, std::size_t valuesAt, std::size_t parenAt, const std::vector<LongColumn> &longs,
                   LiftedText &out) {
    struct Wanted {
        int32_t valuePosition;
        int16_t type;
    };
    std::vector<Wanted> wanted;
    // A parenthesis before VALUES opens a column list, which decides the value positions;
    // otherwise the first parenthesis already belongs to the values.
    if (parenAt < valuesAt) {
        const std::size_t close = t.find(')', parenAt);
        if (close == std::string::npos || close > valuesAt) return 68;
        const std::vector<std::string_view> entries = SplitCommas(std::string_view(t).substr(parenAt + 1, close - parenAt - 1));
        for (std::size_t k = 0; k < entries.size(); ++k)
            for (const LongColumn &lc : longs)
                if (EntryNames(entries[k], lc.name)) wanted.push_back({static_cast<int32_t>(k), lc.type});
        if (wanted.empty()) return 68;
    } else {
        // Without a column list the column number serves directly as the value position. It has to
        // count from 0, and longs has to be in ascending order, because the walk below moves
        // forward and compares with one wanted entry at a time.
        for (const LongColumn &lc : longs) wanted.push_back({lc.number, lc.type});
    }
    const std::size_t open = t.find('(', valuesAt);
    // The last ")" of the statement bounds the walk; literals beyond it are copied as they stand.
    const std::size_t last = t.rfind(')');
    if (open == std::string::npos || last == std::string::npos || last < open) return 68;

    std::string text = t.substr(0, open + 1);
    std::size_t pos = open + 1;  // the first character not yet copied or walked
    int32_t valuePosition = 0;
    int markers = 0;
    std::size_t next = 0;
    while (next < wanted.size()) {
        // A literal opens at the next single quote, or the next double quote when no single one is left.
        Literal lit;
        lit.open = t.find('\'', pos);
        lit.quote = '\'';
        if (lit.open == std::string::npos || lit.open > last) {
            lit.open = t.find('"', pos);
            lit.quote = '"';
        }
        // Leaving the loop here loses no text: everything from pos onward is appended after the
        // loop.
        if (lit.open == std::string::npos || lit.open > last || !CloseLiteral(t, lit) || lit.close > last) break;
        const std::string_view between = std::string_view(t).substr(pos, lit.open - pos);
        for (char ch : between)
            if (ch == ',') ++valuePosition;
        markers += CountMarkers(between);
        text.append(between);
        const std::string_view body = std::string_view(t).substr(lit.open + 1, lit.close - lit.open - 1);
        if (valuePosition == wanted[next].valuePosition) {
            // The second field is the zero-based index of the new marker among all markers: the
            // literals lifted so far plus the markers already passed. For "VALUES (?, 'x', 'y')"
            // with the last two columns long, 'x' gets index 1 and 'y' index 2, at value positions
            // 1 and 2.
            out.literals.push_back({Unescape(body, lit.quote), static_cast<int32_t>(out.literals.size()) + markers,
                                    valuePosition, lit.quote, wanted[next].type});
            text += '?';
            ++next;
        } else {
            text.append(t, lit.open, lit.close - lit.open + 1);
        }
        // Moving past the closing quote keeps commas and question marks inside this literal out of
        // both counts.
        pos = lit.close + 1;
    }
    text.append(t, pos, std::string::npos);
    out.text = std::move(text);
    return 0;
}

// UPDATE t SET c = ..., ... [WHERE ...]: 0, or 68.
int32_t LiftUpdate(const std::string &t, std::size_t setAt, const std::vector<LongColumn> &longs, LiftedText &out) {
    const std::size_t begin = setAt + 3;
    // The clause ends at the first WHERE outside a literal.
    std::size_t end = t.size();
    char quote = 0;
    for (std::size_t i = begin; i < t.size(); ++i) {
        const char ch = t[i];
        // A doubled quote needs no special case here: the first one ends the literal and the
        // second reopens it at once, so WHERE inside the text is still not seen as the keyword.
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (WordHere(t, i, "WHERE")) {
            end = i;
            break;
        }
    }
    std::string text = t.substr(0, begin);
    // Raised at each "=" outside a literal, so the first assignment is number 0.
    int32_t assignment = -1;
    bool valueOfLong = false;  // the current assignment's target is a long column, its value not lifted yet
    int markers = 0;
    int16_t type = 0;
    std::size_t i = begin;
    while (i < end) {
        const char ch = t[i];
        if (ch == '\'' || ch == '"') {
            Literal lit;
            lit.open = i;
            lit.quote = ch;
            if (!CloseLiteral(t, lit) || lit.close >= end) {
                // Copies exactly up to end, since the append after the loop starts there; copying
                // further would duplicate text.
                text.append(t, i, end - i);
                i = end;
                break;
            }
            if (valueOfLong) {
                // No more literals may be lifted than there are long columns; assigning the same
                // long column twice can reach this limit.
                if (out.literals.size() >= longs.size()) return 68;
                // The marker index is the sum used in LiftInsert: in "SET a = ?, note = 'x'" with
                // note long, one marker was passed and nothing lifted, so 'x' gets index 1 and
                // assignment 1.
                out.literals.push_back({Unescape(std::string_view(t).substr(i + 1, lit.close - i - 1), ch),
                                        static_cast<int32_t>(out.literals.size()) + markers, assignment, ch, type});
                text += '?';
                // One literal is lifted per assignment; a later one in the same expression is
                // copied unchanged.
                valueOfLong = false;
            } else {
                text.append(t, i, lit.close - i + 1);
            }
            i = lit.close + 1;
            continue;
        }
        if (ch == '=') {
            // The assigned column: the word before the "=".
            std::size_t e = i;
            while (e > begin && IsBlank(t[e - 1])) --e;
            std::size_t s = e;
            while (s > begin && t[s - 1] != ' ' && t[s - 1] != ',' && !IsBlank(t[s - 1])) --s;
            std::string_view name = std::string_view(t).substr(s, e - s);
            // The name is read back from the original text, so a double-quoted column name is
            // still found here although the loop has already copied it as a literal.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            ++assignment;
            // Cleared at each assignment so that a long column set to something other than a
            // literal does not pass its state on: in "note = NULL, n = 'x'" the 'x' stays in the
            // text.
            valueOfLong = false;
            for (const LongColumn &lc : longs)
                if (EqualNoCase(name, lc.name)) {
                    valueOfLong = true;
                    type = lc.type;
                }
        } else if (ch == '?') {
            ++markers;
        }
        text += ch;
        ++i;
    }
    // The WHERE clause is copied untouched. Its markers follow every lifted one, so they do not
    // affect the indexes recorded above.
    text.append(t, end, std::string::npos);
    out.text = std::move(text);
    return 0;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Equal lengths are required first, which also keeps the index into b within range.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Items of the ORDER BY list: the most columns one statement can need added.
int OrderByItems(std::string_view text) {
    const std::size_t at = FindNoCase(text, "ORDER BY");
    if (at == std::string_view::npos) return 0;
    // Commas inside parentheses count too, so the result is an upper bound and not an exact number
    // of items.
    int items = 1;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] == ',') ++items;
    return items;
}

// Appends the column to the end of the select list: "SELECT a FROM t ORDER BY b" with column b
// becomes "SELECT a, t.b FROM t ORDER BY b". Returns none, leaving the caller's text as it was,
// when FROM or ORDER BY is not found, the column is empty or its qualifier is ambiguous.
std::optional<std::string> RewriteOrderBy(bool delimident, const std::string &text, const std::string &column) {
    const std::size_t from = FindNoCase(text, " FROM ");
    const std::size_t order = FindNoCase(text, "ORDER BY");
    if (from == std::string::npos || order == std::string::npos || column.empty()) return std::nullopt;
    std::optional<std::string> qualifier = OrderByQualifier(std::string_view(text).substr(order + 8), column);
    if (!qualifier) return std::nullopt;
    if (qualifier->empty()) qualifier = FromQualifier(text, from + 6);
    std::string out = text.substr(0, from);
    out += ", ";
    out += *qualifier;
    out += '.';
    // Only the column is put in double quotes; the qualifier is inserted as the statement wrote
    // it.
    if (delimident) out += '"';
    out += column;
    if (delimident) out += '"';
    out.append(text, from, std::string::npos);
    return out;
}

int32_t FindLongLiteralTarget(const std::string &t, LongLiteralTarget *out) {
    *out = LongLiteralTarget{};
    const std::string_view v(t);
    const std::size_t start = SkipBlanks(v, 0);
    if (WordHere(v, start, "INSERT")) {
        const std::size_t into = SkipBlanks(v, start + 6);
        if (!WordHere(v, into, "INTO")) return 68;
        out->valuesAt = FindNoCase(v, "VALUES", into + 4);
        out->parenAt = t.find('(', into + 4);
        if (out->valuesAt == std::string::npos || out->parenAt == std::string::npos) return 68;
        const std::size_t nameAt = SkipBlanks(v, into + 4);
        // The table name ends at whichever comes first: the column list in "t (a) VALUES (1)" or
        // the keyword in "t VALUES (1)".
        const std::size_t nameEnd = std::min(out->valuesAt, out->parenAt);
        if (nameEnd < nameAt) return 68;
        out->table = std::string(TrimRight(v.substr(nameAt, nameEnd - nameAt)));
        out->insert = true;
    } else if (WordHere(v, start, "UPDATE")) {
        // The whole-word search matters for table names: in "UPDATE asset SET n = 1" the "set"
        // inside "asset" is passed over.
        out->setAt = FindWord(v, "SET", start + 6);
        if (out->setAt == std::string::npos) return 68;
        const std::size_t nameAt = SkipBlanks(v, start + 6);
        if (out->setAt < nameAt) return 68;
        out->table = std::string(TrimRight(v.substr(nameAt, out->setAt - nameAt)));
    } else {
        return 68;
    }
    // A result of 68 can leave positions already stored in out, so the return code must be checked
    // before they are used.
    return out->table.empty() ? 68 : 0;
}

int32_t LiftLongLiterals(const std::string &t, const LongLiteralTarget &target, const std::vector<LongColumn> &longs,
                         LiftedText *out) {
    *out = LiftedText{};
    // The positions in target are offsets into t, so it must be the very text that
    // FindLongLiteralTarget was given.
    const int32_t rc = target.insert ? LiftInsert(t, target.valuesAt, target.parenAt, longs, *out)
                                     : LiftUpdate(t, target.setAt, longs, *out);
    // A statement in which nothing was lifted is reported like a failed one, and out is emptied in
    // both cases, so no partly rewritten text or literal list reaches the caller with a 68.
    if (rc != 0 || out->literals.empty()) {
        *out = LiftedText{};
        return 68;
    }
    return 0;
}

}  // namespace ifx::agent
