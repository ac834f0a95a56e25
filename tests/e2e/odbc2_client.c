/* An ODBC 2 application through the Driver Manager: SQLAllocEnv, SQLAllocConnect, SQLConnect,
 * SQLAllocStmt, SQLSetParam, SQLExecDirect, SQLSetStmtOption(SQL_ROWSET_SIZE) and
 * SQLExtendedFetch over bound columns, then the ODBC 2 frees. Prints one "ok:" or "FAILED:"
 * line per check; exits 1 when any failed.
 *   odbc2_client <dsn> <user> <password> */
#define ODBCVER 0x0250
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

/* 23 rows in rowsets of 10 arrive as 10, 10 and 3, so the last rowset is partly empty; the check
   for three rowsets depends on these two values. */
enum { kRows = 23, kRowset = 10 };

#define CLIENT_CHECKS_ODBC2
#include "client_checks.h"

/* The result points into a static buffer that the next call overwrites, so compare or print it
   before calling again. For a connection's error pass SQL_NULL_HSTMT, since SQLError reads from
   the innermost handle it is given. */
static const char *error_of(HENV env, HDBC dbc, HSTMT stmt) {
  static UCHAR state[6];
  UCHAR text[512];
  SDWORD native = 0;
  SWORD len = 0;
  if (SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len) != SQL_SUCCESS) return "no error";
  return (const char *)state;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  HENV env = SQL_NULL_HENV;
  HDBC dbc = SQL_NULL_HDBC;
  HSTMT stmt = SQL_NULL_HSTMT;
  RETCODE rc;
  check("SQLAllocEnv", SQLAllocEnv(&env) == SQL_SUCCESS);
  check("SQLAllocConnect", SQLAllocConnect(env, &dbc) == SQL_SUCCESS);
  rc = SQLConnect(dbc, (UCHAR *)argv[1], SQL_NTS, (UCHAR *)argv[2], SQL_NTS, (UCHAR *)argv[3], SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    printf("FAILED: SQLConnect (%s)\n", error_of(env, dbc, SQL_NULL_HSTMT));
    return 1;
  }
  check("SQLAllocStmt", SQLAllocStmt(dbc, &stmt) == SQL_SUCCESS);
  char sql[128];
  /* The data source name becomes part of the table name, unquoted, so it must consist of
     characters valid in an SQL identifier. */
  snprintf(sql, sizeof sql, "create table items_%s (id integer, label varchar(12))", argv[1]);
  rc = SQLExecDirect(stmt, (UCHAR *)sql, SQL_NTS);
  check("create table", rc == SQL_SUCCESS);

  /* One parameter set per execute, the ODBC 2 way. */
  SDWORD id = 0;
  char label[24];
  SQLLEN label_len = SQL_NTS;
  snprintf(sql, sizeof sql, "insert into items_%s values (?, ?)", argv[1]);
  rc = SQLPrepare(stmt, (UCHAR *)sql, SQL_NTS);
  check("prepare the insert", rc == SQL_SUCCESS);
  /* Binding stores addresses, not values: each SQLExecute below reads id and label as they stand
     then. That is why the loop counts in id itself, and why both variables must outlive the
     binding. */
  SQLSetParam(stmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, NULL);
  SQLSetParam(stmt, 2, SQL_C_CHAR, SQL_VARCHAR, 12, 0, label, &label_len);
  int inserted = 0;
  for (id = 1; id <= kRows; ++id) {
    snprintf(label, sizeof label, "item %d", (int)id);
    if (SQLExecute(stmt) == SQL_SUCCESS) ++inserted;
    else printf("insert %d: %s\n", (int)id, error_of(env, dbc, stmt));
  }
  check("every row inserted", inserted == kRows);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLTransact(env, dbc, SQL_COMMIT);

  /* Rowsets of ten rows, bound column-wise. */
  SDWORD ids[kRowset];
  /* Twelve characters of varchar(12) plus the terminating NUL. */
  char labels[kRowset][13];
  SQLLEN ids_len[kRowset], labels_len[kRowset];
  SQLULEN fetched = 0;
  UWORD status[kRowset];
  check("rowset size", SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowset) == SQL_SUCCESS);
  snprintf(sql, sizeof sql, "select id, label from items_%s order by id", argv[1]);
  rc = SQLExecDirect(stmt, (UCHAR *)sql, SQL_NTS);
  check("select", rc == SQL_SUCCESS);
  /* Binding after the execute is early enough, because the buffers are filled only by the fetch.
     The element sizes also serve as the stride from row to row, 13 bytes for labels. */
  SQLBindCol(stmt, 1, SQL_C_LONG, ids, sizeof ids[0], ids_len);
  SQLBindCol(stmt, 2, SQL_C_CHAR, labels, sizeof labels[0], labels_len);
  int seen = 0, right = 1, rowsets = 0;
  while ((rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)) == SQL_SUCCESS) {
    ++rowsets;
    for (SQLULEN r = 0; r < fetched; ++r) {
      char want[24];
      /* seen runs on across rowsets while r restarts at 0: the first row of the second rowset has
         seen = 10 and must be id 11, "item 11", length 7. */
      snprintf(want, sizeof want, "item %d", seen + 1);
      if (ids[r] != seen + 1 || strcmp(labels[r], want) != 0 || labels_len[r] != (SQLLEN)strlen(want) ||
          status[r] != SQL_ROW_SUCCESS) {
        printf("row %d: %d '%s' %ld %u\n", seen + 1, (int)ids[r], labels[r], (long)labels_len[r], status[r]);
        right = 0;
      }
      ++seen;
    }
    /* Runs only for a partial rowset: with fetched = 3, entries 3 to 9 must be marked as holding
       no row. */
    for (SQLULEN r = fetched; r < kRowset; ++r)
      if (status[r] != SQL_ROW_NOROW) right = 0;
  }
  check("the fetches end with SQL_NO_DATA_FOUND", rc == SQL_NO_DATA_FOUND);
  check("every row arrives once, in three rowsets", seen == kRows && rowsets == 3);
  check("each row holds its values", right);
  /* SQL_CLOSE ends the cursor but keeps the statement handle, which the next SQLExecDirect reuses. */
  check("close", SQLFreeStmt(stmt, SQL_CLOSE) == SQL_SUCCESS);
  rc = SQLExecDirect(stmt, (UCHAR *)"select id from no_such_table", SQL_NTS);
  /* The Driver Manager gives an ODBC 2 application the ODBC 2 state of 42S02. */
  check("a refused statement reports S0002 through SQLError",
        rc == SQL_ERROR && strcmp(error_of(env, dbc, stmt), "S0002") == 0);
  /* SQL_DROP frees the statement handle itself. The order from here on is fixed: statement,
     disconnect, connection, environment. */
  check("drop", SQLFreeStmt(stmt, SQL_DROP) == SQL_SUCCESS);
  check("disconnect", SQLDisconnect(dbc) == SQL_SUCCESS);
  check("SQLFreeConnect", SQLFreeConnect(dbc) == SQL_SUCCESS);
  check("SQLFreeEnv", SQLFreeEnv(env) == SQL_SUCCESS);
  return failed;
}
