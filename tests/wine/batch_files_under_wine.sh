#!/usr/bin/env bash
# Batch files through the console companion Dornvale-cli.exe under Wine's cmd, on a console as a
# command prompt has one: what `list` prints is in the console's code page with CR LF and comes
# back through cmd as the same name, a `for /f` loop exports what `list` printed, and the output
# of the window's start streams with the two streams in order; and two scripters' batch files.
#   batch_files_under_wine.sh DEPLOY_DIR WINE_SESSION_SH PREFIX TEST_CHILD_EXE
set -euo pipefail
deploy=$(realpath "$1")
session=$(realpath "$2")
prefix=$(realpath "$3")
child=$(realpath "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-wine-batch.XXXXXX")
live= speaker_pid=
cleanup() {
  [ -n "$speaker_pid" ] && kill "$speaker_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "$live" ] && rm -rf "$live"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { timeout 90 "$session" run "$prefix" "$@"; }
win_path() { echo "Z:${1//\//\\}"; }
# batch NAME [ARGS...]: runs $work/NAME.cmd on a console of its own, with the work folder as %1
# and the ARGS after it; the batch's exit status is the status.
batch() {
  local name=$1
  shift
  timeout 120 "$session" console "$prefix" cmd /c "$(win_path "$work/$name.cmd")" "$(win_path "$work")" "$@"
}
# write_batch NAME <TEXT: a batch file with the deploy folder on its path, as text in the console's
# code page with CR LF.
write_batch() {
  {
    printf '@echo off\nset PATH=%s;%%PATH%%\n' "$(win_path "$deploy")"
    cat
  } | iconv -f UTF-8 -t CP437 | sed 's/$/\r/' >"$work/$1.cmd"
}
bytes_are() { # FILE EXPECTED-BYTES (printf format) WHAT
  cmp -s "$1" <(printf "$2") || fail "$3: $(od -c "$1" | head -5)"
}

appdata=$(run cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
roaming=$(WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$(command -v wine || command -v wine64)" \
  winepath -u "$appdata" 2>/dev/null | tr -d '\r')
[ -d "$roaming" ] || fail "no roaming folder for $appdata: $roaming"
live="$roaming/Tarnwick Kaleth"
rm -rf "$live"
mkdir -p "$live"
cli=$(win_path "$deploy/Dornvale-cli.exe")
for name in Größe -dash 日本; do
  printf '%s' "$name" >"$live/Kaleth.ini"
  run "$cli" save Kaleth -- "$name" >/dev/null || fail "could not save '$name'"
done

# --- What list prints, in the console's code page and under chcp 65001 ---
write_batch bytes <<'EOF'
Dornvale-cli.exe list Kaleth >"%~1\list-437.txt"
Dornvale-cli.exe load Kaleth Nope 2>"%~1\err-437.txt"
rem A console shows no box: a shortcut's failure is printed, and the status is the command's.
Dornvale-cli.exe --box load Kaleth Nope 2>"%~1\err-box.txt"
if errorlevel 5 exit /b 21
if not errorlevel 4 exit /b 21
chcp 65001 >NUL
Dornvale-cli.exe list Kaleth >"%~1\list-65001.txt"
EOF
batch bytes || fail "the batch file ended with $?"
# 日本 has no place in code page 437: it is written as question marks, which no name holds.
bytes_are "$work/list-437.txt" 'Kaleth\tGr\x94\xe1e\r\nKaleth\t-dash\r\nKaleth\t??\t*\r\n' \
  "list in code page 437"
bytes_are "$work/err-437.txt" "Kaleth has no profile 'Nope'.\r\n" "an error in code page 437"
bytes_are "$work/err-box.txt" "Kaleth has no profile 'Nope'.\r\n" "a failure with --box"
bytes_are "$work/list-65001.txt" 'Kaleth\tGröße\r\nKaleth\t-dash\r\nKaleth\t日本\t*\r\n' \
  "list under chcp 65001"

# --- Names in the code page come back as the same profile ---
# The batch file's own text is code page 437; "Größe" in it is the bytes list printed. Wine's
# `set /p` takes a whole file, so it is given list's first line alone.
head -1 "$work/list-437.txt" >"$work/first-437.txt"
write_batch names <<'EOF'
Dornvale-cli.exe export Kaleth -- "Größe" "%~1\typed.dornvale"
if errorlevel 1 exit /b 11
set /p line=<"%~1\first-437.txt"
for /f "tokens=2 delims=	" %%p in ("%line%") do Dornvale-cli.exe export Kaleth -- "%%p" "%~1\read.dornvale"
if errorlevel 1 exit /b 12
Dornvale-cli.exe export Kaleth -- "??" "%~1\none.dornvale" 2>NUL
if not errorlevel 1 exit /b 13
exit /b 0
EOF
batch names || fail "the batch file of names ended with $?"
for archive in typed read; do
  unzip -p "$work/$archive.dornvale" Kaleth/Größe/Kaleth.ini 2>/dev/null | grep -qx 'Größe' ||
    fail "$archive.dornvale does not hold Größe"
done

# --- list, then export of every name it printed ---
# Wine's cmd reads the output of a `for /f` command byte by byte as if each were its own
# character, whatever the code page, so only names in ASCII round-trip through it there; the
# others must fail without touching another profile.
write_batch roundtrip <<'EOF'
for /f "tokens=2 delims=	" %%p in ('Dornvale-cli.exe list Kaleth') do (
  Dornvale-cli.exe export Kaleth -- "%%p" "%~1\out\%%p.dornvale" >NUL 2>&1
  if errorlevel 1 echo %%p>>"%~1\failed.txt"
)
exit /b 0
EOF
mkdir -p "$work/out"
batch roundtrip || fail "the round trip ended with $?"
[ -f "$work/out/-dash.dornvale" ] || fail "the loop did not export -dash: $(ls "$work/out")"
unzip -p "$work/out/-dash.dornvale" Kaleth/-dash/Kaleth.ini | grep -qx -- '-dash' ||
  fail "-dash.dornvale does not hold -dash"
for archive in "$work"/out/*.dornvale; do
  name=$(basename "$archive" .dornvale)
  unzip -p "$archive" "Kaleth/$name/Kaleth.ini" | grep -qxF -- "$name" || fail "$name.dornvale holds another profile"
done

# --- Scripters' batch files ---
# Before the companion starts: the day's profile, else "Default". Only "no such profile" (4)
# falls back; anything else is the script's failure.
write_batch day <<'EOF'
set day=%~2
Dornvale-cli.exe load Kaleth -- "%day%" 2>NUL
if errorlevel 5 exit /b 1
if errorlevel 4 Dornvale-cli.exe load Kaleth Default
EOF
printf default >"$live/Kaleth.ini"
run "$cli" save Kaleth Default >/dev/null
printf tuesday >"$live/Kaleth.ini"
run "$cli" save Kaleth Tuesday >/dev/null
printf other >"$live/Kaleth.ini"
batch day Monday ||
  fail "the day's batch file ended with $?"
[ "$(cat "$live/Kaleth.ini")" = default ] || fail "no day's profile, and Default was not loaded"
batch day Tuesday ||
  fail "the day's batch file ended with $?"
[ "$(cat "$live/Kaleth.ini")" = tuesday ] || fail "the day's profile was not loaded"

# Nightly: everything into an archive named by the date, keeping the newest seven.
write_batch nightly <<'EOF'
Dornvale-cli.exe export --all "%~1\nightly\profiles-%~2.dornvale"
if errorlevel 1 exit /b 1
for /f "skip=7 delims=" %%f in ('dir /b /o-n "%~1\nightly\profiles-*.dornvale"') do del "%~1\nightly\%%f"
exit /b 0
EOF
mkdir -p "$work/nightly"
for day in 01 02 03 04 05 06 07 08; do : >"$work/nightly/profiles-2026-12-$day.dornvale"; done
batch nightly 2027-01-03 ||
  fail "the nightly batch file ended with $?"
kept=$(cd "$work/nightly" && ls | tr '\n' ' ')
[ "$kept" = "profiles-2026-12-03.dornvale profiles-2026-12-04.dornvale profiles-2026-12-05.dornvale profiles-2026-12-06.dornvale profiles-2026-12-07.dornvale profiles-2026-12-08.dornvale profiles-2027-01-03.dornvale " ] ||
  fail "the nightly batch file kept: $kept"
unzip -l "$work/nightly/profiles-2027-01-03.dornvale" | grep -q 'Kaleth/Tuesday/Kaleth.ini' ||
  fail "the nightly archive lacks Tuesday: $(unzip -l "$work/nightly/profiles-2027-01-03.dornvale")"

# --- The window's start: its output streams, in the order it was written ---
# A stand-in for the program beside a copy of the console companion prints a line on each stream,
# then waits 8 seconds before its last line.
mkdir -p "$work/speaker"
cp "$deploy/Dornvale-cli.exe" "$work/speaker/"
cp "$child" "$work/speaker/Dornvale.exe"
write_batch speak <<'EOF'
"%~1\speaker\Dornvale-cli.exe" >"%~1\speak.txt" 2>&1
EOF
batch speak &
speaker_pid=$!
deadline=$((SECONDS + 7))
until grep -q three "$work/speak.txt" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "nothing came before the stand-in's wait: $(cat "$work/speak.txt" 2>&1)"
  kill -0 "$speaker_pid" 2>/dev/null || fail "the stand-in ended before its output came"
  sleep 0.1
done
grep -q four "$work/speak.txt" && fail "the last line came before its wait"
wait "$speaker_pid" || fail "the stand-in's batch ended with $?"
speaker_pid=
bytes_are "$work/speak.txt" 'one\r\ntwo\r\nthree\r\nfour\r\n' "the relayed output in order"
echo "ok: batch files through Dornvale-cli.exe under Wine's cmd"
