#!/usr/bin/env bash
# Checks the built Debian package as Debian's tools see it: lintian finds no error or warning
# and none of its hardening tags (other informational tags are printed, not counted) and carries no override of its tags, the documents
# are in /usr/share/doc, and the files it installs pass the AppStream and desktop-entry
# validators, the AppStream data with a release entry for the package's version.
#   deb_lint.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {
  local what=$1
  shift
  if ! "$@" >"$work/out" 2>&1; then
    echo "FAIL: $what" >&2
    status=1
  fi
  cat "$work/out"
}

# Lintian warns when it runs as root, which does not concern the package.
check "lintian" lintian --fail-on error,warning --display-info "$deb"
# The hardening is no mere information: none of its tags may show.
if grep -E ': (hardening-[a-z-]+|binary-has-unneeded-section)( |$)' "$work/out"; then
  echo "FAIL: lintian finds the binaries not hardened as Debian builds them" >&2
  status=1
fi
dpkg-deb -x "$deb" "$work/root"
# The tree as installed: the AppStream data, and the desktop entry and icon it names.
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$work/root"
for entry in "$work"/root/usr/share/applications/*.desktop; do
  check "desktop-file-validate" desktop-file-validate "$entry"
done
# Archives open with the program: the desktop entry takes a file and names the type that the
# package's MIME data gives the archives' extension.
mime=$work/root/usr/share/mime/packages/example.tarnwick.dornvale.xml
type=application/x-tarnwick-dornvale-archive
grep -q "<glob pattern=\"\*.dornvale\"/>" "$mime" && grep -q "type=\"$type\"" "$mime" ||
  { echo "FAIL: no MIME type for *.dornvale in $mime" >&2; status=1; }
entry=$work/root/usr/share/applications/example.tarnwick.dornvale.desktop
grep -qx "MimeType=$type;" "$entry" && grep -qx "Exec=Dornvale %f" "$entry" ||
  { echo "FAIL: the desktop entry does not open $type files" >&2; status=1; }
# Nothing is hidden from lintian, and the documents are where Debian keeps them, the change log
# that the About window opens among them.
if [ -e "$work/root/usr/share/lintian/overrides" ]; then
  echo "FAIL: the package carries lintian overrides: $(ls "$work/root/usr/share/lintian/overrides")" >&2
  status=1
fi
doc=$work/root/usr/share/doc/$(dpkg-deb -f "$deb" Package)
[ -f "$doc/Readme_Dornvale.txt" ] || { echo "FAIL: no Readme_Dornvale.txt in $doc" >&2; status=1; }
others=$(cd "$work/root/usr/bin" && ls -A | grep -vx Dornvale || true)
[ -z "$others" ] || { echo "FAIL: /usr/bin holds more than the program: $others" >&2; status=1; }
version=$(dpkg-deb -f "$deb" Version)
for data in "$work"/root/usr/share/metainfo/*.xml; do
  grep -q "<release version=\"$version\"" "$data" ||
    { echo "FAIL: $(basename "$data") has no release entry for $version" >&2; status=1; }
done
exit $status
