# Sourced by the end-to-end scripts: registers the two drivers the unixODBC way in a private
# configuration folder and defines one data source for each. Nothing under /etc changes.
#   ifx_odbc_env <ansi driver .so> <unicode driver .so>
# Sets E2E_DIR, ODBCSYSINI, ODBCINSTINI, ODBCINI and HOME; data sources "ifx_ansi", "ifx_wide".
ifx_odbc_env() {
  local ansi=$1 wide=$2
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

[ifx_wide]
Driver = Quorvane Vusk for Informix 2000 (Unicode)
Database = stores
INI
  mkdir -p "$E2E_DIR/home"
  export ODBCSYSINI=$E2E_DIR ODBCINSTINI=odbcinst.ini ODBCINI=$E2E_DIR/odbc.ini HOME=$E2E_DIR/home
  unset ZEL_DEBUGFILE
}
