#!/usr/bin/env bash
# Three scripts as scripters write them around the command line, run as they run them, with no
# window: load the day's profile before the companion starts and fall back to Default; a nightly
# export of everything into dated archives keeping seven; a table of all profiles from
# list --json with jq. The names include some outside ASCII, one that starts with '-' (usable
# after --), and one with spaces and an ampersand.
source "$(dirname "$0")/support/session.bash"
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 77; }
unset DISPLAY
Dornvale() { timeout 60 "$exe" "$@"; }
live_file() { cat "$live/Kaleth.ini"; }
mkdir -p "$live"
names=(Default Monday 'Größe' '-dash' 'Ärger & Co')
for name in "${names[@]}"; do
  printf '%s' "data of $name" >"$live/Kaleth.ini"
  Dornvale save kaleth -- "$name" >/dev/null || fail "saving '$name' failed"
done

# 1. The day's profile, else Default; `exists` answers by its exit code alone.
day_profile() {
  if Dornvale exists kaleth -- "$1" >"$work/exists.out" 2>&1; then
    Dornvale load kaleth -- "$1"
  else
    Dornvale load kaleth Default
  fi
}
for day in Monday Tuesday 'Größe' '-dash'; do
  day_profile "$day" >/dev/null || fail "the day's profile for $day failed"
  [ ! -s "$work/exists.out" ] || fail "exists printed: $(cat "$work/exists.out")"
  want=$([ "$day" = Tuesday ] && echo Default || echo "$day")
  [ "$(live_file)" = "data of $want" ] || fail "on $day the live file holds $(live_file)"
done

# 2. Nightly: everything into an archive named by the day, the newest seven kept.
archives=$work/archives
mkdir -p "$archives"
for day in $(seq -f '%02g' 1 9); do
  Dornvale export --all "$archives/all-2027-01-$day.dornvale" >/dev/null ||
    fail "the export of day $day failed"
  ls -1 "$archives"/all-*.dornvale | sort | head -n -7 | xargs -r rm --
done
[ "$(ls -1 "$archives" | tr '\n' ' ')" = "$(printf 'all-2027-01-0%s.dornvale ' 3 4 5 6 7 8 9)" ] ||
  fail "the archives kept: $(ls -1 "$archives")"
# The newest restores every profile on a new computer, byte for byte.
fresh=$work/fresh
fresh_live="$fresh/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$fresh_live"
Dornvale --wine-prefix "$fresh" import "$archives/all-2027-01-09.dornvale" >/dev/null ||
  fail "the newest archive did not import"
for name in "${names[@]}"; do
  [ "$(cat "$fresh_live/Profiles/Kaleth/$name/Kaleth.ini")" = "data of $name" ] ||
    fail "the archive brought '$name' back wrong"
done

# 3. A table of every profile with jq, the current one marked.
Dornvale list --json >"$work/list.json" || fail "list --json failed"
jq -r '.[] | .current as $c | .companion as $k | .profiles[] |
       [$k, ., (if . == $c then "current" else "" end)] | @tsv' "$work/list.json" >"$work/table" ||
  fail "jq could not read list --json: $(cat "$work/list.json")"
want=$(printf 'Kaleth\t%s\t%s\n' Default '' Monday '' 'Größe' '' -dash current 'Ärger & Co' '')
[ "$(cat "$work/table")" = "$want" ] || fail "the table reads: $(cat "$work/table")"
echo "the three scripts ran"
