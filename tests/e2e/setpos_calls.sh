#!/usr/bin/env bash
# The positioned-operations client (setpos_client) through the Driver Manager on both builds:
# SQLSetPos and SQLBulkOperations on cursors over a keyed table.
#   setpos_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <setpos_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
