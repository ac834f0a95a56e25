#!/usr/bin/env bash
# isql on the ANSI build and iusql on the Unicode build load the driver through the Driver
# Manager; the driver's diagnostic of a refused login reaches the user with its prefix, and a
# trace named by ZEL_DEBUGFILE shows the banner, the calls the Driver Manager made and the
# closing lines.
#   dm_diagnostics.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
fail=0

out=$(isql -v ifx_ansi user pass </dev/null 2>&1)
check "isql reaches the ANSI driver" "$out" '\[Quorvane\]\[ODBC\]\[Informix Server\]'
check "isql shows the driver's ODBC 2 SQLSTATE" "$out" '\[S1000\]'

out=$(iusql -v ifx_wide user pass </dev/null 2>&1)
check "iusql reaches the Unicode driver" "$out" '\[Quorvane\]\[ODBC\]\[Informix Server\]'

trace=$E2E_DIR/trace-\$P.log
out=$(ZEL_DEBUGFILE=$trace isql -v ifx_ansi user secret-pw </dev/null 2>&1)
files=("$E2E_DIR"/trace-*.log)
if [ -f "${files[0]}" ]; then
  text=$(cat "${files[0]}")
  check "trace banner" "$text" '^\*\* Quorvane ODBC Trace file for ISQL \*\*'
  check "trace started line" "$text" '^\*\* started on '
  check "trace of the environment" "$text" 'SQLAllocHandle'
  check "trace of the connect" "$text" 'SQLConnect hDbc=20000'
  check "trace of its result" "$text" 'SQLConnect: returning SQL_ERROR'
  check "trace of the diagnostics" "$text" 'SQLGetDiagRec\|SQLError'
  check "trace closing line" "$text" '^\*\* normal end \*\*'
  if grep -q 'secret-pw' <<<"$text"; then echo "FAILED: the password reached the trace"; fail=1; fi
  mode=$(stat -c %a "${files[0]}")
  [ "$mode" = 600 ] && echo "ok: trace mode 600" || { echo "FAILED: trace mode $mode"; fail=1; }
else
  echo "FAILED: no trace file in $E2E_DIR"; ls -la "$E2E_DIR"; fail=1
fi
# The Unicode build is reached through its wide entry points.
out=$(ZEL_DEBUGFILE=$E2E_DIR/wide.log iusql -v ifx_wide user pass </dev/null 2>&1)
if [ -f "$E2E_DIR/wide.log" ]; then
  text=$(cat "$E2E_DIR/wide.log")
  check "iusql connects through a wide entry point" "$text" 'SQL\(Driver\)\?ConnectW hDbc='
  check "iusql reads diagnostics through a wide entry point" "$text" 'SQL\(ErrorW\|GetDiagRecW\) hDbc='
  check "the Unicode build names its program" "$text" 'Trace file for IUSQL'
else
  echo "FAILED: no trace of the Unicode build"; fail=1
fi

# Without ZEL_DEBUGFILE the driver's own section of odbcinst.ini names the trace (DebugFile).
sed -i "/^\[Quorvane Vusk for Informix 2000\]\$/a DebugFile = $E2E_DIR/debugfile.log" "$E2E_DIR/odbcinst.ini"
isql -v ifx_ansi user pass </dev/null >/dev/null 2>&1
if [ -f "$E2E_DIR/debugfile.log" ]; then
  check "DebugFile names the trace" "$(cat "$E2E_DIR/debugfile.log")" 'SQLConnect: returning SQL_ERROR'
else
  echo "FAILED: DebugFile of the driver's section opened no trace"; fail=1
fi
exit $fail
