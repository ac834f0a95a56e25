/* What every small C client of the end-to-end tests shares: one "ok:" or "FAILED:" line per
 * check, a flag for the exit status, the SQLSTATE of a handle's first diagnostic, a statement run
 * on its own handle and a connection from the arguments. */
#ifndef IFX_E2E_CLIENT_CHECKS_H
#define IFX_E2E_CLIENT_CHECKS_H

#include <sql.h>
#include <sqlext.h>
#include <stdio.h>

static int failed = 0;

static inline void check(const char *what, int ok) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) failed = 1;
}

/* Clients of the ODBC 2 calls read their diagnostics through SQLError and bring their own. */
#ifndef CLIENT_CHECKS_ODBC2
/* The text goes to stderr, so that a failing run shows why. */
static inline const char *state_of(SQLSMALLINT type, SQLHANDLE h) {
  static SQLCHAR state[6];
  SQLCHAR text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len))) return "none";
  fprintf(stderr, "  %s %s\n", state, text);
  return (const char *)state;
}

/* Runs one statement on a connection of its own handle; a failure is a "FAILED:" line. */
static inline void run_sql(SQLHDBC dbc, const char *sql) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  if (!SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)sql, SQL_NTS))) printf("FAILED: %s (%s)\n", sql, state_of(SQL_HANDLE_STMT, s));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* A connection to the data source, user and password of a client's arguments 1 to 3. */
static inline SQLHDBC connect_to(SQLHENV env, char **argv) {
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS, (SQLCHAR *)argv[3],
                                SQL_NTS))) {
    printf("FAILED: connect (%s)\n", state_of(SQL_HANDLE_DBC, dbc));
    return NULL;
  }
  return dbc;
}

/* An ODBC 3 environment and two connections of a client's arguments, for clients that watch
 * another user's changes. 0, or 1 when a connection fails. */
static inline int connect_two(SQLHENV *env, char **argv, SQLHDBC *dbc, SQLHDBC *other) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env);
  SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  *dbc = connect_to(*env, argv);
  *other = connect_to(*env, argv);
  return *dbc == NULL || *other == NULL;
}

/* Ends what connect_two made; the client's exit status. */
static inline int disconnect_two(SQLHENV env, SQLHDBC dbc, SQLHDBC other) {
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed;
}
#endif

#endif
