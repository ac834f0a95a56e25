/* A small ODBC 3 application through the Driver Manager changing a keyed table's rows through
 * its cursors: SQLSetPos update, delete, add, position and refresh of one row and of the whole
 * rowset on static, keyset-driven and dynamic cursors, bound row-wise and column-wise, with
 * ignored rows, ignored columns and a value sent at execution; SQLBulkOperations update and
 * delete by bookmark; rows another connection changed between the fetch and the change, per
 * concurrency asked for; and the row versions of dynamic cursors on a connection asking for
 * high sensitivity. Every change is checked against the table as another connection reads it.
 * Prints one "ok:" or "FAILED:" line per check; exits 1 when any failed.
 *   row_changes_client <dsn> <user> <password> [keep]
 * With "keep" it makes the row-wise changes on a static cursor alone and leaves their table (rc)
 * for a reader of its own. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"
#include "rowset_cursor.h"

enum { kRows = 7 };

static const char kSelect[] = "select id, name, amount from rc order by id";

static const char kWide[] = "1234567890123456789012.1234567890";

/* The table rc afresh: rows 1 to 7 named n1..n7 with amounts 1.5..7.5, row 6's amount NULL. */
static void fill(SQLHDBC dbc) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLExecDirect(s, (SQLCHAR *)"drop table rc", SQL_NTS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  run_sql(dbc, "create table rc (id integer not null primary key, name varchar(20), amount decimal(32,10))");
  for (int i = 1; i <= kRows; ++i) {
    char sql[128];
    if (i == 6)
      snprintf(sql, sizeof sql, "insert into rc values (%d, 'n%d', null)", i, i);
    else
      snprintf(sql, sizeof sql, "insert into rc values (%d, 'n%d', %d.5)", i, i, i);
    run_sql(dbc, sql);
  }
}

/* The table as text, read on a connection of its own: "id:name:amount;" per row by id, "-" for
 * NULL; the amount as the server prints its ten decimals. */
static const char *contents(SQLHDBC dbc) {
  static char out[2048];
  out[0] = '\0';
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLExecDirect(s, (SQLCHAR *)"select id, name, amount from rc order by id", SQL_NTS);
  SQLINTEGER id;
  char name[32], amount[48];
  SQLLEN len[3];
  SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &len[0]);
  SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name, &len[1]);
  SQLBindCol(s, 3, SQL_C_CHAR, amount, sizeof amount, &len[2]);
  while (SQL_SUCCEEDED(SQLFetch(s))) {
    char one[128];
    snprintf(one, sizeof one, "%d:%s:%s;", (int)id, len[1] == SQL_NULL_DATA ? "-" : name,
             len[2] == SQL_NULL_DATA ? "-" : amount);
    if (strlen(out) + strlen(one) < sizeof out) strcat(out, one);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return out;
}

/* The table holds a row starting with each ';'-separated item of want, or, for an item "!id:",
 * no row of that id; the table goes to stderr when it does not. */
static int holds(SQLHDBC dbc, const char *want) {
  char table[2100];
  snprintf(table, sizeof table, ";%s", contents(dbc));
  for (const char *p = want; *p;) {
    size_t n = strcspn(p, ";");
    int absent = *p == '!';
    char item[128];
    snprintf(item, sizeof item, ";%.*s", (int)(n - absent), p + absent);
    if ((strstr(table, item) == NULL) != absent) {
      fprintf(stderr, "  table: %s (wanted %s)\n", table + 1, want);
      return 0;
    }
    p += n + (p[n] == ';');
  }
  return 1;
}

static SQLULEN attr_of(SQLHSTMT s, SQLINTEGER attr) {
  SQLULEN v = 0;
  SQLGetStmtAttr(s, attr, &v, 0, NULL);
  return v;
}

static SQLLEN rows_affected(SQLHSTMT s) {
  SQLLEN n = -9;
  SQLRowCount(s, &n);
  return n;
}

/* A call's result and first SQLSTATE ("none" without diagnostics) match. */
static int answered(SQLHSTMT s, SQLRETURN rc, SQLRETURN want_rc, const char *want_state) {
  const char *state = state_of(SQL_HANDLE_STMT, s);
  if (rc != want_rc) fprintf(stderr, "  returned %d (%s), wanted %d\n", (int)rc, state, (int)want_rc);
  return rc == want_rc && strcmp(state, want_state) == 0;
}

/* Whether one of a handle's diagnostic records has this SQLSTATE. */
static int has_state(SQLSMALLINT type, SQLHANDLE h, const char *want) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len)); ++i)
    if (strcmp((const char *)state, want) == 0) return 1;
  return 0;
}

/* Sets row i's name as new text. */
static void set_name(struct cursor *c, int i, const char *name) {
  snprintf(c->rows[i].name, sizeof c->rows[i].name, "%s", name);
  c->rows[i].name_len = SQL_NTS;
}

static void say(char *line, size_t size, const char *type, const char *what) { snprintf(line, size, "%s: %s", type, what); }

/* One row and the whole rowset changed through SQLSetPos on a cursor of the given type under
 * values concurrency, bound row-wise. */
static void changes_row_wise(SQLHDBC dbc, SQLHDBC other, SQLULEN type, const char *tn) {
  char line[200];
  struct cursor c;
  fill(dbc);
  open_cursor(dbc, &c, type, SQL_CONCUR_VALUES, kSelect);
  say(line, sizeof line, tn, "the cursor keeps its type and values concurrency");
  check(line, attr_of(c.s, SQL_ATTR_CURSOR_TYPE) == type && attr_of(c.s, SQL_ATTR_CONCURRENCY) == SQL_CONCUR_VALUES &&
                  c.fetched == kRowset);

  say(line, sizeof line, tn, "a position on row 2 changes nothing");
  check(line, SQLSetPos(c.s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && holds(other, "2:n2:2.5"));

  set_name(&c, 1, "updated");
  strcpy(c.rows[1].amount, kWide);
  c.rows[1].amount_len = SQL_NTS;
  say(line, sizeof line, tn, "an update of row 2 changes that row alone, its 32 digits exact");
  check(line, SQLSetPos(c.s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && c.status[1] == SQL_ROW_UPDATED &&
                  rows_affected(c.s) == 1 &&
                  holds(other, "1:n1:1.5;2:updated:1234567890123456789012.1234567890;3:n3:3.5"));

  /* Another connection's commit in between (of a value the row had) must not stand in the way. */
  run_sql(other, "update rc set amount = 4.5 where id = 4");
  say(line, sizeof line, tn, "changing the updated row again is no conflict with itself");
  set_name(&c, 1, "again");
  check(line, SQLSetPos(c.s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS &&
                  holds(other, "2:again:1234567890123456789012.1234567890"));

  say(line, sizeof line, tn, "a delete of row 3 removes it");
  check(line, SQLSetPos(c.s, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && c.status[2] == SQL_ROW_DELETED &&
                  rows_affected(c.s) == 1 && holds(other, "!3:;2:again;4:n4:4.5"));
  say(line, sizeof line, tn, "the deleted row is refused for update, refresh and delete but can be positioned on");
  check(line, answered(c.s, SQLSetPos(c.s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR, "HY109") &&
                  answered(c.s, SQLSetPos(c.s, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR, "HY109") &&
                  answered(c.s, SQLSetPos(c.s, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR, "HY109") &&
                  SQLSetPos(c.s, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS);
  say(line, sizeof line, tn, "a whole-rowset update holding the deleted row is refused and changes nothing");
  check(line, answered(c.s, SQLSetPos(c.s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR, "HY109") &&
                  holds(other, "1:n1:1.5;4:n4:4.5"));

  c.rows[0].id = 100;
  set_name(&c, 0, "added");
  c.rows[0].amount_len = SQL_NULL_DATA;
  say(line, sizeof line, tn, "an add from row 1's buffers inserts a row, NULL where the indicator says so");
  check(line, SQLSetPos(c.s, 1, SQL_ADD, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && holds(other, "100:added:-;1:n1:1.5"));
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);

  /* The whole rowset (ids 1, 2, 4, 5, 6) with row 2 ignored and the amounts left out. */
  open_cursor(dbc, &c, type, SQL_CONCUR_VALUES, kSelect);
  SQLUSMALLINT operations[kRowset] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED,
                                      SQL_ROW_PROCEED};
  SQLSetStmtAttr(c.s, SQL_ATTR_ROW_OPERATION_PTR, operations, 0);
  for (int i = 0; i < kRowset; ++i) set_name(&c, i, "all");
  c.rows[0].amount_len = SQL_COLUMN_IGNORE;
  c.status[1] = 99;
  say(line, sizeof line, tn, "an update of the rowset changes the rows not ignored and no ignored column");
  SQLRETURN rc = SQLSetPos(c.s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  check(line, SQL_SUCCEEDED(rc) && c.status[0] == SQL_ROW_UPDATED && c.status[1] == 99 &&
                  c.status[4] == SQL_ROW_UPDATED && rows_affected(c.s) == 4 &&
                  holds(other, "1:all:1.5;2:again:1234567890123456789012.1234567890;4:all:4.5;6:all:-;7:n7:7.5"));
  SQLSetStmtAttr(c.s, SQL_ATTR_ROW_OPERATION_PTR, NULL, 0);

  c.rows[1].name_len = SQL_LEN_DATA_AT_EXEC(0);
  c.rows[1].amount_len = SQL_COLUMN_IGNORE;
  SQLPOINTER token = NULL;
  say(line, sizeof line, tn, "a name sent at execution in two pieces");
  check(line, SQLSetPos(c.s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE) == SQL_NEED_DATA &&
                  SQLParamData(c.s, &token) == SQL_NEED_DATA && token == c.rows[1].name &&
                  SQLPutData(c.s, "in ", 3) == SQL_SUCCESS && SQLPutData(c.s, "pieces", SQL_NTS) == SQL_SUCCESS &&
                  SQLParamData(c.s, &token) == SQL_SUCCESS && c.status[1] == SQL_ROW_UPDATED &&
                  holds(other, "2:in pieces:1234567890123456789012.1234567890"));

  /* Rows 4 and 5 of the rowset deleted together, row 1, 2 and 3 ignored. */
  SQLUSMALLINT only_last[kRowset] = {SQL_ROW_IGNORE, SQL_ROW_IGNORE, SQL_ROW_IGNORE, SQL_ROW_PROCEED,
                                     SQL_ROW_PROCEED};
  SQLSetStmtAttr(c.s, SQL_ATTR_ROW_OPERATION_PTR, only_last, 0);
  say(line, sizeof line, tn, "a delete of the rowset removes the rows not ignored");
  rc = SQLSetPos(c.s, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE);
  check(line, SQL_SUCCEEDED(rc) && c.status[3] == SQL_ROW_DELETED && c.status[4] == SQL_ROW_DELETED &&
                  c.status[2] == SQL_ROW_UPDATED && rows_affected(c.s) == 2 &&
                  holds(other, "1:all:1.5;2:in pieces;4:all:4.5;!5:;!6:;7:n7:7.5"));

  /* The whole array added, row 3 ignored: rows 300, 301, 303 and 304 reach the table. */
  for (int i = 0; i < kRowset; ++i) {
    c.rows[i].id = 300 + i;
    set_name(&c, i, "new");
    c.rows[i].amount_len = SQL_NULL_DATA;
  }
  SQLUSMALLINT skip_third[kRowset] = {SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED,
                                      SQL_ROW_PROCEED};
  SQLSetStmtAttr(c.s, SQL_ATTR_ROW_OPERATION_PTR, skip_third, 0);
  say(line, sizeof line, tn, "an add of the whole array leaves the ignored row out, which it reports (01S01)");
  rc = SQLSetPos(c.s, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
  check(line, answered(c.s, rc, SQL_SUCCESS_WITH_INFO, "01S01") && rows_affected(c.s) == 4 &&
                  c.status[0] == SQL_ROW_ADDED && c.status[4] == SQL_ROW_ADDED &&
                  holds(other, "300:new:-;301:new:-;!302:;303:new:-;304:new:-"));
  SQLSetStmtAttr(c.s, SQL_ATTR_ROW_OPERATION_PTR, NULL, 0);

  /* A refresh gives back what the last fetch brought; a keyset-driven cursor reads the row again. */
  strcpy(c.rows[0].name, "scribbled");
  say(line, sizeof line, tn, "a refresh of row 1 gives back the fetched row, a keyset-driven or dynamic cursor's as changed");
  check(line, SQLSetPos(c.s, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS &&
                  strcmp(c.rows[0].name, type == SQL_CURSOR_STATIC ? "n1" : "all") == 0 && c.status[0] == SQL_ROW_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);
}

/* The same changes bound column-wise: arrays of each column. */
static void changes_column_wise(SQLHDBC dbc, SQLHDBC other, SQLULEN type, const char *tn) {
  char line[200];
  SQLHSTMT s;
  SQLINTEGER id[kRowset];
  char name[kRowset][21];
  SQLLEN id_len[kRowset], name_len[kRowset];
  SQLUSMALLINT status[kRowset];
  /* A length buffer holding SQL_COLUMN_IGNORE keeps its column out of a fetch too. */
  memset(name_len, 0, sizeof name_len);
  fill(dbc);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
  SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0);
  SQLBindCol(s, 1, SQL_C_SLONG, id, 0, id_len);
  SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name[0], name_len);
  say(line, sizeof line, tn, "column-wise: the rowset of rows 3 to 7");
  check(line, SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)"select id, name from rc order by id", SQL_NTS)) &&
                  SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 3) == SQL_SUCCESS && id[0] == 3 && id[4] == 7 &&
                  strcmp(name[4], "n7") == 0);
  for (int i = 0; i < kRowset; ++i) {
    snprintf(name[i], sizeof name[i], "col%d", i);
    name_len[i] = SQL_NTS;
  }
  name_len[2] = SQL_NULL_DATA;
  say(line, sizeof line, tn, "column-wise: an update of the rowset writes each row's own value");
  check(line, SQL_SUCCEEDED(SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE)) && status[2] == SQL_ROW_UPDATED &&
                  holds(other, "2:n2:2.5;3:col0:3.5;4:col1:4.5;5:-:5.5;6:col3:-;7:col4:7.5"));
  say(line, sizeof line, tn, "column-wise: a delete of row 4 of the rowset");
  check(line, SQLSetPos(s, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS && status[3] == SQL_ROW_DELETED &&
                  holds(other, "5:-:5.5;!6:;7:col4"));

  /* The last rowset holds rows 6 and 7 and three empty places. */
  say(line, sizeof line, tn, "column-wise: a rowset update over empty places is refused, changing nothing");
  check(line, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 5) == SQL_SUCCESS && status[3] == SQL_ROW_NOROW &&
                  answered(s, SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR, "HY109") &&
                  holds(other, "5:-:5.5;7:col4"));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* SQLBulkOperations update and delete by bookmark on a static cursor. */
static void by_bookmark(SQLHDBC dbc, SQLHDBC other) {
  struct brow {
    SQLBIGINT bookmark;
    SQLLEN bookmark_len;
    SQLINTEGER id;
    SQLLEN id_len;
    char name[21];
    SQLLEN name_len;
  } b[kRowset];
  SQLUSMALLINT status[kRowset];
  SQLULEN fetched = 0;
  SQLHSTMT s;
  fill(dbc);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
  SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
  SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(struct brow), 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &b[0].bookmark, sizeof b[0].bookmark, &b[0].bookmark_len);
  SQLBindCol(s, 1, SQL_C_SLONG, &b[0].id, 0, &b[0].id_len);
  SQLBindCol(s, 2, SQL_C_CHAR, b[0].name, sizeof b[0].name, &b[0].name_len);
  check("bookmarks: a static cursor reads rows 1 to 5",
        SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)"select id, name from rc order by id", SQL_NTS)) &&
            SQLFetchScroll(s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS && fetched == kRowset && b[4].bookmark == 5);

  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
  b[0].bookmark = 4;
  b[1].bookmark = 2;
  snprintf(b[0].name, sizeof b[0].name, "bm4");
  snprintf(b[1].name, sizeof b[1].name, "bm2");
  b[0].name_len = b[1].name_len = SQL_NTS;
  b[0].id_len = b[1].id_len = SQL_COLUMN_IGNORE;
  check("bookmarks: an update of bookmarks 4 and 2 changes their names alone",
        SQL_SUCCEEDED(SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK)) && status[0] == SQL_ROW_UPDATED &&
            status[1] == SQL_ROW_UPDATED && fetched == 2 && holds(other, "1:n1:1.5;2:bm2:2.5;3:n3:3.5;4:bm4:4.5"));

  run_sql(other, "delete from rc where id = 3");
  b[0].bookmark = 5;
  b[1].bookmark = 3;
  SQLRETURN rc = SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK);
  check("bookmarks: a delete of bookmarks 5 and 3, row 3 already gone, deletes row 5 and reports row 3 failed",
        rc == SQL_SUCCESS_WITH_INFO && status[0] == SQL_ROW_DELETED && status[1] == SQL_ROW_ERROR &&
            holds(other, "4:bm4:4.5;!5:;6:n6:-"));
  b[0].bookmark = 1;
  check("bookmarks: a delete of bookmark 1 alone", SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0) == 0 &&
                                                      SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK) == SQL_SUCCESS &&
                                                      status[0] == SQL_ROW_DELETED && holds(other, "!1:;2:bm2"));
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  /* Only static cursors and keyset-driven ones holding their whole keyset take bookmark operations. */
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
  SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
  SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)10, 0);
  SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
  SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &b[0].bookmark, sizeof b[0].bookmark, &b[0].bookmark_len);
  SQLExecDirect(s, (SQLCHAR *)"select id, name from rc order by id", SQL_NTS);
  SQLFetchScroll(s, SQL_FETCH_FIRST, 0);
  check("bookmarks: a keyset-driven cursor with keyset size 10 refuses them (IM924)",
        answered(s, SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK), SQL_ERROR, "IM924") && holds(other, "2:bm2"));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* Another connection changes the fetched row 2 (or row 6, whose old amount is NULL) before the
 * cursor changes it: what each concurrency asked for ends in. */
struct lost_case {
  const char *what;
  SQLULEN type, asked, in_force;
  SQLRETURN asked_rc; /* what setting the concurrency answered */
  SQLUSMALLINT row, operation;
  SQLRETURN rc;
  const char *state;
  SQLUSMALLINT status;
  const char *table; /* after the change, read by the other connection */
};

static const struct lost_case lost_cases[] = {
    {"static, read only: update refused", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, 2,
     SQL_UPDATE, SQL_ERROR, "HY009", SQL_ROW_SUCCESS, "2:theirs:2.5"},
    {"static, values: update", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES, SQL_SUCCESS, 2, SQL_UPDATE,
     SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"static, values: delete", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES, SQL_SUCCESS, 2, SQL_DELETE,
     SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"static, values: update of a row with a NULL old value", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES,
     SQL_SUCCESS, 6, SQL_UPDATE, SQL_ERROR, "01001", SQL_ROW_ERROR, "6:theirs:-"},
    {"static, lock: values in force", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, 2,
     SQL_UPDATE, SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"static, row versions: values in force", SQL_CURSOR_STATIC, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES,
     SQL_SUCCESS_WITH_INFO, 2, SQL_DELETE, SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"keyset-driven, read only: delete refused", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY,
     SQL_SUCCESS, 2, SQL_DELETE, SQL_ERROR, "HY009", SQL_ROW_SUCCESS, "2:theirs:2.5"},
    {"keyset-driven, values: update", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES, SQL_SUCCESS, 2,
     SQL_UPDATE, SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"keyset-driven, values: delete of a row with a NULL old value", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES,
     SQL_CONCUR_VALUES, SQL_SUCCESS, 6, SQL_DELETE, SQL_ERROR, "01001", SQL_ROW_ERROR, "6:theirs:-"},
    {"keyset-driven, lock: values in force", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES,
     SQL_SUCCESS_WITH_INFO, 2, SQL_UPDATE, SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"dynamic, values: update", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES, SQL_SUCCESS, 2, SQL_UPDATE,
     SQL_ERROR, "01001", SQL_ROW_ERROR, "2:theirs:2.5"},
    {"dynamic, row versions: delete of a row with a NULL old value", SQL_CURSOR_DYNAMIC, SQL_CONCUR_ROWVER,
     SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, 6, SQL_DELETE, SQL_ERROR, "01001", SQL_ROW_ERROR, "6:theirs:-"},
};

static void lost_updates(SQLHDBC dbc, SQLHDBC other) {
  for (size_t i = 0; i < sizeof lost_cases / sizeof lost_cases[0]; ++i) {
    const struct lost_case *t = &lost_cases[i];
    struct cursor c;
    char line[200], sql[80];
    fill(dbc);
    /* Row 6 is in the second rowset, which a dynamic cursor reaches going forward. */
    const int second = t->row > kRowset;
    open_cursor(dbc, &c, t->type, t->asked, kSelect);
    if (second) SQLFetchScroll(c.s, SQL_FETCH_NEXT, 0);
    SQLUSMALLINT at = (SQLUSMALLINT)(second ? t->row - kRowset : t->row);
    snprintf(sql, sizeof sql, "update rc set name = 'theirs' where id = %d", (int)t->row);
    run_sql(other, sql);
    set_name(&c, at - 1, "mine");
    c.rows[at - 1].amount_len = SQL_COLUMN_IGNORE;
    SQLRETURN rc = SQLSetPos(c.s, at, t->operation, SQL_LOCK_NO_CHANGE);
    snprintf(line, sizeof line, "another connection's change first: %s", t->what);
    check(line, answered(c.s, rc, t->rc, t->state) && c.concurrency_rc == t->asked_rc &&
                    strcmp(c.concurrency_state, t->asked_rc == SQL_SUCCESS ? "none" : "01S02") == 0 &&
                    attr_of(c.s, SQL_ATTR_CONCURRENCY) == t->in_force && c.rows[at - 1].id == (SQLINTEGER)t->row &&
                    c.status[at - 1] == t->status && holds(other, t->table));
    SQLFreeHandle(SQL_HANDLE_STMT, c.s);
  }
}

static SQLLEN count_of(SQLHDBC dbc, const char *sql) {
  SQLHSTMT s;
  SQLLEN n = -1;
  SQLINTEGER v = -1;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  if (SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)sql, SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(s)) &&
      SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, NULL)))
    n = v;
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return n;
}

/* A connection asking for dynamic cursors that see others' changes keeps its dynamic cursors'
 * row versions in the table ZELRVC: without the table such a cursor cannot open; with it
 * another connection's change shows once as an updated row and is not overwritten, and the
 * cursor's versions go with the cursor. */
static void row_versions(SQLHENV env, char **argv, SQLHDBC dbc, SQLHDBC other) {
  char text[512];
  snprintf(text, sizeof text, "DSN=%s;UID=%s;PWD=%s;DYN_CURS_SENSITIVITY=HIGH", argv[1], argv[2], argv[3]);
  SQLHDBC hv;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &hv);
  if (!SQL_SUCCEEDED(SQLDriverConnect(hv, NULL, (SQLCHAR *)text, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
    printf("FAILED: connect with high sensitivity (%s)\n", state_of(SQL_HANDLE_DBC, hv));
    failed = 1;
    return;
  }
  fill(dbc);
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, hv, &s);
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
  SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
  check("row versions: without ZELRVC a dynamic cursor does not open (IM926 after the server's message)",
        SQLExecDirect(s, (SQLCHAR *)"select id, name, amount from rc order by id", SQL_NTS) == SQL_ERROR &&
            has_state(SQL_HANDLE_STMT, s, "IM926"));
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  run_sql(dbc, "create table ZELRVC (HCONN char(8), HCURS char(8), KEYVER char(32), ROWVER char(32))");
  struct cursor c;
  open_cursor(hv, &c, SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, kSelect);
  check("row versions: a dynamic cursor keeps its rowset's versions",
        c.fetched == kRowset && c.status[1] == SQL_ROW_SUCCESS && count_of(other, "select count(*) from ZELRVC") > 0);
  run_sql(other, "update rc set name = 'theirs' where id = 2");
  check("row versions: the next fetch shows another connection's change as an updated row",
        SQLFetchScroll(c.s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS && c.status[1] == SQL_ROW_UPDATED &&
            strcmp(c.rows[1].name, "theirs") == 0 && c.status[0] == SQL_ROW_SUCCESS);
  check("row versions: and the one after as a row like the others",
        SQLFetchScroll(c.s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS && c.status[1] == SQL_ROW_SUCCESS);
  run_sql(other, "update rc set name = 'again' where id = 3");
  set_name(&c, 2, "mine");
  c.rows[2].amount_len = SQL_COLUMN_IGNORE;
  check("row versions: a change over another connection's is refused (01001), the other's value kept",
        answered(c.s, SQLSetPos(c.s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR, "01001") &&
            c.status[2] == SQL_ROW_ERROR && holds(other, "3:again:3.5"));
  SQLFreeHandle(SQL_HANDLE_STMT, c.s);
  check("row versions: none are left once the cursor is freed", count_of(other, "select count(*) from ZELRVC") == 0);
  run_sql(dbc, "drop table ZELRVC");
  SQLDisconnect(hv);
  SQLFreeHandle(SQL_HANDLE_DBC, hv);
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) return 2;
  setvbuf(stdout, NULL, _IONBF, 0); /* the lines in order with the diagnostics on stderr */
  setvbuf(stdout, NULL, _IONBF, 0); /* the lines in order with the diagnostics on stderr */
  SQLHENV env;
  SQLHDBC dbc, other;
  if (connect_two(&env, argv, &dbc, &other)) return 1;

  int keep = argc == 5 && strcmp(argv[4], "keep") == 0;
  changes_row_wise(dbc, other, SQL_CURSOR_STATIC, "static");
  if (!keep) {
    changes_row_wise(dbc, other, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven");
    changes_row_wise(dbc, other, SQL_CURSOR_DYNAMIC, "dynamic");
    changes_column_wise(dbc, other, SQL_CURSOR_STATIC, "static");
    changes_column_wise(dbc, other, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven");
    by_bookmark(dbc, other);
    lost_updates(dbc, other);
    row_versions(env, argv, dbc, other);
    run_sql(dbc, "drop table rc");
  }
  return disconnect_two(env, dbc, other);
}
