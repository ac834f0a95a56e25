#!/usr/bin/env bash
# Runs pyodbc_diagnostics.py with Debian's interpreter in a private ODBC configuration.
#   pyodbc_diagnostics.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
/usr/bin/python3 "$here/pyodbc_diagnostics.py"
