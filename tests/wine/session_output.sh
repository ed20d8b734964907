#!/usr/bin/env bash
# What a program run in a Wine session writes reaches the test and ends when the program ends,
# also when the session's own services are not running and the program starts them anew (they
# inherit its standard handles):
#   session_output.sh WINE_SESSION_SH
set -euo pipefail
session=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-wine-session.XXXXXX")
prefix=$work/prefix
cleanup() {
  "$session" stop "$prefix" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$session" start "$prefix" >"$work/session.log" 2>&1 || fail "no Wine session: $(cat "$work/session.log")"
# The session's services go, as they do when Wine ends them between two programs.
for pid in $(pgrep -f 'services\.exe|winedevice\.exe|plugplay\.exe|svchost\.exe' || true); do
  if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
    kill -9 "$pid" 2>/dev/null || true
  fi
done
# Both streams into one pipe, as ctest takes them; the reader ends only when no process holds it.
started=$SECONDS
got=$(timeout 60 bash -c '"$0" run "$1" cmd /c "echo to standard output & echo to standard error 1>&2 & exit 3" 2>&1 | cat
  exit "${PIPESTATUS[0]}"' "$session" "$prefix") && status=0 || status=$?
[ "$status" -ne 124 ] || fail "the program's output was still held open 60 s after it ended"
[ "$status" -eq 3 ] || fail "the program's exit status 3 came back as $status"
grep -q "to standard output" <<<"$got" || fail "standard output is missing: $got"
grep -q "to standard error" <<<"$got" || fail "standard error is missing: $got"
echo "ok: both streams and the exit status came back in $((SECONDS - started)) s, with the services started anew by the program"
