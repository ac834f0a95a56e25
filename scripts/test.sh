#!/usr/bin/env bash
# Builds every tree and runs every test:
#   out/release  the two drivers, export checks, end-to-end tests through unixODBC
#   out/asan     unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   out/tsan     the tests that start threads, under ThreadSanitizer
#   out/fuzz     libFuzzer targets for a bounded time each
# Ends with one summary line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh || exit 1

passed=0 failed=0
configure_and_build() {  # tree, extra cmake args...
  local tree=$1; shift
  cmake -S "$root" -B "out/$tree" -G Ninja -DIFX_CONFIG="$tree" "$@" >"out/$tree.configure.log" 2>&1 \
    || { cat "out/$tree.configure.log"; return 1; }
  ninja -C "out/$tree" -j "$jobs" >"out/$tree.build.log" 2>&1 \
    || { grep -E -A5 'error|FAILED' "out/$tree.build.log" | head -100; return 1; }
}
run_ctest() {  # tree, ctest args...
  local tree=$1; shift
  local log="out/$tree.ctest.log"
  (cd "out/$tree" && ctest --output-on-failure -j "$jobs" "$@") >"$log" 2>&1
  local rc=$?
  grep -E -B2 -A40 '\*\*\*Failed|\*\*\*Exception|Timeout|Not Run' "$log" | head -200
  tail -n 3 "$log"
  local line p t
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  if [ -n "$line" ]; then
    t=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    f=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    passed=$((passed + t - f)); failed=$((failed + f))
  elif ! grep -q 'No tests were found' "$log"; then
    failed=$((failed + 1))
  fi
  return $rc
}

mkdir -p out
status=0
echo "== release"
configure_and_build release -DIFX_WERROR=ON || { status=1; failed=$((failed + 1)); }
[ $status = 0 ] && { run_ctest release || status=1; }
echo "== asan"
if configure_and_build asan; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan || status=1
else status=1; failed=$((failed + 1)); fi
echo "== tsan"
if configure_and_build tsan; then
  TSAN_OPTIONS=halt_on_error=1 run_ctest tsan || status=1
else status=1; failed=$((failed + 1)); fi
echo "== fuzz"
if CC=clang CXX=clang++ configure_and_build fuzz; then
  run_ctest fuzz || status=1
else status=1; failed=$((failed + 1)); fi

echo "$passed passed, $failed failed"
exit $status
