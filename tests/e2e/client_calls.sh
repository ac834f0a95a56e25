#!/usr/bin/env bash
# Runs one of the C clients through the Driver Manager on both builds, with a driver trace per
# data source; what it checks is said at the top of its source.
#   client_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  run_client "$client" "$dsn" "$E2E_DIR/$dsn.log"
done
exit $fail
