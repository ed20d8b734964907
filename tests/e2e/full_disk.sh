#!/usr/bin/env bash
# Every kind of step from the command line on a full disk: the history's folder is a tmpfs of its
# own, filled so that the step runs out of room at points spread over what it keeps (nothing
# free, one page, half of it, a page or two short, just enough). Each try ends done (0) with the
# step's whole result, or not done (3) saying that nothing was changed, with the live files,
# profiles, list and history exactly as before; no file of the state before is lost either way,
# and once the room is back the step goes through and the history verifies. A Load into a live
# folder on a full tmpfs may be done in part: its notice names the file it could not write, and
# Undo puts back what it replaced.
#   full_disk.sh PROGRAM [KIND...]   only the steps of those kinds of operation (save_new,
#                                    save_over, load, delete, reset, import_new, import_replace)
if [ -z "${TDV_OWN_MOUNTS:-}" ]; then
  # The tmpfs goes with a mount namespace of the test's own, whatever way the test ends.
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: the full-disk test mounts a tmpfs, which needs root and unshare" >&2
    exit 77
  fi
  export TDV_OWN_MOUNTS=1
  exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/support/session.bash"
unset DISPLAY
mounted=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
mkdir -p "$work/probe"
if ! mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
  echo "skipped: no tmpfs can be mounted here" >&2
  exit 77
fi
umount "$work/probe"

kaleth_files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
# U is live and saved nowhere; C is a profile. C has column states and U has none, so that a
# half-done step also shows as a file too many or too few. A page of the tmpfs is 4 KiB, so a
# megabyte gives the keeping hundreds of places to stop.
sets=$work/sets
mkdir -p "$sets/U" "$sets/C"
printf 'U settings\r\n' >"$sets/U/Kaleth.ini"
printf 'U recent files\r\n' >"$sets/U/KalethMRU.cfg"
head -c 1536K /dev/urandom >"$sets/U/KalethToolBarSettings.cfg"
printf 'C settings\r\n' >"$sets/C/Kaleth.ini"
printf 'C recent files\r\n' >"$sets/C/KalethMRU.cfg"
head -c 1M /dev/urandom >"$sets/C/KalethToolBarSettings.cfg"
printf 'C columns\r\n' >"$sets/C/KalethWindowColumnStates.ini"

# run ARGS...: the command without a window; its exit code in $status, its output in out and err.
run() {
  status=0
  timeout 60 "$exe" "$@" >"$work/out" 2>"$work/err" || status=$?
}
# must STATUS ARGS...: the command must end with STATUS, or the test fails naming $what.
must() {
  local want=$1
  shift
  run "$@"
  ((status == want)) || fail "$what: Dornvale $* ended with $status, not $want:" \
    "$(cat "$work/out" "$work/err")"
}

# A fresh prefix whose history folder (`history`) or live folder (`live`) is a tmpfs.
cases=0
new_prefix() {
  cases=$((cases + 1))
  export WINEPREFIX=$work/case$cases
  live=$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick\ Kaleth
  local_data=$WINEPREFIX/drive_c/users/tester/AppData/Local/Tarnwick\ Dornvale
  mkdir -p "$live" "$local_data"
  mounted=$local_data
  [ "$1" = history ] || mounted=$live
  mount -t tmpfs -o size=16m,mode=755 tmpfs "$mounted" || fail "no tmpfs on $mounted"
}
drop_prefix() {
  umount "$mounted" || fail "the tmpfs on $mounted cannot be unmounted"
  mounted=
  rm -rf "$WINEPREFIX"
}

put_live() {
  local name
  for name in "${kaleth_files[@]}"; do
    rm -f "$live/$name"
    [ ! -e "$sets/$1/$name" ] || cp "$sets/$1/$name" "$live/$name"
  done
}

# An archive of a profile C that holds U's files, so that its import over C replaces copies.
new_prefix history
put_live U
what="making the archive" must 0 save kaleth C
archive=$work/c.dornvale
what="making the archive" must 0 export kaleth C "$archive"
drop_prefix

declare -A command=(
  [save_new]="save kaleth N" [save_over]="save kaleth C" [load]="load kaleth C"
  [delete]="delete kaleth C --yes" [reset]="reset kaleth --yes"
  [import_new]="import $archive --as N" [import_replace]="import $archive --replace"
  [undo]="undo kaleth" [redo]="redo kaleth")

# setup STEP...: C saved, U live, and then the steps, each with all the room it needs.
setup() {
  put_live C
  what="setting up" must 0 save kaleth C
  put_live U
  local step
  for step in "$@"; do
    what="setting up $*" must 0 ${command[$step]}
  done
}

free_bytes() { echo $(($(stat -f -c '%a * %S' "$mounted"))); }
used_bytes() { echo $(($(stat -f -c '(%b - %a) * %S' "$mounted"))); }
# Leaves `bytes` free on the tmpfs.
fill_to() {
  local over=$(($(free_bytes) - $1))
  ((over <= 0)) || fallocate -l "$over" "$mounted/filler" || fail "the tmpfs cannot be filled"
  (($(free_bytes) == $1)) || fail "the tmpfs has $(free_bytes) bytes free, not $1"
}
unfill() { rm -f "$mounted/filler"; }

# What the user sees of the companion: the live folder's tree and bytes, then the list and the
# history. The listings are taken after the files, as a command may put right an unfinished step
# first.
tree() {
  cd "$live"
  find . ! -name filler -printf '%y %p\n' | LC_ALL=C sort
  find . -type f ! -name filler -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
}
state() {
  (tree)
  what="reading the state" must 0 list --json
  cat "$work/out"
  what="reading the state" must 0 history kaleth --json
  cat "$work/out"
}
# The same without what tells two runs apart: the entries' numbers and times.
result() { state | sed -E 's/"(id|taken)": "[^"]*", //g'; }
# The digests of every companion file under the prefix: live, in a profile or in the history; a
# temporary file of the program holds nothing that counts.
data_sums() {
  find "$WINEPREFIX/drive_c/users/tester/AppData" -type f -name 'Kaleth*' ! -name '*.tdv-*' \
    -print0 | xargs -0 -r sha256sum | cut -d' ' -f1 | LC_ALL=C sort -u
}
entries() {
  find "$local_data/Snapshots/Kaleth" -mindepth 1 -maxdepth 1 -type d -regex '.*/[0-9]+' \
    -printf '%f\n' 2>/dev/null | LC_ALL=C sort
}

# reference STEP...: the steps with all the room they need, the last one's whole result
# (expected) and the room it takes on the history's folder (takes).
declare -A expected
reference() {
  local what="$* with room"
  new_prefix history
  setup "${@:1:$#-1}"
  local used=$(used_bytes)
  must 0 ${command[${*: -1}]}
  takes=$(($(used_bytes) - used))
  expected[$*]=$(result)
  drop_prefix
}

# try WHERE FREE STEP...: in a fresh prefix whose WHERE folder is a tmpfs, the steps but the last
# are set up and the last runs with FREE bytes left there. Sets `tried` to its exit code, and
# `partly` where it was done in part.
try() {
  local where=$1 room=$2
  shift 2
  local last=${*: -1} what="$* with $room bytes free on the $where folder"
  new_prefix "$where"
  setup "${@:1:$#-1}"
  local state_before tree_before sums_before entries_before after lost
  partly=
  tree_before=$(tree)
  state_before=$(state)
  sums_before=$(data_sums)
  entries_before=$(entries)
  fill_to "$room"
  run ${command[$last]}
  tried=$status
  cp "$work/err" "$work/tried.err"
  case $tried in
    0)
      after=$(result)
      [ "$after" = "${expected[$*]}" ] || fail "$what: done, but not the step's whole result:" \
        "$(diff <(echo "${expected[$*]}") <(echo "$after"))"
      ;;
    3)
      after=$(state)
      if [ "$where" = live ]; then
        grep -qF "$live/Kaleth" "$work/tried.err" ||
          fail "$what: the notice names no live file: $(cat "$work/tried.err")"
        # Copies that could not be written into the live folder may leave the Load done in
        # part, as the notice says; what it replaced is in its entry for Undo.
        [ "$after" = "$state_before" ] || partly=1
      else
        [ "$after" = "$state_before" ] || fail "$what: not done, but something changed:" \
          "$(diff <(echo "$state_before") <(echo "$after"))" "; it said: $(cat "$work/tried.err")"
        [ "$(entries)" = "$entries_before" ] || fail "$what: not done, but an entry was added:" \
          "$(diff <(echo "$entries_before") <(entries))"
        grep -q "nothing was changed" "$work/tried.err" ||
          fail "$what: not done, and it does not say that nothing was changed:" \
            "$(cat "$work/tried.err")"
      fi
      ;;
    *) fail "$what: ended with $tried: $(cat "$work/out" "$work/tried.err")" ;;
  esac
  lost=$(comm -23 <(echo "$sums_before") <(data_sums))
  [ -z "$lost" ] || fail "$what: ended with $tried and lost the file with the digest $lost"
  unfill
  if [ -n "$partly" ]; then
    what="$what, then undone with room" must 0 undo kaleth
    after=$(tree)
    [ "$after" = "$tree_before" ] || fail "$what, then undone with room: the live folder is not" \
      "as before: $(diff <(echo "$tree_before") <(echo "$after"))"
  elif ((tried == 3)); then
    # With the room back the step goes through, from whatever the full disk left.
    what="$what, then once more with room" must 0 ${command[$last]}
    after=$(result)
    [ "$after" = "${expected[$*]}" ] || fail "$what, then once more with room: not the" \
      "step's whole result: $(diff <(echo "${expected[$*]}") <(echo "$after"))"
  fi
  what="$what, then verified" must 0 history kaleth --verify
  drop_prefix
}

start=$SECONDS
not_done=0 done_tight=0
kinds=(save_new save_over load delete reset import_new import_replace)
[ $# -lt 2 ] || kinds=("${@:2}")
for op in "${kinds[@]}"; do
  for steps in "$op" "$op undo" "$op undo redo"; do
    reference $steps
    # Spread over what the step keeps, and a little beyond: the step also writes its record, a
    # manifest and the history's counter, and may hold an old one beside a new one for a moment.
    page=4096
    rooms=$(printf '%s\n' 0 $page $((takes / 2 / page * page)) $((takes - 2 * page)) \
      $((takes - page)) "$takes" $((takes + 4 * page)) $((takes + 16 * page)) |
      awk '$1 >= 0' | sort -nu)
    tight=0
    for room in $rooms; do
      try history "$room" $steps
      if ((tried == 3)); then not_done=$((not_done + 1)); else tight=$((tight + 1)); fi
    done
    echo "$steps: takes $takes bytes; done with $tight of $(wc -w <<<"$rooms") tight rooms"
    done_tight=$((done_tight + tight))
  done
done
# A tmpfs that never ran out would have proved nothing.
((not_done > 0)) || fail "no step ever ran out of room"

# A Load whose copies cannot be written: the live folder is the full tmpfs.
[ -n "${expected[load]:-}" ] || reference load
for room in 0 4096 524288 1114112; do
  try live "$room" load
  echo "load into a live folder with $room bytes free: ended with $tried${partly:+, done in part}"
done
echo "ok: $not_done steps on a full disk changed nothing and $done_tight went through whole," \
  "in $((SECONDS - start)) s"
