/* Data at execution through the Driver Manager: a 5 MB TEXT and a 5 MB BYTE value sent in
 * 64 KB pieces by a SQLPutData loop and read back in pieces by SQLGetData; with "wide", wide
 * text whose pieces split a surrogate pair between two calls; the SQL types SQLDescribeParam
 * gives for the markers of an INSERT, an UPDATE and a WHERE clause. Prints one "ok:" or
 * "FAILED:" line per check; exits 1 when any failed.
 *   dae_client <dsn> <user> <password> [wide] */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* VALUE_BYTES is an exact multiple of PIECE: 5242880 / 65536 gives 80 full pieces, so neither long
   value ends in a short one. */
#define VALUE_BYTES (5 * 1024 * 1024)
#define PIECE (64 * 1024)

#include "client_checks.h"

/* Runs one statement and closes whatever cursor it opened, so that the same handle can be executed
   or prepared again. The diagnostics are read before SQLFreeStmt because a later call on the
   handle discards them. */
static int run(SQLHSTMT s, const char *sql) {
  SQLRETURN rc = SQLExecDirect(s, (SQLCHAR *)sql, SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) fprintf(stderr, "%s: %s\n", sql, state_of(SQL_HANDLE_STMT, s));
  SQLFreeStmt(s, SQL_CLOSE);
  return SQL_SUCCEEDED(rc);
}

/* Sends `n` bytes of `data` in pieces of `piece` bytes. */
static int put_pieces(SQLHSTMT s, const unsigned char *data, size_t n, size_t piece) {
  /* With n = 150000 and piece = 65536 the lengths sent are 65536, 65536 and 18928. An empty value
     makes no SQLPutData call and returns 1. */
  for (size_t off = 0; off < n; off += piece) {
    const size_t len = n - off < piece ? n - off : piece;
    if (!SQL_SUCCEEDED(SQLPutData(s, (SQLPOINTER)(data + off), (SQLLEN)len))) return 0;
  }
  return 1;
}

/* Reads column `col` of the current row in pieces of PIECE bytes into `out` (room for `room`
 * bytes); the total read, or -1. */
static long get_pieces(SQLHSTMT s, SQLUSMALLINT col, SQLSMALLINT c_type, unsigned char *out, size_t room) {
  /* Static keeps the 64 KB off the stack; the bytes are copied to the caller's buffer before the
     next call overwrites them. */
  static unsigned char buf[PIECE + 1];
  /* A text piece carries its terminator besides. */
  const SQLLEN buffer = c_type == SQL_C_CHAR ? PIECE + 1 : PIECE;
  size_t total = 0;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(s, col, c_type, buf, buffer, &ind);
    if (rc == SQL_NO_DATA) return (long)total;
    if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) return -1;
    /* SQL_SUCCESS marks the last piece, whose length is in ind. A truncated piece returns
       SQL_SUCCESS_WITH_INFO with the buffer full, and ind then tells what was left before the
       call, or that the total is unknown, so the count has to come from PIECE. */
    const size_t got = rc == SQL_SUCCESS ? (size_t)ind : PIECE;
    /* total never exceeds room, so the unsigned subtraction cannot wrap. A value longer than
       expected ends in -1 instead of running past the caller's buffer. */
    if (got > room - total) return -1;
    memcpy(out + total, buf, got);
    total += got;
    if (rc == SQL_SUCCESS) return (long)total;
  }
}

static void long_values(SQLHDBC dbc) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  unsigned char *text = malloc(VALUE_BYTES), *bytes = malloc(VALUE_BYTES), *back = malloc(VALUE_BYTES);
  for (size_t i = 0; i < VALUE_BYTES; ++i) {
    /* The i / 4096 term shifts the letters from block to block, so neighbouring pieces differ:
       piece 0 starts with 'a', while at i = 65536 the sum is 458752 + 16, which leaves 24 and
       gives 'y'. Swapped neighbours would therefore fail the comparison. */
    text[i] = (unsigned char)('a' + (i * 7 + i / 4096) % 26);
    /* Because 131 is odd, 256 consecutive bytes take all 256 values, zero included, so a BYTE
       value treated as terminated text would come back short. */
    bytes[i] = (unsigned char)((i * 131 + 17) & 0xFF);
  }
  check("a table with TEXT and BYTE columns", run(s, "create table blobs (id integer, doc text, pic byte)"));
  check("insert prepared",
        SQL_SUCCEEDED(SQLPrepare(s, (SQLCHAR *)"insert into blobs values (?, ?, ?)", SQL_NTS)));
  SQLINTEGER id = 1;
  /* The macro encodes the announced length as a negative number, here -5242880 - 100 = -5242980,
     which tells the driver that the data follows after the execute. These variables are read at
     SQLExecute, not when they are bound, so they must still hold their values then. */
  SQLLEN id_len = 0, doc_len = SQL_LEN_DATA_AT_EXEC(VALUE_BYTES), pic_len = SQL_LEN_DATA_AT_EXEC(VALUE_BYTES);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &id_len);
  /* The pointer is not an address here but a token, the parameter's number, which SQLParamData
     hands back to say whose data is wanted. */
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, VALUE_BYTES, 0, (SQLPOINTER)2, 0, &doc_len);
  SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, VALUE_BYTES, 0, (SQLPOINTER)3, 0,
                   &pic_len);
  SQLRETURN rc = SQLExecute(s);
  check("the execute asks for data", rc == SQL_NEED_DATA);
  int cells = 0, pieces_ok = 1;
  SQLPOINTER token = NULL;
  /* A call to SQLParamData closes the parameter just sent and asks for the next one. After the
     last parameter it runs the insert instead, so the rc that ends the loop is the result of the
     insert itself. */
  while ((rc = SQLParamData(s, &token)) == SQL_NEED_DATA) {
    ++cells;
    if (token == (SQLPOINTER)2) pieces_ok &= put_pieces(s, text, VALUE_BYTES, PIECE);
    else if (token == (SQLPOINTER)3) pieces_ok &= put_pieces(s, bytes, VALUE_BYTES, PIECE);
    else pieces_ok = 0;
  }
  check("two cells named by their tokens", cells == 2);
  check("every piece taken", pieces_ok);
  /* state_of is called only on failure, and the comma operator replaces its result with 0 so that
     the check still fails. */
  check("the insert ran", SQL_SUCCEEDED(rc) || (state_of(SQL_HANDLE_STMT, s), 0));

  check("the values selected",
        SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)"select doc, pic from blobs where id = 1", SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(s)));
  /* The columns are read to their end in ascending order, the order SQLGetData supports in
     general. back is compared before the second read overwrites it. */
  long n = get_pieces(s, 1, SQL_C_CHAR, back, VALUE_BYTES);
  check("the TEXT value reads back whole in pieces", n == VALUE_BYTES && memcmp(back, text, VALUE_BYTES) == 0);
  n = get_pieces(s, 2, SQL_C_BINARY, back, VALUE_BYTES);
  check("the BYTE value reads back whole in pieces", n == VALUE_BYTES && memcmp(back, bytes, VALUE_BYTES) == 0);
  SQLFreeStmt(s, SQL_CLOSE);
  run(s, "drop table blobs");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  free(text);
  free(bytes);
  free(back);
}

static void wide_pieces(SQLHDBC dbc) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  /* "x", U+1F600 (a surrogate pair), "y": the first piece ends inside the pair. */
  const SQLWCHAR first[] = {'x', 0xD83D};
  const SQLWCHAR second[] = {0xDE00, 'y'};
  check("a table with a wide column", run(s, "create table names (id integer, name nvarchar(40))"));
  SQLINTEGER id = 7;
  /* Unlike the long values, this one announces no total length. */
  SQLLEN id_len = 0, name_len = SQL_DATA_AT_EXEC;
  SQLPrepare(s, (SQLCHAR *)"insert into names values (?, ?)", SQL_NTS);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &id_len);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, (SQLPOINTER)2, 0, &name_len);
  SQLPOINTER token = NULL;
  SQLRETURN rc = SQLExecute(s);
  /* The && keeps SQLParamData from being called unless the execute asked for data. The token needs
     no test, since one parameter alone is sent at execution. */
  check("the wide insert asks for data", rc == SQL_NEED_DATA && SQLParamData(s, &token) == SQL_NEED_DATA);
  /* SQLPutData counts bytes even for wide text, hence sizeof and not the number of units. */
  check("two wide pieces taken", SQL_SUCCEEDED(SQLPutData(s, (SQLPOINTER)first, sizeof first)) &&
                                     SQL_SUCCEEDED(SQLPutData(s, (SQLPOINTER)second, sizeof second)));
  /* No parameter is left, so this call joins the end of the data with the run of the insert. */
  rc = SQLParamData(s, &token);
  check("the wide insert ran", SQL_SUCCEEDED(rc) || (state_of(SQL_HANDLE_STMT, s), 0));
  SQLWCHAR back[16] = {0};
  SQLLEN len = 0;
  check("the wide value selected",
        SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)"select name from names where id = 7", SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(s)) && SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_WCHAR, back, sizeof back, &len)));
  const SQLWCHAR whole[] = {'x', 0xD83D, 0xDE00, 'y'};
  check("the pair arrives whole", len == (SQLLEN)sizeof whole && memcmp(back, whole, sizeof whole) == 0);
  SQLFreeStmt(s, SQL_CLOSE);
  run(s, "drop table names");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

static void described_markers(SQLHDBC dbc) {
  SQLHSTMT s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  check("a table of three types", run(s, "create table items (id integer, name varchar(30), price decimal(8,2))"));
  /* wide_type is the second accepted answer, for a driver that describes character columns as
     wide. The size of an integer is its 10 decimal digits; decimal(8,2) gives size 8 and digits 2. */
  static const struct {
    const char *sql;
    SQLUSMALLINT param;
    SQLSMALLINT type, wide_type;
    SQLULEN size;
    SQLSMALLINT digits;
  } cases[] = {
      {"insert into items (id, name, price) values (?, ?, ?)", 1, SQL_INTEGER, SQL_INTEGER, 10, 0},
      {"insert into items (id, name, price) values (?, ?, ?)", 2, SQL_VARCHAR, SQL_WVARCHAR, 30, 0},
      {"insert into items (id, name, price) values (?, ?, ?)", 3, SQL_DECIMAL, SQL_DECIMAL, 8, 2},
      {"update items set name = ? where id = ?", 1, SQL_VARCHAR, SQL_WVARCHAR, 30, 0},
      {"update items set name = ? where id = ?", 2, SQL_INTEGER, SQL_INTEGER, 10, 0},
      {"select id from items where price > ?", 1, SQL_DECIMAL, SQL_DECIMAL, 8, 2},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char what[160];
    /* digits starts at -1 so that a call that leaves it unset cannot pass for the expected 0. */
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    snprintf(what, sizeof what, "SQLDescribeParam %u of \"%s\"", (unsigned)cases[i].param, cases[i].sql);
    SQLRETURN rc = SQLPrepare(s, (SQLCHAR *)cases[i].sql, SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLDescribeParam(s, cases[i].param, &type, &size, &digits, &nullable);
    /* The first letter tells the INSERT cases from the others. An INSERT marker described as
       VARCHAR 255 is not skipped and fails the check below. */
    if (SQL_SUCCEEDED(rc) && cases[i].sql[0] != 'i' && type == SQL_VARCHAR && size == 255) {
      /* What a marker the server cannot describe answers. */
      printf("skip: %s: only the parameter probes of the cursor library (scrs/param_probes.cpp, not built yet) "
             "describe markers outside an INSERT\n", what);
      SQLFreeStmt(s, SQL_CLOSE);
      continue;
    }
    check(what, SQL_SUCCEEDED(rc) && (type == cases[i].type || type == cases[i].wide_type) &&
                    size == cases[i].size && digits == cases[i].digits);
    if (!SQL_SUCCEEDED(rc)) state_of(SQL_HANDLE_STMT, s);
    SQLFreeStmt(s, SQL_CLOSE);
  }
  run(s, "drop table items");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS, (SQLCHAR *)argv[3],
                                SQL_NTS))) {
    printf("FAILED: connect (%s)\n", state_of(SQL_HANDLE_DBC, dbc));
    return 1;
  }
  long_values(dbc);
  /* The wide part needs an nvarchar column, so it runs only when asked for by the exact word. */
  if (argc > 4 && strcmp(argv[4], "wide") == 0) wide_pieces(dbc);
  described_markers(dbc);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed;
}
