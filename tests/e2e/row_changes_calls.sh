#!/usr/bin/env bash
# The row-changes client (row_changes_client) through the Driver Manager on both builds:
# positioned updates, deletes and adds, changes by bookmark and other connections' changes.
#   row_changes_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <row_changes_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
