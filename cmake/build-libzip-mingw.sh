#!/usr/bin/env bash
# Builds libzip for 64-bit Windows once, from Debian's own libzip source package, with the
# mingw-w64 cross compiler against Debian's zlib for Windows (libz-mingw-w64-dev), and keeps it
# in the same cache as Qt for Windows. Both libraries are linked statically into the program, so
# nothing more is deployed beside it.
#
#   cmake/build-libzip-mingw.sh [jobs]     prints the install folder on its last line
#
# Environment: TDV_CACHE_DIR (default ~/.cache/tarnwick-dornvale).
set -euo pipefail

jobs=${1:-$(nproc 2>/dev/null || echo 2)}
here=$(cd "$(dirname "$0")" && pwd)
cache=${TDV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-dornvale}

step() { printf '== libzip for Windows: %s\n' "$*" >&2; }
fail() {
  printf 'libzip for Windows could not be built: %s\n' "$*" >&2
  exit 1
}

# The version of the host's libzip-dev: the Windows build reads and writes with the same code.
# The source's version: a rebuilt binary package carries a suffix (+b1) its source lacks.
version=$(dpkg-query -W -f='${source:Version}' libzip-dev 2>/dev/null) ||
  fail "the host's libzip (Debian package libzip-dev) is not installed"
upstream=${version%%-*}
upstream=${upstream#*:}
prefix=$cache/libzip-$upstream-mingw
work=$cache/libzip-$upstream-mingw-work
stamp=$prefix/.complete

if [ -f "$stamp" ]; then
  step "reusing $prefix"
  echo "$prefix"
  exit 0
fi
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] ||
  fail "zlib for Windows (Debian package libz-mingw-w64-dev) is not installed"

rm -rf "$work"
mkdir -p "$work/src"
step "fetching the libzip source package from the Debian archive"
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
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "libzip=$version") \
  >"$work/apt-source.log" 2>&1 ||
  fail "apt-get source libzip=$version failed (see $work/apt-source.log)"
src=$(find "$work/src" -maxdepth 1 -type d -name "libzip-$upstream*" | head -n1)
[ -n "$src" ] || fail "the source package unpacked to no libzip-$upstream folder"

step "configuring and compiling with $jobs jobs (log: $work/build.log)"
# Deflate and stored entries only: the program refuses encrypted entries and other compression,
# so no crypto, bzip2 or xz back end is built in.
{
  cmake -G Ninja -S "$src" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DZLIB_USE_STATIC_LIBS=ON -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include &&
    cmake --build "$work/build" -j "$jobs" && cmake --install "$work/build"
} >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log" >&2
  fail "the build failed (see $work/build.log)"
}
touch "$stamp"
rm -rf "$work"
step "ready"
echo "$prefix"
