#!/usr/bin/env bash
# Runs pyodbc_rows.py with Debian's interpreter against the embedded server on both builds. The
# ANSI build carries text in the data source's code page (Windows-1252); the Unicode build
# carries characters beyond the Basic Multilingual Plane too.
#   pyodbc_rows.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
fail=0
/usr/bin/python3 "$here/pyodbc_rows.py" ifx_ansi $'wide \u00e9\u00fc text' || fail=1
"$3" drop-database e2e stores && "$3" create-database e2e stores log || fail=1
/usr/bin/python3 "$here/pyodbc_rows.py" ifx_wide $'wide \u00e9\u4e2d\U0001F600 text' || fail=1
exit $fail
