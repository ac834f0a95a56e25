#!/usr/bin/env bash
# Runs the row-changes client's static-cursor changes on each data source, keeping its table,
# then pyodbc_row_changes.py reads that table with Debian's interpreter.
#   pyodbc_row_changes.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <row_changes_client>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  out=$("$client" "$dsn" alice "$E2E_PASSWORD" keep 2>&1) || { echo "$out"; echo "FAILED: $dsn: the client"; fail=1; }
  /usr/bin/python3 "$here/pyodbc_row_changes.py" "$dsn" || fail=1
done
exit $fail
