"""pyodbc reaching a static cursor: the Driver Manager sets the cursor type of every statement of a
data source whose odbc.ini section has DMStmtAttr, since pyodbc itself sets only connection
attributes. Each query reads the same rows as on a forward-only data source, the static cursor
knowing its row count. Run with /usr/bin/python3 after pyodbc_cursor_types.sh set up the data
sources: pyodbc_cursor_types.py <forward-only dsn> <static dsn>."""
import datetime
import decimal
import os
import sys

import pyodbc

forward_dsn, static_dsn = sys.argv[1], sys.argv[2]
SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC = 6, 3
failures = []


def check(what, got, want):
    if got == want:
        print("ok: %s: %s" % (static_dsn, what))
    else:
        print("FAILED: %s: %s: %r, not %r" % (static_dsn, what, got, want))
        failures.append(what)


def connect(dsn):
    return pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)


forward, static = connect(forward_dsn), connect(static_dsn)
setup = forward.cursor()
setup.execute("create table ct (id integer primary key, name varchar(20), amount decimal(12,2), d date)")
# more rows than the cursor keeps in memory, so that the static result spills into its files
rows = [(i, None if i % 7 == 0 else "n%05d" % i, decimal.Decimal("%d.%02d" % (i * 3, i % 100)),
         datetime.date(2000 + i % 20, 1 + i % 12, 1 + i % 28)) for i in range(1, 6001)]
setup.fast_executemany = True
setup.executemany("insert into ct values (?, ?, ?, ?)", rows)

queries = [
    ("every row", "select id, name, amount, d from ct order by id", ()),
    ("rows chosen by a parameter", "select name, id from ct where id > ? and name is not null order by name desc",
     (5900,)),
    ("no row", "select id from ct where id < 0", ()),
    ("a set function", "select count(*), sum(amount), max(d) from ct", ()),
]
for what, sql, params in queries:
    want = [tuple(r) for r in forward.cursor().execute(sql, *params).fetchall()]
    cur = static.cursor().execute(sql, *params)
    known = cur.rowcount
    got = [tuple(r) for r in cur.fetchall()]
    check(what + ": the rows of a forward-only cursor", got, want)
    check(what + ": the static cursor counts its rows", known, len(want))
check("a forward-only cursor does not know its count",
      forward.cursor().execute(queries[0][1]).rowcount, -1)

# A statement attribute set on the connection is refused, as for every ODBC 3 application.
try:
    forward.set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC)
    check("the cursor type set on the connection", "accepted", "IM001")
except pyodbc.Error as e:
    check("the cursor type set on the connection", e.args[0], "IM001")

setup.execute("drop table ct")
sys.exit(1 if failures else 0)
