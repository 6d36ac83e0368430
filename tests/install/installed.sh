# Checks of an installed prefix that every install test makes, sourced by
# them: check_installed PREFIX [MAX_MB] fails (exit 1) unless the prefix holds
# the command, the plug-in, the headers, the man page, the bash completion,
# the licence, the changes and the Debian copyright file; the plug-in, the
# command and the Python module carry no debugging information and no symbol
# table; the whole prefix takes at most MAX_MB (default 12) megabytes; the man
# page has a man page's sections; and the completion completes.

fail() { echo "$*"; exit 1; }

check_installed() {
  prefix=$1 max=${2:-12}
  for f in bin/tessel include/tessel/tessel.hpp share/man/man1/tessel.1 share/bash-completion/completions/tessel \
           share/doc/tessel/LICENSE share/doc/tessel/CHANGELOG.md share/doc/tessel/copyright \
           share/doc/tessel/examples/values/john.json; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  libtessel=$(find "$prefix" -name libtessel.so)
  [ -n "$libtessel" ] || fail "not installed: libtessel.so"
  for elf in "$prefix/bin/tessel" "$libtessel" $(find "$prefix" -name 'tessel*.so' -path '*-packages*'); do
    if readelf -S "$elf" | grep -Eq '\.(debug_[a-z]+|symtab) '; then
      fail "not stripped: $elf"
    fi
  done
  kb=$(du -sk "$prefix" | cut -f1)
  [ "$kb" -le $((max * 1024)) ] || fail "the prefix takes $kb kB, more than $max MB"
  echo "prefix: $((kb / 1024)) MB, stripped"
  check_man "$prefix/share/man/man1/tessel.1"
  check_completion "$prefix"
}

# The sections of a man page, in its order, and the command's help kept out
# of its description; groff, where there is one, reads it without a warning.
check_man() {
  sections=$(sed -n 's/^\.SH //p' "$1" | tr -d '"' | paste -sd, -)
  [ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,COMMANDS,OPTIONS,EXIT STATUS,EXAMPLES,SEE ALSO" ] ||
    fail "man page sections: $sections"
  ! grep -q '^usage:' "$1" || fail "the man page holds the help text"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1) || fail "groff: $warnings"
    [ -z "$warnings" ] || fail "groff: $warnings"
  fi
}

# The installed completion loads in bash, completes a command's name, every
# option its help names, the rules after --from and a type of the built-in
# project (with the installed command), and a file name with a space in it
# as one word.
check_completion() {
  prefix=$1
  (cd "$tmp" && touch 'a b.meta' && PATH="$prefix/bin:$PATH" bash --norc -c '
    . "$1" || exit 1
    complete -p tessel >/dev/null || { echo "no completion for tessel"; exit 1; }
    try() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _tessel; }
    has() { want=$1; shift; try "$@"; for w in "${COMPREPLY[@]}"; do [ "$w" = "$want" ] && return 0; done
            echo "completing \"$*\" gives [${COMPREPLY[*]}], not $want"; exit 1; }
    has convert tessel con
    has uper tessel convert --from u
    has PersonnelRecord tessel convert Pers
    has "a b.meta" tessel info a
    for c in compile info convert dump value bench; do
      for o in $(tessel "$c" --help | grep -oE "(^|[][ (,|])--?[a-z][-a-z0-9]*" | sed "s/^[^-]*//" | sort -u); do
        has "$o" tessel "$c" "$o"
      done
    done' _ "$prefix/share/bash-completion/completions/tessel") || exit 1
  echo "completion: ok"
}
