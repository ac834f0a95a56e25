// The ten catalog calls (SQLTables, SQLColumns, SQLStatistics, SQLPrimaryKeys, SQLForeignKeys,
// SQLSpecialColumns, SQLTablePrivileges, SQLColumnPrivileges, SQLProcedures,
// SQLProcedureColumns): each checks and copies its name arguments and opens the catalog result
// as the statement's result set through one catalog operation of the agent. Their callbacks are
// declared with every other call's in odbc/core/dispatcher.h.
#pragma once

namespace ifx::odbc {

// SQLTables' table-type list with every item in single quotes ("TABLE, VIEW" gives
// "'TABLE','VIEW'"): blanks around items and the quotes already there are dropped. Null for a
// null list (or when memory runs out), "" for "", "%" for a list that begins with "%". The
// caller frees the result.
char *TableTypeListQuote(const char *list);

}  // namespace ifx::odbc
