/* A small ODBC 3 application through the Driver Manager scrolling cursors: a static cursor read
 * with every orientation through SQLFetchScroll and SQLExtendedFetch against what a forward-only
 * cursor reads; keyset-driven and dynamic cursors over a table without key columns, which run as
 * static ones (01S02 at the prepare); NULLs in the ORDER BY column come first. Prints one "ok:"
 * or "FAILED:" line per check; exits 1 when any failed.
 *   cursor_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"

enum { kRowset = 5, kRows = 12 };

/* The SQLSTATE the last prepare left. */
static char prepare_state[6];

/* A statement of the given cursor type with rowset 5 over "select n from t order by n". */
static SQLHSTMT open_cursor(SQLHDBC dbc, SQLULEN type, SQLINTEGER *n, SQLLEN *len, SQLULEN *fetched,
                            SQLUSMALLINT *status, SQLRETURN *prepared) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0);
  SQLBindCol(s, 1, SQL_C_SLONG, n, 0, len);
  *prepared = SQLPrepare(s, (SQLCHAR *)"select n from t order by n", SQL_NTS);
  strcpy(prepare_state, state_of(SQL_HANDLE_STMT, s));
  SQLExecute(s);
  return s;
}

/* The rowset as text: "1,2,3" with "-" for NULL. */
static const char *rowset(const SQLINTEGER *n, const SQLLEN *len, SQLULEN fetched) {
  static char out[128];
  out[0] = '\0';
  for (SQLULEN i = 0; i < fetched; ++i) {
    char one[16];
    if (len[i] == SQL_NULL_DATA) snprintf(one, sizeof one, "%s-", i ? "," : "");
    else snprintf(one, sizeof one, "%s%d", i ? "," : "", (int)n[i]);
    strcat(out, one);
  }
  return out;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS, (SQLCHAR *)argv[3],
                                SQL_NTS))) {
    printf("FAILED: connect (%s)\n", state_of(SQL_HANDLE_DBC, dbc));
    return 1;
  }
  run_sql(dbc, "create table t (n integer)");
  run_sql(dbc, "insert into t values (null)");
  for (int i = 1; i < kRows; ++i) {
    char sql[64];
    snprintf(sql, sizeof sql, "insert into t values (%d)", i);
    run_sql(dbc, sql);
  }

  SQLINTEGER n[kRowset];
  SQLLEN len[kRowset];
  SQLULEN fetched = 0;
  SQLUSMALLINT status[kRowset];
  SQLRETURN prepared;

  /* What a forward-only cursor reads, rowset by rowset. */
  char forward[512] = "";
  SQLHSTMT s = open_cursor(dbc, SQL_CURSOR_FORWARD_ONLY, n, len, &fetched, status, &prepared);
  while (SQLFetchScroll(s, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
    strcat(forward, rowset(n, len, fetched));
    strcat(forward, ";");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  check("a forward-only cursor reads NULL first and every row", strcmp(forward, "-,1,2,3,4;5,6,7,8,9;10,11;") == 0);

  s = open_cursor(dbc, SQL_CURSOR_STATIC, n, len, &fetched, status, &prepared);
  check("a static cursor is kept", prepared == SQL_SUCCESS);
  struct {
    SQLSMALLINT orientation;
    SQLLEN offset;
    const char *rows;
  } steps[] = {
      {SQL_FETCH_NEXT, 0, "-,1,2,3,4"}, {SQL_FETCH_NEXT, 0, "5,6,7,8,9"}, {SQL_FETCH_PRIOR, 0, "-,1,2,3,4"},
      {SQL_FETCH_LAST, 0, "7,8,9,10,11"}, {SQL_FETCH_ABSOLUTE, 11, "10,11"}, {SQL_FETCH_ABSOLUTE, -2, "10,11"},
      {SQL_FETCH_RELATIVE, -3, "7,8,9,10,11"}, {SQL_FETCH_FIRST, 0, "-,1,2,3,4"}, {SQL_FETCH_RELATIVE, 2, "2,3,4,5,6"},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    char what[96];
    snprintf(what, sizeof what, "static cursor, step %zu (orientation %d, offset %ld)", i + 1, steps[i].orientation,
             (long)steps[i].offset);
    SQLRETURN rc = SQLFetchScroll(s, steps[i].orientation, steps[i].offset);
    check(what, rc == SQL_SUCCESS && strcmp(rowset(n, len, fetched), steps[i].rows) == 0);
  }
  check("a partial rowset marks the rows it lacks",
        SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 11) == SQL_SUCCESS && fetched == 2 && status[1] == SQL_ROW_SUCCESS &&
            status[2] == SQL_ROW_NOROW);
  check("beyond the last row there is no data", SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 13) == SQL_NO_DATA);
  check("and before the first", SQLFetchScroll(s, SQL_FETCH_PRIOR, 0) == SQL_SUCCESS &&
                                    SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, -20) == SQL_NO_DATA);
  SQLLEN count = 0;
  check("the row count of a static cursor is the result's", SQLRowCount(s, &count) == SQL_SUCCESS && count == kRows);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* ODBC 2's SQLExtendedFetch over the same static cursor. */
  s = open_cursor(dbc, SQL_CURSOR_STATIC, n, len, &fetched, status, &prepared);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
  SQLSetStmtOption(s, SQL_ROWSET_SIZE, kRowset);
  SQLULEN got = 0;
  SQLUSMALLINT statuses[kRowset];
  check("SQLExtendedFetch reads the last rowset",
        SQLExtendedFetch(s, SQL_FETCH_LAST, 0, &got, statuses) == SQL_SUCCESS && strcmp(rowset(n, len, got), "7,8,9,10,11") == 0);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* Keyset-driven and dynamic cursors over a table without key columns run as static ones. */
  SQLULEN types[] = {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC};
  for (int i = 0; i < 2; ++i) {
    s = open_cursor(dbc, types[i], n, len, &fetched, status, &prepared);
    SQLULEN type = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, NULL);
    check(i ? "a dynamic cursor without keys becomes static with 01S02"
            : "a keyset-driven cursor without keys becomes static with 01S02",
          prepared == SQL_SUCCESS_WITH_INFO && strcmp(prepare_state, "01S02") == 0 &&
              type == SQL_CURSOR_STATIC);
    check("and reads the last rowset",
          SQLFetchScroll(s, SQL_FETCH_LAST, 0) == SQL_SUCCESS && strcmp(rowset(n, len, fetched), "7,8,9,10,11") == 0);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  run_sql(dbc, "drop table t");
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed;
}
