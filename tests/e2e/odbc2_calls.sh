#!/usr/bin/env bash
# The ODBC 2 application (odbc2_client) through the Driver Manager on both builds: its rows
# arrive through SQLExtendedFetch, which the trace shows reaching the driver itself.
#   odbc2_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <odbc2_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  run_client "$client" "$dsn" "$trace"
  check "$dsn: SQLExtendedFetch reaches the driver" "$(cat "$trace" 2>/dev/null)" \
    'SQLExtendedFetch: returning SQL_SUCCESS'
done
exit $fail
