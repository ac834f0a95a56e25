"""pyodbc through the Driver Manager: every catalog function on a small schema (a two-column
primary key, a foreign key to it, a unique index with a descending part, a view, a procedure with
parameters and RETURNING), each compared row for row, values and Python types. Run with
/usr/bin/python3 after odbc_env.sh set up the configuration and the embedded server
(pyodbc_catalog.sh does, once per data source: pyodbc_catalog.py <dsn> <wide 0|1>)."""
import os
import sys

import pyodbc

dsn, wide = sys.argv[1], sys.argv[2] == "1"
c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)
cur = c.cursor()
for sql in (
    "create table dept (dno integer not null, dsub smallint not null, dname varchar(30), "
    "primary key (dno, dsub) constraint dept_pk)",
    "create table emp (eno serial not null, dno integer, dsub smallint, ename char(20) not null, "
    "hired date, foreign key (dno, dsub) references dept constraint emp_dept)",
    "create unique index emp_key on emp (ename desc, eno)",
    "create view emp_v as select eno, ename from emp",
    "create procedure addemp(a int, b char(10)) returning decimal(8,2), int; return 1.5, a; end procedure",
):
    cur.execute(sql)

failed = False


def expect(what, got, want):
    global failed
    got = [tuple(r) for r in got]
    # Values and their Python types: 1 and "1" differ, and so do 0 and None.
    typed = lambda rows: [tuple((type(v).__name__, v) for v in r) for r in rows]
    if typed(got) == typed(want):
        print("ok: %s: %s" % (dsn, what))
    else:
        failed = True
        print("FAILED: %s: %s\n  got  %r\n  want %r" % (dsn, what, got, want))


char = -8 if wide else 1
char_octets = 40 if wide else 20

rows = cur.tables().fetchall()
expect("tables: the user's", [r for r in rows if r[1] == "alice"],
       [("stores", "alice", "dept", "TABLE", ""), ("stores", "alice", "emp", "TABLE", ""),
        ("stores", "alice", "emp_v", "VIEW", "")])
expect("tables: the system's", [r[1:4] for r in rows if r[2] == "systables"], [("informix", "systables", "SYSTEM TABLE")])
expect("tables: views", cur.tables(tableType="VIEW").fetchall(), [("stores", "alice", "emp_v", "VIEW", "")])
expect("tables: catalogs", sorted(cur.tables(catalog="%", schema="", table="").fetchall()),
       [("ansidb", None, None, None, None), ("stores", None, None, None, None)])

expect("columns", [r[3:18] for r in cur.columns(table="emp").fetchall()], [
    ("eno", 4, "SERIAL", 10, 4, None, 10, 0, "", None, 4, None, None, 1, "NO"),
    ("dno", 4, "INTEGER", 10, 4, None, 10, 1, "", None, 4, None, None, 2, "YES"),
    ("dsub", 5, "SMALLINT", 5, 2, None, 10, 1, "", None, 5, None, None, 3, "YES"),
    ("ename", char, "CHAR", 20, char_octets, None, 10, 0, "", None, char, None, char_octets, 4, "NO"),
    ("hired", 91, "DATE", 10, 6, None, 10, 1, "", None, 9, 1, None, 5, "YES"),
])

expect("statistics", [r[3:10] for r in cur.statistics("emp").fetchall()], [
    (0, "alice", "emp_key", 3, 1, "ename", "D"),
    (0, "alice", "emp_key", 3, 2, "eno", "A"),
    (1, "alice", "101_6", 3, 1, "dno", "A"),
    (1, "alice", "101_6", 3, 2, "dsub", "A"),
])
expect("statistics: unique", [r[5:9] for r in cur.statistics("emp", unique=True).fetchall()],
       [("emp_key", 3, 1, "ename"), ("emp_key", 3, 2, "eno")])

expect("primary keys", cur.primaryKeys("dept").fetchall(),
       [("stores", "alice", "dept", "dno", 1, "dept_pk"), ("stores", "alice", "dept", "dsub", 2, "dept_pk")])
keys = [("stores", "alice", "dept", "dno", "stores", "alice", "emp", "dno", 1, None, None, "emp_dept", "dept_pk", 7),
        ("stores", "alice", "dept", "dsub", "stores", "alice", "emp", "dsub", 2, None, None, "emp_dept", "dept_pk", 7)]
expect("foreign keys to dept", cur.foreignKeys(table="dept").fetchall(), keys)
expect("foreign keys of emp", cur.foreignKeys(foreignTable="emp").fetchall(), keys)

expect("procedures", cur.procedures().fetchall(), [("stores", "alice", "addemp", 2, -1, -1, None, 0)])
expect("procedure columns", [r[1:] for r in cur.procedureColumns(procedure="addemp").fetchall()], [
    ("alice", "addemp", "a", 1, 4, "INTEGER", 10, 4, 0, 10, 2, None, None, 4, None, None, 1, ""),
    ("alice", "addemp", "b", 1, 1, "CHAR", 10, 10, 0, 10, 2, None, None, 1, None, 10, 2, ""),
    ("alice", "addemp", "RETURN VALUE", 5, 3, "DECIMAL", 8, 10, 2, 10, 2, None, None, 3, None, None, 1, ""),
    ("alice", "addemp", "RETURN VALUE", 5, 4, "INTEGER", 10, 4, 0, 10, 2, None, None, 4, None, None, 2, ""),
])

expect("row id columns", [r[:8] for r in cur.rowIdColumns("emp").fetchall()],
       [(2, "ename", char, "CHAR", 20, char_octets, None, 1), (2, "eno", 4, "SERIAL", 10, 4, None, 1)])
expect("row version columns", cur.rowVerColumns("emp").fetchall(), [])

c.close()
sys.exit(1 if failed else 0)
