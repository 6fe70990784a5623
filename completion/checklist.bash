# Bash completion for checklist. A word that begins with "-" completes to an option; the value
# of an option that takes one (a question, an item, a number) completes to nothing, since no file
# name is meant there; an item completes to file names, as bash offers without a completion of
# its own. After "--" every word is an item, and no option is offered.

# Whether the short options grouped in $1 (without its "-") take the next word as a value: the
# first of them that takes a value is the last, so that none is attached.
_checklist_short_takes_next() {
  local group=${1%%[pc]*}
  [[ ${#group} -eq $((${#1} - 1)) ]]
}

_checklist() {
  local cur=${COMP_WORDS[COMP_CWORD]} word i
  local options='-p --prompt -c --checked --min --max --stdin -0 --null -h --help -V --version'
  local value_next='' only_items=''
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $value_next ]]; then
      # bash splits "--prompt=text" into three words at the "=".
      [[ $value_next == long && $word == = ]] && continue
      value_next=''
    elif [[ -n $only_items || $word == - || $word != -* ]]; then
      :
    elif [[ $word == -- ]]; then
      only_items=1
    elif [[ $word == --* ]]; then
      case $word in
      --prompt | --checked | --min | --max) value_next=long ;;
      esac
    else
      _checklist_short_takes_next "${word#-}" && value_next=short
    fi
  done

  COMPREPLY=()
  [[ -n $value_next ]] && return
  if [[ -z $only_items && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _checklist checklist
