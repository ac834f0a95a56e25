#!/usr/bin/env bash
# The login prompt's terminal test where no pseudo-terminal can be opened (a private, empty
# /dev/pts in a user namespace of its own): it skips with its message instead of failing.
#   prompt_without_pty.sh <conn_prompt_test>
set -uo pipefail
if ! unshare -rm true 2>/dev/null; then
  echo "no user namespaces here: not run"
  exit 77
fi
out=$(unshare -rm sh -c 'mount -t tmpfs none /dev/pts && exec "$0" --gtest_filter=PromptTest.TerminalEchoesTheUserButNotThePassword' "$1" 2>&1)
rc=$?
echo "$out"
if [ $rc = 0 ] && grep -q '\[  SKIPPED \]' <<<"$out" && grep -q 'no pseudo-terminal can be opened' <<<"$out"; then
  echo "ok: skipped with its message"
else
  echo "FAILED: the terminal test did not skip (exit $rc)"
  exit 1
fi
