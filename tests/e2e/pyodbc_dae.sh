#!/usr/bin/env bash
# Runs pyodbc_dae.py with Debian's interpreter against the embedded server, with a trace, and
# checks that pyodbc sent its long values in pieces at execution.
#   pyodbc_dae.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  ZEL_DEBUGFILE=$trace /usr/bin/python3 "$here/pyodbc_dae.py" "$dsn" || fail=1
  text=$(cat "$trace" 2>/dev/null)
  check "$dsn: the execute asked for data" "$text" 'SQLExecute: returning SQL_NEED_DATA'
  pieces=$(grep -c 'SQLPutData hStmt=' <<<"$text")
  [ "$pieces" -ge 2 ] && echo "ok: $dsn: the values came in $pieces pieces" ||
    { echo "FAILED: $dsn: $pieces pieces"; fail=1; }
done
exit $fail
