# bash completion for qivtool                                   -*- shell-script -*-
# Installed as share/bash-completion/completions/qivtool, where the bash-completion package loads it
# when qivtool is first completed; it needs nothing but bash itself, so `source` works as well.

# The words each subcommand takes, in the order and with the names `qivtool SUBCOMMAND --help`
# gives them.
_qivtool_positionals() {
    case $1 in
    info | verify | map | files) echo IMAGE ;;
    extract) echo IMAGE RAW ;;
    pack) echo RAW IMAGE ;;
    compare | restore) echo IMAGE DRIVE ;;
    rescue) echo DRIVE IMAGE ;;
    batch) echo DRIVE FOLDER ;;
    get) echo IMAGE PATH DEST ;;
    esac
}

# The word a subcommand takes any number of, the last of those above repeated.
_qivtool_repeated() {
    case $1 in
    verify) echo IMAGE ;;
    esac
}

# The options of a subcommand; with no subcommand, those of qivtool itself.
_qivtool_options() {
    case $1 in
    '') echo -h --help --version ;;
    info | formats) echo -h --help --json ;;
    files) echo -h --help --json --geometry ;;
    verify) echo -h --help --manifest -j --jobs --json ;;
    map | pack) echo -h --help ;;
    extract) echo -h --help -f --force ;;
    compare) echo -h --help --json --all --geometry ;;
    rescue) echo -h --help --retries --mapfile --sectors --no-record --json --geometry ;;
    batch) echo -h --help --retries --prefix --ask --count --json --no-record ;;
    get) echo -h --help --all -f --force --overwrite --geometry ;;
    restore) echo -h --help --format --force --geometry --rewrites --json ;;
    esac
}

# What follows an option of a subcommand that takes a value: NUMBER, PREFIX, FILE, DIR or FORMAT.
# Nothing for a flag (compare's --all is one, get's --all takes a folder).
_qivtool_option_value() {
    case $1:$2 in
    rescue:--retries | rescue:--sectors | restore:--rewrites) echo NUMBER ;;
    batch:--retries | batch:--count) echo NUMBER ;;
    batch:--prefix) echo PREFIX ;;
    rescue:--mapfile | verify:--manifest) echo FILE ;;
    verify:-j | verify:--jobs) echo NUMBER ;;
    get:--all) echo DIR ;;
    rescue:--geometry | compare:--geometry | files:--geometry | get:--geometry | restore:--geometry)
        echo FORMAT
        ;;
    esac
}

# The floppy formats, as qivtool formats lists them.
_qivtool_formats='160K 180K 320K 360K 720K 800K 820K 1.2M 1.44M 1.68M 1.72M 2.88M'

_qivtool_subcommands='info verify extract pack compare map rescue batch restore files get formats'

# Only inside a completion does compopt work; called from anywhere else the names are the same.
_qivtool_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$1"))
}

_qivtool_folders() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$1"))
}

# A drive is a block device or a raw disk image: other special files (terminals, pipes, /dev/null)
# are left out, folders kept to walk into.
_qivtool_drives() {
    local IFS=$'\n' name
    compopt -o filenames 2>/dev/null
    COMPREPLY=()
    for name in $(compgen -f -- "$1"); do
        if [[ -f $name || -d $name || -b $name ]]; then
            COMPREPLY+=("$name")
        fi
    done
}

_qivtool() {
    local cur=${COMP_WORDS[COMP_CWORD]} valued=
    COMPREPLY=()

    # The subcommand, and how many of its words come before the one being completed.
    local subcommand= given=0 only_words= manifest= word i=1
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if [[ -z $subcommand ]]; then
            [[ $word != -* ]] && subcommand=$word
        elif [[ -z $only_words && $word == -- ]]; then
            only_words=1
        elif [[ -z $only_words && $word == -* ]]; then
            [[ $word == --manifest* ]] && manifest=1
            if [[ -n $(_qivtool_option_value "$subcommand" "$word") ]]; then
                ((i++))
                [[ ${COMP_WORDS[i]-} == = ]] && ((i++))
            fi
        else
            ((given++))
        fi
        ((i++))
    done

    # With '=' among the word breaks, "--mapfile=F" arrives as three words: --mapfile, =, F.
    if [[ $cur == = ]]; then
        cur=
        valued=${COMP_WORDS[COMP_CWORD - 1]}
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        valued=${COMP_WORDS[COMP_CWORD - 2]}
    elif ((COMP_CWORD >= 1)); then
        valued=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    if [[ -z $only_words ]]; then
        case $(_qivtool_option_value "$subcommand" "$valued") in
        NUMBER | PREFIX) return 0 ;;
        FILE)
            _qivtool_files "$cur"
            return 0
            ;;
        DIR)
            _qivtool_folders "$cur"
            return 0
            ;;
        FORMAT)
            COMPREPLY=($(compgen -W "$_qivtool_formats" -- "$cur"))
            return 0
            ;;
        esac
    fi

    if [[ -z $only_words && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_qivtool_options "$subcommand")" -- "$cur"))
        return 0
    fi
    if [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "$_qivtool_subcommands" -- "$cur"))
        return 0
    fi

    local positionals
    read -r -a positionals <<<"$(_qivtool_positionals "$subcommand")"
    local next=${positionals[given]-}
    if [[ -z $next ]] && ((given >= ${#positionals[@]})); then
        next=$(_qivtool_repeated "$subcommand")
    fi
    # verify --manifest takes its images from the manifest, and no IMAGE beside it.
    [[ -n $manifest ]] && next=
    case $next in
    IMAGE | RAW | DEST) _qivtool_files "$cur" ;;
    DRIVE) _qivtool_drives "$cur" ;;
    FOLDER) _qivtool_folders "$cur" ;;
    esac
    return 0
}

complete -F _qivtool qivtool
