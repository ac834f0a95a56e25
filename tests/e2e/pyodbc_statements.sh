#!/usr/bin/env bash
# Runs pyodbc_statements.py with Debian's interpreter against the embedded server, with a trace,
# and checks that every cursor was a statement of the driver, freed at the end.
#   pyodbc_statements.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  ZEL_DEBUGFILE=$trace /usr/bin/python3 "$here/pyodbc_statements.py" "$dsn" || fail=1
  text=$(cat "$trace" 2>/dev/null)
  allocated=$(grep -c 'SQLAllocStmt hDbc=' <<<"$text")
  # pyodbc allocates statements of its own at connect (type information) besides the cursors.
  [ "$allocated" -ge 5 ] && echo "ok: $dsn: the five cursors were statements of the driver" ||
    { echo "FAILED: $dsn: $allocated statements allocated"; fail=1; }
  check "$dsn: closed cursors are freed" "$text" 'SQLFreeHandle hStmt='
  check "$dsn: the connection closes with its statements" "$text" 'SQLDisconnect: returning SQL_SUCCESS'
done
exit $fail
