/* Descriptors through the Driver Manager: a 5-row parameter array bound by SQLSetDescRec on the
 * APD and IPD inserts ten rows in two executes; an application ARD with row-wise binding and a
 * bind offset fetches them as one 10-row rowset; SQLCopyDesc(IRD, ARD) and data pointers fetch
 * them again column-wise; SQL_DESC_COUNT 0 stops every write into the old buffers; an IPD name
 * goes in and comes back through SQLSetDescFieldW and SQLGetDescFieldW. Prints one "ok:" or
 * "FAILED:" line per check; exits 1 when any failed.
 *   desc_client <dsn> <user> <password> <wide: 0 or 1> */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* kRows must stay a multiple of kSet: the insert loop sends whole arrays, with base 0 and then 5. */
enum { kSet = 5, kRows = 10 };

#include "client_checks.h"

/* Returns the descriptor the statement uses at this moment. A descriptor the statement allocated
   itself belongs to it and goes with it, so callers do not free the result; a failed call yields
   the null handle. */
static SQLHDESC desc_of(SQLHSTMT stmt, SQLINTEGER attribute) {
  SQLHDESC d = SQL_NULL_HDESC;
  SQLGetStmtAttr(stmt, attribute, &d, SQL_IS_POINTER, NULL);
  return d;
}

/* Leaves the cursor open after a query, so the caller fetches from it and then closes it before
   the next execute. */
static int run(SQLHSTMT stmt, const char *sql) { return SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS)); }

/* One row of the row-wise rowset. */
struct Row {
  SQLINTEGER id;
  SQLLEN id_ind;
  /* Twelve characters of varchar(12) and the terminator. */
  char label[13];
  SQLLEN label_len;
};

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  const int wide = atoi(argv[4]);
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  rc = SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS, (SQLCHAR *)argv[3], SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    printf("FAILED: SQLConnect (%s)\n", state_of(SQL_HANDLE_DBC, dbc));
    return 1;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  char sql[128];
  /* The data source name becomes part of the table name, so it has to be made of characters an
     identifier allows. */
  snprintf(sql, sizeof sql, "create table labels_%s (id integer, label varchar(12))", argv[1]);
  check("create table", run(stmt, sql));

  /* ---- a parameter array bound through the APD and IPD */
  const SQLHDESC apd = desc_of(stmt, SQL_ATTR_APP_PARAM_DESC), ipd = desc_of(stmt, SQL_ATTR_IMP_PARAM_DESC);
  SQLINTEGER ids[kSet];
  char labels[kSet][13];
  SQLLEN labels_len[kSet];
  SQLULEN processed = 0;
  /* One SQLExecute now takes kSet parameter rows, and processed receives how many of them were
     handled. */
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)kSet, 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  check("IPD record 1", SQLSetDescRec(ipd, 1, SQL_INTEGER, 0, 0, 10, 0, NULL, NULL, NULL) == SQL_SUCCESS);
  /* The length argument of SQLSetDescRec sets the octet length, so the length in characters needs
     a call of its own. */
  check("IPD record 2", SQLSetDescRec(ipd, 2, SQL_VARCHAR, 0, 12, 0, 0, NULL, NULL, NULL) == SQL_SUCCESS &&
                            SQLSetDescField(ipd, 2, SQL_DESC_LENGTH, (SQLPOINTER)12, 0) == SQL_SUCCESS);
  check("APD record 1", SQLSetDescRec(apd, 1, SQL_C_LONG, 0, sizeof ids[0], 0, 0, ids, NULL, NULL) == SQL_SUCCESS);
  /* The driver keeps these addresses and reads the arrays at SQLExecute, which is why the loop
     below can refill them without binding again. Row i's label lies at labels + 13 * i, the octet
     length being the step. labels_len serves as both length and indicator. */
  check("APD record 2", SQLSetDescRec(apd, 2, SQL_C_CHAR, 0, sizeof labels[0], 0, 0, labels, labels_len,
                                      labels_len) == SQL_SUCCESS);
  snprintf(sql, sizeof sql, "insert into labels_%s values (?, ?)", argv[1]);
  check("prepare the insert", SQLPrepare(stmt, (SQLCHAR *)sql, SQL_NTS) == SQL_SUCCESS);
  int inserted = 0;
  for (int base = 0; base < kRows; base += kSet) {
    for (int i = 0; i < kSet; ++i) {
      ids[i] = base + i + 1;
      /* snprintf returns the length without the terminator, as the length array needs: "label 10"
         gives 8. */
      labels_len[i] = snprintf(labels[i], sizeof labels[i], "label %d", base + i + 1);
    }
    rc = SQLExecute(stmt);
    if (rc == SQL_SUCCESS && processed == kSet) inserted += kSet;
    else printf("execute: %d %s processed %lu\n", rc, state_of(SQL_HANDLE_STMT, stmt), (unsigned long)processed);
  }
  check("ten rows inserted from two 5-row arrays", inserted == kRows);
  /* This unbinds the APD's parameters, but the ipd handle stays valid and is used again for the
     name below. The array size goes back to 1 so that later statements run for a single parameter
     row. */
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);

  /* ---- an application ARD, row-wise, with a bind offset */
  static struct Row bound[kRows], moved[kRows];
  /* The distance is in bytes and may be negative, depending on where the two arrays lie. The
     driver reads it through the pointer at fetch time, so offset must outlive the fetch. */
  SQLLEN offset = (char *)moved - (char *)bound;
  SQLULEN fetched = 0;
  SQLHDESC ard = SQL_NULL_HDESC;
  SQLAllocHandle(SQL_HANDLE_DESC, dbc, &ard);
  check("the application ARD is taken", SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, ard, 0) == SQL_SUCCESS);
  /* This pointer is kept in the IRD, not in the ARD, so fetched goes on being filled after the
     statement changes its ARD. */
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  /* A nonzero bind type is the size of one row. Column data for row i lands at the bound address +
     offset + i * sizeof(struct Row), so the records below name the members of bound[0] alone. */
  check("row-wise header", SQLSetDescField(ard, 0, SQL_DESC_BIND_TYPE, (SQLPOINTER)sizeof(struct Row), 0) ==
                                   SQL_SUCCESS &&
                               SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)kRows, 0) == SQL_SUCCESS &&
                               SQLSetDescField(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0) == SQL_SUCCESS);
  check("row-wise records",
        SQLSetDescRec(ard, 1, SQL_C_LONG, 0, sizeof bound[0].id, 0, 0, &bound[0].id, NULL, &bound[0].id_ind) ==
                SQL_SUCCESS &&
            SQLSetDescRec(ard, 2, SQL_C_CHAR, 0, sizeof bound[0].label, 0, 0, bound[0].label, &bound[0].label_len,
                          &bound[0].label_len) == SQL_SUCCESS);
  snprintf(sql, sizeof sql, "select id, label from labels_%s order by id", argv[1]);
  check("select", run(stmt, sql));
  rc = SQLFetch(stmt);
  int right = rc == SQL_SUCCESS && fetched == kRows;
  for (int i = 0; i < kRows && right; ++i) {
    char want[13];
    snprintf(want, sizeof want, "label %d", i + 1);
    /* Both arrays are static and start as zeros, so an id still 0 in bound shows that the offset
       was applied and not ignored. */
    right = moved[i].id == i + 1 && strcmp(moved[i].label, want) == 0 &&
            moved[i].label_len == (SQLLEN)strlen(want) && bound[i].id == 0;
  }
  if (!right) printf("fetch: %d %s fetched %lu\n", rc, state_of(SQL_HANDLE_STMT, stmt), (unsigned long)fetched);
  check("a 10-row rowset lands at the bind offset", right);
  SQLCloseCursor(stmt);
  /* A null handle puts the statement back on its own ARD, which has none of the row-wise binding
     or the offset. The application's descriptor was allocated on the connection and is freed
     separately. */
  SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, NULL, 0);
  SQLFreeHandle(SQL_HANDLE_DESC, ard);

  /* ---- SQLCopyDesc(IRD, ARD), then data pointers */
  SQLINTEGER got_ids[kRows];
  SQLLEN ids_ind[kRows], got_len[kRows];
  char got_labels[kRows][13];
  check("select again", run(stmt, sql));
  ard = desc_of(stmt, SQL_ATTR_APP_ROW_DESC);
  /* The select has to run first, since the IRD describes columns only once there is a result. */
  rc = SQLCopyDesc(desc_of(stmt, SQL_ATTR_IMP_ROW_DESC), ard);
  check("SQLCopyDesc(IRD, ARD)", rc == SQL_SUCCESS);
  SQLSMALLINT count = 0;
  SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, NULL);
  check("the ARD has a record per column", count == 2);
  SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)kRows, 0);
  /* Column 1 keeps the type copied from the IRD, because SQL_INTEGER and SQL_C_LONG are the same
     code. Column 2 arrives as a varchar and needs a C type set. */
  SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, ids_ind, 0);
  SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, got_ids, 0);
  /* Changing the type or the octet length of an application record clears its data pointer, so
     SQL_DESC_DATA_PTR is set last. */
  SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_CHAR, 0);
  SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)sizeof got_labels[0], 0);
  SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, got_len, 0);
  SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, got_len, 0);
  SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, got_labels, 0);
  rc = SQLFetch(stmt);
  right = rc == SQL_SUCCESS && fetched == kRows;
  for (int i = 0; i < kRows && right; ++i) {
    char want[13];
    snprintf(want, sizeof want, "label %d", i + 1);
    right = got_ids[i] == i + 1 && strcmp(got_labels[i], want) == 0;
  }
  if (!right) printf("fetch: %d %s fetched %lu\n", rc, state_of(SQL_HANDLE_STMT, stmt), (unsigned long)fetched);
  check("the copied ARD fetches the rows again", right);
  SQLCloseCursor(stmt);

  /* ---- SQL_DESC_COUNT 0: the old buffers are left alone */
  check("select once more", run(stmt, sql));
  /* A count of 0 drops the column records and so unbinds them all, while the array size in the
     header stays. */
  check("count 0", SQLSetDescField(ard, 0, SQL_DESC_COUNT, (SQLPOINTER)0, 0) == SQL_SUCCESS);
  /* The fetch before left the correct values here, and the same rows written again would go
     unnoticed. The fill makes a write show. */
  memset(got_ids, 0x5A, sizeof got_ids);
  memset(got_labels, 0x5A, sizeof got_labels);
  rc = SQLFetch(stmt);
  /* Starting from the fetch's own result keeps a failed fetch, which writes nothing either, from
     passing. */
  int untouched = SQL_SUCCEEDED(rc);
  for (size_t i = 0; i < sizeof got_ids && untouched; ++i) untouched = ((unsigned char *)got_ids)[i] == 0x5A;
  for (size_t i = 0; i < sizeof got_labels && untouched; ++i) untouched = ((unsigned char *)got_labels)[i] == 0x5A;
  check("a fetch after count 0 writes into no old buffer", untouched);
  SQLCloseCursor(stmt);

  /* ---- an IPD name through the wide forms: outside the BMP where the driver is wide */
  const SQLWCHAR clef[] = {'n', 0xD834, 0xDD1E, 0};
  /* These characters fit a single-byte Latin-1 code page, 0xE9 being the last letter. */
  const SQLWCHAR cafe[] = {'c', 'a', 'f', 0xE9, 0};
  const SQLWCHAR *name = wide ? clef : cafe;
  const size_t units = wide ? 3 : 4;
  SQLWCHAR back[16] = {0};
  SQLINTEGER len = 0;
  rc = SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, (SQLPOINTER)name, SQL_NTS);
  check("SQLSetDescFieldW(SQL_DESC_NAME)", SQL_SUCCEEDED(rc));
  rc = SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, back, sizeof back, &len);
  /* Before an ANSI driver the Driver Manager converts the text and reports the narrow length. */
  const SQLINTEGER want_len = (SQLINTEGER)(wide ? 2 * units : units);
  if (!SQL_SUCCEEDED(rc) || len != want_len)
    printf("name: rc %d length %d units %04x %04x %04x\n", rc, (int)len, back[0], back[1], back[2]);
  /* units + 1 takes the terminator into the comparison. */
  check("the name comes back whole", SQL_SUCCEEDED(rc) && len == want_len &&
                                          memcmp(back, name, (units + 1) * sizeof(SQLWCHAR)) == 0);

  snprintf(sql, sizeof sql, "drop table labels_%s", argv[1]);
  check("drop table", run(stmt, sql));
  /* The statement's own descriptors end here, so ipd, apd and ard must not be used afterwards. */
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed;
}
