// The constant answers of the agent's SQLGetInfo items, one row per information type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifx::agent {

enum class InfoItemKind : std::uint8_t {
    Integer,   // a 32-bit number
    Text,      // a constant text
    Computed,  // depends on the connection or the build; answered by agent_getinfo.cpp
};

struct InfoItemRow {
    std::uint16_t item;  // the ODBC information type
    InfoItemKind kind;
    std::uint32_t value;  // Integer rows
    const char *text;     // Text rows
};

// Sorted by item; items without a row are not answered.
extern const InfoItemRow kInfoItems[];
extern const std::size_t kInfoItemCount;

// The row of an item, or null when the agent does not answer it.
const InfoItemRow *FindInfoItem(std::uint32_t item);

}  // namespace ifx::agent
