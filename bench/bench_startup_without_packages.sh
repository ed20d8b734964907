#!/usr/bin/env bash
# The start-up benchmark once more as on a machine without dbus-x11 and the accessibility packages
# (the accessibility tests install them): in a mount namespace of its own, every file of those
# packages is covered by an empty device, so that nothing can start or read them, and the rows
# come out under their own names. The programs run inside a session bus of their own either way,
# so the ratios of the two runs should agree within noise; a run that depends on what the machine
# has installed shows here as a difference.
# Needs root (or the right to make mount namespaces); says so and writes no rows otherwise.
#   bench/bench_startup_without_packages.sh [build folder, default build/release] [runs, default 30]
set -euo pipefail
build=${1:-build/release}
runs=${2:-30}
rows=${TDV_BENCH_ROWS:-/dev/stdout}
packages=(dbus-x11 at-spi2-core python3-pyatspi orca)

installed=()
for p in "${packages[@]}"; do
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q "ok installed" && installed+=("$p")
done
if [ ${#installed[@]} -eq 0 ]; then
  echo "None of ${packages[*]} is installed: the other run is this machine's run already."
  exit 0
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "No mount namespace can be made here (not root?): the run without the packages is left out."
  exit 0
fi

own=$(mktemp)
trap 'rm -f "$own"' EXIT
echo "Covered: the files of ${installed[*]}"
# shellcheck disable=SC2016
TDV_BENCH_ROWS=$own unshare --mount --propagation private bash -c '
  set -euo pipefail
  covered=0
  while IFS= read -r file; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    mount --bind /dev/null "$file"
    covered=$((covered + 1))
  done < <(dpkg-query -L "$@")
  echo "$covered files covered; dbus-launch: $(command -v dbus-launch >/dev/null && { dbus-launch --version >/dev/null 2>&1 && echo runs || echo "cannot run"; } || echo absent)"
  exec bash bench/bench_startup.sh "'"$build"'" "'"$runs"'" 0' _ "${installed[@]}"
sed 's/^Start-up, /Start-up without dbus-x11 and the accessibility packages, /' "$own" |
  grep -v "(instr)" >>"$rows"
