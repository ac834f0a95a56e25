#!/usr/bin/env bash
# The keyset client (keyset_client) through the Driver Manager on both builds: keyset-driven
# cursors over a whole keyset scrolled every way, with another connection's changes.
#   keyset_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <keyset_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
