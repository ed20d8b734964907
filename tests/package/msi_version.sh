#!/usr/bin/env bash
# Checks that every place of a Windows build and its installer that names the version names the
# build's own: the version resources of both programs, --version of the console companion under
# Wine, the installer's ProductVersion and the head of the change log in the program folder.
#   msi_version.sh FILE.msi BUILD_FOLDER VERSION MSIINFO WRESTOOL ICOTOOL CHECK_RESOURCES
#                  WINE_SESSION PREFIX
set -euo pipefail
msi=$(realpath "$1") build=$(realpath "$2") version=$3 msiinfo=$4 wrestool=$5 icotool=$6
check_resources=$7 session=$8 prefix=$9
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
IFS=. read -r major minor _ <<<"$version"

bash "$check_resources" "$build/src/app/Dornvale.exe" "$wrestool" "$icotool" Dornvale \
  Dornvale.exe "Tarnwick Dornvale" "$version" || status=1
bash "$check_resources" "$build/src/app/dornvale-crash-report.exe" "$wrestool" "$icotool" \
  dornvale-crash-report dornvale-crash-report.exe "Tarnwick Dornvale crash report" "$version" ||
  status=1
given=$("$msiinfo" export "$msi" Property | tr -d '\r' | sed -n 's/^ProductVersion\t//p')
[ "$given" = "$version" ] || fail "the installer's ProductVersion is \"$given\""
deploy=$build/deploy
said=$(timeout 90 "$session" run "$prefix" "Z:${deploy//\//\\}\\Dornvale-cli.exe" --version 2>/dev/null |
  tr -d '\r')
[ "$said" = "Tarnwick Dornvale $version" ] || fail "--version says \"$said\""
grep -qx "Version $major.$minor (Build: Final)" <(tr -d '\r' <"$deploy/Readme_Dornvale.txt") ||
  fail "the change log in the program folder has no head for version $major.$minor"
((status)) || echo "ok: every place names $version"
exit $status
