// The catalog template notation and the arguments of an expansion.
#include "drv_inf/agent_catalog_template.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "seam/sql_template.h"

namespace ifx::agent {

// ---------------------------------------------------------------------------------------
// The template notation

namespace {

void Control(std::string &out, std::initializer_list<unsigned char> bytes) {
    out += static_cast<char>(kTemplateEscape);
    for (unsigned char b : bytes) out += static_cast<char>(b);
}

// Section ids: distinct for every section of one template (ids are single bytes; 0 and 0xFF
// are never used).
struct SectionIds {
    unsigned char next = 1;
    unsigned char Take() {
        const unsigned char id = next;
        next = next == 0xFE ? 1 : static_cast<unsigned char>(next + 1);
        return id;
    }
};

unsigned char ArgNumber(std::string_view digits) {
    int n = 0;
    for (char ch : digits) n = n * 10 + (ch - '0');
    return static_cast<unsigned char>(n);
}

// "COL n" of a filter directive.
bool SplitFilter(std::string_view body, std::string_view *column, unsigned char *arg) {
    const size_t sp = body.rfind(' ');
    if (sp == std::string_view::npos) return false;
    *column = body.substr(0, sp);
    *arg = ArgNumber(body.substr(sp + 1));
    return true;
}

void Filter(std::string &out, SectionIds &ids, std::string_view column, unsigned char n, const char *likeTail,
            bool pattern) {
    const unsigned char outer = ids.Take();
    Control(out, {kTplIf, outer, kTplNotMatchAll, static_cast<unsigned char>(n + TemplateArgs::kFilterMark)});
    auto compare = [&](const char *op, const char *tail) {
        out.append(column).append(op).append("'");
        Control(out, {kTplInsert, n});
        out.append("'").append(tail).append(" AND ");
    };
    if (pattern) {
        const unsigned char inner = ids.Take();
        Control(out, {kTplIf, inner, kTplNotMatchAll, static_cast<unsigned char>(n + TemplateArgs::kPatternMark)});
        compare(" LIKE ", likeTail);
        Control(out, {kTplElse, inner});
        compare(" = ", "");
        Control(out, {kTplEnd, inner});
    } else {
        compare(" = ", "");
    }
    Control(out, {kTplEnd, outer});
}

}  // namespace

std::string CompileCatalogTemplate(std::string_view t) {
    std::string out;
    SectionIds ids;
    std::vector<unsigned char> open;  // ids of the sections not yet ended
    size_t i = 0;
    while (i < t.size()) {
        const size_t brace = t.find('{', i);
        if (brace == std::string_view::npos) {
            out.append(t.substr(i));
            break;
        }
        out.append(t.substr(i, brace - i));
        const size_t close = t.find('}', brace);
        const std::string_view body = t.substr(brace + 1, close - brace - 1);
        i = close + 1;
        std::string_view column;
        unsigned char n = 0;
        if (!body.empty() && isdigit(static_cast<unsigned char>(body[0]))) {
            Control(out, {kTplInsert, ArgNumber(body)});
        } else if (body.substr(0, 3) == "if ") {
            open.push_back(ids.Take());
            Control(out, {kTplIf, open.back(), kTplNotMatchAll, ArgNumber(body.substr(3))});
        } else if (body == "else") {
            Control(out, {kTplElse, open.back()});
        } else if (body == "end") {
            Control(out, {kTplEnd, open.back()});
            open.pop_back();
        } else if (body.substr(0, 13) == "match-escape " && SplitFilter(body.substr(13), &column, &n)) {
            Filter(out, ids, column, n, " ESCAPE '\\'", true);
        } else if (body.substr(0, 6) == "match " && SplitFilter(body.substr(6), &column, &n)) {
            Filter(out, ids, column, n, "", true);
        } else if (body.substr(0, 6) == "equal " && SplitFilter(body.substr(6), &column, &n)) {
            Filter(out, ids, column, n, "", false);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Arguments

void TemplateArgs::Set(int n, std::string text) {
    texts_[n - 1] = std::move(text);
    pointers_[n - 1] = texts_[n - 1].data();
}

namespace {

// One pair of single quotes around an owner name is not part of it (a lone quote is).
std::string OwnerText(std::string text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
    return text;
}

// The text as the content of an SQL string literal.
std::string Literal(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out;
}

}  // namespace

void TemplateArgs::Name(int n, const char *text, bool owner) {
    if (!text) return;
    const std::string copy = owner ? OwnerText(text) : std::string(text);
    if (!IsMatchAll(copy.c_str())) Set(n + kFilterMark, "Y");
    Set(n, Literal(copy));
}

void TemplateArgs::Pattern(int n, const char *text, bool owner) {
    if (!text) return;
    std::string copy = owner ? OwnerText(text) : std::string(text);
    // Decided once, on the text as given: whether it filters at all, and whether it is a LIKE
    // pattern. A text of escaped wildcards only loses its escapes here ("\%" is the name "%",
    // not everything) and is compared with = in every block that reads it.
    if (IsMatchAll(copy.c_str())) return Set(n, Literal(copy));
    Set(n + kFilterMark, "Y");
    if (HasWildcard(copy.data())) Set(n + kPatternMark, "L");
    copy.resize(strlen(copy.c_str()));
    Set(n, Literal(copy));
}

void TemplateArgs::Flag(int n, const char *text) {
    if (text) Set(n, text);
}

}  // namespace ifx::agent
