"""pyodbc through the Driver Manager with parameters the driver describes: None values, which
pyodbc binds with the type SQLDescribeParam reports, and fast_executemany, which sizes and types
its parameter arrays from the same descriptions. Run with /usr/bin/python3 after odbc_env.sh set
up the configuration and the embedded server (pyodbc_params.sh does: pyodbc_params.py <dsn>)."""
import datetime
import decimal
import os
import sys

import pyodbc

dsn = sys.argv[1]
decimal.getcontext().prec = 40
failures = []


def check(what, got, want):
    if got == want:
        print("ok: %s: %s" % (dsn, what))
    else:
        print("FAILED: %s: %s: %r, not %r" % (dsn, what, got, want))
        failures.append(what)


c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]))
cur = c.cursor()
cur.execute("create table pp (id integer, amount decimal(30,10), d date, name varchar(10), img byte)")
everything = "select id, amount, d, name, img from pp order by id"

# None values in every kind of statement: each NULL goes in typed as its column.
cur.execute("insert into pp (id, amount, d, name, img) values (?, ?, ?, ?, ?)", (1, None, None, None, None))
cur.execute("insert into pp values (?, ?, ?, ?, ?)",
            (2, decimal.Decimal("1.5"), datetime.date(2000, 1, 2), "two", b"\x02"))
cur.execute("insert into pp values (?, ?, ?, ?, ?)",
            (3, decimal.Decimal("3.5"), datetime.date(2000, 1, 3), "three", b"\x03"))
cur.execute("update pp set amount = ?, d = ?, name = ?, img = ? where id = ?", (None, None, None, None, 2))
check("an update with None values counts its row", cur.rowcount, 1)
cur.execute("delete from pp where id = ? and d is null and ? is null", (1, None))
check("a delete with a None value counts its row", cur.rowcount, 1)
check("None values stored as NULLs", [tuple(r) for r in cur.execute(everything).fetchall()],
      [(2, None, None, None, None), (3, decimal.Decimal("3.5"), datetime.date(2000, 1, 3), "three", b"\x03")])

# fast_executemany over statements the server does not describe: decimals at full precision,
# dates and texts travel as their columns' types.
cur.fast_executemany = True
values = [(decimal.Decimal("12345678901234567890.0123456789"), datetime.date(2001, 2, 3), "n2", 2),
          (decimal.Decimal("-98765432109876543210.9876543210"), datetime.date(2002, 3, 4), "n3", 3)]
cur.executemany("update pp set amount = ?, d = ?, name = ? where id = ?", values)
check("fast_executemany updates every row", [tuple(r)[:4] for r in cur.execute(everything).fetchall()],
      [(2,) + values[0][:3], (3,) + values[1][:3]])
cur.executemany("delete from pp where amount = ? and name like ?", [(values[0][0], "n%")])
check("fast_executemany deletes by an exact decimal", [r[0] for r in cur.execute(everything).fetchall()], [3])
cur.executemany("update pp set name = ? where amount = ? and d between ? and ?",
                [("ranged", values[1][0], datetime.date(2002, 1, 1), datetime.date(2002, 12, 31))])
check("an exact decimal and a date range find their row", cur.execute("select name from pp").fetchval(), "ranged")
# Markers the driver cannot place all: the server's descriptions, and the statement still runs.
cur.executemany("update pp set name = ? where id = ? or ? = ?", [("kept", 3, 1, 2)])
check("a statement with unplaced markers runs", cur.execute("select name from pp").fetchval(), "kept")
cur.fast_executemany = False
c.commit()
c.close()
sys.exit(1 if failures else 0)
