#!/usr/bin/env bash
# A command loads no toolkit, with a display or without: the dynamic loader's own account of what
# it loaded, for reading and changing verbs, an archive written and read, and a failure of a
# shortcut's command where no box can be shown. Then a start of the window whose module is
# missing says so in one line and ends with 1.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf '[Main]\nA=1\n' >"$live/Kaleth.ini"

# no_toolkit STATUS ARGS...: the command ends with that status and loads nothing of the toolkit,
# nor the window's module.
no_toolkit() {
  local want=$1 got=0
  shift
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/loader" timeout 60 "$exe" "$@" >"$work/out" 2>"$work/err" ||
    got=$?
  [ "$got" = "$want" ] || fail "Dornvale $* ended with $got, not $want: $(cat "$work/err")"
  local trace
  trace=$(cat "$work"/loader.*)
  rm -f "$work"/loader.*
  grep -q 'calling init' <<<"$trace" || fail "no loader trace for Dornvale $*"
  if grep -E 'calling init: .*(libQt6|libtdv-window)' <<<"$trace" >&2; then
    fail "Dornvale $* loaded the toolkit"
  fi
}
shown=$DISPLAY
for display in "$shown" ""; do
  n=${display:+shown}
  p=Work${n:+ Shown}
  q=Again${n:+ Shown}
  DISPLAY=$display no_toolkit 0 --version
  DISPLAY=$display no_toolkit 0 save kaleth "$p"
  DISPLAY=$display no_toolkit 0 list kaleth
  DISPLAY=$display no_toolkit 0 load kaleth "$p"
  DISPLAY=$display no_toolkit 0 export kaleth "$p" "$work/work$n.dornvale"
  DISPLAY=$display no_toolkit 0 import "$work/work$n.dornvale" --as "$q"
done
"$exe" list kaleth >"$work/list"
grep -qxF $'Kaleth\tAgain Shown' "$work/list" || fail "the archive did not come back: $(cat "$work/list")"
DISPLAY= no_toolkit 4 --box load kaleth Gone

# The program without the folder of its modules: the window cannot come up.
mkdir "$work/bin"
cp "$exe" "$work/bin/Dornvale"
got=0
timeout 60 "$work/bin/Dornvale" >"$work/out" 2>"$work/err" || got=$?
[ "$got" = 1 ] || fail "a start without the window's module ended with $got: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q "window's module libtdv-window.so could not be loaded" \
  "$work/err" || fail "a start without the window's module said: $(cat "$work/err")"
[ ! -d "$HOME/.local/state/tarnwick-dornvale" ] || fail "a missing module was reported as a crash"
