#!/usr/bin/env bash
# Builds Qt for 64-bit Windows once, from Debian's own qt6-base source package, with the mingw-w64
# cross compiler, and keeps it outside the work tree so later runs and other clones reuse it.
#
#   cmake/build-qt-mingw.sh [jobs]     prints the install folder on its last line
#
# Debian ships no Qt for Windows, but its qt6-base source is the same 6.4.2 as the host tools in
# qt6-base-dev-tools, which the cross build uses for moc, rcc and uic (QT_HOST_PATH=/usr).
# The machine's apt sources are left alone: a private apt configuration under the cache knows a
# deb-src entry for the archive the machine already uses.
#
# Environment: TDV_CACHE_DIR (default ~/.cache/tarnwick-dornvale).
set -euo pipefail

QT_VERSION=6.4.2
jobs=${1:-$(nproc 2>/dev/null || echo 2)}
here=$(cd "$(dirname "$0")" && pwd)
cache=${TDV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-dornvale}
prefix=$cache/qt-$QT_VERSION-mingw
work=$cache/qt-$QT_VERSION-mingw-work
stamp=$prefix/.complete

step() { printf '== Qt for Windows: %s\n' "$*" >&2; }
fail() {
  printf 'Qt for Windows could not be built: %s\n' "$*" >&2
  exit 1
}

if [ -f "$stamp" ]; then
  step "reusing $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$work"

# --- 1. source ------------------------------------------------------------------------------
src=$(find "$work/src" -maxdepth 1 -type d -name "qt6-base-$QT_VERSION*" 2>/dev/null | head -n1 || true)
if [ -z "$src" ] || [ ! -f "$src/.tdv-unpacked" ]; then
  step "fetching the qt6-base source package from the Debian archive"
  apt_dir=$work/apt
  rm -rf "$apt_dir" "$work/src"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
    "$work/src"
  # The deb-src entry names the same archive and suites the machine installs its packages from,
  # so the source matches the host tools' version.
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
  if ! grep -qs 'deb-src' "$apt_dir/sources.list.d/debian-src.sources" "$apt_dir/sources.list"; then
    fail "no Debian archive was found in /etc/apt/sources.list{,.d} to take the source from"
  fi
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" update -qq >"$work/apt-update.log" 2>&1 ||
    fail "apt-get update on the source entries failed (see $work/apt-update.log)"
  command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev)"
  host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
    fail "the host tools (Debian package qt6-base-dev-tools) are not installed"
  case $host_version in "$QT_VERSION"*) ;; *) fail "the host tools are Qt $host_version, not $QT_VERSION" ;; esac
  (cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "qt6-base=$host_version") \
    >"$work/apt-source.log" 2>&1 ||
    fail "apt-get source qt6-base=$host_version failed; is the Debian archive reachable? (see $work/apt-source.log)"
  src=$(find "$work/src" -maxdepth 1 -type d -name "qt6-base-$QT_VERSION*" | head -n1)
  [ -n "$src" ] || fail "the source package unpacked to no qt6-base-$QT_VERSION folder"
  touch "$src/.tdv-unpacked"
fi

# --- 2. configure ---------------------------------------------------------------------------
# Only what the program and its tests link: Core, Gui, Widgets, Test. The Debian tarball lacks
# the wintab sources, hence no tablet events. OpenGL stays on (loaded at run time): the Windows
# platform plugin of this version does not build without it.
build=$work/build
if [ ! -f "$build/build.ninja" ]; then
  step "configuring (log: $work/configure.log)"
  rm -rf "$build"
  cmake -G Ninja -S "$src" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DFEATURE_opengl_dynamic=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    >"$work/configure.log" 2>&1 || {
    tail -n 30 "$work/configure.log" >&2
    rm -f "$build/build.ninja"
    fail "configure failed (see $work/configure.log)"
  }
fi

# --- 3. build and install -------------------------------------------------------------------
step "compiling with $jobs jobs (log: $work/build.log)"
cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log" >&2
  fail "compiling failed (see $work/build.log)"
}
step "installing into $prefix"
cmake --install "$build" >"$work/install.log" 2>&1 || fail "install failed (see $work/install.log)"
touch "$stamp"
# The source and objects are ~1 GB; the installed Qt is all that later runs need.
rm -rf "$work"
step "ready"
echo "$prefix"
