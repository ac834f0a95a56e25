/*
 * Checks helpers for command text: splitting a line into an argument vector, matching keywords,
 * trimming blanks, finding list items, building file names, and copying strings with or without
 * quotes. Tables of inputs and expected results drive much of it. Vectors go back through
 * free_argument_vector and the string copies through free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/str_util.h"

namespace {

// Copies the words out before the vector is freed, so the result holds no pointers into it. Also
// checks that a null pointer follows the last word.
std::vector<std::string> split(const char *text) {
    int count = -1;
    char **argv = nullptr;
    EXPECT_EQ(split_command_line(text, &count, &argv), 0);
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) words.emplace_back(argv[i]);
    EXPECT_EQ(argv[count], nullptr);
    free_argument_vector(argv);
    return words;
}

using Words = std::vector<std::string>;

TEST(UtilSplitCommandLine, QuoteRules) {
    // The raw strings hand backslashes to the splitter as written. In these cases a backslash
    // disappears before a quote or another backslash and stays before a letter: ab\"cd gives
    // ab"cd, while a\b is unchanged.
    struct Case {
        const char *text;
        Words words;
    } cases[] = {
        {R"(-V 5 -S "my server" -H ab\"cd)", {"-V", "5", "-S", "my server", "-H", "ab\"cd"}},
        {"  \t ", {}},
        {"", {}},
        {"one\ttwo  three ", {"one", "two", "three"}},
        {R"(x"a b"y)", {"xa by"}},           // quotes join pieces into one word
        {R"(a "" b)", {"a", "", "b"}},        // an empty pair is an empty word
        {R"('it"s' "it's")", {"it\"s", "it's"}},  // the other kind is ordinary inside quotes
        {R"(a\b \\ \' c)", {"a\\b", "\\", "'", "c"}},
        {R"("\"quoted\"")", {"\"quoted\""}},
        {R"("tab	inside")", {"tab\tinside"}},
        {R"("unclosed quote)", {"unclosed quote"}},
    };
    for (const auto &c : cases) EXPECT_EQ(split(c.text), c.words) << c.text;
}

TEST(UtilSplitCommandLine, GrowsVectorAndNullTextFails) {
    std::string text;
    Words expect;
    for (int i = 0; i < 23; ++i) {
        // The blank after the last word must not produce an extra empty word.
        text += "w" + std::to_string(i) + " ";
        expect.push_back("w" + std::to_string(i));
    }
    EXPECT_EQ(split(text.c_str()), expect);
    const std::string longword(5000, 'L');  // longer than any fixed word buffer
    EXPECT_EQ(split(longword.c_str()), Words{longword});

    int count = 7;
    // A non-null start value, like the 7 in count, shows that the failing call itself resets both
    // outputs.
    char **argv = reinterpret_cast<char **>(&count);
    EXPECT_EQ(split_command_line(nullptr, &count, &argv), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(argv, nullptr);
    free_argument_vector(nullptr);
}

TEST(UtilKeywords, MatchAndFind) {
    const char *call = "  call proc1";
    // The result points past the keyword and one blank after it: 2 leading blanks, 4 letters and 1
    // blank make 7. Without that blank, as in callproc1, there is no match.
    EXPECT_EQ(match_keyword_nocase("CALL", call), call + 7);
    EXPECT_EQ(match_keyword_nocase("CALL", "callproc1"), nullptr);
    EXPECT_EQ(match_keyword_exact("CALL", call), nullptr);
    const char *sel = "SELECT\t*";
    EXPECT_EQ(match_keyword_exact("SELECT", sel), sel + 7);
    EXPECT_EQ(match_keyword_exact("SELECT", "SELECTED"), nullptr);
    const char *end = " select";
    // match_keyword takes the text first, unlike the two forms above, and 0 ignores case here. The
    // end of the text serves in place of a blank, so the result is the terminator at 1 + 6.
    EXPECT_EQ(match_keyword(end, "SELECT", 0), end + 7);
    EXPECT_EQ(match_keyword("sel", "SELECT", 0), nullptr);

    const char *text = "select * From tab";
    EXPECT_EQ(find_nocase(text, "FROM"), text + 9);
    // An empty search text is found at the terminator, not at the start as with strstr.
    EXPECT_EQ(find_nocase(text, ""), text + strlen(text));
    EXPECT_EQ(find_nocase("ab", "abc"), nullptr);
    EXPECT_EQ(find_nocase(text, "where"), nullptr);

    const char *sp = " \t\n x";
    EXPECT_EQ(skip_blanks(sp), sp + 4);
}

TEST(UtilStrings, TrimAndListPosition) {
    char t[] = "ab \t";
    // The result is the last character kept, here the b. When only blanks were there, the buffer
    // is emptied and the result is null.
    EXPECT_EQ(trim_trailing_blanks(t), t + 1);
    EXPECT_STREQ(t, "ab");
    char blank[] = " \t ";
    EXPECT_EQ(trim_trailing_blanks(blank), nullptr);
    EXPECT_STREQ(blank, "");
    EXPECT_EQ(trim_trailing_blanks(nullptr), nullptr);

    // Positions count from 1, and 0 means not found. An item must match in full up to the comma: B
    // is not found in A,BC, and a blank before the comma also prevents a match.
    struct Case {
        const char *list, *word;
        int pos;
    } cases[] = {{"'TABLE', 'VIEW'", "'VIEW'", 2},  {"'TABLE' , 'VIEW'", "'TABLE'", 0},
                 {"'TABLE', 'VIEW'", "'TABLE'", 1}, {"A,B,C", "C", 3},
                 {"A,BC", "B", 0},                 {nullptr, "A", 0}};
    for (const auto &c : cases) EXPECT_EQ(list_item_position(c.list, c.word), c.pos) << (c.list ? c.list : "null");
}

TEST(UtilStrings, FileNameWithExtension) {
    // Mode 2 adds the extension only where none exists, mode 1 also replaces an existing one, and
    // 0 and 7 strip it. A dot in a directory name or at the start of the file name does not begin
    // an extension.
    struct Case {
        const char *path;
        int mode;
        const char *result;
    } cases[] = {
        {"init", 2, "init.sql"},         {"dir.d/init", 2, "dir.d/init.sql"}, {"dir.d\\init", 2, "dir.d\\init.sql"},
        {"init.txt", 2, "init.txt"},     {"init.txt", 1, "init.sql"},         {"init", 1, "init.sql"},
        {"a/init.txt", 0, "a/init"},     {"a/init.txt", 7, "a/init"},         {"a/.profile", 2, "a/.profile.sql"},
        {"a/.profile", 0, "a/.profile"},
    };
    for (const auto &c : cases) EXPECT_STREQ(file_name_with_extension(c.path, "sql", c.mode), c.result) << c.path;
    // A path this long gives null, not a shortened name.
    const std::string huge(70000, 'p');
    EXPECT_EQ(file_name_with_extension(huge.c_str(), "sql", 2), nullptr);
}

TEST(UtilStrings, ProgramNameIsTheBaseNameInCapitals) {
    std::string exe = program_invocation_short_name;
    const auto dot = exe.rfind('.');
    if (dot != std::string::npos) exe.resize(dot);
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (auto &ch : exe) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(program_name(), exe);
    EXPECT_EQ(program_name(), program_name());  // cached
}

TEST(UtilStrings, CountedQuotedAndUnquotedCopies) {
    // Quotes are removed only as a matching pair, so a lone quote and 'ab" stay as they are. A
    // length of 4 cuts 'ab'cd to 'ab' before the quotes are looked at. Null text gives an empty
    // string.
    struct Case {
        const char *text;
        int64_t len;
        const char *dup, *unquoted;
    } cases[] = {
        {"'abc'", UTIL_NTS, "'abc'", "abc"}, {"\"x\"", UTIL_NTS, "\"x\"", "x"}, {"'", UTIL_NTS, "'", "'"},
        {"'ab\"", UTIL_NTS, "'ab\"", "'ab\""}, {"'ab'cd", 4, "'ab'", "ab"},    {nullptr, UTIL_NTS, "", ""},
        {"''", UTIL_NTS, "''", ""},
    };
    for (const auto &c : cases) {
        // The start value is no usable string, so both calls have to store a pointer before the
        // comparisons read it.
        char *d = reinterpret_cast<char *>(1), *u = reinterpret_cast<char *>(1);
        EXPECT_EQ(dup_counted_string(&d, c.text, c.len), 0);
        EXPECT_EQ(dup_unquoted_string(&u, c.text, c.len), 0);
        EXPECT_STREQ(d, c.dup);
        EXPECT_STREQ(u, c.unquoted);
        free(d);
        free(u);
    }
    struct Q {
        const char *text;
        int64_t len;
        // A blank as the quote character means no quoting and no unquoting. Quotes already in the
        // text are not doubled or escaped: 'ab' quoted with ' becomes ''ab''.
        char q;
        const char *quoted, *unquoted;
    } qs[] = {
        {"abcdef", 3, '"', "\"abc\"", "abc"}, {"abcdef", 3, ' ', "abc", "abc"},
        {"'ab'", UTIL_NTS, '\'', "''ab''", "ab"}, {"'ab'", UTIL_NTS, ' ', "'ab'", "'ab'"},
        {"'ab'", UTIL_NTS, '"', "\"'ab'\"", "'ab'"}, {nullptr, UTIL_NTS, '"', "\"\"", ""},
    };
    for (const auto &c : qs) {
        char *q = quote_string(c.text, c.len, c.q);
        char *u = unquote_string(c.text, c.len, c.q);
        EXPECT_STREQ(q, c.quoted);
        EXPECT_STREQ(u, c.unquoted);
        free(q);
        free(u);
    }
}

}  // namespace
