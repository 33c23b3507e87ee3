# bash completion for pdfkonv                              -*- shell-script -*-
# Sub-commands, their options, and for FILE the PDF and e-document XML files
# (folders too, to get there). Needs nothing of bash-completion's helpers.

_pdfkonv_files() {
  # Folders, and the files whose names end in one of the given endings, in
  # any letter case.
  local IFS=$'\n' cur=$1 ending pattern c ch
  shift
  COMPREPLY+=($(compgen -d -- "$cur"))
  for ending in "$@"; do
    pattern=""
    for ((c = 0; c < ${#ending}; c++)); do
      ch=${ending:c:1}
      pattern+="[${ch,,}${ch^^}]"
    done
    COMPREPLY+=($(compgen -f -X "!*.$pattern" -- "$cur"))
  done
  compopt -o filenames 2>/dev/null
}

_pdfkonv() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="text words fields key table convert suggest xml json host"
  local global="--utf8 --cp1252 --time-limit --in-process --help --version"
  COMPREPLY=()

  # The command is the first word that is no option and no option's value.
  local i command="" word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --time-limit) ((i++)) ;;
      -*) ;;
      *)
        command=$word
        break
        ;;
    esac
  done

  case $prev in
    --time-limit | --taxh | --index | --command) return ;;
    --dbpath)
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
    --out)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
  esac

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$global" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  local options="--utf8 --cp1252 --time-limit --in-process"
  case $command in
    convert) options+=" --dbpath --taxh --send --trotzdem --out --check" ;;
    suggest) options+=" --near --dbpath" ;;
    host)
      if ((COMP_CWORD == i + 1)); then
        COMPREPLY=($(compgen -W "get send" -- "$cur"))
        return
      fi
      if [[ ${COMP_WORDS[i + 1]} == send ]]; then
        options+=" --index --command"
        if [[ $cur == @* ]]; then
          local IFS=$'\n'
          COMPREPLY=($(compgen -f -P @ -- "${cur#@}"))
          compopt -o filenames 2>/dev/null
          return
        fi
      elif [[ ${COMP_WORDS[i + 1]} == get && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "DBPATH TAXH" -- "$cur"))
        return
      fi
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    json) _pdfkonv_files "$cur" json ;;
    table | xml) _pdfkonv_files "$cur" pdf ;;
    host) ;;
    *) _pdfkonv_files "$cur" pdf xml ;;
  esac
} &&
  complete -F _pdfkonv pdfkonv
