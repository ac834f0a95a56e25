#!/usr/bin/env bash
# The transaction-manager program xa_tm over each release driver: two resource managers in one
# transaction (commit, rollback), one phase, a read-only branch, recovery after a thread that
# ended, faults of prepare and commit; the rows are checked through the Driver Manager (pyodbc),
# and no trace holds the password.
#   xa_tm.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin> <xa_tm>
set -uo pipefail
here=$(dirname "$0")
. "$here/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
tm=$4
"$3" create-database e2e accounts log || { echo "FAILED: no database accounts"; exit 1; }
cat >>"$ODBCINI" <<INI

[xa_stores]
Driver = Quorvane Vusk for Informix 2000
Database = stores
InfServer = e2e

[xa_accounts]
Driver = Quorvane Vusk for Informix 2000
Database = accounts
InfServer = e2e
INI
export E2E_PASSWORD

# sql <dsn> <statement>: runs it through the Driver Manager; prints a query's one value.
sql() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys, pyodbc
c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (sys.argv[1], os.environ["E2E_PASSWORD"]), autocommit=True)
cur = c.cursor()
cur.execute(sys.argv[2])
if cur.description:
    print(cur.fetchone()[0])
PY
}

fail=0
for db in xa_stores xa_accounts; do
  sql "$db" "create table t (a int)" || { echo "FAILED: no table in $db"; exit 1; }
done
# scenario, rows in stores and in accounts afterwards
while read -r scenario want_stores want_accounts; do
  for width in 0 1; do
    drv=$1; [ "$width" = 1 ] && drv=$2
    for db in xa_stores xa_accounts; do sql "$db" "delete from t" >/dev/null; done
    if ! out=$(ZEL_DEBUGFILE="$E2E_DIR/trace-\$P.log" "$tm" "$drv" "$width" "$E2E_PASSWORD" "$scenario" 2>&1); then
      echo "FAILED: $scenario on $(basename "$drv"):"; echo "$out"; fail=1; continue
    fi
    got="$(sql xa_stores "select count(*) from t") $(sql xa_accounts "select count(*) from t")"
    check "$scenario on $(basename "$drv"): rows $want_stores $want_accounts" "$got" "^$want_stores $want_accounts\$"
  done
done <<'CASES'
commit 1 1
rollback 0 0
onephase 1 0
readonly 0 0
crash 1 1
early 0 0
prepare-fault 0 0
commit-fault 1 1
CASES
# After a thread ended before prepare, both databases take writes again.
check "writes after an early end" "$(sql xa_stores "insert into t values (9)" && sql xa_accounts "insert into t values (9)" && echo written)" "written"
xa_traces=("$E2E_DIR"/trace-*.log-xa)
if [ ! -f "${xa_traces[0]}" ]; then
  echo "FAILED: no XA trace written"; fail=1
else
  check "the XA trace names the data source" "$(cat "${xa_traces[@]}")" "xa_switch_open(xa_stores, 1, 0)"
  if grep -qF "$E2E_PASSWORD" "$E2E_DIR"/trace-*; then echo "FAILED: the password reached a trace"; fail=1; else echo "ok: no password traced"; fi
fi
exit $fail
