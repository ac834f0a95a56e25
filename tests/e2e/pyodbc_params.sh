#!/usr/bin/env bash
# Runs pyodbc_params.py with Debian's interpreter against the embedded server on both builds.
#   pyodbc_params.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD
fail=0
/usr/bin/python3 "$here/pyodbc_params.py" ifx_ansi || fail=1
"$3" drop-database e2e stores && "$3" create-database e2e stores log || fail=1
/usr/bin/python3 "$here/pyodbc_params.py" ifx_wide || fail=1
exit $fail
