// Identifiers under the data source's quoting and case rules, pseudo-columns and exact catalog
// patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrs/identifiers.h"

namespace {

// Checks how names are folded, quoted, compared and escaped before they reach the catalog or
// generated SQL. Each normalising case goes through one helper, which copies the name into a
// zero-filled field, has it rewritten in place and returns the text up to the first terminator.
// The pseudo-column test feeds one function's answer into that helper as its requote argument, so
// it covers the two working together.
std::string Normalised(const char *name, char quote, int32_t quotedCase, int32_t identifierCase, bool requote,
                       size_t size = 509) {
    std::string buffer(size, '\0');
    // Copying at most size - 1 characters leaves the last zero in place, so even a name that fills
    // the field stays terminated.
    strncpy(buffer.data(), name, size - 1);
    scs_p_NormaliseIdentifier(buffer.data(), size, false, quote, quotedCase, identifierCase, requote);
    return buffer.c_str();
}

TEST(Identifiers, NormalisedAsTheCatalogAndGeneratedSqlUseThem) {
    struct Case {
        const char *name;
        char quote;
        // In these cases identifierCase folds bare names, while a name that arrives in quotes
        // keeps its case under kCaseSensitive.
        int32_t quotedCase, identifierCase;
        bool requote;
        const char *expected;
    };
    const Case cases[] = {
        {"ADMIN", '"', kCaseSensitive, kCaseLower, false, "admin"},
        {"\"ADMIN\"", '"', kCaseSensitive, kCaseLower, false, "ADMIN"},
        {"ADMIN", '"', kCaseSensitive, kCaseLower, true, "\"admin\""},
        {"\"ADMIN\"", '"', kCaseSensitive, kCaseLower, true, "\"ADMIN\""},
        {"ADMIN", 0, kCaseSensitive, kCaseLower, true, "admin"},  // no quote character: never quoted
        {"Mixed", '"', kCaseUpper, kCaseLower, true, "mixed"},    // lower and upper: stored as folded
        {"", '"', kCaseSensitive, kCaseLower, true, ""},
    };
    for (const Case &tc : cases) EXPECT_EQ(Normalised(tc.name, tc.quote, tc.quotedCase, tc.identifierCase, tc.requote), tc.expected) << tc.name;
    // A name that does not fit quoted is cut so that the quoted name fits its field.
    const std::string longest(508, 'a');
    EXPECT_EQ(Normalised(longest.c_str(), 0, kCaseSensitive, kCaseLower, true), longest);
    // The field holds 509 bytes: 506 letters, two quotes and the terminator, so two of the 508
    // letters are dropped.
    EXPECT_EQ(Normalised(longest.c_str(), '"', kCaseSensitive, kCaseLower, true), "\"" + std::string(506, 'a') + "\"");
}

TEST(Identifiers, EqualWhenTheyDenoteOneIdentifier) {
    EXPECT_TRUE(scs_p_IdentifiersEqual(kCaseLower, '"', "abc", "\"abc\"", kCaseSensitive, false));
    EXPECT_TRUE(scs_p_IdentifiersEqual(kCaseLower, '"', "ABC", "abc", kCaseSensitive, false));
    // The quoted name stays ABC while the bare one folds to abc, so they differ.
    EXPECT_FALSE(scs_p_IdentifiersEqual(kCaseLower, '"', "\"ABC\"", "abc", kCaseSensitive, false));
    // Empty names match nothing, not even each other.
    EXPECT_FALSE(scs_p_IdentifiersEqual(kCaseLower, '"', "", "", kCaseSensitive, false));
    EXPECT_FALSE(scs_p_IdentifiersEqual(kCaseLower, '"', nullptr, "a", kCaseSensitive, false));
}

TEST(Identifiers, PseudoColumnsAreNeverQuoted) {
    for (const char *name : {"rowid", "ROWID", "t.rowid", "rownum"}) {
        EXPECT_FALSE(scs_p_PseudoColumnAllowed(name)) << name;
        EXPECT_EQ(Normalised(name, '"', kCaseSensitive, kCaseLower, scs_p_PseudoColumnAllowed(name)).find('"'),
                  std::string::npos);
    }
    EXPECT_TRUE(scs_p_PseudoColumnAllowed("row_id_of"));
    EXPECT_TRUE(scs_p_PseudoColumnAllowed("name"));
}

TEST(Identifiers, ExactPatternsEscapeTheirWildcards) {
    EXPECT_EQ(scs_p_ExactPattern("my_table"), "my\\_table");
    EXPECT_EQ(scs_p_ExactPattern("100%"), "100\\%");
    // The escape character is itself escaped: a\b becomes a\\b.
    EXPECT_EQ(scs_p_ExactPattern("a\\b"), "a\\\\b");
    EXPECT_EQ(scs_p_ExactPattern("plain"), "plain");
}

}  // namespace
