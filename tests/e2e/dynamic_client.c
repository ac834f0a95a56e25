/* A small ODBC 3 application through the Driver Manager scrolling dynamic cursors and mixed
 * cursors (keyset-driven with keyset size 10) over a keyed table whose ORDER BY column holds
 * NULLs, rowset 5: every orientation through SQLFetchScroll and SQLExtendedFetch as one table
 * (HY106 where refused), each row once going forward and the rowsets going back, and another
 * connection's insert and update on the next fetch. Prints one "ok:" or "FAILED:" line per
 * check; exits 1 when any failed.
 *   dynamic_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"

enum { kRowset = 5, kRows = 12 };

/* The table's rows in the order of "order by name": NULL names first (by key), then by name. */
static const int kOrder[kRows] = {2, 4, 6, 8, 10, 12, 11, 9, 7, 5, 3, 1};

struct Cursor {
  SQLHSTMT s;
  SQLINTEGER id[kRowset], v[kRowset];
  SQLLEN idLen[kRowset], vLen[kRowset];
  SQLULEN fetched;
  SQLUSMALLINT status[kRowset];
};

/* A dynamic cursor (keyset 0) or a mixed one (keyset 10) over the table. */
static int open_cursor(SQLHDBC dbc, struct Cursor *c, int mixed) {
  memset(c, 0, sizeof *c);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c->s);
  SQLSetStmtAttr(c->s, SQL_ATTR_CURSOR_TYPE,
                 (SQLPOINTER)(SQLULEN)(mixed ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_DYNAMIC), 0);
  if (mixed) SQLSetStmtAttr(c->s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)10, 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROWS_FETCHED_PTR, &c->fetched, 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROW_STATUS_PTR, c->status, 0);
  SQLBindCol(c->s, 1, SQL_C_SLONG, c->id, 0, c->idLen);
  SQLBindCol(c->s, 2, SQL_C_SLONG, c->v, 0, c->vLen);
  SQLRETURN rc = SQLExecDirect(c->s, (SQLCHAR *)"select id, v from d order by name", SQL_NTS);
  SQLULEN type = 0;
  SQLGetStmtAttr(c->s, SQL_ATTR_CURSOR_TYPE, &type, 0, NULL);
  return rc == SQL_SUCCESS && type == (mixed ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_DYNAMIC);
}

/* The rowset's keys as text, "2,4,6". */
static const char *keys(const struct Cursor *c, SQLULEN rows) {
  static char out[128];
  out[0] = '\0';
  for (SQLULEN i = 0; i < rows; ++i) {
    char one[16];
    snprintf(one, sizeof one, "%s%d", i ? "," : "", (int)c->id[i]);
    strcat(out, one);
  }
  return out;
}

/* The keys of rows first .. first + n - 1 in the result's order. */
static const char *expected(int first, int n) {
  static char out[128];
  out[0] = '\0';
  for (int i = 0; i < n; ++i) {
    char one[16];
    snprintf(one, sizeof one, "%s%d", i ? "," : "", kOrder[first + i]);
    strcat(out, one);
  }
  return out;
}

/* One scroll through SQLFetchScroll or SQLExtendedFetch; rows gets the rows fetched. */
static SQLRETURN scroll(struct Cursor *c, int extended, SQLSMALLINT orientation, SQLLEN offset, SQLULEN *rows) {
  SQLRETURN rc;
  if (extended) {
    SQLULEN n = 0;
    rc = SQLExtendedFetch(c->s, (SQLUSMALLINT)orientation, offset, &n, c->status);
    *rows = n;
  } else {
    rc = SQLFetchScroll(c->s, orientation, offset);
    *rows = c->fetched;
  }
  return rc;
}

static void orientations(SQLHDBC dbc, int mixed, int extended) {
  static const struct {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    const char *state;  /* of an error */
    int first, n;
  } cases[] = {
      {SQL_FETCH_FIRST, 0, SQL_SUCCESS, NULL, 0, 5},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, NULL, 5, 5},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, NULL, 10, 2},
      {SQL_FETCH_NEXT, 0, SQL_NO_DATA, NULL, 0, 0},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, NULL, 7, 5}, /* from after the end: the last rowset */
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, NULL, 2, 5},
      {SQL_FETCH_RELATIVE, -1, SQL_SUCCESS, NULL, 1, 5},
      {SQL_FETCH_RELATIVE, 2, SQL_SUCCESS, NULL, 3, 5},
      {SQL_FETCH_LAST, 0, SQL_SUCCESS, NULL, 7, 5},
      {SQL_FETCH_ABSOLUTE, 1, SQL_ERROR, "HY106", 0, 0},
      {SQL_FETCH_BOOKMARK, 0, SQL_ERROR, "HY106", 0, 0},
      {SQL_FETCH_FIRST, 0, SQL_SUCCESS, NULL, 0, 5},
      {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, NULL, 0, 0}, /* before the start */
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, NULL, 0, 5},  /* from before the start: the first rowset */
  };
  struct Cursor c;
  char what[160];
  snprintf(what, sizeof what, "%s cursor opens as asked (%s)", mixed ? "mixed" : "dynamic",
           extended ? "SQLExtendedFetch" : "SQLFetchScroll");
  check(what, open_cursor(dbc, &c, mixed));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SQLULEN rows = 0;
    const SQLRETURN rc = scroll(&c, extended, cases[i].orientation, cases[i].offset, &rows);
    const char *state = rc == SQL_ERROR ? state_of(SQL_HANDLE_STMT, c.s) : "";
    int ok = rc == cases[i].rc;
    if (ok && cases[i].state) ok = strcmp(state, cases[i].state) == 0;
    if (ok && rc == SQL_SUCCESS) ok = rows == (SQLULEN)cases[i].n && strcmp(keys(&c, rows), expected(cases[i].first, cases[i].n)) == 0;
    snprintf(what, sizeof what, "%s %s case %zu: orientation %d offset %ld gives %d %s [%s]", mixed ? "mixed" : "dynamic",
             extended ? "extended" : "scroll", i, cases[i].orientation, (long)cases[i].offset, rc, state,
             rc == SQL_SUCCESS ? keys(&c, rows) : "");
    check(what, ok);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);
}

/* NEXT from before the start to the end shows each row once, in order; PRIOR from after the
 * end back to the start gives the rowsets that end where the previous one began. */
static void both_ways(SQLHDBC dbc, int mixed) {
  struct Cursor c;
  check(mixed ? "mixed cursor for both ways" : "dynamic cursor for both ways", open_cursor(dbc, &c, mixed));
  char seen[256] = "";
  SQLULEN rows = 0;
  while (scroll(&c, 0, SQL_FETCH_NEXT, 0, &rows) == SQL_SUCCESS) {
    if (seen[0]) strcat(seen, ",");
    strcat(seen, keys(&c, rows));
  }
  char what[300];
  snprintf(what, sizeof what, "%s: NEXT to the end shows each row once [%s]", mixed ? "mixed" : "dynamic", seen);
  check(what, strcmp(seen, expected(0, kRows)) == 0);
  char back[256] = "";
  while (scroll(&c, 0, SQL_FETCH_PRIOR, 0, &rows) == SQL_SUCCESS) {
    if (back[0]) strcat(back, "|");
    strcat(back, keys(&c, rows));
  }
  char want[256];
  snprintf(want, sizeof want, "%s|", expected(7, 5));
  strcat(want, expected(2, 5));
  strcat(want, "|");
  strcat(want, expected(0, 5));
  snprintf(what, sizeof what, "%s: PRIOR back to the start [%s]", mixed ? "mixed" : "dynamic", back);
  check(what, strcmp(back, want) == 0);
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);
}

/* Another connection's insert shows on a dynamic cursor's next fetch, its update on both. */
static void other_users(SQLHDBC dbc, SQLHDBC other) {
  struct Cursor dyn, mix;
  SQLULEN rows = 0;
  check("cursors for other users' changes", open_cursor(dbc, &dyn, 0) && open_cursor(dbc, &mix, 1));
  scroll(&dyn, 0, SQL_FETCH_FIRST, 0, &rows);
  scroll(&mix, 0, SQL_FETCH_FIRST, 0, &rows);
  run_sql(other, "insert into d values (13, null, 0)");
  run_sql(other, "update d set v = 99 where id = 4");
  check("dynamic: another connection's insert shows",
        scroll(&dyn, 0, SQL_FETCH_FIRST, 0, &rows) == SQL_SUCCESS && strcmp(keys(&dyn, rows), "2,4,6,8,10") == 0 &&
            SQL_SUCCEEDED(scroll(&dyn, 0, SQL_FETCH_NEXT, 0, &rows)) && dyn.id[0] == 12 && dyn.id[1] == 13);
  check("dynamic: another connection's update shows",
        scroll(&dyn, 0, SQL_FETCH_FIRST, 0, &rows) == SQL_SUCCESS && dyn.id[1] == 4 && dyn.v[1] == 99);
  check("mixed: another connection's update shows",
        scroll(&mix, 0, SQL_FETCH_FIRST, 0, &rows) == SQL_SUCCESS && mix.id[1] == 4 && mix.v[1] == 99);
  run_sql(other, "delete from d where id = 13");
  run_sql(other, "update d set v = 0 where id = 4");
  SQLFreeHandle(SQL_HANDLE_STMT, dyn.s);
  SQLFreeHandle(SQL_HANDLE_STMT, mix.s);
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env;
  SQLHDBC dbc, other;
  if (connect_two(&env, argv, &dbc, &other)) return 1;
  run_sql(dbc, "create table d (id integer primary key, name varchar(10), v integer)");
  for (int id = 1; id <= kRows; ++id) {
    char sql[96];
    if (id % 2 == 0) snprintf(sql, sizeof sql, "insert into d values (%d, null, 0)", id);
    else snprintf(sql, sizeof sql, "insert into d values (%d, 'n%02d', 0)", id, 20 - id);
    run_sql(dbc, sql);
  }
  for (int mixed = 0; mixed < 2; ++mixed) {
    orientations(dbc, mixed, 0);
    orientations(dbc, mixed, 1);
    both_ways(dbc, mixed);
  }
  other_users(dbc, other);
  run_sql(dbc, "drop table d");
  return disconnect_two(env, dbc, other);
}
