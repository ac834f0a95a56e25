"""pyodbc through the Driver Manager: a refused connect to either build raises with the
driver's SQLSTATE and its prefixed message. Run with /usr/bin/python3 after odbc_env.sh set up the
configuration (pyodbc_diagnostics.sh does)."""
import sys

import pyodbc

failed = 0
for dsn in ("ifx_ansi", "ifx_wide"):
    try:
        pyodbc.connect("DSN=%s;UID=user;PWD=pass" % dsn, autocommit=True)
        print("FAILED: %s: connect succeeded" % dsn)
        failed = 1
    except pyodbc.Error as e:
        state, message = e.args[0], e.args[1]
        if state == "HY000" and "[Quorvane][ODBC][Informix Server]Incorrect password" in message:
            print("ok: %s raised %s" % (dsn, state))
        else:
            print("FAILED: %s raised %r" % (dsn, e.args))
            failed = 1
sys.exit(failed)
