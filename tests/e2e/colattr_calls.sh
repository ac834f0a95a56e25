#!/usr/bin/env bash
# The ODBC 2 client (colattr_odbc2_client) through the Driver Manager on both builds: its
# SQLColAttributes calls reach the driver as SQLColAttribute (neither build exports
# SQLColAttributes), and answer as the ODBC 2 identifiers ask.
#   colattr_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <colattr_odbc2_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  run_client "$client" "$dsn" "$trace"
  text=$(cat "$trace" 2>/dev/null)
  check "$dsn: the Driver Manager calls SQLColAttribute" "$text" 'SQLColAttributeW\? hStmt='
  if grep -q 'SQLColAttributesW\? hStmt=' <<<"$text"; then
    echo "FAILED: $dsn: SQLColAttributes reached the driver"; fail=1
  else
    echo "ok: $dsn: SQLColAttributes never reaches the driver"
  fi
done
check "the Unicode build is reached through its wide entry" "$(cat "$E2E_DIR/ifx_wide.log")" 'SQLColAttributeW hStmt='
exit $fail
