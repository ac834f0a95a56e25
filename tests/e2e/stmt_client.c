/* A small ODBC 3 application through the Driver Manager: statements allocated, their
 * attributes set and read back, freed one by one and by the disconnect. Prints one "ok:" or
 * "FAILED:" line per check; exits 1 when any failed.
 *   stmt_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#include "client_checks.h"

/* An integer attribute read into a buffer whose every byte starts as 0xAB. */
static SQLULEN get_ulen(SQLHSTMT h, SQLINTEGER attribute, SQLRETURN *rc) {
  SQLULEN v;
  /* If the driver wrote only the low four bytes of an eight-byte SQLULEN, the upper bytes would
     stay 0xAB and a comparison with 25 or 7 would fail. A call that writes nothing leaves the
     pattern too, so it can't pass for a 0. */
  memset(&v, 0xAB, sizeof v);
  *rc = SQLGetStmtAttr(h, attribute, &v, 0, NULL);
  return v;
}

/* Returns 1 for SQL_SUCCESS_WITH_INFO as well as SQL_SUCCESS. On 0 the diagnostics are still on
   dbc, for the caller to read before its next call on that handle. */
static int open_connection(SQLHDBC dbc, const char *dsn, const char *user, const char *password) {
  return SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)user, SQL_NTS, (SQLCHAR *)password,
                                  SQL_NTS));
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT s[3];
  SQLRETURN rc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  /* The version has to be set before a connection handle is allocated from the environment. */
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!open_connection(dbc, argv[1], argv[2], argv[3])) {
    printf("FAILED: connect (%s)\n", state_of(SQL_HANDLE_DBC, dbc));
    return 1;
  }
  /* s[0] takes the substituted values, s[1] is the one freed by hand, and s[2] keeps its default
     cursor type for comparison. */
  for (int i = 0; i < 3; ++i) check("statement allocated", SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s[i]) == SQL_SUCCESS);

  rc = SQLSetStmtAttr(s[0], SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)25, 0);
  check("row array size set", rc == SQL_SUCCESS);
  /* The && matters: get_ulen stores into rc before the right-hand side reads it. */
  check("row array size read back whole", get_ulen(s[0], SQL_ATTR_ROW_ARRAY_SIZE, &rc) == 25 && rc == SQL_SUCCESS);
  rc = SQLSetStmtAttr(s[0], SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1000, 0);
  /* The SQLSTATE is read before the next call on s[0], which would clear its diagnostics. Here
     1000 is replaced by 100. */
  check("a rowset of 1000 rows is capped with 01S02",
        rc == SQL_SUCCESS_WITH_INFO && strcmp(state_of(SQL_HANDLE_STMT, s[0]), "01S02") == 0);
  check("the capped size reads back", get_ulen(s[0], SQL_ATTR_ROW_ARRAY_SIZE, &rc) == 100);
  rc = SQLSetStmtAttr(s[0], SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)30, 0);
  check("a query timeout the agent cannot keep gives 01S02",
        rc == SQL_SUCCESS_WITH_INFO && strcmp(state_of(SQL_HANDLE_STMT, s[0]), "01S02") == 0);
  check("and reads back as 0", get_ulen(s[0], SQL_ATTR_QUERY_TIMEOUT, &rc) == 0 && rc == SQL_SUCCESS);
  check("max rows set", SQLSetStmtAttr(s[1], SQL_ATTR_MAX_ROWS, (SQLPOINTER)7, 0) == SQL_SUCCESS);
  check("max rows read back whole", get_ulen(s[1], SQL_ATTR_MAX_ROWS, &rc) == 7);
  check("a static cursor", SQLSetStmtAttr(s[1], SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0) == SQL_SUCCESS);
  /* Scrollability was never set on s[1]; it follows from the static cursor type. */
  check("is scrollable", get_ulen(s[1], SQL_ATTR_CURSOR_SCROLLABLE, &rc) == SQL_SCROLLABLE);
  check("the other statement keeps its own", get_ulen(s[2], SQL_ATTR_CURSOR_TYPE, &rc) == SQL_CURSOR_FORWARD_ONLY);

  SQLULEN fetched = 0;
  SQLPOINTER back = NULL;
  SQLSetStmtAttr(s[2], SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  rc = SQLGetStmtAttr(s[2], SQL_ATTR_ROWS_FETCHED_PTR, &back, 0, NULL);
  check("a pointer attribute reads back whole", rc == SQL_SUCCESS && back == &fetched);
  SQLHDESC ard = SQL_NULL_HDESC;
  check("the statement has its ARD", SQLGetStmtAttr(s[2], SQL_ATTR_APP_ROW_DESC, &ard, 0, NULL) == SQL_SUCCESS &&
                                         ard != SQL_NULL_HDESC);
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  /* A fixed-length C type ignores the buffer length, so 0 is enough. */
  check("a column binds", SQLBindCol(s[2], 1, SQL_C_LONG, &value, 0, &ind) == SQL_SUCCESS);
  /* Column 0 is the bookmark column, so a type accepted for column 1 is refused here. */
  rc = SQLBindCol(s[2], 0, SQL_C_LONG, &value, 4, &ind);
  check("a bookmark column takes bookmark types only",
        rc == SQL_ERROR && strcmp(state_of(SQL_HANDLE_STMT, s[2]), "HY003") == 0);
  check("unbind", SQLFreeStmt(s[2], SQL_UNBIND) == SQL_SUCCESS);
  check("reset parameters", SQLFreeStmt(s[2], SQL_RESET_PARAMS) == SQL_SUCCESS);
  /* With no cursor open, SQL_CLOSE succeeds, while SQLCloseCursor in the same state is an error. */
  check("close without a cursor", SQLFreeStmt(s[2], SQL_CLOSE) == SQL_SUCCESS);
  rc = SQLCloseCursor(s[2]);
  check("SQLCloseCursor without a result is 24000",
        rc == SQL_ERROR && strcmp(state_of(SQL_HANDLE_STMT, s[2]), "24000") == 0);

  check("one statement freed", SQLFreeHandle(SQL_HANDLE_STMT, s[1]) == SQL_SUCCESS);
  /* s[0] and s[2] are still allocated here; the disconnect invalidates both, so neither may be
     used afterwards. */
  check("disconnect with two statements open", SQLDisconnect(dbc) == SQL_SUCCESS);
  /* The disconnect freed the other two: a new connection's first statements take their ids
   * again (the trace shows it). */
  if (open_connection(dbc, argv[1], argv[2], argv[3])) {
    SQLHSTMT again = SQL_NULL_HSTMT;
    check("a statement on the new connection", SQLAllocHandle(SQL_HANDLE_STMT, dbc, &again) == SQL_SUCCESS);
    /* s[0] last held 100, so reading 1 shows that nothing carried over from the earlier
       statements. */
    check("starts from the defaults", get_ulen(again, SQL_ATTR_ROW_ARRAY_SIZE, &rc) == 1 && rc == SQL_SUCCESS);
    SQLDisconnect(dbc);
  } else {
    check("reconnect", 0);
  }
  /* A connection must be disconnected before it is freed, which holds on both branches above. */
  check("connection freed", SQLFreeHandle(SQL_HANDLE_DBC, dbc) == SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed;
}
