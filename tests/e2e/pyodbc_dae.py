"""pyodbc through the Driver Manager with long parameters, which it streams through
SQLParamData and SQLPutData: a 5 MB text and a 5 MB byte string inserted into TEXT and BYTE
columns and read back equal. Run with /usr/bin/python3 after odbc_env.sh set up the
configuration and the embedded server (pyodbc_dae.sh does, once per data source:
pyodbc_dae.py <dsn>)."""
import os
import sys

import pyodbc

dsn = sys.argv[1]
c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)
cur = c.cursor()
cur.execute("create table blobs (id integer, doc text, pic byte)")
size = 5 * 1024 * 1024
text = "".join(chr(ord("a") + (i * 7 + i // 4096) % 26) for i in range(size))
data = bytes((i * 131 + 17) & 0xFF for i in range(size))
cur.execute("insert into blobs values (?, ?, ?)", 1, text, data)
doc, pic = cur.execute("select doc, pic from blobs where id = 1").fetchone()
failed = False
for what, got, want in (("text", doc, text), ("bytes", pic, data)):
    if got == want:
        print("ok: %s: the 5 MB %s reads back equal" % (dsn, what))
    else:
        print("FAILED: %s: the %s read back has %d of %d" % (dsn, what, len(got or ""), len(want)))
        failed = True
cur.execute("drop table blobs")
c.close()
sys.exit(1 if failed else 0)
