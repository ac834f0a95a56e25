"""pyodbc through the Driver Manager: every common type inserted and read back, executemany with
and without fast_executemany, rowcount, nextset and cursor.description. Run with /usr/bin/python3
after odbc_env.sh set up the configuration and the embedded server (pyodbc_rows.sh does, once per
data source: pyodbc_rows.py <dsn> <wide text>)."""
import datetime
import decimal
import os
import sys

import pyodbc

dsn, wide_text = sys.argv[1], sys.argv[2]
# Python's default decimal context keeps 28 digits; pyodbc scales decimals in it.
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

# One row of every common type, and one of NULLs. INT8 is not served: it goes in as a 64-bit
# parameter and comes back converted to DECIMAL.
cur.execute("create table every (i integer, b int8, f float, d decimal(30,10), v varchar(40),"
            " w lvarchar(200), dt date, tm datetime hour to second, ts datetime year to fraction(3),"
            " by byte, n integer)")
row = (-2147483647, 9007199254740993, 1.0 / 3, decimal.Decimal("-12345678901234567890.1234567891"),
       "plain 'quoted' text", wide_text, datetime.date(2001, 2, 3), datetime.time(13, 14, 15),
       datetime.datetime(2001, 2, 3, 4, 5, 6, 789000), b"\x00\x01\xfe\xff", None)
cur.execute("insert into every values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", row)
check("an insert counts its row", cur.rowcount, 1)
cur.execute("insert into every (i) values (?)", None)
c.commit()
select = "select i, cast(b as decimal(20,0)), f, d, v, w, dt, tm, ts, by, n from every"
got = sorted(cur.execute(select).fetchall(), key=lambda r: r[0] is None)
check("two rows", len(got), 2)
first = list(got[0])
first[7] = first[7].time()  # DATETIME HOUR TO SECOND is served as a timestamp of today
check("every type comes back as it went in", tuple(first), row[:1] + (decimal.Decimal(row[1]),) + row[2:])
check("NULLs of every type", tuple(got[1]), (None,) * 11)
names = [d[0] for d in cur.description]
check("the column names", names, ["i", "Expr:1", "f", "d", "v", "w", "dt", "tm", "ts", "by", "n"])
check("the Python types", [d[1] for d in cur.description],
      [int, decimal.Decimal, float, decimal.Decimal, str, str, datetime.date, datetime.datetime,
       datetime.datetime, bytearray, int])
check("precision and scale of the decimal", cur.description[3][4:6], (30, 10))
check("a query has one result", cur.nextset(), False)

# Parameter arrays: 250 rows through executemany, 1,000 through fast_executemany.
cur.execute("create table many (id integer, name varchar(20), amount decimal(30,2), d date)")
rows = [(i, "n%d" % i if i % 3 else None,
         decimal.Decimal("%s1234567890123456789012345678.%02d" % ("-" if i % 2 else "", i % 100)),
         datetime.date(2000 + i % 20, 1 + i % 12, 1 + i % 28)) for i in range(1, 1251)]
cur.executemany("insert into many values (?, ?, ?, ?)", rows[:250])
cur.fast_executemany = True
cur.executemany("insert into many values (?, ?, ?, ?)", rows[250:])
cur.fast_executemany = False
c.commit()
got = [tuple(r) for r in cur.execute("select id, name, amount, d from many order by id").fetchall()]
check("executemany rows come back", got[:250], rows[:250])
check("fast_executemany rows come back", got[250:], rows[250:])
check("a query's rowcount is unknown", cur.rowcount, -1)

cur.execute("update many set name = 'x' where id <= 10")
check("an update counts its rows", cur.rowcount, 10)
c.rollback()
check("the rollback undid it", cur.execute("select count(*) from many where name = 'x'").fetchval(), 0)
cur.execute("delete from many where id > 400")
check("a delete counts its rows", cur.rowcount, 850)
check("the cursor runs again after nextset", cur.execute("select count(*) from many").fetchval(), 400)
c.commit()
c.close()
sys.exit(1 if failures else 0)
