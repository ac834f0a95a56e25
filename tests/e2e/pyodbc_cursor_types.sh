#!/usr/bin/env bash
# Runs pyodbc_cursor_types.py with Debian's interpreter on both builds, each beside data sources
# whose statements the Driver Manager makes static, keyset-driven and dynamic (DMStmtAttr), and
# checks in the driver's trace that each cursor type reached the statements.
#   pyodbc_cursor_types.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
for pair in "ifx_ansi:Quorvane Vusk for Informix 2000" "ifx_wide:Quorvane Vusk for Informix 2000 (Unicode)"; do
  cat >>"$ODBCINI" <<INI

[${pair%%:*}_static]
Driver = ${pair#*:}
Database = stores
InfServer = e2e
DMStmtAttr = SQL_ATTR_CURSOR_TYPE=SQL_CURSOR_STATIC

[${pair%%:*}_keyset]
Driver = ${pair#*:}
Database = stores
InfServer = e2e
DMStmtAttr = SQL_ATTR_CURSOR_TYPE=SQL_CURSOR_KEYSET_DRIVEN

[${pair%%:*}_dynamic]
Driver = ${pair#*:}
Database = stores
InfServer = e2e
DMStmtAttr = SQL_ATTR_CURSOR_TYPE=SQL_CURSOR_DYNAMIC
INI
done
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  ZEL_DEBUGFILE=$trace /usr/bin/python3 "$here/pyodbc_cursor_types.py" "$dsn" \
    "${dsn}_static" "${dsn}_keyset" "${dsn}_dynamic" || fail=1
  # SQLSetStmtAttr on the ANSI build, SQLSetStmtOption on the Unicode one
  for type in 3:static 1:keyset-driven 2:dynamic; do
    if grep -Eq "fAttribute=6 rgbValue=${type%%:*} |fOption=6 vParam=0*${type%%:*}\$" "$trace" 2>/dev/null; then
      echo "ok: $dsn: the Driver Manager set the ${type#*:} cursor type"
    else
      echo "FAILED: $dsn: no ${type#*:} cursor type in the trace"; fail=1
    fi
  done
done
exit $fail
