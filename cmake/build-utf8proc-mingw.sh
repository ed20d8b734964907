#!/usr/bin/env bash
# Builds utf8proc (the profile names' case folding and normalization) for 64-bit Windows once,
# from Debian's own utf8proc source package, with the mingw-w64 cross compiler, and keeps it in
# the same cache as Qt for Windows and libzip. It is linked statically into the program.
#
#   cmake/build-utf8proc-mingw.sh [jobs]     prints the install folder on its last line
#
# Environment: TDV_CACHE_DIR (default ~/.cache/tarnwick-dornvale).
set -euo pipefail

jobs=${1:-$(nproc 2>/dev/null || echo 2)}
here=$(cd "$(dirname "$0")" && pwd)
cache=${TDV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-dornvale}

step() { printf '== utf8proc for Windows: %s\n' "$*" >&2; }
fail() {
  printf 'utf8proc for Windows could not be built: %s\n' "$*" >&2
  exit 1
}

# The version of the host's libutf8proc-dev, so that both builds fold names by the same tables.
version=$(dpkg-query -W -f='${source:Version}' libutf8proc-dev 2>/dev/null) ||
  fail "the host's utf8proc (Debian package libutf8proc-dev) is not installed"
upstream=${version%%-*}
upstream=${upstream#*:}
prefix=$cache/utf8proc-$upstream-mingw
work=$cache/utf8proc-$upstream-mingw-work
stamp=$prefix/.complete

if [ -f "$stamp" ]; then
  step "reusing $prefix"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work/src"
step "fetching the utf8proc source package from the Debian archive"
# A private apt configuration with deb-src entries for the archive the machine already uses; the
# machine's own apt sources are left alone.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
{
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
} >"$apt_dir/sources.list.d/debian-src.sources"
for f in /etc/apt/sources.list; do
  [ -f "$f" ] && grep -E '^deb[[:space:]].*debian\.org/debian[[:space:]]' "$f" | sed 's/^deb /deb-src /'
done >"$apt_dir/sources.list" || true
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update -qq >"$work/apt-update.log" 2>&1 ||
  fail "apt-get update on the source entries failed (see $work/apt-update.log)"
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "utf8proc=$version") \
  >"$work/apt-source.log" 2>&1 ||
  fail "apt-get source utf8proc=$version failed (see $work/apt-source.log)"
src=$(find "$work/src" -maxdepth 1 -type d -name "utf8proc-$upstream*" | head -n1)
[ -n "$src" ] || fail "the source package unpacked to no utf8proc-$upstream folder"

step "configuring and compiling with $jobs jobs (log: $work/build.log)"
{
  cmake -G Ninja -S "$src" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF &&
    cmake --build "$work/build" -j "$jobs" && cmake --install "$work/build"
} >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log" >&2
  fail "the build failed (see $work/build.log)"
}
touch "$stamp"
rm -rf "$work"
step "ready"
echo "$prefix"
