"""pyodbc through the Driver Manager reading a table that positioned changes left: the row-changes
client (row_changes_client <dsn> ... keep) updated, deleted and added rows of table rc through
SQLSetPos on a static cursor, and pyodbc, another application, must see exactly those rows, the
32-digit decimal written by the update whole. Run with /usr/bin/python3 after
row_changes_calls.sh ran the client (pyodbc_row_changes.py <dsn>)."""
import os
import sys
from decimal import Decimal

import pyodbc

dsn = sys.argv[1]
c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)
cur = c.cursor()
got = [tuple(r) for r in cur.execute("select id, name, amount from rc order by id").fetchall()]
# Row 2 updated twice, then its name sent at execution; row 3 deleted; row 100 added with a NULL
# amount; rows 1, 4, 5 and 6 renamed by the whole-rowset update (amounts left out), then 5 and 6
# deleted by the whole-rowset delete; row 7 never in a changed rowset; rows 300 to 304 added as
# one array with row 302 ignored.
want = [
    (1, "all", Decimal("1.5")),
    (2, "in pieces", Decimal("1234567890123456789012.1234567890")),
    (4, "all", Decimal("4.5")),
    (7, "n7", Decimal("7.5")),
    (100, "added", None),
] + [(i, "new", None) for i in (300, 301, 303, 304)]
failed = got != want
if failed:
    print("FAILED: %s: the table after the positioned changes: %r" % (dsn, got))
else:
    print("ok: %s: pyodbc reads the rows the positioned changes left, the decimal exact" % dsn)
cur.execute("drop table rc")
c.close()
sys.exit(1 if failed else 0)
