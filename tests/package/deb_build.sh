#!/usr/bin/env bash
# Builds the Debian package as the package preset builds it, hardened and optimised, of the
# given version, in a build folder of its own that is kept from one run to the next: a second
# run rebuilds only what changed, and a build of another version only what carries it.
#   deb_build.sh SOURCE BUILD_FOLDER VERSION
set -euo pipefail
source=$(realpath "$1") build=$(realpath -m "$2") version=$3
mkdir -p "$build"
cd "$source"
cmake --preset package -B "$build" -DTDV_VERSION="$version" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build"
cd "$build" && cpack -G DEB --config CPackConfig.cmake
