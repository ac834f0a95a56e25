// Type information: the agent answers SQLGetTypeInfo from a static table of type rows, chosen
// by the type asked for, OnLine or not, wide connection or not, and the ODBC version.
#pragma once

#include <cstdint>

#include "drv_inf/agent_cursor.h"
#include "seam/dataset.h"

namespace ifx::agent {

inline constexpr int32_t kNull = -100;  // a NULL cell

struct TypeInfoRow {
    const char *typeName;
    int32_t dataType;
    int32_t columnSize;
    const char *literalPrefix;  // null: NULL
    const char *literalSuffix;
    const char *createParams;
    int32_t nullable, caseSensitive, searchable, unsignedAttribute, fixedPrecScale, autoUniqueValue;
    int32_t minimumScale, maximumScale, sqlDataType, sqlDatetimeSub, numPrecRadix;
};

inline constexpr int kTypeInfoRowCount = 23;
extern const TypeInfoRow kTypeInfoRows[kTypeInfoRowCount];

// The row numbers answered for a request, in order; returns their count (at most 23).
int SelectTypeInfoRows(int16_t sqlType, bool online, bool wide, int32_t odbcVersion, int rows[kTypeInfoRowCount]);

// The next row of the cursor's request, or null at the end.
const TypeInfoRow *TypeInfoRows(AgentCursor *c);
// Up to n rows into out; a block without rows at the end. 0 or a row-block error.
int32_t FetchTypeInfo(AgentCursor *c, uint16_t n, Dataset *out);

}  // namespace ifx::agent
