#!/usr/bin/env bash
# Statements through the Driver Manager with isql and iusql: CREATE TABLE, INSERT and SELECT on
# both builds, the rows shown as isql prints them, and a refused statement with the server's
# message.
#   isql_statements.sh <libifxdrv.so> <libifxdrvw.so> <ifxesql-admin>
set -uo pipefail
. "$(dirname "$0")/odbc_env.sh"
ifx_odbc_env "$1" "$2" "$3"
fail=0

out=$(isql -v -b ifx_ansi alice "$E2E_PASSWORD" 2>&1 <<'SQL'
create table customer (customer_num serial, fname char(15), lname varchar(20), born date, amount decimal(10,2))
insert into customer (fname, lname, born, amount) values ('Ludwig', 'Pauli', '1961-03-02', 12.5)
insert into customer (fname, lname, born, amount) values ('Carole', 'Sadler', null, 7)
select customer_num, fname, lname, born, amount from customer order by customer_num
SQL
)
echo "$out" | sed 's/^/isql: /'
check "isql inserts one row per INSERT" "$(grep -c 'SQLRowCount returns 1' <<<"$out")" '^2$'
check "isql shows the first row" "$out" '| 1 *| Ludwig *| Pauli *| 1961-03-02| 12.50 *|'
check "isql shows a NULL date as empty" "$out" '| 2 *| Carole *| Sadler *| *| 7.00 *|'
check "isql counts the rows" "$out" '2 rows fetched'

# The Unicode build reads the rows the ANSI build wrote, and writes its own.
out=$(iusql -v -b ifx_wide alice "$E2E_PASSWORD" 2>&1 <<'SQL'
insert into customer (fname, lname) values ('Philip', 'Currie')
select customer_num, lname from customer where customer_num > 1 order by 1
SQL
)
echo "$out" | sed 's/^/iusql: /'
check "iusql shows a row the ANSI build wrote" "$out" '| 2 *| Sadler *|'
check "iusql shows the row it inserted" "$out" '| 3 *| Currie *|'

out=$(echo "select nothing from nowhere" | isql -v -b ifx_ansi alice "$E2E_PASSWORD" 2>&1)
check "a refused statement shows the server's message" "$out" \
  '\[Quorvane\]\[ODBC\]\[Informix Server\]The specified table (nowhere) is not in the database'
exit $fail
