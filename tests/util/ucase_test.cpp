/*
 * Checks the case tables and the functions over them from the bottom up: first the order of the
 * raw entries and that each one can be looked up, then single code points, then whole UTF-8
 * strings changed in their own buffer. The later tests rest on the first, since a mapping is found
 * through the tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/ucase.h"

namespace {

TEST(UtilCaseTables, CountsAndOrder) {
    EXPECT_EQ(ucase_lower_count, 749);
    EXPECT_EQ(ucase_upper_count, 759);
    struct Table {
        const uint32_t *entries;
        int count;
    };
    for (Table t : {Table{ucase_lower_table, ucase_lower_count}, Table{ucase_upper_table, ucase_upper_count}}) {
        const uint32_t *table = t.entries;
        const int count = t.count;
        // The low 18 bits of an entry are its code point. Strictly rising also rules out
        // duplicates.
        for (int i = 1; i < count; ++i) ASSERT_LT(table[i - 1] & 0x3FFFF, table[i] & 0x3FFFF) << i;
        for (int i = 0; i < count; ++i) ASSERT_NE(unicode_case_delta(count, table, table[i] & 0x3FFFF), 0) << i;
    }
}

TEST(UtilCaseTables, Mappings) {
    struct Case {
        uint32_t cp, lower, upper;
    } cases[] = {
        {'A', 'a', 'A'},           {'z', 'z', 'Z'},           {0x00E4, 0x00E4, 0x00C4},
        {0x00FF, 0x00FF, 0x0178},  {0x0131, 0x0131, 0x0049},  {0x0130, 0x0069, 0x0130},
        {0x212A, 0x006B, 0x212A},  {0x212B, 0x00E5, 0x212B},  {0x2126, 0x03C9, 0x2126},
        {0x01C5, 0x01C6, 0x01C4},  {0x1F80, 0x1F80, 0x1F88},  {0x03C2, 0x03C2, 0x03A3},
        {0x03F2, 0x03F2, 0x03A3},  {0x10400, 0x10428, 0x10400}, {0x1044D, 0x1044D, 0x10425},
        {0x4E2D, 0x4E2D, 0x4E2D},  {'5', '5', '5'},           {0xFF21, 0xFF41, 0xFF21},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(unicode_to_lower(c.cp), c.lower) << std::hex << c.cp;
        EXPECT_EQ(unicode_to_upper(c.cp), c.upper) << std::hex << c.cp;
    }
}

TEST(UtilCaseTables, InPlaceChange) {
    struct Case {
        std::string in;
        bool upper;
        int64_t size;
        std::string out;
    } cases[] = {
        {"\xC3\xA4" "b", true, -1, "\xC3\x84" "B"},
        {"\xC4\xB1x", true, -1, "IX"},  // dotless i: one byte shorter
        {"\xE2\x84\xAA" "elvin", false, -1, "kelvin"},
        {"\xF0\x90\x90\x80", false, -1, "\xF0\x90\x90\xA8"},  // Deseret
        {"\xC3\xA4\xC3\xA4\xC3\xA4", true, 6, "\xC3\x84\xC3\x84"},  // whole characters in size - 1
        {"a\xFF" "b", true, 16, "A\xEF\xBF\xBD" "B"},
        {"MiXeD", false, 3, "mi"},
    };
    for (const auto &c : cases) {
        // The zeros end the string for the cases with size -1.
        char buf[32] = {0};
        c.in.copy(buf, c.in.size());
        // With size 6, three two-byte letters leave two: 4 bytes and the terminator fit, 6 and the
        // terminator do not. A bad byte becomes three bytes, so "a\xFFb" grows from 3 to 5.
        char *r = c.upper ? utf8_upper_in_place(buf, c.size) : utf8_lower_in_place(buf, c.size);
        EXPECT_EQ(r, buf);
        EXPECT_EQ(std::string(buf), c.out) << testing::PrintToString(c.in);
    }
    EXPECT_EQ(utf8_upper_in_place(nullptr, 10), nullptr);
}

}  // namespace
