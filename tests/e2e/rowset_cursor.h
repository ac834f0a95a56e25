/* The rowset cursor of the positioned-change clients: five rows of a keyed table's key, name
 * and exact decimal amount (as text), bound row-wise. Include after client_checks.h. */
#ifndef IFX_E2E_ROWSET_CURSOR_H
#define IFX_E2E_ROWSET_CURSOR_H

#include <string.h>

enum { kRowset = 5 };

/* One rowset row bound row-wise: the key, a name and an exact decimal as text. */
struct row {
  SQLINTEGER id;
  SQLLEN id_len;
  char name[21];
  SQLLEN name_len;
  char amount[40];
  SQLLEN amount_len;
};

struct cursor {
  SQLHSTMT s;
  struct row rows[kRowset];
  SQLUSMALLINT status[kRowset];
  SQLULEN fetched;
  SQLRETURN concurrency_rc; /* what setting the concurrency answered, and its SQLSTATE */
  char concurrency_state[6];
};

/* A cursor of the given type and concurrency running select (its id, name and amount), rowset
 * 5, bound row-wise, executed and on its first rowset. */
static inline void open_cursor(SQLHDBC dbc, struct cursor *c, SQLULEN type, SQLULEN concurrency, const char *select) {
  memset(c, 0, sizeof *c);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c->s);
  SQLSetStmtAttr(c->s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
  c->concurrency_rc = SQLSetStmtAttr(c->s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
  snprintf(c->concurrency_state, sizeof c->concurrency_state, "%s", state_of(SQL_HANDLE_STMT, c->s));
  SQLSetStmtAttr(c->s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(struct row), 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROWS_FETCHED_PTR, &c->fetched, 0);
  SQLSetStmtAttr(c->s, SQL_ATTR_ROW_STATUS_PTR, c->status, 0);
  SQLBindCol(c->s, 1, SQL_C_SLONG, &c->rows[0].id, 0, &c->rows[0].id_len);
  SQLBindCol(c->s, 2, SQL_C_CHAR, c->rows[0].name, sizeof c->rows[0].name, &c->rows[0].name_len);
  SQLBindCol(c->s, 3, SQL_C_CHAR, c->rows[0].amount, sizeof c->rows[0].amount, &c->rows[0].amount_len);
  if (!SQL_SUCCEEDED(SQLExecDirect(c->s, (SQLCHAR *)select, SQL_NTS)) ||
      !SQL_SUCCEEDED(SQLFetchScroll(c->s, SQL_FETCH_NEXT, 0))) {
    printf("FAILED: the cursor's select and first rowset (%s)\n", state_of(SQL_HANDLE_STMT, c->s));
    failed = 1;
  }
}

#endif
