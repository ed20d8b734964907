# Prints what zsh offers when Tab is pressed after the line ($3): a zsh of its own in a pseudo
# terminal, with compinit from a throwaway folder ($2) and the completion functions of $1.
zmodload zsh/zpty zsh/datetime
# Read before the first prompt, so nothing typed can come before the completion is ready. Each
# match goes out between two control characters, which the echo of the typed line lacks; the
# prompt and the end of the completion have one of their own.
cat >"$2/.zshrc" <<SETUP
fpath=($1 \$fpath)
autoload -Uz compinit && compinit -u -d $2/zcompdump
compadd() {
  if [[ " \$* " == *" -"[OAD]" "* ]]; then builtin compadd "\$@"; return; fi
  local -a m; builtin compadd -O m "\$@"; builtin compadd "\$@"
  local x; for x in \$m; do print -rn -- \$'\\x01'\$x\$'\\x02'; done
}
done-mark() { print -rn -- \$'\\x03'; }
comppostfuncs=(done-mark)
PS1=\$'%{\\x04%}'
SETUP
export ZDOTDIR=$2
zpty z zsh -i
# until_mark CHARACTER: reads the terminal until the character comes, for at most 30 seconds.
until_mark() {
  local line end=$((EPOCHSECONDS + 30))
  while [[ $out != *$1* ]]; do
    ((EPOCHSECONDS < end)) || { print -u2 -r -- "zsh did not answer: $out"; exit 1; }
    if zpty -r -t z line; then out+=$line; else sleep 0.05; fi
  done
}
out=
until_mark $'\x04'
# No newline after it: the line is completed, never run.
out=
zpty -n -w z "$3"$'\t'
until_mark $'\x03'
print -r -- "$out" | tr '\001' '\n' | sed -n 's/\x02.*//p' | sort -u
zpty -d z
