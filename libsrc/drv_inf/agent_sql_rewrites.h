// The statement rewrites of prepare, on text alone: the ORDER BY column the server names in a
// -309 added to the select list, and the TEXT and BYTE literals of an INSERT or UPDATE that the
// server refuses with -617 lifted out into markers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ifx::agent {

bool EqualNoCase(std::string_view a, std::string_view b);

// The text with the column added before " FROM ", qualified by the ORDER BY's own qualifier
// of it or by the first table (or its alias) of the FROM clause; none when the text has no
// " FROM " or "ORDER BY", or two ORDER BY items qualify the column.
std::optional<std::string> RewriteOrderBy(bool delimident, const std::string &text, const std::string &column);
// Items of the ORDER BY list: the most columns one statement can need added.
int OrderByItems(std::string_view text);

// Where a statement's values stand: INSERT INTO table [(columns)] VALUES (...), or UPDATE
// table SET ... (positions into the text).
struct LongLiteralTarget {
    bool insert = false;
    std::string table;
    std::size_t valuesAt = std::string::npos;
    std::size_t parenAt = std::string::npos;
    std::size_t setAt = std::string::npos;
};
// 0, or 68 for any other statement or a part missing.
int32_t FindLongLiteralTarget(const std::string &text, LongLiteralTarget *out);

// A TEXT or BYTE column of the target table.
struct LongColumn {
    int32_t number;  // 0-based, among all the table's columns
    int16_t type;    // 11 BYTE, 12 TEXT
    std::string name;
};

struct LiftedLiteral {
    std::string text;        // between its quotes, doubled quotes made single
    int32_t paramPosition;   // its marker among all markers of the rewritten text
    int32_t valuePosition;   // INSERT: target among the inserted columns; UPDATE: the assignment
    char quote;
    int16_t columnType;
};

struct LiftedText {
    std::string text;
    std::vector<LiftedLiteral> literals;
};

// The text with each literal that is the value of a long column replaced by "?". 0, or 68
// when the statement's shape cannot be followed or no literal was lifted (out is then empty).
int32_t LiftLongLiterals(const std::string &text, const LongLiteralTarget &target, const std::vector<LongColumn> &longs,
                         LiftedText *out);

}  // namespace ifx::agent
