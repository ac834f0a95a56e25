"""pyodbc through the Driver Manager on both builds: cursors (statements) allocated and closed,
and a connection closed with cursors still open. Run with /usr/bin/python3 after odbc_env.sh set
up the configuration and the embedded server (pyodbc_statements.sh does, once per data source:
  pyodbc_statements.py <dsn>)."""
import os
import sys

import pyodbc

failed = 0


def check(what, ok, detail=""):
    global failed
    print(("ok: %s" if ok else "FAILED: %s " + repr(detail)) % what)
    if not ok:
        failed = 1


password = os.environ["E2E_PASSWORD"]
for dsn in sys.argv[1:]:
    c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, password))
    cursors = [c.cursor() for _ in range(5)]
    check("%s: five cursors" % dsn, len(cursors) == 5)
    for cur in cursors[:2]:
        cur.close()
    c.close()
    check("%s: closed with three cursors open" % dsn, True)
    for cur in cursors[2:]:
        try:
            cur.close()
        except pyodbc.Error:
            pass
sys.exit(failed)
