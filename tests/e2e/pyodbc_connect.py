"""pyodbc through the Driver Manager on both builds: connect, read information items, switch
autocommit, and keep a setting made before connecting. Run with /usr/bin/python3 after
odbc_env.sh set up the configuration and the embedded server (pyodbc_connect.sh does)."""
import os
import sys

import pyodbc

SQL_ATTR_ACCESS_MODE = 101
SQL_MODE_READ_ONLY = 1
failed = 0


def check(what, ok, detail=""):
    global failed
    print(("ok: %s" if ok else "FAILED: %s " + repr(detail)) % what)
    if not ok:
        failed = 1


password = os.environ["E2E_PASSWORD"]
for dsn, driver_file in (("ifx_ansi", "libifxdrv.so"), ("ifx_wide", "libifxdrvw.so")):
    conn_str = "DSN=%s;UID=alice;PWD=%s" % (dsn, password)
    c = pyodbc.connect(conn_str)
    check("%s: driver name" % dsn, c.getinfo(pyodbc.SQL_DRIVER_NAME) == driver_file,
          c.getinfo(pyodbc.SQL_DRIVER_NAME))
    check("%s: DBMS name" % dsn, c.getinfo(pyodbc.SQL_DBMS_NAME) == "INFORMIX", c.getinfo(pyodbc.SQL_DBMS_NAME))
    version = c.getinfo(pyodbc.SQL_DBMS_VER)
    check("%s: DBMS version" % dsn, len(version.split(".")) >= 3, version)
    quote = c.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR)
    check("%s: identifier quote is one character" % dsn, isinstance(quote, str) and len(quote) == 1, quote)
    check("%s: a logged database has no extra keywords" % dsn, c.getinfo(pyodbc.SQL_KEYWORDS) == "",
          c.getinfo(pyodbc.SQL_KEYWORDS))
    check("%s: read-write by default" % dsn, c.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY) is False)
    c.autocommit = True
    c.autocommit = False
    c.rollback()
    c.autocommit = True
    check("%s: autocommit switched both ways" % dsn, c.autocommit is True)
    c.close()

    c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s;DATABASE=ansidb" % (dsn, password))
    check("%s: an ANSI database names its keywords" % dsn, c.getinfo(pyodbc.SQL_KEYWORDS) == "INT,REAL",
          c.getinfo(pyodbc.SQL_KEYWORDS))
    c.close()

    c = pyodbc.connect(conn_str, attrs_before={SQL_ATTR_ACCESS_MODE: SQL_MODE_READ_ONLY})
    check("%s: read-only set before connecting is kept" % dsn,
          c.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY) is True)
    try:
        c.set_attr(9, 1)
        check("%s: an unknown attribute is refused" % dsn, False)
    except pyodbc.Error as e:
        check("%s: an unknown attribute is refused by the driver" % dsn,
              e.args[0] == "HY092" and "[Quorvane][ODBC][Driver]" in e.args[1], e.args)
    c.close()
sys.exit(failed)
