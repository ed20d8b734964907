#!/usr/bin/env bash
# The completions for bash, zsh and fish, each run in its own shell against the built program on a
# throwaway prefix: verbs, history's subverbs, companions in any letter case, the profiles and
# entries the program lists, and options filtered by verb. PowerShell is not in Debian 12: its
# script is checked as text, for every verb and option that the program's help names.
set -euo pipefail
# The program looks at the process list before it saves; a list of the test's own keeps other
# runs' companion-named processes out.
if [ -z "${TDV_OWN_PROCESS_LIST:-}" ]; then
  export TDV_OWN_PROCESS_LIST=1
  exec sh "$(dirname "$0")/own_process_list.sh" bash "$0" "$@"
fi
exe=$(realpath "$1") source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEPREFIX=$work/prefix USER=tester HOME=$work/home
mkdir -p "$HOME" "$work/bin" "$work/zdot"
ln -s "$exe" "$work/bin/Dornvale"
export PATH=$work/bin:$PATH
live="$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$live"
for profile in Lunch Late; do
  printf '%s' "$profile" >"$live/Kaleth.ini"
  Dornvale save kaleth "$profile" >/dev/null
done
Dornvale load kaleth Lunch >/dev/null
debian=$source_dir/packaging/debian

# Each prints the matches for the line, one a line.
in_bash() {
  bash --norc -c 'source "$1"; read -ra COMP_WORDS <<<"$2"; [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _dornvale; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$debian/Dornvale.bash-completion" "$1"
}
in_zsh() {
  mkdir -p "$work/zfunc" && cp "$debian/Dornvale.zsh-completion" "$work/zfunc/_Dornvale"
  ZDOTDIR=$work/zdot timeout 20 zsh -f "$source_dir/tests/support/zsh_complete.zsh" \
    "$work/zfunc" "$work/zdot" "$1"
}
in_fish() {
  # fish sets USER from the account; the prefix's folder is the test's user's.
  fish --no-config -c 'set -gx USER $argv[1]; source $argv[2]; complete -C $argv[3]' \
    "$USER" "$debian/Dornvale.fish" "$1" | cut -f1
}

cases=(
  "Dornvale |delete exists export help history import list load redo reset save undo"
  "Dornvale LOAD ka|Kaleth"
  "Dornvale load kaleth L|Late Lunch"
  "Dornvale exists Kaleth Lu|Lunch"
  "Dornvale history |Kaleth Morvand Panodrel Quilby Trennic forget keep restore show"
  "Dornvale history SHOW kaleth |1 2 3"
  "Dornvale help history |forget keep restore show"
  "Dornvale undo kaleth --to |1 2 3"
  "Dornvale redo kaleth |"
  "Dornvale list --j|--json"
  "Dornvale list --d|"
  "Dornvale load kaleth Lunch --d|--dry-run"
  "Dornvale history forget kaleth 1 --y|--yes"
  "Dornvale undo kaleth --t|--to"
  "Dornvale export --all kaleth --a|--all"
)
for shell in bash zsh fish; do
  if ! command -v "$shell" >/dev/null; then
    [ "$shell" = bash ] || { echo "SKIP: no $shell" >&2; continue; }
  fi
  for case in "${cases[@]}"; do
    line=${case%%|*} want=${case#*|}
    got=$("in_$shell" "$line" | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//')
    # zsh puts a single match in the line at once; it is offered all the same.
    [ "$got" = "$want" ] || fail "$shell completing '$line' offered '$got', not '$want'"
  done
done

ps1=$source_dir/packaging/windows/Dornvale-completion.ps1
help=$(Dornvale --help)
for word in $(sed -nE 's/^  Dornvale ([a-z]+).*/\1/p' <<<"$help" | sort -u) show restore keep forget \
  $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | grep -v -- --wine-prefix | sort -u); do
  grep -qF "'$word'" "$ps1" || fail "the PowerShell completion lacks '$word'"
done
# Completing never ran a command: the history is as it was made.
[ "$(Dornvale history kaleth | wc -l)" = 3 ] || fail "completing changed the history"
