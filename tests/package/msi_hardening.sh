#!/usr/bin/env bash
# Reads the hardening back from the Windows program folder that the installer is made from:
# every program and DLL in it (found by its first bytes) is relocatable and randomised at 64-bit
# addresses, with no data page executable; the programs built here, read before the deploy step
# strips their symbols, carry the stack protector, linked in statically, so that the folder holds
# no libssp DLL. Prints what it read from each file.
#   msi_hardening.sh OBJDUMP NM DEPLOY_FOLDER PROGRAM.exe...
set -euo pipefail
objdump=$1 nm=$2 deploy=$3
shift 3
status=0 count=0
while IFS= read -r -d '' file; do
  [ "$(head -c2 "$file")" = MZ ] || continue
  count=$((count + 1))
  header=$("$objdump" -p -h "$file")
  flags=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^\t/ { printf "%s ", $1; next } on { exit }' \
    <<<"$header")
  missing=()
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    [[ " $flags" == *" $flag "* ]] || missing+=("$flag")
  done
  # Without its relocations an image asking for a random base is loaded at its fixed one.
  grep -q ' \.reloc ' <<<"$header" || missing+=(.reloc)
  echo "${file#"$deploy"/}: $flags"
  if ((${#missing[@]})); then
    echo "FAIL: ${file#"$deploy"/} lacks ${missing[*]}" >&2
    status=1
  fi
done < <(find "$deploy" -type f -print0 | sort -z)
((count > 0)) || { echo "FAIL: no program or DLL in $deploy" >&2; exit 1; }
for program in "$@"; do
  if grep -q " T __stack_chk_fail$" <<<"$("$nm" "$program")"; then
    echo "$(basename "$program"): stack protector"
  else
    echo "FAIL: $(basename "$program") has no stack protector" >&2
    status=1
  fi
done
ssp=$(find "$deploy" -iname 'libssp*' | tr '\n' ' ')
[ -z "$ssp" ] || { echo "FAIL: the program folder holds $ssp" >&2; status=1; }
exit $status
