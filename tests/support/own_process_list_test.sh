#!/bin/sh
# A companion-named process of "another test run" is running while the process-list tests run
# with a list of their own: they must not see it.
#   own_process_list_test.sh platform_tests
set -eu
here=$(dirname "$0")
if [ "$(id -u)" -ne 0 ] || ! unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  echo "skipped: no PID namespace can be made here" >&2
  exit 77
fi
work=$(mktemp -d)
other=
cleanup() {
  [ -n "$other" ] && kill "$other" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp /bin/sleep "$work/Kaleth.exe"
"$work/Kaleth.exe" 60 &
other=$!
sh "$here/own_process_list.sh" "$1" --gtest_filter='IsProcessRunning.*'
