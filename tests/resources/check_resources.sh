#!/usr/bin/env bash
# Reads a program image's resources back from a built Windows executable and checks them:
# the version block (with the image's own names), the manifest and the main icon.
#   check_resources.sh EXE WRESTOOL ICOTOOL [NAME FILE_NAME DESCRIPTION [VERSION]]
set -euo pipefail
exe=$1
wrestool=${2:-wrestool}
icotool=${3:-icotool}
name=${4:-Dornvale}
file_name=${5:-Dornvale.exe}
description=${6:-Tarnwick Dornvale}
version=${7:-6.14.0.0}
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The hexadecimal bytes of an ASCII text in UTF-16LE, as the version block stores its texts.
utf16() {
  local text=$1 i
  for ((i = 0; i < ${#text}; i++)); do printf '%02x00' "'${text:i:1}"; done
}

# --- Version block ---
block=$("$wrestool" -x --raw --type=16 "$exe" | od -An -v -tx1 | tr -d ' \n')
[ -n "$block" ] || fail "no version block"

# A string value follows its NUL-terminated key, after padding to a four-byte boundary.
expect_string() {
  local key=$1 value=$2
  grep -Eq "$(utf16 "$key")0000(0000)?$(utf16 "$value")0000" <<<"$block" ||
    fail "version block: $key is not \"$value\""
}
grep -Eq "$(utf16 StringFileInfo)0000" <<<"$block" || fail "version block: no StringFileInfo"
grep -Eq "$(utf16 040904E4)0000" <<<"$block" || fail "version block: no table 040904E4"
expect_string FileVersion "$version"
expect_string ProductVersion "$version"
expect_string FileDescription "$description"
expect_string InternalName "$name"
expect_string OriginalFilename "$file_name"
expect_string CompanyName Tarnwick
expect_string ProductName "Tarnwick Dornvale"
# US English (0x0409) with code page 1252 (0x04E4).
grep -Eq "$(utf16 Translation)0000(0000)?0904e404" <<<"$block" ||
  fail "version block: translation is not 0409, 1252"
# The fixed part: signature, structure version, file and product version (each as two 32-bit
# numbers, major and minor in the first, patch and the fourth field in the second, little-endian
# halves), then after the flags mask, the flags and the system, the file type application (1).
IFS=. read -r major minor patch tweak <<<"$version"
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
fixed=$(le16 "$minor")$(le16 "$major")$(le16 "$tweak")$(le16 "$patch")
grep -Eq "bd04effe00000100$fixed$fixed[0-9a-f]{24}01000000" <<<"$block" ||
  fail "version block: the fixed part does not give $version for an application"

# --- Manifest ---
manifest=$("$wrestool" -x --raw --type=24 --name=1 "$exe" | tr -s ' \t\r\n' ' ')
[ -n "$manifest" ] || fail "no manifest with id 1"
expect_in_manifest() {
  grep -Eq "$1" <<<"$manifest" || fail "manifest: $2"
}
expect_in_manifest '<dpiAware [^>]*>true/pm</dpiAware>' 'dpiAware is not true/pm'
expect_in_manifest '<dpiAwareness [^>]*>PerMonitorV2</dpiAwareness>' 'dpiAwareness is not PerMonitorV2'
expect_in_manifest '<requestedExecutionLevel level="asInvoker" uiAccess="false" ?/>' \
  'execution level is not asInvoker without uiAccess'
controls=$(grep -Eo '<assemblyIdentity [^>]*name="Microsoft\.Windows\.Common-Controls"[^>]*>' \
  <<<"$manifest" || true)
[ -n "$controls" ] || fail "manifest: no dependency on the common controls"
for attribute in 'version="6.0.0.0"' 'processorArchitecture="\*"' 'language="\*"' \
  'publicKeyToken="6595b64144ccf1df"' 'type="win32"'; do
  grep -Eq "$attribute" <<<"$controls" || fail "manifest: common controls without $attribute"
done
# Vista, 7, 8, 8.1 and 10, each once.
expected_os="{1f676c76-80e1-4239-95bb-83d0f6d0da78}
{35138b9a-5d96-4fbd-8e2d-a2440225f93a}
{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
{e2011457-1546-43c5-a5fe-008deee3d3f0}"
declared_os=$(grep -Eo '<supportedOS Id="[^"]*"' <<<"$manifest" | sed 's/.*Id="//; s/"$//' | sort)
[ "$declared_os" = "$expected_os" ] ||
  fail "manifest: supported systems are"$'\n'"$declared_os"$'\n'"instead of"$'\n'"$expected_os"

# --- Main icon ---
icon=$(mktemp)
trap 'rm -f "$icon"' EXIT
"$wrestool" -x --type=14 --name=MAINICON "$exe" >"$icon" || fail "no icon named MAINICON"
images=$("$icotool" -l "$icon" 2>/dev/null | sed -En 's/.*--width=([0-9]+) --height=([0-9]+).*/\1 \2/p')
count=$(grep -c . <<<"$images" || true)
[ "$count" -eq 24 ] || fail "MAINICON holds $count images instead of 24"
while read -r width height; do
  [ "$width" = "$height" ] || fail "MAINICON image of ${width}x${height} is not square"
done <<<"$images"
sizes=$(cut -d' ' -f1 <<<"$images" | sort -n | uniq | tr '\n' ' ')
[ "$(cut -d' ' -f1 <<<"$sizes")" = 16 ] || fail "MAINICON's smallest image is not 16: $sizes"
[ "$(awk '{print $NF}' <<<"$sizes")" = 256 ] || fail "MAINICON's largest image is not 256: $sizes"

if ((failures)); then
  echo "$failures resource checks failed" >&2
  exit 1
fi
echo "$file_name: version block, manifest and MAINICON ($count images, sizes $sizes) as expected"
