// The head of a stored procedure's source: its parameter list and its RETURNING list read into
// one description per parameter and per return value. The text comes from the server's catalog
// and is read with quotes, parentheses and whole words honoured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ifx::agent {

// One parameter or return value.
struct ProcColumnDesc {
    std::string owner;
    std::string procName;
    int32_t procId = 0;
    int32_t ordinal = 0;      // 1 for the first of its list (parameters and return values apart)
    int16_t columnType = 0;   // SQL_PARAM_INPUT (1) or SQL_RETURN_VALUE (5)
    std::string name;         // "RETURN VALUE" for a return value
    std::string typeName;     // normalised: "INTEGER", "CHAR", "DATETIME YEAR TO SECOND" ...
    int32_t length = 0;       // the digits in parentheses after the type (0 when none)
    int32_t scale = 0;
    int16_t nullable = 2;     // SQL_NULLABLE_UNKNOWN
    bool hasDefault = false;  // the text after DEFAULT, as written
    std::string defaultText;
};

// The items of a parameter list (columnType 1: "name type ...") or of a RETURNING list (5:
// "type ..."), appended to out. Items are split at commas outside quotes and parentheses.
// 0, or 16 when memory runs out.
int32_t ParseProcParams(std::string_view list, int16_t columnType, int32_t procId, const std::string &owner,
                        const std::string &procName, std::vector<ProcColumnDesc> &out);

// The parameters and return values of one procedure's source. 0; 15 when it has no "(", 68
// when the parameter list's parenthesis is not closed; 16.
int32_t ParseProcHeader(const std::string &owner, const std::string &procName, int32_t procId,
                        std::string_view source, std::vector<ProcColumnDesc> &out);

// The Informix type code of a normalised type name, by its first word (so DATETIME with its
// qualifiers is 10); 0, as for CHAR, for a name the server has no code for.
int32_t ProcTypeCode(const std::string &typeName);

}  // namespace ifx::agent
