#!/usr/bin/env bash
# Checks a driver's dynamic symbol table against its export map, both ways:
# every name the map lists is exported, and nothing else is.
set -euo pipefail
lib=$1 map=$2
want=$(sed -n '/global:/,/local:/p' "$map" | { grep -v -e 'global:' -e 'local:' || true; } | tr -d ' \t;' | { grep -v '^$' || true; } | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$want") <(echo "$have"))
extra=$(comm -13 <(echo "$want") <(echo "$have"))
rc=0
if [ -n "$missing" ]; then echo "named in $map but not exported:"; echo "$missing"; rc=1; fi
if [ -n "$extra" ]; then echo "exported but not in $map:"; echo "$extra"; rc=1; fi
[ $rc = 0 ] && echo "$(basename "$lib"): $(echo "$have" | grep -c . || true) exports match $(basename "$map")"
exit $rc
