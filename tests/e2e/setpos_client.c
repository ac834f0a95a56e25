/* A small ODBC 3 application through the Driver Manager changing rows through cursors:
 * SQLSetPos and SQLBulkOperations on static and keyset-driven cursors over a keyed table: the
 * requests the driver refuses, a refresh of a static cursor that gives back what its rowset holds,
 * and one of a keyset-driven cursor that shows another connection's update and delete. Prints one
 * "ok:" or "FAILED:" line per check; exits 1 when any failed.
 *   setpos_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"
#include "rowset_cursor.h"

enum { kRows = 7 };

static const char kSelect[] = "select id, name, amount from sp order by id";

/* A call that must fail with the given SQLSTATE. */
static void refused(const char *what, SQLHSTMT s, SQLRETURN rc, const char *state) {
  char line[160];
  snprintf(line, sizeof line, "%s (%s)", what, state);
  check(line, rc == SQL_ERROR && strcmp(state_of(SQL_HANDLE_STMT, s), state) == 0);
}

/* The table as text, read on a connection of its own: "id:name;" per row by id. */
static const char *contents(SQLHDBC dbc) {
  static char out[1024];
  out[0] = '\0';
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLExecDirect(s, (SQLCHAR *)"select id, name from sp order by id", SQL_NTS);
  SQLINTEGER id;
  char name[32];
  SQLLEN len[2];
  SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &len[0]);
  SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name, &len[1]);
  while (SQL_SUCCEEDED(SQLFetch(s))) {
    char one[64];
    snprintf(one, sizeof one, "%d:%s;", (int)id, len[1] == SQL_NULL_DATA ? "-" : name);
    if (strlen(out) + strlen(one) < sizeof out) strcat(out, one);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return out;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env;
  SQLHDBC dbc, other;
  if (connect_two(&env, argv, &dbc, &other)) return 1;
  run_sql(dbc, "create table sp (id integer not null primary key, name varchar(20), amount decimal(32,10))");
  for (int i = 1; i <= kRows; ++i) {
    char sql[128];
    snprintf(sql, sizeof sql, "insert into sp values (%d, 'n%d', %d.5)", i, i, i);
    run_sql(dbc, sql);
  }

  struct cursor c;
  open_cursor(dbc, &c, SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, kSelect);
  check("a static cursor reads its first rowset", c.fetched == kRowset && c.rows[4].id == 5);
  refused("row 65537 of a 5-row rowset is out of range", c.s, SQLSetPos(c.s, 65537, SQL_POSITION, SQL_LOCK_NO_CHANGE),
          "HY107");
  refused("a lock other than no change is not supported", c.s, SQLSetPos(c.s, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE),
          "HYC00");
  refused("a bulk delete needs bookmarks", c.s, SQLBulkOperations(c.s, SQL_DELETE_BY_BOOKMARK), "HY092");

  /* A refresh of a static cursor gives back what the rowset holds, the rows' statuses with it. */
  strcpy(c.rows[1].name, "changed");
  c.status[1] = 99;
  check("a refresh of row 2 gives its values back",
        SQLSetPos(c.s, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && strcmp(c.rows[1].name, "n2") == 0 &&
            c.status[1] == SQL_ROW_SUCCESS);
  strcpy(c.rows[0].name, "changed");
  strcpy(c.rows[4].amount, "changed");
  check("a refresh of the rowset gives every row back",
        SQLSetPos(c.s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && strcmp(c.rows[0].name, "n1") == 0 &&
            strncmp(c.rows[4].amount, "5.5", 3) == 0);
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);

  /* Another connection changes rows 2 and 3 under a static and a keyset-driven cursor: the
   * static cursor's refresh gives back what it holds, the keyset-driven one's shows the change. */
  struct cursor k;
  open_cursor(dbc, &c, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, kSelect);
  open_cursor(dbc, &k, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kSelect);
  SQLULEN type = 0;
  SQLGetStmtAttr(k.s, SQL_ATTR_CURSOR_TYPE, &type, 0, NULL);
  check("the keyed table keeps a keyset-driven cursor", type == SQL_CURSOR_KEYSET_DRIVEN && k.fetched == kRowset);
  run_sql(other, "update sp set name = 'other' where id = 2");
  run_sql(other, "delete from sp where id = 3");
  check("a static cursor's refresh keeps the row it read",
        SQLSetPos(c.s, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && strcmp(c.rows[1].name, "n2") == 0);
  check("a keyset-driven cursor's refresh of the rowset shows the other connection's update and delete",
        SQLSetPos(k.s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && strcmp(k.rows[1].name, "other") == 0 &&
            k.status[1] == SQL_ROW_SUCCESS && k.status[2] == SQL_ROW_DELETED && k.status[3] == SQL_ROW_SUCCESS);
  refused("a deleted row is not refreshed", k.s, SQLSetPos(k.s, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "HY109");
  run_sql(other, "update sp set name = 'again' where id = 4");
  check("a refresh of one row shows its change",
        SQLSetPos(k.s, 4, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && strcmp(k.rows[3].name, "again") == 0);
  SQLFreeHandle(SQL_HANDLE_STMT, k.s);

  refused("a read-only cursor changes no row", c.s, SQLSetPos(c.s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "HY009");
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);

  open_cursor(dbc, &c, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, kSelect);
  refused("a forward-only cursor has no position to set", c.s, SQLSetPos(c.s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE),
          "HY109");
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);

  /* Rows added from the bound buffers: one row through SQLSetPos, the whole array through
   * SQLBulkOperations with a name sent at execution. */
  open_cursor(dbc, &c, SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, kSelect);
  c.rows[0].id = 100;
  strcpy(c.rows[0].name, "added");
  c.rows[0].name_len = SQL_NTS;
  c.rows[0].amount_len = SQL_NULL_DATA;
  check("an add from row 1's buffers inserts a row", SQLSetPos(c.s, 1, SQL_ADD, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS &&
                                                          strstr(contents(other), "7:n7;100:added;") != NULL);
  for (int i = 0; i < kRowset; ++i) {
    c.rows[i].id = 200 + i;
    snprintf(c.rows[i].name, sizeof c.rows[i].name, "bulk%d", i);
    c.rows[i].name_len = SQL_NTS;
    c.rows[i].amount_len = SQL_COLUMN_IGNORE;
  }
  c.rows[2].name_len = SQL_LEN_DATA_AT_EXEC(0);
  SQLPOINTER token = NULL;
  check("a bulk add inserts the array, a name sent at execution among it",
        SQLBulkOperations(c.s, SQL_ADD) == SQL_NEED_DATA && SQLParamData(c.s, &token) == SQL_NEED_DATA &&
            token == c.rows[2].name && SQLPutData(c.s, "late", SQL_NTS) == SQL_SUCCESS &&
            SQLParamData(c.s, &token) == SQL_SUCCESS &&
            strstr(contents(other), "100:added;200:bulk0;201:bulk1;202:late;203:bulk3;204:bulk4;") != NULL);
  refused("no row is current after a bulk operation", c.s, SQLSetPos(c.s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE),
          "24000");
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);

  /* Bookmarks of a static cursor over the table's first eight rows (ids 1, 2, 4, 5, 6, 7, 100,
   * 200): rows 7, 3 and 5 fetched by bookmark come back in that order. */
  struct brow {
    SQLBIGINT bookmark;
    SQLLEN bookmark_len;
    SQLINTEGER id;
    SQLLEN id_len;
  } b[8];
  SQLUSMALLINT bstatus[8];
  SQLULEN bfetched = 0;
  SQLHSTMT bs;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &bs);
  SQLSetStmtAttr(bs, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
  SQLSetStmtAttr(bs, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
  SQLSetStmtAttr(bs, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
  SQLSetStmtAttr(bs, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)8, 0);
  SQLSetStmtAttr(bs, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(struct brow), 0);
  SQLSetStmtAttr(bs, SQL_ATTR_ROW_STATUS_PTR, bstatus, 0);
  SQLSetStmtAttr(bs, SQL_ATTR_ROWS_FETCHED_PTR, &bfetched, 0);
  SQLBindCol(bs, 0, SQL_C_VARBOOKMARK, &b[0].bookmark, sizeof b[0].bookmark, &b[0].bookmark_len);
  SQLBindCol(bs, 1, SQL_C_SLONG, &b[0].id, 0, &b[0].id_len);
  check("a static cursor with bookmarks reads eight rows",
        SQL_SUCCEEDED(SQLExecDirect(bs, (SQLCHAR *)"select id from sp order by id", SQL_NTS)) &&
            SQLFetchScroll(bs, SQL_FETCH_FIRST, 0) == SQL_SUCCESS && bfetched == 8 && b[6].bookmark == 7 &&
            b[6].id == 100);
  SQLSetStmtAttr(bs, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
  b[0].bookmark = 7;
  b[1].bookmark = 3;
  b[2].bookmark = 5;
  b[0].id = b[1].id = b[2].id = 0;
  check("rows 7, 3 and 5 fetched by bookmark come back in that order",
        SQLBulkOperations(bs, SQL_FETCH_BY_BOOKMARK) == SQL_SUCCESS && bfetched == 3 && b[0].id == 100 &&
            b[1].id == 4 && b[2].id == 6 && bstatus[0] == SQL_ROW_SUCCESS && bstatus[2] == SQL_ROW_SUCCESS &&
            b[0].bookmark == 7);
  b[0].bookmark = 9;
  refused("a bookmark outside the rowset held", bs, SQLBulkOperations(bs, SQL_FETCH_BY_BOOKMARK), "IM925");
  SQLFreeHandle(SQL_HANDLE_STMT, bs);

  run_sql(dbc, "drop table sp");
  return disconnect_two(env, dbc, other);
}
