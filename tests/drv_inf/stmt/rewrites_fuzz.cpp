// Fuzzes the statement rewrites of prepare on application text. Beyond the sanitizers it
// checks: an ORDER BY rewrite keeps the text before " FROM " and from it on, and adds the
// column; a statement target lies inside the text; lifted literals leave a text no longer
// than the statement, with a marker for each and marker positions in order.
//
// Input: the first byte chooses the rewrite (bit 0: lift literals, else ORDER BY) and bit 1
// delimited identifiers; for the ORDER BY rewrite the column runs to the first line feed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drv_inf/agent_sql_rewrites.h"

using namespace ifx::agent;

namespace {

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::size_t FindFrom(const std::string &s) {
    for (std::size_t i = 0; i + 6 <= s.size(); ++i)
        if (EqualNoCase(std::string_view(s).substr(i, 6), " FROM ")) return i;
    return std::string::npos;
}

void FuzzOrderBy(bool delimident, const std::string &input) {
    const std::size_t nl = input.find('\n');
    const std::string column = nl == std::string::npos ? "b" : input.substr(0, nl);
    const std::string text = nl == std::string::npos ? input : input.substr(nl + 1);
    (void)OrderByItems(text);
    const std::optional<std::string> r = RewriteOrderBy(delimident, text, column);
    if (!r) return;
    const std::size_t from = FindFrom(text);
    Check(from != std::string::npos, "a rewrite needs FROM");
    Check(r->compare(0, from + 2, text.substr(0, from) + ", ") == 0, "the text before FROM is kept");
    const std::string tail = text.substr(from);
    Check(r->size() > text.size() && r->compare(r->size() - tail.size(), tail.size(), tail) == 0,
          "the text from FROM on is kept");
    Check(r->find(column, from) != std::string::npos, "the column is added");
}

void FuzzLift(const std::string &text) {
    LongLiteralTarget target;
    if (FindLongLiteralTarget(text, &target) != 0) return;
    Check(!target.table.empty(), "a target names its table");
    Check(target.insert ? target.valuesAt < text.size() && target.parenAt < text.size() : target.setAt < text.size(),
          "the target lies inside the text");
    static const std::vector<LongColumn> longs = {{0, 12, "a"}, {2, 12, "notes"}, {3, 11, "pic"}};
    LiftedText out;
    if (LiftLongLiterals(text, target, longs, &out) != 0) {
        Check(out.text.empty() && out.literals.empty(), "a failed lift leaves nothing");
        return;
    }
    Check(!out.literals.empty(), "a lift lifts something");
    Check(out.text.size() + out.literals.size() <= text.size(), "each literal becomes one marker");
    int32_t markers = 0;
    for (char ch : out.text) markers += ch == '?';
    int32_t last = -1;
    for (const LiftedLiteral &l : out.literals) {
        Check(l.paramPosition > last && l.paramPosition < markers, "marker positions in order and in range");
        Check(l.quote == '\'' || l.quote == '"', "literals are quoted");
        last = l.paramPosition;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) FuzzLift(input);
    else FuzzOrderBy((data[0] & 2) != 0, input);
    return 0;
}
