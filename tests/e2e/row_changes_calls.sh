#!/usr/bin/env bash
# The row-changes client (row_changes_client) through the Driver Manager on both builds:
# positioned updates, deletes and adds, changes by bookmark and other connections' changes; then
# its static-cursor changes once more, their table kept, for pyodbc_row_changes.py to read with
# Debian's interpreter.
#   row_changes_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <row_changes_client>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
  out=$("$client" "$dsn" alice "$E2E_PASSWORD" keep 2>&1) || { echo "$out"; echo "FAILED: $dsn: the kept changes"; fail=1; }
  /usr/bin/python3 "$here/pyodbc_row_changes.py" "$dsn" || fail=1
done
exit $fail
