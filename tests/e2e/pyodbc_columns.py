"""pyodbc through the Driver Manager: the type list for all types and for each type, a table
made from the list's TYPE_NAME and CREATE_PARAMS, and cursor.description of its columns. Run
with /usr/bin/python3 after odbc_env.sh set up the configuration and the embedded server
(pyodbc_columns.sh does, once per data source: pyodbc_columns.py <dsn>)."""
import datetime
import decimal
import os
import sys

import pyodbc

dsn = sys.argv[1]
wide = dsn == "ifx_wide"
failed = False


def check(what, ok, detail=""):
    global failed
    print("%s: %s: %s%s" % ("ok" if ok else "FAILED", dsn, what, "" if ok else " (%s)" % detail))
    failed = failed or not ok


c = pyodbc.connect("DSN=%s;UID=alice;PWD=%s" % (dsn, os.environ["E2E_PASSWORD"]), autocommit=True)
cur = c.cursor()

# All types, in DATA_TYPE order; a wide connection adds the national types and its own TEXT.
rows = cur.getTypeInfo().fetchall()
head = [("TEXT", -10), ("NVARCHAR", -9), ("NCHAR", -8), ("BYTE", -4)] if wide else [("BYTE", -4), ("TEXT", -1)]
want = head + [("CHAR", 1), ("DECIMAL", 2), ("MONEY", 3), ("DECIMAL", 3), ("INTEGER", 4), ("SERIAL", 4),
               ("SMALLINT", 5), ("FLOAT", 6), ("SMALLFLOAT", 7), ("FLOAT", 8), ("VARCHAR", 12), ("LVARCHAR", 12),
               ("DATE", 91), ("DATETIME HOUR TO SECOND", 92), ("DATETIME YEAR TO FRACTION(5)", 93)]
got = [(r.type_name, r.data_type) for r in rows]
check("getTypeInfo() lists %d types in order" % len(want), got == want, got)

# A few rows whole: sizes, quotes, parameters, searchability, auto-increment, scales, radix.
by_name = {(r.type_name, r.data_type): r for r in rows}
spot = {
    ("CHAR", 1): (32767, "'", "'", "maxlength", 3, 0, 0, 1, None),
    ("DECIMAL", 3): (32, None, None, "precision,scale", 2, 0, 32, 3, 10),
    ("SERIAL", 4): (10, None, None, None, 2, 1, 0, 4, 10),
    ("DATE", 91): (10, None, None, None, 3, 0, 0, 9, None),
    ("DATETIME YEAR TO FRACTION(5)", 93): (25, None, None, None, 2, 0, 5, 9, None),
}
for key, values in spot.items():
    r = by_name[key]
    have = (r.column_size, r.literal_prefix, r.literal_suffix, r.create_params, r.searchable, r.auto_unique_value,
            r.maximum_scale, r.sql_data_type, r.num_prec_radix)
    check("the %s row" % key[0], have == values, have)

# Each type on its own: the rows of that DATA_TYPE, the first of the all-types list among them.
for data_type in sorted(set(d for _, d in got)):
    one = [(r.type_name, r.data_type) for r in cur.getTypeInfo(data_type).fetchall()]
    # Its own rows first; a type may bring a related type's row after them (NVARCHAR: LVARCHAR).
    check("getTypeInfo(%d)" % data_type,
          one and one[0][1] == data_type and all(row in got for row in one), one)
check("getTypeInfo of a type the server lacks", cur.getTypeInfo(99).fetchall() == [])

# A table made from the list: each type name once, with the parameters it asks for.
params = {"maxlength": "(12)", "precision,scale": "(10,2)", None: ""}
made = []
for r in rows:
    if r.type_name not in [m[0] for m in made]:
        made.append((r.type_name, params[r.create_params], r.data_type))
cur.execute("create table made_types (%s)" % ", ".join(
    "c%d %s%s" % (i, name, p) for i, (name, p, _) in enumerate(made)))
cur.execute("select * from made_types")
python_type = {-10: str, -9: str, -8: str, -4: bytes, -1: str, 1: str, 2: decimal.Decimal, 3: decimal.Decimal,
               4: int, 5: int, 6: float, 7: float, 8: float, 12: str, 91: datetime.date, 92: datetime.time,
               93: datetime.datetime}
for (name, p, data_type), d in zip(made, cur.description):
    want_type = python_type[data_type]
    # A DATETIME of any qualifier is described as a timestamp.
    if name.startswith("DATETIME"):
        want_type = datetime.datetime
    kind = bytes if d[1] is bytearray else d[1]
    check("a %s%s column describes as %s" % (name, p, want_type.__name__), kind is want_type, d)
    if p == "(12)":
        check("its size is 12", d[3] == 12, d)
    if p == "(10,2)":
        check("its precision and scale are 10 and 2", (d[4], d[5]) == (10, 2), d)
check("one description per column", len(cur.description) == len(made), len(cur.description))
cur.execute("drop table made_types")
c.close()
sys.exit(1 if failed else 0)
