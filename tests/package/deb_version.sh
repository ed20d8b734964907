#!/usr/bin/env bash
# Checks that every place of a build and its Debian package that names the version names the
# build's own: --version, the About window's line, the package's Version and file name, the head
# of its change log, the change log that the About window opens, the AppStream release, and the
# manifest of an archive that the program writes. A hotfix (the fourth field not 0) carries all
# four fields in its package, and the package sorts above the release it mends.
#   deb_version.sh PACKAGE.deb BUILD_FOLDER VERSION [RELEASE.deb]
set -euo pipefail
deb=$(realpath "$1") build=$(realpath "$2") version=$3 release=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
expect() { [ "$2" = "$3" ] || fail "$1 is \"$2\", not \"$3\""; }

IFS=. read -r major minor patch tweak <<<"$version"
package_version=$major.$minor.$patch
((tweak == 0)) || package_version=$version
shown=$major.$minor

exe=$build/src/app/Dornvale
expect "--version" "$("$exe" --version)" "Tarnwick Dornvale $version"
# The About window is the window module's, where the program has one.
window=$(find "$build/src" -name libtdv-window.so -print -quit)
grep -aqF "Tarnwick Dornvale $shown : Build: Final" "$exe" ${window:+"$window"} ||
  fail "the program has no About line for version $shown"
expect "the package's Version" "$(dpkg-deb -f "$deb" Version)" "$package_version"
expect "the package's file name" "$(basename "$deb")" \
  "tarnwick-dornvale_${package_version}_$(dpkg-deb -f "$deb" Architecture).deb"
dpkg-deb -x "$deb" "$work/root"
expect "the change log's head" \
  "$(zcat "$work/root/usr/share/doc/tarnwick-dornvale/changelog.gz" | head -1 | cut -d' ' -f1-2)" \
  "tarnwick-dornvale ($package_version)"
grep -qx "Version $shown (Build: Final)" "$work/root/usr/share/tarnwick-dornvale/Readme_Dornvale.txt" ||
  fail "the change log that the About window opens has no head for version $shown"
grep -q "<release version=\"$package_version\"" \
  "$work/root/usr/share/metainfo/example.tarnwick.dornvale.metainfo.xml" ||
  fail "the AppStream data has no release $package_version"

# An archive exported by the built program, without a window, names the version it was made by.
export HOME=$work/home WINEPREFIX=$work/prefix XDG_RUNTIME_DIR=$work/run USER=tester
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
live="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$live" && printf x >"$live/Kaleth.ini"
"$exe" save kaleth Lunch >/dev/null && "$exe" export kaleth Lunch "$work/Lunch.dornvale" >/dev/null ||
  fail "the built program could not save and export a profile"
expect "the archive manifest's version" \
  "$(python3 -c 'import sys, zipfile
print(next(l.split("\t")[1] for l in zipfile.ZipFile(sys.argv[1]).read("manifest.txt").decode().splitlines()
           if l.startswith("version\t")))' "$work/Lunch.dornvale" 2>&1)" "$version"

if [ -n "$release" ]; then
  dpkg --compare-versions "$package_version" gt "$(dpkg-deb -f "$release" Version)" ||
    fail "$package_version does not sort above the release $(dpkg-deb -f "$release" Version)"
fi
((status)) || echo "ok: every place names $version ($package_version in the package)"
exit $status
