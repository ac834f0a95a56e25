#!/usr/bin/env bash
# The data-at-execution client (dae_client) through the Driver Manager on both builds; the
# Unicode build also sends wide pieces that split a surrogate pair.
#   dae_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <dae_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  extra=
  [ "$dsn" = ifx_wide ] && extra=wide
  out=$("$client" "$dsn" alice "$E2E_PASSWORD" $extra 2>&1)
  status=$?
  echo "$out" | sed "s/^/$dsn: /"
  [ $status -eq 0 ] || { echo "FAILED: $dsn: the client reported failures"; fail=1; }
done
exit $fail
