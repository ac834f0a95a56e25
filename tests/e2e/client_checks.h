/* What every small C client of the end-to-end tests shares: one "ok:" or "FAILED:" line per
 * check, a flag for the exit status, and the SQLSTATE of a handle's first diagnostic. */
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
#endif

#endif
