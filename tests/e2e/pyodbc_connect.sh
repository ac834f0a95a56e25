#!/usr/bin/env bash
# Runs pyodbc_connect.py with Debian's interpreter against the embedded server, with a trace
# of every connect, and checks that the traces hold no password.
#   pyodbc_connect.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
export E2E_PASSWORD E2E_BRACE_PASSWORD
ZEL_DEBUGFILE="$E2E_DIR/trace-\$P.log" /usr/bin/python3 "$here/pyodbc_connect.py"
fail=$?
traces=("$E2E_DIR"/trace-*.log)
if [ ! -f "${traces[0]}" ]; then
  echo "FAILED: no trace written"; fail=1
elif grep -qF -e "$E2E_PASSWORD" -e "$E2E_BRACE_PASSWORD" "${traces[@]}"; then
  echo "FAILED: the password reached a trace"; fail=1
else
  grep -q 'SQLSetConnectAttr' "${traces[@]}" && echo "ok: traced, no password" || { echo "FAILED: no attribute call traced"; fail=1; }
fi
exit $fail
