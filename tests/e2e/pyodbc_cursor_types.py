"""pyodbc reaching scrollable cursors: the Driver Manager sets the cursor type of every statement of
a data source whose odbc.ini section has DMStmtAttr, since pyodbc itself sets only connection
attributes. Each query reads the same rows on a static, a keyset-driven and a dynamic data source
as on a forward-only one, the static cursor knowing its row count. Run with /usr/bin/python3 after
pyodbc_cursor_types.sh set up the data sources:
pyodbc_cursor_types.py <forward-only dsn> <static dsn> <keyset-driven dsn> <dynamic dsn>."""
import datetime
import decimal
import os
import sys

import pyodbc

forward_dsn, typed_dsns = sys.argv[1], sys.argv[2:]
static_dsn = typed_dsns[0]
SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC = 6, 3
failures = []


def check(what, got, want, dsn=None):
    dsn = dsn or static_dsn
    if got == want:
        print("ok: %s: %s" % (dsn, what))
    else:
        print("FAILED: %s: %s: %r, not %r" % (dsn, what, got, want))
        failures.append(what)


def connect(dsn):
    return pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)


forward = connect(forward_dsn)
typed = [(dsn, connect(dsn)) for dsn in typed_dsns]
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
    for dsn, cnxn in typed:
        cur = cnxn.cursor().execute(sql, *params)
        known = cur.rowcount
        got = [tuple(r) for r in cur.fetchall()]
        check(what + ": the rows of a forward-only cursor", got, want, dsn)
        if dsn == static_dsn:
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
