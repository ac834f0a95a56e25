// Catalog queries: the agent answers the ODBC catalog functions (slots 25 to 34) with SELECTs over
// the Informix system catalog. Each operation expands a catalog template with the caller's names,
// prepares and executes it on the caller's cursor like any statement, overrides the types of the
// leading result columns and installs a per-row callback that rewrites every fetched row into the
// ODBC layout. What the columns, special-columns and procedure-columns operations share with the
// others is here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drv_inf/agent_catalog_template.h"
#include "drv_inf/agent_cursor.h"

namespace ifx::agent {

// The SQL type and length of one leading result column; a length of -1 keeps the size the
// describe gave it. A table ends with {0, 0}.
struct CatalogColumnType {
    int16_t sqlType;
    int32_t length;
};

// Expands the template with the arguments, prepares the text on the cursor and executes it.
// 21 for an unknown cursor, else the first failing step's code, else 0.
int32_t RunCatalogQuery(AgentHandle cursor, std::string_view tmpl, char **args, int32_t argCount);

// Overrides the cursor's leading column records from the table (wide types narrowed on a
// connection that is not wide). With keepValueLayout the value types and lengths stay: the
// records then still describe rows already built in memory.
void SetCatalogColumnTypes(AgentCursor *c, const CatalogColumnType *types, bool keepValueLayout = false);

// Read and write access to the row a per-row callback is called with: the cells the cursor's
// output description points at, before the fetch finishes them (text cells hold narrow text
// then, on wide connections too).
class CatalogRow {
public:
    explicit CatalogRow(AgentCursor *c);
    bool IsNull(int column) const;
    // The text of a text cell; "" when it is NULL or not text.
    const char *Text(int column) const;
    // The first character of a text cell, fixed-width or not; '\0' when it is NULL.
    char First(int column) const;
    void SetText(int column, std::string_view text);
    void SetNull(int column);
    // An integer cell (16 or 32 bits); 0 when it is NULL.
    int32_t Int(int column) const;
    void SetInt(int column, int32_t value);

private:
    const esql_sqlvar *Var(int column) const;
    esql_sqlvar *vars_;
    int count_;
};

// A catalog operation's course on its cursor: the query run and, when it succeeded, the per-row
// callback (none when null) and the column types installed. After a failure nothing is.
int32_t RunCatalogOperation(AgentHandle cursor, std::string_view tmpl, TemplateArgs &args, RowCallback callback,
                            const CatalogColumnType *types);

// An operation's frame: 21 for an unknown cursor or no arguments, else the body's code for the
// cursor, with running out of memory answering 16.
template <class Body>
int32_t CatalogCall(AgentHandle cursor, const CatalogArgs *a, Body body) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c || !a) return 21;
    return CallGuarded([&]() -> int32_t { return body(c); });
}

// Whether the connection's server is OnLine (the catalog is the database, keys have 16 parts).
bool ServerOnline(const AgentCursor *c);

// Arguments 1 to 3: the qualifier, then the owner and the table, compared with = or, when
// patterns is set, as name patterns.
void TableNameArgs(TemplateArgs &args, const CatalogArgs *a, bool patterns);

// The catalog placeholder: a text beginning with Q becomes the database name on an OnLine
// server; anything else, and every value on another server, becomes NULL.
void ApplyCatalogRule(AgentCursor *c, CatalogRow &row, int column);

}  // namespace ifx::agent
