#!/usr/bin/env bash
# The cursor client (cursor_client) through the Driver Manager on both builds: static cursors
# scrolled every way, and keyset-driven and dynamic cursors over a table without keys.
#   cursor_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <cursor_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
