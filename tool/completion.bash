# bash completion of the tessel command: its commands, each command's
# options, the encoding rules after --from, --to and --rules, the types (for
# value: the values) of the project given or of the built-in one, and files.
# Installed as share/bash-completion/completions/tessel; in a clone:
#   source tool/completion.bash

# The names of the types or values ($1) of a project ($2, or the built-in
# one) that start with $4, as `tessel info` lists them; $3 is the command as
# it was typed. Names are taken only when they are names (letters, digits,
# '-', '.', '_'), and compared, never expanded.
_tessel_names() {
  local section=$1 meta=$2 command=$3 line in=
  local -a args=(info)
  [[ -n $meta ]] && args+=(--meta "$meta")
  while IFS= read -r line; do
    case $line in
      Types:) in=types ;;
      Values:) in=values ;;
      "") ;;
      *) if [[ $in == "$section" && $line =~ ^\ +-?[0-9]+\ +([A-Za-z0-9._-]+)\  ]]; then
           local name=${BASH_REMATCH[1]}
           [[ $name != of && $name == "$4"* ]] && printf '%s\n' "$name"
         fi ;;
    esac
  done < <("$command" "${args[@]}" 2>/dev/null)
}

_tessel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= command=${COMP_WORDS[1]:-}
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="compile info convert dump value bench demo help"
  local rules="ber cer der uper aper oer xer jer avn"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  local options valued="-o --output -i --input --meta --plugin --from --to --rules --time"
  case $command in
    compile) options="-o --output --list --strict" ;;
    info) options="--meta" ;;
    convert) options="--meta --from --to -i --input -o --output --hex --in-hex --out-hex --base64 --in-base64
                      --out-base64 --strict --compact --each" ;;
    dump) options="--meta --rules -i --input -o --output --hex --in-hex --base64 --in-base64 --json --html --strict" ;;
    value) options="--meta --to -o --output --hex --out-hex --base64 --out-base64 --compact" ;;
    bench) options="--meta --rules -i --input --hex --in-hex --base64 --in-base64 --time" ;;
    help)
      ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      return ;;
    demo) options="" ;;
    *) return ;;
  esac
  options+=" --plugin --help"

  case $prev in
    --from | --to | --rules)
      mapfile -t COMPREPLY < <(compgen -W "$rules" -- "$cur")
      return ;;
    --time) return ;;
    -i | --input | -o | --output | --meta | --plugin)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
  esac
  case $cur in
    --from=* | --to=* | --rules=*)
      mapfile -t COMPREPLY < <(compgen -P "${cur%%=*}=" -W "$rules" -- "${cur#*=}")
      return ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
      return ;;
  esac

  # A positional argument: the project (a file), then a type or a value.
  local -a positional=()
  local i word meta=
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ " $valued " == *" $word "* ]]; then
      [[ $word == --meta ]] && meta=${COMP_WORDS[i + 1]}
      ((i++))
    elif [[ $word != -* ]]; then
      positional+=("$word")
    fi
  done
  ((${#positional[@]} > 0)) && [[ -z $meta && -f ${positional[0]} ]] && meta=${positional[0]}
  compopt -o filenames 2>/dev/null
  case $command in
    convert | dump | bench | info | value)
      local section=types
      [[ $command == value ]] && section=values
      if ((${#positional[@]} == 0)) || [[ $meta == "${positional[0]}" && ${#positional[@]} == 1 ]]; then
        mapfile -t COMPREPLY < <(_tessel_names "$section" "$meta" "${COMP_WORDS[0]}" "$cur")
      fi ;;
  esac
  if [[ $command == compile ]] || ((${#positional[@]} == 0)) && [[ $command != demo ]]; then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -F _tessel tessel
