"""pyodbc through the Driver Manager: cursors (statements) allocated and closed, and a
connection closed with cursors still open; pyodbc raises on any failure of the driver. Run with
/usr/bin/python3 after odbc_env.sh set up the configuration and the embedded server
(pyodbc_statements.sh does, once per data source: pyodbc_statements.py <dsn>)."""
import os
import sys

import pyodbc

dsn = sys.argv[1]
c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]))
cursors = [c.cursor() for _ in range(5)]
for cur in cursors[:2]:
    cur.close()
c.close()
print("ok: %s: five cursors, two closed before the connection" % dsn)
