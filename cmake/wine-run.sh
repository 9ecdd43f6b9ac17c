#!/bin/sh
# Test-suite launcher for the Windows build: runs a program under Wine
#
#   cmake/wine-run.sh WINE PROGRAM [ARGS...]
#
# and passes on its output and exit status. Wine's loader rarely (one start
# in thousands, seen under the CI's load) fails to start a program at all:
# it exits non-zero at once without printing anything. Every
# program of the suite prints before it can pass or fail (a GoogleTest
# program prints its filter line first), so a non-zero exit with no output
# at all says nothing about the code under test, and the program is started
# once more. A program that fails twice, or fails after printing, fails.
#
# Output goes to files rather than pipes: services Wine starts on the first
# program inherit its descriptors and would hold a pipe open.
wine=$1
shift
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
trap 'rm -f "$out" "$err"' EXIT

attempt=1
while :; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 2 ]; then
    break
  fi
  echo "wine-run: $1 exited with status $rc before printing anything; starting it again" >&2
  attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$rc"
