// DRV_Prepare and its two automatic rewrites.
#include "drv_inf/agent_prepare.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "util/log.h"
#include "util/str_util.h"

namespace ifx::agent {

namespace {

constexpr int32_t kOrderByMissing = -309;
constexpr int32_t kLongLiteral = -617;

char Lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Case-blind position of needle in text from `from`, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (EqualNoCase(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

bool IsWordChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

// Whether the keyword stands at `at` as a whole word (case-blind).
bool WordHere(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size() || !EqualNoCase(text.substr(at, word.size()), word)) return false;
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const bool after = at + word.size() == text.size() || !IsWordChar(text[at + word.size()]);
    return before && after;
}

// A keyword as a whole word (case-blind) from `from`, or npos.
std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t at = FindNoCase(text, word, from); at != std::string_view::npos;
         at = FindNoCase(text, word, at + 1))
        if (WordHere(text, at, word)) return at;
    return std::string_view::npos;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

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
        i = e + 1;
    }
    if (count >= 2) return std::nullopt;
    return count == 1 ? found : std::string();
}

// The first table of the FROM clause that starts at `from`, or the alias it is given.
std::string FromQualifier(std::string_view text, std::size_t from) {
    std::size_t i = SkipBlanks(text, from);
    const std::string_view table = WordAt(text, i);
    i += table.size();
    if (i >= text.size() || text[i] != ' ') return std::string(table);
    i = SkipBlanks(text, i);
    const std::string_view next = WordAt(text, i);
    if (EqualNoCase(next, "AS") && i + 2 < text.size() && text[i + 2] == ' ')
        return std::string(WordAt(text, SkipBlanks(text, i + 3)));
    const std::size_t after = SkipBlanks(text, i + next.size());
    if (!next.empty() && after < text.size() && text[after] == ',') return std::string(next);
    return std::string(table);
}

// Items of the ORDER BY list: the most columns one statement can need added.
int OrderByItems(std::string_view text) {
    const std::size_t at = FindNoCase(text, "ORDER BY");
    if (at == std::string_view::npos) return 0;
    int items = 1;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] == ',') ++items;
    return items;
}

// ---------------------------------------------------------------- long-literal rewrite

struct LongColumn {
    int32_t number;
    int16_t type;
    std::string name;
};

// A literal of the text: its quote position, its closing quote and its unescaped text.
struct Literal {
    std::size_t open = std::string::npos;
    std::size_t close = std::string::npos;
    char quote = 0;
};

// The literal that ends at the next unpaired quote after `open`.
bool CloseLiteral(std::string_view s, Literal &lit) {
    for (std::size_t i = lit.open + 1; i < s.size(); ++i) {
        if (s[i] != lit.quote) continue;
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
    std::vector<std::string_view> out;
    std::size_t i = 0;
    for (std::size_t c = s.find(','); c != std::string_view::npos; c = s.find(',', i)) {
        out.push_back(s.substr(i, c - i));
        i = c + 1;
    }
    out.push_back(s.substr(i));
    return out;
}

struct LiftResult {
    std::string text;
    std::vector<ExtractedLiteral> records;  // texts not yet owned
    std::vector<std::string> texts;
};

// INSERT INTO t [(cols)] VALUES (...): 0, or 68 for a shape the rewrite cannot follow.
int32_t LiftInsert(const std::string &t, std::size_t valuesAt, std::size_t parenAt, const std::vector<LongColumn> &longs,
                   LiftResult &out) {
    struct Wanted {
        int32_t valuePosition;
        int16_t type;
    };
    std::vector<Wanted> wanted;
    if (parenAt < valuesAt) {
        const std::size_t close = t.find(')', parenAt);
        if (close == std::string::npos || close > valuesAt) return 68;
        const std::vector<std::string_view> entries = SplitCommas(std::string_view(t).substr(parenAt + 1, close - parenAt - 1));
        for (std::size_t k = 0; k < entries.size(); ++k)
            for (const LongColumn &lc : longs)
                if (EntryNames(entries[k], lc.name)) wanted.push_back({static_cast<int32_t>(k), lc.type});
        if (wanted.empty()) return 68;
    } else {
        for (const LongColumn &lc : longs) wanted.push_back({lc.number, lc.type});
    }
    const std::size_t open = t.find('(', valuesAt);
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
        if (lit.open == std::string::npos || lit.open > last || !CloseLiteral(t, lit) || lit.close > last) break;
        const std::string_view between = std::string_view(t).substr(pos, lit.open - pos);
        for (char ch : between)
            if (ch == ',') ++valuePosition;
        markers += CountMarkers(between);
        text.append(between);
        const std::string_view body = std::string_view(t).substr(lit.open + 1, lit.close - lit.open - 1);
        if (valuePosition == wanted[next].valuePosition) {
            ExtractedLiteral rec{};
            rec.paramPosition = static_cast<int32_t>(out.records.size()) + markers;
            rec.valuePosition = valuePosition;
            rec.quote = lit.quote;
            rec.columnType = wanted[next].type;
            out.records.push_back(rec);
            out.texts.push_back(Unescape(body, lit.quote));
            text += '?';
            ++next;
        } else {
            text.append(t, lit.open, lit.close - lit.open + 1);
        }
        pos = lit.close + 1;
    }
    text.append(t, pos, std::string::npos);
    out.text = std::move(text);
    return 0;
}

// UPDATE t SET c = ..., ... [WHERE ...]: 0, or 68.
int32_t LiftUpdate(const std::string &t, std::size_t setAt, const std::vector<LongColumn> &longs, LiftResult &out) {
    const std::size_t begin = setAt + 3;
    // The clause ends at the first WHERE outside a literal.
    std::size_t end = t.size();
    char quote = 0;
    for (std::size_t i = begin; i < t.size(); ++i) {
        const char ch = t[i];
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
                text.append(t, i, end - i);
                i = end;
                break;
            }
            if (valueOfLong) {
                if (out.records.size() >= longs.size()) return 68;
                ExtractedLiteral rec{};
                rec.paramPosition = static_cast<int32_t>(out.records.size()) + markers;
                rec.valuePosition = assignment;
                rec.quote = ch;
                rec.columnType = type;
                out.records.push_back(rec);
                out.texts.push_back(Unescape(std::string_view(t).substr(i + 1, lit.close - i - 1), ch));
                text += '?';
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
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            ++assignment;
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
    text.append(t, end, std::string::npos);
    out.text = std::move(text);
    return 0;
}

}  // namespace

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
    if (delimident) out += '"';
    out += column;
    if (delimident) out += '"';
    out.append(text, from, std::string::npos);
    return out;
}

int32_t RewriteLongLiterals(AgentCursor *c) {
    if (!c->statement.translated) return 68;
    const std::string t = c->statement.translated;
    const std::string_view v(t);
    const std::size_t start = SkipBlanks(v, 0);
    std::string table;
    std::size_t valuesAt = std::string::npos, parenAt = std::string::npos, setAt = std::string::npos;
    bool insert = false;
    if (WordHere(v, start, "INSERT")) {
        const std::size_t into = SkipBlanks(v, start + 6);
        if (!WordHere(v, into, "INTO")) return 68;
        valuesAt = FindNoCase(v, "VALUES", into + 4);
        parenAt = t.find('(', into + 4);
        if (valuesAt == std::string::npos || parenAt == std::string::npos) return 68;
        const std::size_t nameEnd = std::min(valuesAt, parenAt);
        table = std::string(TrimRight(v.substr(SkipBlanks(v, into + 4), nameEnd - SkipBlanks(v, into + 4))));
        insert = true;
    } else if (WordHere(v, start, "UPDATE")) {
        setAt = FindWord(v, "SET", start + 6);
        if (setAt == std::string::npos) return 68;
        const std::size_t nameAt = SkipBlanks(v, start + 6);
        table = std::string(TrimRight(v.substr(nameAt, setAt - nameAt)));
    } else {
        return 68;
    }
    if (table.empty()) return 68;

    uint16_t count = 0;
    ColumnInfo *cols = nullptr;
    if (const int32_t rc = SMDColumns(c, table.c_str(), &count, &cols); rc != 0) return rc;
    std::vector<LongColumn> longs;
    for (uint16_t i = 0; i < count; ++i)
        if (cols[i].informixType == 11 || cols[i].informixType == 12)
            longs.push_back({i, cols[i].informixType, cols[i].fullName ? cols[i].fullName : cols[i].name});
    ColumnInfoFree(cols, count);

    LiftResult lifted;
    const int32_t rc = insert ? LiftInsert(t, valuesAt, parenAt, longs, lifted) : LiftUpdate(t, setAt, longs, lifted);
    if (rc != 0 || lifted.records.empty()) return rc != 0 ? rc : 68;

    const std::size_t n = lifted.records.size();
    auto *records = static_cast<ExtractedLiteral *>(calloc(n, sizeof(ExtractedLiteral)));
    char *text = strdup(lifted.text.c_str());
    bool ok = records && text;
    for (std::size_t i = 0; ok && i < n; ++i) {
        records[i] = lifted.records[i];
        records[i].text = strdup(lifted.texts[i].c_str());
        ok = records[i].text != nullptr;
    }
    if (!ok) {
        for (std::size_t i = 0; records && i < n; ++i) free(records[i].text);
        free(records);
        free(text);
        return 16;
    }
    free(c->statement.translated);
    c->statement.translated = text;
    c->literals = records;
    c->literalCount = static_cast<uint32_t>(n);
    return 0;
}

int32_t BuildParamInfos(AgentCursor *c) {
    if (c->statementType == kStmtTypeInsert) {
        // The described columns are the inserted ones; an INSERT has no result columns.
        c->paramInfos = c->columns;
        c->paramCount = c->columnCount;
        c->columns = nullptr;
        c->columnCount = 0;
        return 0;
    }
    if (c->flags & kCursLiteralsLifted) c->flags |= kCursDescsLackLiterals | kCursRecordsLackLiterals;
    const int16_t markers = c->statement.markerCount;
    if (markers <= 0) return 0;
    ColumnInfo *infos = ColumnInfoAlloc(static_cast<uint16_t>(markers));
    if (!infos) return 16;
    for (int16_t i = 0; i < markers; ++i) {
        ColumnInfo &p = infos[i];
        p.informixType = -9999;  // unknown
        p.sqlType = 12;
        p.columnSize = 255;
        p.displaySize = 255;
        p.valueType = CVT_SZ;
        p.flags = 2;  // nullability unknown
    }
    c->paramInfos = infos;
    c->paramCount = static_cast<uint16_t>(markers);
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

namespace {

// PREPARE with the ORDER BY rewrite: each -309 adds the column the server named, at most as
// many times as the ORDER BY list has items and never the same column twice.
int PrepareWithOrderByRewrites(AgentCursor *c, int *retries) {
    PhysicalConnection *pc = c->conn->phys;
    std::string tried = c->statement.translated;
    int rc = _prepare_statement(pc, c->statementName, tried.c_str(), nullptr);
    const int limit = OrderByItems(tried);
    std::vector<std::string> added;
    while (rc == kOrderByMissing && *retries < limit) {
        const std::string column = esql_sqlca_get()->sqlerrm;
        bool again = false;
        for (const std::string &a : added) again = again || EqualNoCase(a, column);
        if (again) break;
        std::optional<std::string> next = RewriteOrderBy(pc->delimident != 0, tried, column);
        if (!next) break;
        added.push_back(column);
        ++*retries;
        tried = std::move(*next);
        rc = _prepare_statement(pc, c->statementName, tried.c_str(), nullptr);
    }
    return rc;
}

// Declares the server cursor under the cursor's current name; a cursor declared before under
// another name is freed first, so that names set after a prepare take effect here.
int DeclareServerCursor(AgentCursor *c) {
    PhysicalConnection *pc = c->conn->phys;
    if (c->declaredName && strcmp(c->declaredName, c->cursorName) != 0) {
        _free_cursor(pc, c->declaredName, nullptr);
        free(c->declaredName);
        c->declaredName = nullptr;
    }
    if (!c->declaredName) {
        c->declaredName = strdup(c->cursorName);
        if (!c->declaredName) return -208;  // out of memory
    }
    return _declare_cursor(pc, c->statementName, c->declaredName, &c->queue);
}

void KeepProcedureName(AgentCursor *c) {
    const ProcedureName name = ParseProcedureName(c->statement.text);
    auto dup = [](const std::optional<std::string> &s) { return s ? strdup(s->c_str()) : nullptr; };
    c->procCatalog = dup(name.catalog);
    c->procSchema = dup(name.schema);
    c->procName = dup(name.name);
}

}  // namespace

int32_t INF_Prepare(AgentHandle cursor, const char *sql) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    if (const int32_t rc = UnPrepareCursor(c); rc != 0) return rc;
    c->rowCallback = nullptr;
    if (const int32_t rc = AnalyseStatement(&c->statement, sql); rc != 0) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "Request prepare failed: %s", sql ? sql : "");
        return rc;
    }
    PhysicalConnection *pc = c->conn->phys;
    int retries = 0;
    int rc = PrepareWithOrderByRewrites(c, &retries);
    if (rc == kLongLiteral) {
        c->flags |= kCursLiteralsLifted;
        if (RewriteLongLiterals(c) == 0) rc = _prepare_statement(pc, c->statementName, c->statement.translated, nullptr);
    }
    if (rc != 0) {
        PostServerCode(&c->queue, rc);
        c->flags &= static_cast<uint16_t>(~kCursLiteralsLifted);
        return MapSqlCode(rc, 68);
    }
    c->serverStatement = true;
    c->hiddenColumns = retries;
    const int type = _describe_statement(pc, c->statementName, &c->output, &c->queue);
    if (type < 0) return MapSqlCode(type, 68);
    c->statementType = type;
    if (type != kStmtTypeSelect && c->conn->accessReadOnly) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "Non SELECT in r/o connection");
        PostAgentCode(&c->queue, 95);
        return 71;
    }
    if (type == kStmtTypeExecProcedure) KeepProcedureName(c);
    if (const int32_t built = BuildColumnInfos(c); built != 0) return built;
    if (type == kStmtTypeSelect || (type == kStmtTypeExecProcedure && c->columnCount > 0)) {
        if (const int declared = DeclareServerCursor(c); declared != 0) return MapSqlCode(declared, 68);
    }
    const int32_t built = BuildParamInfos(c);
    if (built == 0) c->flags |= kCursPrepared;
    return built;
}
