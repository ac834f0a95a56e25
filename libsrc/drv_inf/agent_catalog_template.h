// Catalog templates: the catalog queries are written in a notation that reads like the SQL it
// makes, compiled once into the control sequences of the template form (seam/sql_template.h),
// and expanded with arguments that are the caller's names made into SQL literal contents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ifx::agent {

// The notation:
//   {n}                 argument n
//   {if n} ... {end}    the text when argument n does not match everything; {else} may divide it
//   {equal COL n}       nothing when name n matches everything, else "COL = '{n}' AND"
//   {match COL n}       as {equal}, but "COL LIKE '{n}' AND" when name n is a pattern
//   {match-escape COL n} as {match}, with ESCAPE '\' after the LIKE pattern
// Whether a name filters, and whether it is a pattern, is decided once, before expansion
// (TemplateArgs), so every block of a template reads it the same way.
std::string CompileCatalogTemplate(std::string_view notation);
// count blocks made by block(k) for k = 1 ... count, each followed by separator but the last.
template <class Block>
std::string CatalogBlocks(int count, const char *separator, Block block) {
    std::string out;
    for (int k = 1; k <= count; ++k) {
        if (k > 1) out += separator;
        out += block(std::to_string(k));
    }
    return out;
}

// The alias clause of a result column in block k of a UNION: only the first block names its
// columns. keyword is " AS " or " as ", as the template writes it.
inline std::string BlockAlias(const std::string &k, const char *keyword, const char *name) {
    return k == "1" ? keyword + std::string(name) : std::string();
}

// A template that differs by server kind (OnLine or not), made once for each kind.
template <class Make>
const std::string &ForServerKind(bool online, Make make) {
    static const std::string onlineText = make(true), otherText = make(false);
    return online ? onlineText : otherText;
}

// The arguments of one expansion (1-based), owned here: copies of the caller's names with each
// single quote doubled, flags the operation builds itself, and behind them the marks of the
// names' filters.
class TemplateArgs {
public:
    static constexpr int kCount = 9;         // arguments 1 ... 9
    static constexpr int kFilterMark = 10;   // argument n + 10 is set when name n filters
    static constexpr int kPatternMark = 20;  // argument n + 20 is set when name n is a LIKE pattern

    // A name compared with =; an owner loses one matching pair of single quotes around it.
    void Name(int n, const char *text, bool owner = false);
    // A name pattern: when it holds no unescaped wildcard its escapes are removed and it is
    // compared with =, else with LIKE as it stands.
    void Pattern(int n, const char *text, bool owner = false);
    // A text the operation builds (flags, the table-type list), inserted as it is.
    void Flag(int n, const char *text);
    char **Array() { return pointers_.data(); }
    int32_t Size() const { return kPatternMark + kCount; }

private:
    void Set(int n, std::string text);
    std::array<std::string, kPatternMark + kCount> texts_;
    std::array<char *, kPatternMark + kCount> pointers_{};
};

}  // namespace ifx::agent
