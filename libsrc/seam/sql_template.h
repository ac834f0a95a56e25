// SQL templates: the one format of the driver's generated SQL. A template is SQL text with
// control sequences introduced by the byte 0xFF (which never occurs in the SQL itself):
//
//   0xFF 0x01 n            insert argument n (1-based): its text; nothing for a null
//                          argument; "NULL" when n is 0 or above the argument count
//   0xFF 0x02 id test n    start section id: expanded when the test holds on argument n,
//                          else expansion goes on at the section's next branch
//   0xFF 0x03 id test n    "else if" of section id
//   0xFF 0x04 id           "else" of section id
//   0xFF 0x05 id           end of section id
//
// Any other code byte is dropped with its 0xFF. Tests: 1 the argument matches everything,
// 2 it does not, 3 it holds an unescaped wildcard, 4 it holds none; any other never holds.
// Branches are matched by id only; sections with different ids may nest.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/mem_pool.h"

inline constexpr unsigned char kTemplateEscape = 0xFF;

enum TemplateCode : unsigned char {
  kTplInsert = 0x01,
  kTplIf = 0x02,
  kTplElseIf = 0x03,
  kTplElse = 0x04,
  kTplEnd = 0x05,
};

enum TemplateTest : unsigned char {
  kTplMatchAll = 1,
  kTplNotMatchAll = 2,
  kTplWildcard = 3,
  kTplNoWildcard = 4,
};

// Appends the expansion of the template and a terminating NUL to the object being built in
// the pool; the caller seals it. Returns 0. The arguments are NUL-terminated texts or null;
// tests 3 and 4 may unescape an argument in place (so pass copies of the caller's texts).
// A NUL where text or a code byte is due ends the template, and so does the end of the view;
// a control sequence cut short by the end ends the expansion. Operand bytes are read from
// the view as they are, so only a view (not a NUL-terminated text) can hold a 0 operand.
int32_t SqlTemplateExpand(mem_pool *pool, std::string_view tmpl, char **args, int32_t argCount);
int32_t SqlTemplateExpand(mem_pool *pool, const char *tmpl, char **args, int32_t argCount);

// True for a null text, for exactly "%", and for an empty or all-blank text.
bool IsMatchAll(const char *text);

// True when a "_" or "%" is the first character or stands after anything but a backslash.
// Otherwise, when the text holds escaped wildcards only, each backslash standing directly
// before a "_" or "%" is removed in place; false. False for a null or empty text.
bool HasWildcard(char *text);
