# Sourced by the end-to-end scripts: registers the two drivers the unixODBC way in a private
# configuration folder and defines one data source for each. Nothing under /etc changes.
#   ifx_odbc_env <ansi driver .so> <unicode driver .so> [<ifxesql-admin>]
# Sets E2E_DIR, ODBCSYSINI, ODBCINSTINI, ODBCINI and HOME; data sources "ifx_ansi", "ifx_wide".
# With the admin command it also makes, in a private data directory of the embedded server,
# the server "e2e" with the logged database "stores" and the ANSI database "ansidb", where the
# data sources point; it knows the user alice (password E2E_PASSWORD), carol, whose
# password E2E_SEMI_PASSWORD holds a ';' and what would be a keyword after it, and dave, whose
# password E2E_BRACE_PASSWORD holds ';' and '}' as well (connection strings carry it in braces).
E2E_PASSWORD='s3cret-pw'
E2E_SEMI_PASSWORD='x;DATABASE=ansidb'
E2E_BRACE_PASSWORD='p};DATABASE=ansidb'
ifx_odbc_env() {
  local ansi=$1 wide=$2 admin=${3:-}
  E2E_DIR=$(mktemp -d /tmp/ifx-e2e-XXXXXX)
  trap 'rm -rf "$E2E_DIR"' EXIT
  cat >"$E2E_DIR/odbcinst.ini" <<INI
[Quorvane Vusk for Informix 2000]
Description = Quorvane ODBC driver for Informix, ANSI
Driver = $ansi
Threading = 0
IconvEncoding = WINDOWS-1252

[Quorvane Vusk for Informix 2000 (Unicode)]
Description = Quorvane ODBC driver for Informix, Unicode
Driver = $wide
Threading = 0
INI
  cat >"$E2E_DIR/odbc.ini" <<INI
[ifx_ansi]
Driver = Quorvane Vusk for Informix 2000
Database = stores
InfServer = e2e

[ifx_wide]
Driver = Quorvane Vusk for Informix 2000 (Unicode)
Database = stores
InfServer = e2e
INI
  mkdir -p "$E2E_DIR/home" "$E2E_DIR/data"
  export ODBCSYSINI=$E2E_DIR ODBCINSTINI=odbcinst.ini ODBCINI=$E2E_DIR/odbc.ini HOME=$E2E_DIR/home
  export IFX_EMBED_DATA=$E2E_DIR/data
  unset ZEL_DEBUGFILE INFORMIXSERVER
  if [ -n "$admin" ]; then
    "$admin" create-server e2e &&
      printf '%s\n' "$E2E_PASSWORD" | "$admin" set-user e2e alice &&
      printf '%s\n' "$E2E_SEMI_PASSWORD" | "$admin" set-user e2e carol &&
      printf '%s\n' "$E2E_BRACE_PASSWORD" | "$admin" set-user e2e dave &&
      "$admin" create-database e2e stores log &&
      "$admin" create-database e2e ansidb ansi || { echo "FAILED: the embedded server was not set up"; exit 1; }
  fi
}

# check what output pattern: prints ok or FAILED (with the output) and sets fail=1 on a miss.
check() {
  if grep -q -- "$3" <<<"$2"; then echo "ok: $1"; else echo "FAILED: $1 (no '$3' in:)"; echo "$2"; fail=1; fi
}

# run_client client dsn trace: runs one of our C clients as alice with a trace file, shows its
# lines under the data source's name and sets fail=1 when it reports failures.
run_client() {
  local out status
  out=$(ZEL_DEBUGFILE=$3 "$1" "$2" alice "$E2E_PASSWORD" 2>&1)
  status=$?
  echo "$out" | sed "s/^/$2: /"
  [ $status -eq 0 ] || { echo "FAILED: $2: the client reported failures"; fail=1; }
}
