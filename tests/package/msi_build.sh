#!/usr/bin/env bash
# Builds the Windows installer of the given version as the win32 preset builds it, in a build
# folder of its own that is kept from one run to the next, so that a second run rebuilds only
# what changed. Only the installer and what it is made of are built, not the tests.
#   msi_build.sh SOURCE BUILD_FOLDER VERSION
set -euo pipefail
source=$(realpath "$1") build=$(realpath -m "$2") version=$3
mkdir -p "$build"
cd "$source"
cmake --preset win32 -B "$build" -DTDV_VERSION="$version" -DTDV_BUILD_TESTS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target msi
