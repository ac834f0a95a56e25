/* A small ODBC 3 application through the Driver Manager scrolling keyset-driven cursors over a
 * whole keyset: every orientation through SQLFetchScroll and SQLExtendedFetch, another
 * connection's update and delete at the next fetch, an ORDER BY column holding NULLs, and what a
 * prepare settles on by statement (kept, static with 01S02, or refused). Prints one "ok:" or
 * "FAILED:" line per check; exits 1 when any failed.
 *   keyset_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"

enum { kRowset = 5, kRows = 12 };

/* The rowset of a cursor bound to one integer column. */
struct rowset {
  SQLINTEGER id[kRowset], n[kRowset];
  SQLLEN idLen[kRowset], nLen[kRowset];
  SQLULEN fetched;
  SQLUSMALLINT status[kRowset];
};

static char prepare_state[6];
static SQLRETURN prepared;

static SQLHSTMT open_keyset(SQLHDBC dbc, const char *sql, struct rowset *r) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &r->fetched, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, r->status, 0);
  SQLBindCol(s, 1, SQL_C_SLONG, r->id, 0, r->idLen);
  prepared = SQLPrepare(s, (SQLCHAR *)sql, SQL_NTS);
  strcpy(prepare_state, prepared == SQL_SUCCESS ? "00000" : state_of(SQL_HANDLE_STMT, s));
  if (!SQL_SUCCEEDED(SQLExecute(s))) printf("FAILED: execute %s (%s)\n", sql, state_of(SQL_HANDLE_STMT, s));
  return s;
}

/* "1,2,3" with "-" for NULL. */
static const char *ids(const struct rowset *r, SQLULEN fetched) {
  static char out[128];
  out[0] = '\0';
  for (SQLULEN i = 0; i < fetched; ++i) {
    char one[16];
    if (r->idLen[i] == SQL_NULL_DATA) snprintf(one, sizeof one, "%s-", i ? "," : "");
    else snprintf(one, sizeof one, "%s%d", i ? "," : "", (int)r->id[i]);
    strcat(out, one);
  }
  return out;
}

static SQLULEN cursor_type(SQLHSTMT s) {
  SQLULEN type = 0;
  SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, NULL);
  return type;
}

struct step {
  SQLSMALLINT orientation;
  SQLLEN offset;
  const char *rows;
};

static const struct step steps[] = {
    {SQL_FETCH_NEXT, 0, "1,2,3,4,5"},      {SQL_FETCH_NEXT, 0, "6,7,8,9,10"},     {SQL_FETCH_PRIOR, 0, "1,2,3,4,5"},
    {SQL_FETCH_LAST, 0, "8,9,10,11,12"},   {SQL_FETCH_ABSOLUTE, 11, "11,12"},     {SQL_FETCH_ABSOLUTE, -2, "11,12"},
    {SQL_FETCH_RELATIVE, -3, "8,9,10,11,12"}, {SQL_FETCH_FIRST, 0, "1,2,3,4,5"}, {SQL_FETCH_RELATIVE, 2, "3,4,5,6,7"},
    {SQL_FETCH_ABSOLUTE, 13, NULL},        {SQL_FETCH_PRIOR, 0, "8,9,10,11,12"},  {SQL_FETCH_ABSOLUTE, -20, NULL},
};

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env;
  SQLHDBC dbc, other;
  if (connect_two(&env, argv, &dbc, &other)) return 1;
  run_sql(dbc, "create table kt (id integer primary key, n integer, name varchar(20))");
  for (int i = 1; i <= kRows; ++i) {
    char sql[96];
    if (i % 4 == 0) snprintf(sql, sizeof sql, "insert into kt values (%d, %d, null)", i, i);
    else snprintf(sql, sizeof sql, "insert into kt values (%d, %d, 'n%d')", i, i, 100 - i);
    run_sql(dbc, sql);
  }

  struct rowset r;
  SQLHSTMT s = open_keyset(dbc, "select id, n from kt order by id", &r);
  check("a keyset-driven cursor over a keyed table stays keyset-driven",
        prepared == SQL_SUCCESS && cursor_type(s) == SQL_CURSOR_KEYSET_DRIVEN);
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    char what[96];
    snprintf(what, sizeof what, "keyset cursor, SQLFetchScroll step %zu (orientation %d, offset %ld)", i + 1,
             steps[i].orientation, (long)steps[i].offset);
    const SQLRETURN rc = SQLFetchScroll(s, steps[i].orientation, steps[i].offset);
    check(what, steps[i].rows ? rc == SQL_SUCCESS && strcmp(ids(&r, r.fetched), steps[i].rows) == 0
                              : rc == SQL_NO_DATA);
  }
  check("a partial rowset marks the rows it lacks", SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 11) == SQL_SUCCESS &&
                                                        r.fetched == 2 && r.status[1] == SQL_ROW_SUCCESS &&
                                                        r.status[2] == SQL_ROW_NOROW);
  SQLLEN count = 0;
  check("the row count is the keyset's", SQLRowCount(s, &count) == SQL_SUCCESS && count == kRows);

  /* Another connection's changes show at the next fetch; deleted rows keep their places. */
  SQLBindCol(s, 2, SQL_C_SLONG, r.n, 0, r.nLen);
  run_sql(other, "update kt set n = 200 where id = 2");
  run_sql(other, "delete from kt where id = 3");
  /* A deleted row's buffers are left as they were: only its status tells. */
  check("another connection's update and delete show at the next fetch",
        SQLFetchScroll(s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS && r.fetched == 5 && r.id[1] == 2 && r.n[1] == 200 &&
            r.status[1] == SQL_ROW_SUCCESS && r.status[2] == SQL_ROW_DELETED && r.id[3] == 4 && r.n[3] == 4 &&
            r.status[3] == SQL_ROW_SUCCESS && r.id[4] == 5);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* ODBC 2's SQLExtendedFetch over a keyset-driven cursor. */
  s = open_keyset(dbc, "select id from kt order by id", &r);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
  SQLSetStmtOption(s, SQL_ROWSET_SIZE, kRowset);
  static const struct step extended[] = {
      {SQL_FETCH_NEXT, 0, "1,2,4,5,6"},  {SQL_FETCH_LAST, 0, "8,9,10,11,12"}, {SQL_FETCH_ABSOLUTE, 10, "11,12"},
      {SQL_FETCH_PRIOR, 0, "6,7,8,9,10"}, {SQL_FETCH_RELATIVE, -3, "2,4,5,6,7"}, {SQL_FETCH_FIRST, 0, "1,2,4,5,6"},
  };
  for (size_t i = 0; i < sizeof extended / sizeof extended[0]; ++i) {
    char what[96];
    snprintf(what, sizeof what, "keyset cursor, SQLExtendedFetch step %zu (orientation %d, offset %ld)", i + 1,
             extended[i].orientation, (long)extended[i].offset);
    SQLULEN got = 0;
    SQLUSMALLINT statuses[kRowset];
    const SQLRETURN rc = SQLExtendedFetch(s, extended[i].orientation, extended[i].offset, &got, statuses);
    check(what, rc == SQL_SUCCESS && strcmp(ids(&r, got), extended[i].rows) == 0);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* NULLs in the ORDER BY column come first, each row once, forward and back. */
  s = open_keyset(dbc, "select id from kt order by name", &r);
  char forward[256] = "", backward[256] = "";
  while (SQLFetchScroll(s, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
    strcat(forward, ids(&r, r.fetched));
    strcat(forward, ";");
  }
  SQLRETURN rc = SQLFetchScroll(s, SQL_FETCH_LAST, 0);
  while (rc == SQL_SUCCESS) {
    char part[256];
    snprintf(part, sizeof part, "%s;%s", ids(&r, r.fetched), backward);
    strcpy(backward, part);
    rc = SQLFetchScroll(s, SQL_FETCH_PRIOR, 0);
  }
  check("an ORDER BY column holding NULLs shows each row once going forward",
        strcmp(forward, "4,8,12,11,10;9,7,6,5,2;1;") == 0);
  /* PRIOR from the second row reads the first rowset (it would start before the first row). */
  check("and going back", strcmp(backward, "4,8,12,11,10;8,12,11,10,9;7,6,5,2,1;") == 0);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* A set function leaves no keys to address rows by: the cursor becomes static. */
  s = open_keyset(dbc, "select count(*) from kt", &r);
  check("a keyset-driven cursor over COUNT(*) becomes static with 01S02",
        prepared == SQL_SUCCESS_WITH_INFO && strcmp(prepare_state, "01S02") == 0 && cursor_type(s) == SQL_CURSOR_STATIC);
  check("and reads the count", SQLFetchScroll(s, SQL_FETCH_NEXT, 0) == SQL_SUCCESS && r.id[0] == kRows - 1);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* What a keyset-driven prepare settles on, by statement. */
  static const struct {
    const char *sql;
    SQLRETURN rc;
    const char *state;
    SQLULEN type;
  } outcomes[] = {
      {"select id, n from kt where n > 3", SQL_SUCCESS, "00000", SQL_CURSOR_KEYSET_DRIVEN},
      {"select n, count(*) from kt group by n", SQL_ERROR, "IM913", SQL_CURSOR_KEYSET_DRIVEN},
      {"select id from kt union select n from kt", SQL_ERROR, "IM914", SQL_CURSOR_KEYSET_DRIVEN},
      {"select a.id from kt a left outer join kt b on a.id = b.n", SQL_ERROR, "IM928", SQL_CURSOR_KEYSET_DRIVEN},
      {"select max(id) from kt", SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
  };
  for (size_t i = 0; i < sizeof outcomes / sizeof outcomes[0]; ++i) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
    SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    const SQLRETURN rc = SQLPrepare(s, (SQLCHAR *)outcomes[i].sql, SQL_NTS);
    const char *got = rc == SQL_SUCCESS ? "00000" : state_of(SQL_HANDLE_STMT, s);
    char what[160];
    snprintf(what, sizeof what, "a keyset-driven prepare of \"%s\" gives %s", outcomes[i].sql, outcomes[i].state);
    check(what, rc == outcomes[i].rc && strcmp(got, outcomes[i].state) == 0 && cursor_type(s) == outcomes[i].type);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }

  run_sql(dbc, "drop table kt");
  return disconnect_two(env, dbc, other);
}
