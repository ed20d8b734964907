# Prints what zsh offers when Tab is pressed after the line ($3): a zsh of its own in a pseudo
# terminal, with compinit from a throwaway folder ($2) and the completion functions of $1.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -d $2/zcompdump"
# Each match goes out between two control characters, which the echo of the typed lines lacks.
zpty -w z 'compadd() { if [[ " $* " == *" -"[OAD]" "* ]]; then builtin compadd "$@"; return; fi; local -a m; builtin compadd -O m "$@"; builtin compadd "$@"; local x; for x in $m; do print -rn -- $'\''\x01'\''$x$'\''\x02'\''; done; }'
zpty -w z 'done-mark() { print -rn -- $'\''\x03'\''; }; comppostfuncs=(done-mark)'
# No newline after it: the line is completed, never run.
zpty -n -w z "$3"$'\t'
out=
while zpty -r -t z line 2>/dev/null || { sleep 0.05; zpty -r z line; }; do
  out+=$line
  [[ $out == *$'\x03'* ]] && break
done
print -r -- "$out" | tr '\001' '\n' | sed -n 's/\x02.*//p' | sort -u
zpty -d z
