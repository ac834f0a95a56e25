#!/usr/bin/env bash
# Runs pyodbc_catalog.py with Debian's interpreter through both drivers against the embedded
# server (a fresh database each), and lists the tables with the help command of isql and iusql.
#   pyodbc_catalog.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
admin_cmd=$3
ifx_odbc_env "$1" "$2" "$admin_cmd"
export E2E_PASSWORD
fail=0
for run in "ifx_ansi 0 isql" "ifx_wide 1 iusql"; do
  set -- $run
  "$admin_cmd" drop-database e2e stores >/dev/null 2>&1
  "$admin_cmd" create-database e2e stores log || { echo "FAILED: no fresh database"; exit 1; }
  /usr/bin/python3 "$here/pyodbc_catalog.py" "$1" "$2" || fail=1
  out=$("$3" -b "$1" alice "$E2E_PASSWORD" <<<"help" 2>&1)
  check "$3 help lists the user's tables" "$out" '| *stores *| *alice *| *dept *| *TABLE'
  check "$3 help lists the views" "$out" '| *stores *| *alice *| *emp_v *| *VIEW'
done
exit $fail
