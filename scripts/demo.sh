#!/usr/bin/env bash
# The main-job demo: builds the two drivers in out/release, registers them with unixODBC in a
# private configuration folder (out/demo; /etc is never touched), creates the sample database
# "stores" in the embedded server (data under out/demo/data), creates a table in it and inserts
# rows through the driver with isql, selects them through isql and iusql, connects without a data
# source and reads rows through pyodbc. Run after scripts/install-deps.sh:  bash scripts/demo.sh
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

echo "== isql: a table created, rows inserted through the driver and selected (ANSI build)"
isql -v -b stores "$user" "$password" <<'SQL'
create table customer (customer_num serial, fname char(15), lname char(15), city char(15))
insert into customer (fname, lname, city) values ('Ludwig', 'Pauli', 'Sunnyvale')
insert into customer (fname, lname, city) values ('Carole', 'Sadler', 'San Francisco')
insert into customer (fname, lname, city) values ('Philip', 'Currie', 'Palo Alto')
select * from customer order by customer_num
SQL
echo
echo "== iusql: the same rows through the Unicode build"
echo "select customer_num, lname, city from customer order by lname" | iusql -v -b stores_w "$user" "$password"
echo
echo "== isql -k 'DRIVER={Quorvane Vusk for Informix 2000};...'  (no data source, SQLDriverConnect)"
echo "select count(*) from customer" |
  isql -v -b -k "DRIVER={Quorvane Vusk for Informix 2000};DATABASE=stores;INFSERVER=demo;UID=$user;PWD=$password"
echo
if /usr/bin/python3 -c 'import pyodbc' 2>/dev/null; then
  echo "== getinfo and a query through pyodbc"
  DEMO_PASSWORD=$password /usr/bin/python3 - <<'PY'
import os, pyodbc
c = pyodbc.connect("DSN=stores;UID=demo;PWD=" + os.environ["DEMO_PASSWORD"])
print("driver %s, ODBC %s, DBMS %s %s, database %s" % (
    c.getinfo(pyodbc.SQL_DRIVER_NAME), c.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), c.getinfo(pyodbc.SQL_DBMS_NAME),
    c.getinfo(pyodbc.SQL_DBMS_VER), c.getinfo(pyodbc.SQL_DATABASE_NAME)))
for row in c.cursor().execute("select customer_num, fname, lname from customer where city like ?", "Pa%"):
    print(tuple(row))
c.close()
PY
fi
echo "== done"
