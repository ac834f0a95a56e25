#!/usr/bin/env bash
# The coordinator's application (dtc_client) through the Driver Manager on both builds: two
# databases in one transaction after another, commit, abort, faults of prepare and commit,
# a statement waiting while the branches are in doubt, a refused disconnect; the XA trace holds
# the OLE-Tx lines and never the password.
#   dtc_client.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <dtc_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
"$3" create-database e2e accounts log || { echo "FAILED: no database accounts"; exit 1; }
cat >>"$ODBCINI" <<INI

[accounts_ansi]
Driver = Quorvane Vusk for Informix 2000
Database = accounts
InfServer = e2e

[accounts_wide]
Driver = Quorvane Vusk for Informix 2000 (Unicode)
Database = accounts
InfServer = e2e
INI
fail=0
for width in ansi wide; do
  trace=$E2E_DIR/$width.log
  out=$(ZEL_DEBUGFILE=$trace "$client" "ifx_$width" "accounts_$width" "$E2E_PASSWORD" 2>&1)
  status=$?
  echo "$out" | sed "s/^/$width: /"
  [ $status -eq 0 ] || { echo "FAILED: $width: the client reported failures"; fail=1; }
  if [ -f "$trace-xa" ]; then
    check "$width: the OLE-Tx trace" "$(cat "$trace-xa")" 'CImpITransactionResourceAsync::CommitRequest()'
    if grep -qF "$E2E_PASSWORD" "$trace" "$trace-xa"; then echo "FAILED: $width: the password reached a trace"; fail=1; fi
  else
    echo "FAILED: $width: no XA trace"; fail=1
  fi
done
exit $fail
