// What the cursor library offers the agent below it, reached through a record the library
// fills at its installation, so that the agent links without the library (its own tests do).
#pragma once

#include <cstdint>

#include "seam/agent_ops.h"
#include "seam/dataset.h"
#include "seam/shared_records.h"

// Name flags of describeBaseColumn: which ColumnInfo names the library's own replace.
enum LibraryBaseNameFlags : uint16_t {
  kBaseColumnName = 1,  // fullName
  kBaseTableName = 2,   // tableName
  kBaseOwnerName = 4,   // ownerName
  kBaseCatalogName = 8, // catalogName
};

struct LibraryHooks {
  // For select-list column n (1-based) of a cursor whose statement the library analysed: the
  // base names of info (null: none) named by nameFlags, and in the attribute rows (null: none)
  // from index n on, every rowStep-th of rowCount, the key-column (1053) and expression (1055)
  // answers of rows marked not supplied. Nothing happens for a cursor the library did not
  // analyse. 0, or 16 when a name cannot be copied.
  int32_t (*describeBaseColumn)(AgentHandle cursor, uint16_t n, ColumnInfo *info, uint16_t nameFlags,
                                uint32_t rowStep, uint32_t rowCount, ColumnAttrValue *rows);
};

void LibraryHooksSet(const LibraryHooks *hooks);
// Null until a cursor library was installed.
const LibraryHooks *LibraryHooksGet();
