#!/usr/bin/env bash
# Reads the hardening back from every ELF file that the Debian package ships, found by its
# first bytes wherever it lies and whatever it is named: position-independent (a program as well
# as a library), read-only relocations bound at start (RELRO and BIND_NOW), no executable stack,
# the stack protector, fortified C library calls where it makes any that glibc fortifies, and
# none of the sections that lintian counts as unneeded. Prints what it read from each file.
#   deb_hardening.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
# awk reads the whole list: ending at the first match would end ldconfig with SIGPIPE, which
# pipefail takes for a failure whenever ldconfig has not written all of it by then.
libc=$(ldconfig -p | awk '$1 == "libc.so.6" && /x86-64|x86_64/ && !found { print $NF; found = 1 }')
[ -f "$libc" ] || libc=$(gcc -print-file-name=libc.so.6)
# The functions that glibc has a checking variant of: __strcpy_chk for strcpy. A memcpy, memmove
# or memset whose size the compiler proves in bounds stays unchecked in a fortified build, so
# they are left out, as lintian leaves them out.
readelf -W --dyn-syms "$libc" | awk '{ print $8 }' | sed -n 's/^__\(.*\)_chk@.*/\1/p' |
  grep -Ev '^w?mem(cpy|move|set)$' | sort -u >"$work/fortifiable"
[ -s "$work/fortifiable" ] || { echo "FAIL: read no checking functions from $libc" >&2; exit 1; }

status=0 count=0
while IFS= read -r -d '' file; do
  [ "$(head -c4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  count=$((count + 1))
  name=${file#"$work/root"}
  header=$(readelf -W -h "$file")
  dynamic=$(readelf -W -d "$file")
  segments=$(readelf -W -l "$file")
  imports=$(readelf -W --dyn-syms "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' |
    sort -u)
  found=() missing=()
  has() { if eval "$2"; then found+=("$1"); else missing+=("$1"); fi; }
  if grep -q 'Type: *EXEC' <<<"$header"; then
    missing+=(pie)
  elif grep -q 'Type: *DYN' <<<"$header"; then
    # A program is marked PIE; a shared object is position-independent by its nature.
    if grep -q '(INTERP)\|PT_INTERP\|INTERP ' <<<"$segments" &&
      ! grep -q 'FLAGS_1.*PIE' <<<"$dynamic"; then
      missing+=(pie)
    else
      found+=(pie)
    fi
  fi
  has relro "grep -q GNU_RELRO <<<\"\$segments\""
  has bindnow "grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<\"\$dynamic\""
  has nx-stack "grep -E 'GNU_STACK' <<<\"\$segments\" | grep -qv RWE"
  has stack-protector "grep -qx __stack_chk_fail <<<\"\$imports\""
  checked=$(grep -c '^__.*_chk$' <<<"$imports" || true)
  unchecked=$(grep -xFf "$work/fortifiable" <<<"$imports" | tr '\n' ' ' || true)
  if ((checked > 0)); then
    found+=("fortify($checked)")
  elif [ -n "$unchecked" ]; then
    missing+=("fortify: calls ${unchecked% } unchecked")
  else
    found+=("fortify(nothing to fortify)")
  fi
  sections=$(readelf -W -S "$file" | grep -Eo '\] \.(comment|note) ' | sed 's/^\] //' | tr -d ' ' |
    tr '\n' ' ' || true)
  if [ -n "$sections" ]; then missing+=("unneeded sections: ${sections% }"); fi
  echo "$name: ${found[*]}"
  if ((${#missing[@]})); then
    printf 'FAIL: %s lacks: %s\n' "$name" "$(IFS=,; echo "${missing[*]}")" >&2
    status=1
  fi
done < <(find "$work/root" -type f -print0 | sort -z)
((count > 0)) || { echo "FAIL: the package ships no ELF file" >&2; exit 1; }
exit $status
