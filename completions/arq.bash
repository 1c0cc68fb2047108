# bash completion for arq, the STUB16 archive tool.
# Works on its own (plain COMP_WORDS/COMP_CWORD); bash-completion is not needed.

_arq_options() {
  case $1 in
    list | l) echo "--json -h --help" ;;
    test | t) echo "-q --quiet --password-file -j --jobs -h --help" ;;
    extract | x)
      echo "-d --directory -p --stdout -L --lowercase --overwrite --no-overwrite --text -q --quiet"
      echo "--password-file -j --jobs -h --help"
      ;;
    add | a) echo "-r --recursive -q --quiet -j --jobs --encrypt --password-file --volumes --volume-size -h --help" ;;
    delete | d) echo "-q --quiet --password-file -h --help" ;;
    package)
      echo "-o --output --tree --setup --args --product --title --text --no-prompt --stub --from -h --help"
      ;;
    info) echo "--json -h --help" ;;
  esac
}

_arq() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="list l test t extract x add a delete d package info"
  COMPREPLY=()

  # The command is the first word after arq that is not an option.
  local command= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return 0
  fi

  # Values of options that take one.
  case $prev in
    -d | --directory | --tree | --volumes)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
    --password-file | -o | --output | --stub | --from | --setup)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    --volume-size)
      mapfile -t COMPREPLY < <(compgen -W "360K 720K 1.2M 1.44M" -- "$cur")
      return 0
      ;;
    -j | --jobs)
      mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur")
      return 0
      ;;
    --args | --product | --title | --text)
      return 0
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_arq_options "$command")" -- "$cur")
    return 0
  fi
  # Archives, packages, paths to add: file names, directories ending in /.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}

complete -F _arq arq
