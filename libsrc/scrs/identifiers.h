// Identifiers as the data source's quoting and case rules make them: the form the catalog and
// the generated SQL use, comparisons, the pseudo-columns a data source knows, and catalog
// search patterns made exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Identifier cases (SQL_IDENTIFIER_CASE and SQL_QUOTED_IDENTIFIER_CASE).
inline constexpr int32_t kCaseUpper = 1;
inline constexpr int32_t kCaseLower = 2;
inline constexpr int32_t kCaseSensitive = 3;
inline constexpr int32_t kCaseMixed = 4;

// Rewrites the identifier in place (a buffer of `size` bytes, at least 2) into its catalog and
// generated-SQL form: a quoted name is unquoted and folded by the quoted-identifier case, any
// other by the identifier case; with a quote character and requote the result is quoted again
// (an unquoted name too, unless the two cases say an unquoted name already is the stored one).
// A result that does not fit is cut so that the quoted name fits, never splitting a character.
void scs_p_NormaliseIdentifier(char *name, size_t size, bool wide, char quote, int32_t quotedCase,
                               int32_t identifierCase, bool requote);
// Whether two names denote the same identifier; an empty or null name is never equal.
bool scs_p_IdentifiersEqual(int32_t identifierCase, char quote, const char *a, const char *b, int32_t quotedCase,
                            bool wide);
// Whether a column name may be quoted: never a pseudo-column (rowid, rownum), which a server
// knows only bare.
bool scs_p_PseudoColumnAllowed(const char *columnName);

// A name without the quote characters around it (unchanged when not quoted or quote is 0).
std::string scs_p_Unquote(std::string_view name, char quote);
// name wrapped in quote characters (unchanged for quote 0).
std::string scs_p_Quote(std::string_view name, char quote);
// A catalog search pattern that matches the name only: "_", "%" and "\" escaped with "\".
std::string scs_p_ExactPattern(std::string_view name);
