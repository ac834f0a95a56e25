// The key columns that identify a row of an analysed SELECT's tables: from the best row
// identifier, else the first unique index, else the primary key, each found through the
// catalog operations on the cursor's work cursor and kept per connection by the tables' names.
#pragma once

#include <cstdint>

#include "scrs/scroll_cursor.h"

struct ElemArray;

inline constexpr int32_t kNoKeyColumns = 84;

// Finds the key columns of the tables (TableRef) into the keyset, from the connection's cache
// when the same tables were seen before. 0, 84 when a table has none, or a failure's code.
int32_t KS_GetKeyColDescs(ScrollCursor *c, const ElemArray *tables);
// The three sources; each appends the key columns of the tables not yet done and marks those
// it served (done may be null: every table). 0, 84, or a failure's code.
int32_t KS_GetKeyColDescs_SpCols(ScrollCursor *c, const ElemArray *tables, bool *done);
int32_t KS_GetKeyColDescs_Stats(ScrollCursor *c, const ElemArray *tables, bool *done);
int32_t KS_GetKeyColDescs_PKeys(ScrollCursor *c, const ElemArray *tables, bool *done);
// The types, sizes and digits of key columns that have none yet. 0, 15 or a failure's code.
int32_t KS_CompleteKeyColumns(ScrollCursor *c);

// The 16-byte digest that names a list of tables in the key-column cache: each table's
// qualifier, owner and name, each ended by a separator, so that no two lists share one.
void KS_TablesDigest(const ElemArray *tables, uint8_t out[16]);
