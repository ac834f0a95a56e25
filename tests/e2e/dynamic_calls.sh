#!/usr/bin/env bash
# The dynamic-cursor client (dynamic_client) through the Driver Manager on both builds: dynamic
# and mixed cursors scrolled every way over a keyed table with NULLs in its ORDER BY column, and
# another connection's changes.
#   dynamic_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <dynamic_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
