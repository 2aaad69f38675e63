# bash completion for diskqiv                                   -*- shell-script -*-
# Installed as share/bash-completion/completions/diskqiv, where the bash-completion package loads it
# when diskqiv is first completed; it needs nothing but bash itself, so `source` works as well.

# The switches of the usage page, in its order, without their slash.
_diskqiv_switches=('?' A B DF FD Y)
_diskqiv_options=(--help -h --version)

# Whether WORD is made of switches alone (/a/DF), as the program takes such a word for switches.
_diskqiv_switch_word() {
    local segment segments
    [[ $1 == /* ]] || return 1
    IFS=/ read -r -a segments <<<"${1#/}"
    for segment in "${segments[@]}"; do
        [[ " ${_diskqiv_switches[*]} " == *" ${segment^^} "* ]] || return 1
    done
    ((${#segments[@]} > 0))
}

# The image files, NAME.QIV with its letters in any case, and the folders that may hold one.
_diskqiv_images() {
    local IFS=$'\n' name
    # Names with a blank are quoted, folders get their slash; only file lists ask for that, since
    # it would also show a switch by what follows its slash alone.
    compopt -o filenames 2>/dev/null
    for name in $(compgen -f -- "$1"); do
        if [[ -d $name || ${name,,} == *.qiv ]]; then
            COMPREPLY+=("$name")
        fi
    done
}

# The switches that can follow what is typed: the glued ones before its last slash must be switches
# themselves; a switch given already is not offered again. Written in the case of what is typed.
_diskqiv_switch_candidates() {
    local cur=$1 given=$2 glued=${1%/*} last=${1##*/} switch written
    if [[ -n $glued ]]; then
        _diskqiv_switch_word "$glued" || return 0
        given+=" ${glued//\// } "
    fi
    for switch in "${_diskqiv_switches[@]}"; do
        [[ ${switch,,} == "${last,,}"* ]] || continue
        [[ ${given^^} == *" $switch "* ]] && continue
        written=$switch
        [[ $cur == *[a-z]* ]] && written=${switch,,}
        COMPREPLY+=("$glued/$written")
    done
}

_diskqiv() {
    local cur=${COMP_WORDS[COMP_CWORD]} given=' ' word i option
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        _diskqiv_switch_word "$word" && given+="${word//\// } "
    done

    if [[ $cur == -* ]]; then
        for option in "${_diskqiv_options[@]}"; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
        _diskqiv_images "$cur"
        return 0
    fi
    # The image name comes last: an empty word is for a switch until a drive and a direction are
    # given. While a switch fits what is typed it is meant: /d is /DF rather than /dev, which /de
    # gives.
    local ready=${given^^}
    if [[ $cur == /* || -z $cur && ! ($ready =~ \ (A|B)\  && $ready =~ \ (DF|FD)\ ) ]]; then
        _diskqiv_switch_candidates "$cur" "$given"
        ((${#COMPREPLY[@]} > 0)) && return 0
    fi
    _diskqiv_images "$cur"
    return 0
}

complete -F _diskqiv diskqiv
