#!/usr/bin/env bash
# The descriptor client (desc_client) through the Driver Manager on both builds: parameter
# arrays and rowsets bound through descriptors, SQLCopyDesc, SQL_DESC_COUNT 0 and a name
# through the wide descriptor calls.
#   desc_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <desc_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  wide=0
  [ $dsn = ifx_wide ] && wide=1
  out=$("$client" "$dsn" alice "$E2E_PASSWORD" $wide 2>&1)
  status=$?
  echo "$out" | sed "s/^/$dsn: /"
  [ $status -eq 0 ] || { echo "FAILED: $dsn: the client reported failures"; fail=1; }
done
exit $fail
