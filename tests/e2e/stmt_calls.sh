#!/usr/bin/env bash
# The small C client (stmt_client) through the Driver Manager on both builds: statements
# allocated, attributes set and read back, freed one by one and by the disconnect; the trace
# shows that a statement of the next connection takes the id of one the disconnect freed.
#   stmt_calls.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <stmt_client>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
client=$4
fail=0
for dsn in ifx_ansi ifx_wide; do
  trace=$E2E_DIR/$dsn.log
  run_client "$client" "$dsn" "$trace"
  if [ -f "$trace" ]; then
    text=$(cat "$trace")
    check "$dsn: statement attributes reach the driver" "$text" 'SQLSetStmtAttrW\? hStmt='
    last=$(grep -o 'SQLGetStmtAttrW\? hStmt=[0-9A-F]*' "$trace" | tail -1)
    check "$dsn: the disconnect freed its statements" "$last" 'hStmt=30000$'
  else
    echo "FAILED: $dsn: no trace"; fail=1
  fi
done
check "the Unicode build is reached through its wide entry" "$(cat "$E2E_DIR/ifx_wide.log")" 'SQLSetStmtAttrW hStmt='
exit $fail
