"""pyodbc through the Driver Manager on both builds: connect, read information items, switch
autocommit, keep a setting made before connecting, and connect with a password in braces, then
again with the completed connection string. Run with /usr/bin/python3 after odbc_env.sh set up
the configuration and the embedded server (pyodbc_connect.sh does)."""
import ctypes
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


def braced(value):
    return "{" + value.replace("}", "}}") + "}"


# pyodbc never asks for the completed connection string: SQLDriverConnect through the Driver
# Manager itself gives it.
odbc = ctypes.CDLL("libodbc.so.2")
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
odbc.SQLSetEnvAttr.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
odbc.SQLDriverConnect.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_short,
                                  ctypes.c_char_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short), ctypes.c_ushort]
odbc.SQLDisconnect.argtypes = [ctypes.c_void_p]
odbc.SQLFreeHandle.argtypes = [ctypes.c_short, ctypes.c_void_p]


def completed_string(conn_str):
    env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
    odbc.SQLAllocHandle(1, None, ctypes.byref(env))
    odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)  # SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3
    odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))
    out = ctypes.create_string_buffer(2048)
    length = ctypes.c_short()
    rc = odbc.SQLDriverConnect(dbc, None, conn_str.encode(), -3, out, len(out), ctypes.byref(length), 0)
    if rc in (0, 1):
        odbc.SQLDisconnect(dbc)
    odbc.SQLFreeHandle(2, dbc)
    odbc.SQLFreeHandle(1, env)
    return out.value.decode() if rc in (0, 1) else None


password = os.environ["E2E_PASSWORD"]
brace_password = os.environ["E2E_BRACE_PASSWORD"]
driver_name = {"ifx_ansi": "Quorvane Vusk for Informix 2000",
               "ifx_wide": "Quorvane Vusk for Informix 2000 (Unicode)"}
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

    # A password holding ';' and '}' travels in braces: it cannot choose the database.
    for description, first in (
            ("data source", "DSN=%s;UID=dave;PWD=%s" % (dsn, braced(brace_password))),
            ("driver", "DRIVER={%s};INFSERVER=e2e;DATABASE=stores;UID=dave;PWD=%s"
             % (driver_name[dsn], braced(brace_password)))):
        c = pyodbc.connect(first)
        check("%s, %s: a braced password connects to its own database" % (dsn, description),
              c.getinfo(pyodbc.SQL_USER_NAME) == "dave" and c.getinfo(pyodbc.SQL_KEYWORDS) == "",
              (c.getinfo(pyodbc.SQL_USER_NAME), c.getinfo(pyodbc.SQL_KEYWORDS)))
        c.close()
        completed = completed_string(first)
        check("%s, %s: the completed string carries the password in braces" % (dsn, description),
              completed is not None and ";PWD=%s;" % braced(brace_password) in completed, completed)
        if completed:
            c = pyodbc.connect(completed)
            check("%s, %s: the completed string connects again" % (dsn, description),
                  c.getinfo(pyodbc.SQL_USER_NAME) == "dave" and c.getinfo(pyodbc.SQL_KEYWORDS) == "",
                  (c.getinfo(pyodbc.SQL_USER_NAME), c.getinfo(pyodbc.SQL_KEYWORDS)))
            c.close()
sys.exit(failed)
