/* An ODBC 2 application through the Driver Manager: the columns of the type list described by
 * SQLColAttributes and SQLDescribeCol. The drivers export SQLColAttribute only, so the Driver
 * Manager carries every SQLColAttributes call over to it. Prints one "ok:" or "FAILED:" line
 * per check; exits 1 when any failed.
 *   colattr_odbc2_client <dsn> <user> <password> */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

#define CLIENT_CHECKS_ODBC2
#include "client_checks.h"

/* Opens the type list once and then checks its column descriptions without fetching a row. The
   helpers number and text_is read one attribute each, and check prints the outcome and sets the
   flag that becomes the exit status. This state_of stands in for the shared one, which
   CLIENT_CHECKS_ODBC2 leaves out, and passes all three handles as SQLError wants them. It must run
   right after the failing call, and its result must be used before the next call overwrites the
   static buffer. */
static const char *state_of(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  static SQLCHAR state[6];
  SQLCHAR text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len))) return "none";
  return (const char *)state;
}

/* A numeric attribute, read through a buffer whose every byte starts as 0xAB. */
static SQLLEN number(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT id, SQLRETURN *rc) {
  SQLLEN v;
  /* Shows up a driver that writes less than a whole SQLLEN: where that is 8 bytes, a 4-byte store
     of 19 leaves 0xAB in the other half and the value no longer equals 19. */
  memset(&v, 0xAB, sizeof v);
  *rc = SQLColAttributes(stmt, column, id, NULL, 0, NULL, &v);
  return v;
}

/* Only plain SQL_SUCCESS passes, so a cut text fails. The length must exclude the terminator, 9
   for TYPE_NAME, and it starts at -1 so that one never written fails even for an empty text. */
static int text_is(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT id, const char *want) {
  char buf[64] = "";
  SQLSMALLINT len = -1;
  SQLRETURN rc = SQLColAttributes(stmt, column, id, buf, sizeof buf, &len, NULL);
  return rc == SQL_SUCCESS && strcmp(buf, want) == 0 && len == (SQLSMALLINT)strlen(want);
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc;
  /* Allocating through SQLAllocEnv makes this an ODBC 2 application to the Driver Manager, which
     is why the SQLSTATE for a bad column below is the old one. */
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS, (SQLCHAR *)argv[3],
                                SQL_NTS))) {
    printf("FAILED: connect (%s)\n", state_of(env, dbc, SQL_NULL_HSTMT));
    return 1;
  }
  SQLAllocStmt(dbc, &stmt);
  check("the type list opens", SQLGetTypeInfo(stmt, SQL_ALL_TYPES) == SQL_SUCCESS);

  /* The count belongs to the whole result, so column 0 will do. The && makes number run first, so
     rc is set before it is tested. */
  check("nineteen columns", number(stmt, 0, SQL_COLUMN_COUNT, &rc) == 19 && rc == SQL_SUCCESS);
  check("column 1 is TYPE_NAME", text_is(stmt, 1, SQL_COLUMN_NAME, "TYPE_NAME"));
  check("its label too", text_is(stmt, 1, SQL_COLUMN_LABEL, "TYPE_NAME"));
  check("column 18 is NUM_PREC_RADIX", text_is(stmt, 18, SQL_COLUMN_NAME, "NUM_PREC_RADIX"));
  check("DATA_TYPE is a SMALLINT", number(stmt, 2, SQL_COLUMN_TYPE, &rc) == SQL_SMALLINT && rc == SQL_SUCCESS);
  /* Length is the bytes of the transferred value and precision its digits, which is why
     COLUMN_SIZE, an INTEGER, has 4 here and 10 below. */
  check("TYPE_NAME takes 32 bytes", number(stmt, 1, SQL_COLUMN_LENGTH, &rc) == 32 && rc == SQL_SUCCESS);
  check("COLUMN_SIZE takes 4 bytes", number(stmt, 3, SQL_COLUMN_LENGTH, &rc) == 4 && rc == SQL_SUCCESS);
  check("COLUMN_SIZE has 10 digits", number(stmt, 3, SQL_COLUMN_PRECISION, &rc) == 10 && rc == SQL_SUCCESS);
  /* Six characters hold the longest SMALLINT, -32768 with its sign. */
  check("DATA_TYPE displays in 6", number(stmt, 2, SQL_COLUMN_DISPLAY_SIZE, &rc) == 6 && rc == SQL_SUCCESS);
  check("TYPE_NAME is never NULL", number(stmt, 1, SQL_COLUMN_NULLABLE, &rc) == SQL_NO_NULLS && rc == SQL_SUCCESS);
  check("COLUMN_SIZE may be NULL", number(stmt, 3, SQL_COLUMN_NULLABLE, &rc) == SQL_NULLABLE && rc == SQL_SUCCESS);
  check("DATA_TYPE is signed", number(stmt, 2, SQL_COLUMN_UNSIGNED, &rc) == 0 && rc == SQL_SUCCESS);
  check("TYPE_NAME is searchable", number(stmt, 1, SQL_COLUMN_SEARCHABLE, &rc) == SQL_SEARCHABLE);
  check("TYPE_NAME is case sensitive", number(stmt, 1, SQL_COLUMN_CASE_SENSITIVE, &rc) == 1);
  check("DATA_TYPE is not", number(stmt, 2, SQL_COLUMN_CASE_SENSITIVE, &rc) == 0);
  check("no column is known to be updatable",
        number(stmt, 4, SQL_COLUMN_UPDATABLE, &rc) == SQL_ATTR_READWRITE_UNKNOWN && rc == SQL_SUCCESS);
  check("the server type of TYPE_NAME", text_is(stmt, 1, SQL_COLUMN_TYPE_NAME, "CHAR"));
  check("the server type of DATA_TYPE", text_is(stmt, 2, SQL_COLUMN_TYPE_NAME, "SMALLINT"));
  check("no table behind the list", text_is(stmt, 1, SQL_COLUMN_TABLE_NAME, ""));

  /* Room for four characters and the terminator, so TYPE_NAME comes back as TYPE with the
     truncation warning 01004. */
  char buf[5] = "";
  SQLSMALLINT len = 0;
  rc = SQLColAttributes(stmt, 1, SQL_COLUMN_NAME, buf, sizeof buf, &len, NULL);
  check("a name cut to the buffer warns", rc == SQL_SUCCESS_WITH_INFO && strcmp(buf, "TYPE") == 0 &&
                                              strcmp(state_of(env, dbc, stmt), "01004") == 0);
  SQLLEN v = 0;
  /* The list has nineteen columns, so 20 is the first number out of range. */
  rc = SQLColAttributes(stmt, 20, SQL_COLUMN_TYPE, NULL, 0, NULL, &v);
  check("a column beyond the list", rc == SQL_ERROR && strcmp(state_of(env, dbc, stmt), "S1002") == 0);

  char name[32] = "";
  /* Starting at -1 means that the 0 digits expected below must really have been written by the
     call. */
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  rc = SQLDescribeCol(stmt, 3, (SQLCHAR *)name, sizeof name, &len, &type, &size, &digits, &nullable);
  check("SQLDescribeCol of COLUMN_SIZE", rc == SQL_SUCCESS && strcmp(name, "COLUMN_SIZE") == 0 && len == 11 &&
                                             type == SQL_INTEGER && size == 10 && digits == 0 &&
                                             nullable == SQL_NULLABLE);

  /* SQL_DROP frees the statement handle itself, and the rest goes from the inside out: a
     connection must be disconnected before it is freed, and freed before its environment. */
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return failed;
}
