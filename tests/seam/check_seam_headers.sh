#!/usr/bin/env bash
# The headers shared by the ODBC layer, the agent, the cursor library and the XA module (every
# header in libsrc/seam, and the cursor library's record) may include only each other and the
# utility library's headers, never a layer's own header; and each one compiles on its own in
# both widths.
# Usage: check_seam_headers.sh <c++ compiler> <repository root>
set -euo pipefail
cxx=$1
root=$2
seam=()
for h in "$root"/libsrc/seam/*.h; do seam+=("seam/${h##*/}"); done
seam+=(scrs/scroll_cursor.h)
status=0
for h in "${seam[@]}"; do
  for wide in 0 1; do
    flags=(-std=c++20 -Wall -Wextra -Werror -DSQL_NOUNICODEMAP -DIFX_WIDE=$wide -I"$root/libsrc" -I"$root/platform")
    # -M only preprocesses: compile the header as well, so a missing declaration shows.
    if ! echo "#include \"$h\"" | "$cxx" "${flags[@]}" -x c++ -fsyntax-only -; then
      echo "FAIL: $h does not compile on its own (IFX_WIDE=$wide)"
      status=1
      continue
    fi
    if ! deps=$(echo "#include \"$h\"" | "$cxx" "${flags[@]}" -x c++ -M -MG - -o -); then
      echo "FAIL: the includes of $h cannot be listed (IFX_WIDE=$wide)"
      status=1
      continue
    fi
    for dep in $(echo "$deps" | tr ' \\' '\n\n' | grep -E "^$root/(libsrc|platform)/" || true); do
      rel=${dep#"$root/libsrc/"}
      case " ${seam[*]} " in *" $rel "*) continue ;; esac
      case $rel in util/*) continue ;; esac
      echo "FAIL: $h pulls in $dep"
      status=1
    done
  done
done
[ $status -eq 0 ] && echo "seam headers: ${#seam[@]} checked"
exit $status
