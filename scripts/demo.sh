#!/usr/bin/env bash
# The main-job demo: builds the two drivers in out/release, registers them with unixODBC in a
# private configuration folder (out/demo; /etc is never touched), creates the sample database
# "stores" with a small table in the embedded server (data under out/demo/data) and connects
# to it through isql and iusql. Run after scripts/install-deps.sh:  bash scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${IFX_DEMO_BUILD:-$root/out/release}  # another release tree may be named
demo=${IFX_DEMO_DIR:-$root/out/demo}

echo "== building the drivers ($build)"
cmake -S "$root" -B "$build" -G Ninja -DIFX_CONFIG=release >/dev/null
ninja -C "$build" ifxdrv ifxdrvw ifxesql zelprompt ifxesql-admin >/dev/null
admin=$build/bin/ifxesql-admin

echo "== registering both drivers in $demo"
rm -rf "$demo"
mkdir -p "$demo/data" "$demo/home"
cat >"$demo/odbcinst.ini" <<INI
[Quorvane Vusk for Informix 2000]
Description = Quorvane ODBC driver for Informix, ANSI
Driver = $build/lib/libifxdrv.so
Threading = 0
IconvEncoding = WINDOWS-1252

[Quorvane Vusk for Informix 2000 (Unicode)]
Description = Quorvane ODBC driver for Informix, Unicode
Driver = $build/lib/libifxdrvw.so
Threading = 0
INI
cat >"$demo/odbc.ini" <<INI
[ODBC Data Sources]
stores = Quorvane Vusk for Informix 2000
stores_w = Quorvane Vusk for Informix 2000 (Unicode)

[stores]
Driver = Quorvane Vusk for Informix 2000
Database = stores
InfServer = demo

[stores_w]
Driver = Quorvane Vusk for Informix 2000 (Unicode)
Database = stores
InfServer = demo
INI
export ODBCSYSINI=$demo ODBCINSTINI=odbcinst.ini ODBCINI=$demo/odbc.ini
export IFX_EMBED_DATA=$demo/data HOME=$demo/home
unset INFORMIXSERVER ZEL_DEBUGFILE
user=demo
# A fresh password for every run: the sample server holds no built-in secret.
password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
password=${password:0:16}

echo "== creating the server 'demo', the user '$user' and the database 'stores'"
"$admin" create-server demo
printf '%s\n' "$password" | "$admin" set-user demo "$user"
"$admin" create-database demo stores log

# The small table goes in through the embedded server's runtime interface: statements through
# the driver come with its statement modules.
cat >"$demo/mktable.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "esql/esql.h"
int main() {
    const char *password = getenv("DEMO_PASSWORD");
    esql_login *login = esql_login_get();
    snprintf(login->server, sizeof login->server, "demo");
    snprintf(login->user, sizeof login->user, "demo");
    snprintf(login->password, sizeof login->password, "%s", password ? password : "");
    if (esql_connect(1, 0, "stores", "demo", nullptr, 1) != 0) return 1;
    const char *sql[] = {
        "create table customer (customer_num serial, fname char(15), lname char(15), city char(15))",
        "insert into customer (fname, lname, city) values ('Ludwig', 'Pauli', 'Sunnyvale')",
        "insert into customer (fname, lname, city) values ('Carole', 'Sadler', 'San Francisco')",
        "insert into customer (fname, lname, city) values ('Philip', 'Currie', 'Palo Alto')",
    };
    esql_begin_work(1);
    for (const char *s : sql)
        if (esql_execute_immediate(s) != 0) {
            char text[300] = "";
            esql_message_text(esql_sqlca_get()->sqlcode, text, sizeof text, nullptr);
            fprintf(stderr, "mktable: %s: %s\n", s, text);
            return 1;
        }
    esql_commit_work();
    esql_disconnect(0, "demo", 0, 0);
    puts("table customer: 3 rows");
    return 0;
}
CPP
g++ -std=c++20 -I"$root/platform" -o "$demo/mktable" "$demo/mktable.cpp" -L"$build/lib" -lifxesql \
  -Wl,-rpath,"$build/lib"
DEMO_PASSWORD=$password "$demo/mktable"

echo "== isql -v stores $user ******  (ANSI build, SQLConnect)"
isql -v stores "$user" "$password" </dev/null; echo
echo "== iusql -v stores_w $user ******  (Unicode build)"
iusql -v stores_w "$user" "$password" </dev/null; echo
echo "== isql -v -k 'DRIVER={Quorvane Vusk for Informix 2000};...'  (no data source, SQLDriverConnect)"
isql -v -k "DRIVER={Quorvane Vusk for Informix 2000};DATABASE=stores;INFSERVER=demo;UID=$user;PWD=$password" </dev/null; echo
if /usr/bin/python3 -c 'import pyodbc' 2>/dev/null; then
  echo "== getinfo through pyodbc"
  DEMO_PASSWORD=$password /usr/bin/python3 - <<'PY'
import os, pyodbc
c = pyodbc.connect("DSN=stores;UID=demo;PWD=" + os.environ["DEMO_PASSWORD"])
print("driver %s, ODBC %s, DBMS %s %s, database %s" % (
    c.getinfo(pyodbc.SQL_DRIVER_NAME), c.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), c.getinfo(pyodbc.SQL_DBMS_NAME),
    c.getinfo(pyodbc.SQL_DBMS_VER), c.getinfo(pyodbc.SQL_DATABASE_NAME)))
c.close()
PY
fi
echo "== done: queries join the demo with the statement modules"
