#!/usr/bin/env bash
# The manual page renders without a warning, has the sections a reader looks for, and describes
# every verb and option that the program's own help names.
set -euo pipefail
exe=$1 page=$2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man --warnings: $warnings" >&2; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "JSON OUTPUT" "EXIT STATUS" \
  ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH $section" "$page" || { echo "no section $section" >&2; exit 1; }
done
help=$("$exe" --help)
for verb in $(sed -nE 's/^  Dornvale ([a-z]+).*/\1/p' <<<"$help" | sort -u); do
  grep -Eq "^\.B[IR]? \"?$verb[ \"]" "$page" || { echo "the page lacks the verb $verb" >&2; exit 1; }
done
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  grep -qF -- "${option//-/\\-}" "$page" || { echo "the page lacks $option" >&2; exit 1; }
done
