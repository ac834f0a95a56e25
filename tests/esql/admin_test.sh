#!/bin/bash
# ifxesql-admin: servers, databases and users of a fresh data directory.
set -u
admin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" IFX_EMBED_DATA="$tmp/data"
fail=0
check() {  # check <expected exit> <description> <command...>
    local want=$1 what=$2
    shift 2
    "$@" >"$tmp/out" 2>&1
    local got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what: exit $got, expected $want"; cat "$tmp/out"; fail=1
    fi
}
check 0 "data-dir" "$admin" data-dir
[ "$(cat "$tmp/out")" = "$tmp/data" ] || { echo "FAIL: data-dir printed $(cat "$tmp/out")"; fail=1; }
check 0 "create-server" "$admin" create-server srv1
check 0 "create-database log" "$admin" create-database srv1 stores
check 0 "create-database ansi" "$admin" create-database srv1 ansidb ansi
check 1 "create-database twice" "$admin" create-database srv1 stores
check 1 "database name leaving the data directory" "$admin" create-database srv1 ../../etc
check 1 "server name leaving the data directory" "$admin" create-server ../x
check 2 "unknown command" "$admin" frobnicate
[ -f "$tmp/data/srv1/stores.ifxdb" ] || { echo "FAIL: no database file"; fail=1; }
echo 'pa55 word' | "$admin" set-user srv1 alice || fail=1
grep -q '^user alice ' "$tmp/data/srv1/server.conf" || { echo "FAIL: user not recorded"; fail=1; }
if grep -q 'pa55' "$tmp/data/srv1/server.conf"; then echo "FAIL: password stored in the clear"; fail=1; fi
[ "$(stat -c %a "$tmp/data/srv1/server.conf")" = "600" ] || { echo "FAIL: settings file mode"; fail=1; }
check 0 "remove-user" "$admin" remove-user srv1 alice
grep -q '^user alice ' "$tmp/data/srv1/server.conf" && { echo "FAIL: user still there"; fail=1; }
check 0 "set-online no" "$admin" set-online srv1 no
grep -q '^online no' "$tmp/data/srv1/server.conf" || { echo "FAIL: online flag"; fail=1; }
check 0 "drop-database" "$admin" drop-database srv1 stores
[ -e "$tmp/data/srv1/stores.ifxdb" ] && { echo "FAIL: database file left"; fail=1; }
check 1 "drop-database missing" "$admin" drop-database srv1 stores
check 0 "drop-server" "$admin" drop-server srv1
[ -e "$tmp/data/srv1" ] && { echo "FAIL: server folder left"; fail=1; }
# messages name what they are about
check 1 "drop-server missing" "$admin" drop-server nosuch
grep -q 'server (nosuch) failed' "$tmp/out" && ! grep -q '%s' "$tmp/out" ||
  { echo "FAIL: message not filled: $(cat "$tmp/out")"; fail=1; }
# a server folder that is a link out of the data directory is neither followed nor emptied
mkdir -p "$tmp/outside"
echo "online yes" >"$tmp/outside/server.conf"
touch "$tmp/outside/keep.ifxdb"
ln -s "$tmp/outside" "$tmp/data/linked"
check 1 "drop-server of a link" "$admin" drop-server linked
[ -f "$tmp/outside/keep.ifxdb" ] && [ -f "$tmp/outside/server.conf" ] || { echo "FAIL: files outside removed"; fail=1; }
# a password no login could carry
check 0 "create-server again" "$admin" create-server srv2
if printf '%s\n' 'nineteen-characters' | "$admin" set-user srv2 bob >"$tmp/out" 2>&1; then
  echo "FAIL: a 19-character password was taken"; fail=1
fi
grep -q 'at most 18' "$tmp/out" || { echo "FAIL: no clear message: $(cat "$tmp/out")"; fail=1; }
grep -q '^user bob ' "$tmp/data/srv2/server.conf" && { echo "FAIL: user recorded"; fail=1; }
exit $fail
