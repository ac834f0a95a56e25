#!/usr/bin/env bash
# Connections through the Driver Manager with isql and iusql: a data source with user and
# password (SQLConnect, SQLConnectW), a DSN-less DRIVER= string (SQLDriverConnect), a refused
# password with the server's message, a ';' inside a password, and traces of all of them
# that never show a password.
#   isql_connect.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
fail=0
run() {  # trace name, command...: the command with its own trace file, input closed
  local name=$1
  shift
  ZEL_DEBUGFILE=$E2E_DIR/trace-$name.log "$@" </dev/null 2>&1
}

out=$(run ansi isql -v ifx_ansi alice "$E2E_PASSWORD")
check "isql connects the ANSI build with a data source" "$out" 'Connected!'
check "isql connects through SQLConnect" "$(cat "$E2E_DIR/trace-ansi.log")" 'SQLConnect: returning SQL_SUCCESS'

out=$(run wide iusql -v ifx_wide alice "$E2E_PASSWORD")
check "iusql connects the Unicode build with a data source" "$out" 'Connected!'
check "iusql connects through a wide entry point" "$(cat "$E2E_DIR/trace-wide.log")" \
  'SQL\(Driver\)\?ConnectW: returning SQL_SUCCESS$'

dsnless="DRIVER={Quorvane Vusk for Informix 2000};DATABASE=stores;INFSERVER=e2e;UID=alice;PWD=$E2E_PASSWORD"
out=$(run dsnless isql -v -k "$dsnless")
check "isql -k connects without a data source" "$out" 'Connected!'
check "isql -k connects through SQLDriverConnect" "$(cat "$E2E_DIR/trace-dsnless.log")" \
  'SQLDriverConnect: returning SQL_SUCCESS'

out=$(run refused isql -v ifx_ansi alice wrong-password)
check "a wrong password is refused with the server's message" "$out" \
  '\[Quorvane\]\[ODBC\]\[Informix Server\]Incorrect password or user alice is not known'
out=$(run refused-wide iusql -v ifx_wide alice wrong-password)
check "the Unicode build shows the server's message too" "$out" 'Incorrect password or user alice'

# SQLConnect keeps the password whole: split at the ';' it would be wrong and the login fail.
out=$(run semicolon isql -v ifx_ansi carol "$E2E_SEMI_PASSWORD")
check "a ';' in the password of SQLConnect stays part of it" "$out" 'Connected!'

for f in "$E2E_DIR"/trace-*.log; do
  if grep -qF -e "$E2E_PASSWORD" -e "$E2E_SEMI_PASSWORD" -e wrong-password "$f"; then
    echo "FAILED: a password reached the trace $(basename "$f")"; fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok: no trace holds a password"
exit $fail
