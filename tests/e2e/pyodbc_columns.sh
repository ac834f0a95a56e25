#!/usr/bin/env bash
# Runs pyodbc_columns.py with Debian's interpreter against the embedded server on both builds:
# the type list, a table made from it, and cursor.description of its columns.
#   pyodbc_columns.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
fail=0
for dsn in ifx_ansi ifx_wide; do
  /usr/bin/python3 "$here/pyodbc_columns.py" "$dsn" || fail=1
done
exit $fail
