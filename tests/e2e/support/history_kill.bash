# Shared by the scripts that kill the program during an Undo or a Redo: Kaleth's live files hold
# a set U with unique random data (200 MB unless u_megabytes says otherwise), whose only copy is
# the history entry of a Load of the profile C; the checks say whether a killed step lost U, left
# the live files half one set and half the other, let the history say what is not so, or left a
# temporary file behind. Sourced after session.bash, or by a script that sets work, live, fail and
# WINEPREFIX itself, and `program` to the command that runs the program without a window, and
# `snapshots` to Kaleth's history folder.
u_megabytes=${u_megabytes:-200}
[ -n "${program+set}" ] || program=("$exe")
snapshots=${snapshots:-$WINEPREFIX/drive_c/users/$USER/AppData/Local/Tarnwick\ Dornvale/Snapshots/Kaleth}

avail=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((avail < u_megabytes * 10 * 1024)); then
  echo "skipped: the kill tests need $((u_megabytes * 10)) MB free beside $work" >&2
  exit 77
fi

kaleth_files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
# Each set as it should be live, kept outside the prefix: U has no column states, C has, so
# that a half-done step also shows as a file too many or too few.
sets=$work/sets
mkdir -p "$sets/U" "$sets/C" "$live"
printf 'U settings\r\n' >"$sets/U/Kaleth.ini"
printf 'U recent files\r\n' >"$sets/U/KalethMRU.cfg"
head -c "${u_megabytes}M" /dev/urandom >"$sets/U/KalethToolBarSettings.cfg"
printf 'C settings\r\n' >"$sets/C/Kaleth.ini"
printf 'C recent files\r\n' >"$sets/C/KalethMRU.cfg"
head -c 16M /dev/urandom >"$sets/C/KalethToolBarSettings.cfg"
printf 'C columns\r\n' >"$sets/C/KalethWindowColumnStates.ini"
u_data=$sets/U/KalethToolBarSettings.cfg
u_size=$(stat -c %s "$u_data")

# dornvale WANT... ARGS...: the command without a window; its status must be one of WANT. The
# output is kept without the line ends' carriage returns of the Windows program.
dornvale() {
  local want=() got=0
  while [[ $1 =~ ^[0-9]+$ ]]; do want+=("$1") && shift; done
  timeout 60 "${program[@]}" "$@" >"$work/out" 2>"$work/err" || got=$?
  sed -i 's/\r$//' "$work/out" "$work/err"
  [[ " ${want[*]} " == *" $got "* ]] ||
    fail "Dornvale $* ended with $got, not ${want[*]}: $(cat "$work/out" "$work/err")"
}

# Puts a set in the live folder as the companion would have left it.
put_live() {
  local name
  for name in "${kaleth_files[@]}"; do
    rm -f "$live/$name"
    [ ! -e "$sets/$1/$name" ] || cp "$sets/$1/$name" "$live/$name"
  done
}

# C is saved as a profile; U is live, and the Load of C keeps it in the history only.
prepare_history() {
  put_live C
  dornvale 0 save kaleth C
  # The Save's own entry goes, so that the Load of C is the history's only step: an Undo after a
  # Redo taken back then has nothing to undo, instead of undoing the Save beyond it.
  find "$snapshots" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' -exec rm -rf {} +
  put_live U
  dornvale 0 load kaleth C
  live_is C || fail "the Load of C left the live files as $(live_state)"
  [ "$(newest_entry)" = "Load of 'C'	done" ] || fail "the history begins with $(newest_entry)"
  u_kept || fail "the Load of C kept no copy of U"
}

# The files under the prefix that hold U's bytes, a temporary file of the program's excepted.
u_copies() {
  local file
  while IFS= read -r -d '' file; do
    cmp -s "$file" "$u_data" && printf '%s\n' "$file"
  done < <(find "$WINEPREFIX" -type f -size "${u_size}c" ! -name '*.tdv-*' -print0)
}
u_kept() { [ -n "$(u_copies)" ]; }

live_is() {
  local name
  for name in "${kaleth_files[@]}"; do
    if [ -e "$sets/$1/$name" ]; then
      cmp -s "$live/$name" "$sets/$1/$name" || return 1
    else
      [ ! -e "$live/$name" ] || return 1
    fi
  done
}

# U, C, or which live file belongs to which set.
live_state() {
  local set name file which=
  for set in U C; do live_is "$set" && echo "$set" && return; done
  for name in "${kaleth_files[@]}"; do
    file=$live/$name
    set=other
    if [ ! -e "$file" ]; then
      set=none
    elif cmp -s "$file" "$sets/U/$name"; then
      set=U
    elif cmp -s "$file" "$sets/C/$name"; then
      set=C
    fi
    which+=" $name:$set"
  done
  echo "a mix:$which"
}

# The operation and the state of the newest entry, as the command line tells them.
newest_entry() {
  dornvale 0 history kaleth
  head -1 "$work/out" | cut -f3,4
}

# The history and the live files after a killed step and the next one: nothing of U lost, the
# live files one whole set, the entry's state that of the live files, and no temporary file.
check_after() {
  local what=$1 state entry leftovers
  state=$(live_state)
  entry=$(newest_entry)
  leftovers=$(find "$live" -maxdepth 1 -name '*.tdv-*' -printf '%f %s bytes\n')
  u_kept || fail "$what: no file holds U's data any more (live files: $state; $entry)"
  case "$state" in
    U | C) ;;
    *) fail "$what: the live files are $state ($entry)" ;;
  esac
  case "$state/$entry" in
    "C/Load of 'C'	done" | "U/Load of 'C'	undone") ;;
    *) fail "$what: the history says $entry while the live files are $state's" ;;
  esac
  [ -z "$leftovers" ] || fail "$what: temporary files left in the live folder: $leftovers"
}

declare -A opposite=([undo]=redo [redo]=undo) result=([undo]=U [redo]=C)

# step_whole STATUS... STEP WHAT: the step from the command line, unkilled, ends with one of the
# statuses and leaves its whole set in place.
step_whole() {
  local want=()
  while [[ $1 =~ ^[0-9]+$ ]]; do want+=("$1") && shift; done
  dornvale "${want[@]}" "$1" kaleth
  check_after "$2"
  live_is "${result[$1]}" || fail "$2: the live files are $(live_state), not ${result[$1]}"
}

# kill_delay MICROS N COUNT: seconds to wait before the n-th of `count` kills of a step that
# takes `micros` unkilled; the kills land one in each of `count` equal parts of the run, at a
# random point of it.
kill_delay() {
  local micros=$1 n=$2 count=$3
  local at=$(((n % count) * micros / count + RANDOM * micros / (32768 * count)))
  printf '%d.%06d' $((at / 1000000)) $((at % 1000000))
}
now_us() { echo "${EPOCHREALTIME/./}"; }
