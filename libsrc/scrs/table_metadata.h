// What the cursor library learns of an analysed SELECT through the catalog operations: its
// tables with their real owners, the tables' columns, what each select-list column is, how the
// ORDER BY relates to the key columns, and how generated SQL names a column or describes it
// as a parameter. Every catalog statement runs on the cursor's work cursor.
#pragma once

#include <cstdint>
#include <string>

#include "scrs/analysis_records.h"
#include "scrs/scroll_cursor.h"
#include "seam/library_hooks.h"

struct ElemArray;

// The text of a catalog cell read by its value kind (at most 508 bytes, UTF-8 when it was
// wide, or when wideText is set for narrow text). 0, or 15 for a kind that holds no text.
int32_t scs_p_ValueText(const Dataset *rows, uint16_t column, uint32_t row, bool wideText, std::string *out);
// Reads the work cursor's catalog result into rows: one block of 10 rows, or every row (in
// blocks of 10 until a short one), then closes it. 0, 16, or the fetch's code after logging
// fetchFailed.
int32_t scs_p_FetchCatalogRows(ScrollCursor *c, Dataset *rows, bool all, const char *fetchFailed);
// An integer cell (kinds 3 to 8). 0 or 15.
int32_t scs_p_ValueInt(const Dataset *rows, uint16_t column, uint32_t row, int32_t *out);

// The first descriptor whose column name equals wanted's, and table and owner when wanted has
// them (byte for byte); null when none. outIndex gets its position.
const ColumnDescriptor *scs_p_FindColDesc(const ElemArray *list, const ColumnDescriptor &wanted, int32_t *outIndex);

// Resolves each table through the tables catalog: qualifier, owner and table become the
// catalog's. 0, 10 (not found; also queued on the cursor), 97 (the name is ambiguous), or the
// catalog operation's code.
int32_t scs_p_GetTblDescs(ScrollCursor *c, ElemArray *tables);
// Appends one column descriptor per column of each table (long columns left out on request).
// 0, 15 for a table without columns, or the catalog operation's code.
int32_t scs_p_GetTblColDescs(ScrollCursor *c, const ElemArray *tables, bool skipLong, ElemArray *out);

// The select list with its star forms expanded; rawItems (when not null) receives the items
// as written. 0, 15, 16.
int32_t scs_p_SelectColsGet(ScrollCursor *c, ElemArray **out, ElemArray **rawItems);
// Gives each plain select-list column its base table, alias, owner and qualifier.
int32_t scs_p_SelectCol_ColDescComplete(ScrollCursor *c);
// Adds the key columns the select list lacks (with addKeyColumns) and writes a select list that
// held a star out again; rewritten tells whether the analysis's output text is new. 0, 15, 16.
int32_t scs_p_SelListAddKeysnXpandWC(ScrollCursor *c, const ElemArray *rawItems, bool *rewritten);
// Whether the descriptor is a key column of the cursor's keyset.
bool scs_p_IsKeyColumn(const ScrollCursor *c, const ColumnDescriptor &d);

// The base names and key-column and expression answers of select-list column n for the agent's
// column attributes (the library's describeBaseColumn hook). 0 or 16.
int32_t scs_DescribeBaseColumn(AgentHandle cursor, uint16_t n, ColumnInfo *info, uint16_t nameFlags,
                               uint32_t rowStep, uint32_t rowCount, ColumnAttrValue *rows);
// Builds and resolves the ORDER BY items. 0, 15, 16, 68 (a position beyond the select list),
// 99 (a position naming an expression).
int32_t scs_p_OrderByItemsGet(ScrollCursor *c);
// Matches ORDER BY items against the key columns and sets keysetColumnCount. 0, 88, 89, 15.
int32_t scs_p_OrderByMatchKeys(ScrollCursor *c);
// Marks each key column with the ORDER BY item (1-based) that matches it last, else 0.
void scs_p_MarkKeySortPositions(ScrollCursor *c);
// Whether an ORDER BY item's names (column, and table and owner when given) name the key.
bool scs_p_SameKey(const ColumnDescriptor &key, const char *column, const char *table, const char *owner);

// How generated SQL names the column: with several tables behind its alias, owner and table,
// or table; the qualifier never.
std::string scs_p_ColumnText(int32_t tableCount, const ColumnDescriptor &d);
// The input parameter description of a key or value column.
ParamDescriptor scs_p_MakeParamDesc(const ColumnDescriptor &d);
// Appends one description per descriptor to paramDescs, then the application's when asked.
// 0 or 16 (paramDescs unchanged).
int32_t scs_p_AddParamDescs(ScrollCursor *c, const ColumnDescriptor *descs, int32_t count, bool withApplication);

inline constexpr int32_t kTableNotFound = 10;
inline constexpr int32_t kAmbiguousTable = 97;
inline constexpr int32_t kOrderByExpression = 99;
inline constexpr int32_t kSyntaxError = 68;
