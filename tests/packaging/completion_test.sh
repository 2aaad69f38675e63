#!/usr/bin/env bash
# The bash completion of qivtool, called as bash calls it (COMP_WORDS, COMP_CWORD) on a table of
# command lines, then held against what the qivtool binary itself says it takes, so a subcommand,
# option or word added to the program and not to the completion fails here.
# Usage: completion_test.sh COMPLETION_FILE QIVTOOL_BINARY
set -uo pipefail

completion=$(realpath "$1")
qivtool=$(realpath "$2")
# shellcheck source=/dev/null
if ! source "$completion" || [[ $(complete -p qivtool 2>/dev/null) != "complete -F _qivtool qivtool" ]]; then
    echo "FAIL: $completion does not load, or does not complete qivtool with _qivtool"
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The folder the cases complete in: images, a raw disk, names with a blank and a leading dash, a
# subfolder, and in devs/ the special files a drive may or may not be.
touch -- a.QIV b.img 'my disk.QIV' -odd.img
mkdir sub devs devs/sub
touch devs/plain.img
mkfifo devs/pipe
have_block=0
if mknod devs/blk b 7 0 2>/dev/null; then
    have_block=1
else
    echo "block-device cases skipped: mknod needs root"
fi

passed=0
failed=0

# The sorted candidates for the command line WORDS..., the cursor at the end of the last word.
Complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _qivtool
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd'|'
}

# Check 'A|B|C' WORDS...: the candidates are exactly A, B and C (in C sort order; '' for none).
Check() {
    local expected=$1
    shift
    local seen
    seen=$(Complete "$@")
    if [[ $seen == "$expected" ]]; then
        ((passed++))
    else
        ((failed++))
        echo "FAIL: completing [$*]: expected '$expected', saw '$seen'"
    fi
}

files='-odd.img|a.QIV|b.img|devs|my disk.QIV|sub'

# What is offered where.
Check 'compare|extract|info|map|pack|rescue|verify' qivtool ''
Check 'compare' qivtool co
Check '--help|--version|-h' qivtool -
Check '--version' qivtool --v
Check 'compare|extract|info|map|pack|rescue|verify' qivtool --version ''
Check '' qivtool nosuch ''
Check '' qivtool nosuch -
Check '--help|--json|-h' qivtool info -
Check '--help|--json|-h' qivtool verify -
Check '--help|-h' qivtool map -
Check '--help|-h' qivtool pack -
Check '--force|--help|-f|-h' qivtool extract -
Check '--all|--help|--json' qivtool compare --
Check '--all|--help|--json|-h' qivtool compare -
Check '--help|--json|--mapfile|--retries|--sectors|-h' qivtool rescue -

# The words of each subcommand, in order, and nothing past the last.
Check "$files" qivtool info ''
Check 'my disk.QIV' qivtool info my
Check 'a.QIV' qivtool verify a
Check '' qivtool verify a.QIV ''
Check 'a.QIV' qivtool map a
Check '' qivtool map a.QIV ''
Check "$files" qivtool extract a.QIV ''
Check "$files" qivtool extract -f a.QIV ''
Check "$files" qivtool extract --force a.QIV ''
Check '' qivtool extract a.QIV b.img ''
Check 'b.img' qivtool pack b
Check 'a.QIV' qivtool pack b.img a
Check '' qivtool pack b.img a.QIV ''
Check "$files" qivtool compare --json --all ''
Check '' qivtool compare a.QIV b.img ''
Check "$files" qivtool rescue ''
Check "$files" qivtool rescue b.img ''
Check '' qivtool rescue b.img a.QIV ''
Check '' qivtool info -o
Check '-odd.img' qivtool info -- -o
Check '' qivtool info -- -odd.img ''

# Option values: numbers are the user's to type; a map file is any file, also after '='.
Check '' qivtool rescue --retries ''
Check '' qivtool rescue --sectors 1
Check "$files" qivtool rescue --retries 3 ''
Check '' qivtool rescue --retries 3 --sectors 2880 b.img a.QIV ''
Check 'a.QIV' qivtool rescue --mapfile a
Check "$files" qivtool rescue --mapfile = ''
Check 'b.img' qivtool rescue --mapfile = b
Check "$files" qivtool rescue --mapfile = m.map ''
Check "$files" qivtool rescue --mapfile = m.map b.img ''
Check '' qivtool rescue --mapfile = m.map b.img a.QIV ''

# A drive is a raw disk image or a block device; an image or raw file may be anything.
if ((have_block)); then
    Check 'devs/blk|devs/pipe|devs/plain.img|devs/sub' qivtool info devs/
    Check 'devs/blk|devs/plain.img|devs/sub' qivtool compare a.QIV devs/
    Check 'devs/blk|devs/plain.img|devs/sub' qivtool rescue --json devs/
    Check 'devs/blk|devs/pipe|devs/plain.img|devs/sub' qivtool pack devs/
fi
Check '' qivtool compare a.QIV /dev/nul

# Held against the binary: every subcommand and option it lists is offered, every option that takes
# a value is known to take one (else the words after it are miscounted), and the words of each
# subcommand are the ones it names, in its order.
# The first column of the lines in SECTION of a --help text.
Section() {
    awk -v section="$1:" '$0 == section { inside = 1; next } /^$/ { inside = 0 } inside { print }'
}
Mismatch() {
    ((failed++))
    echo "FAIL: $*"
}
top_help=$("$qivtool" --help)
for subcommand in '' $(Section Subcommands <<<"$top_help" | awk '{ print $1 }'); do
    if [[ -n $subcommand ]]; then
        [[ " $_qivtool_subcommands " == *" $subcommand "* ]] ||
            Mismatch "qivtool has subcommand $subcommand, the completion does not"
        help=$("$qivtool" "$subcommand" --help)
    else
        help=$top_help
    fi
    offered=" $(_qivtool_options "$subcommand") "
    while read -r names kind _; do
        takes_value=0
        [[ $kind =~ ^[A-Z]+$ ]] && takes_value=1
        IFS=, read -r -a spellings <<<"$names"
        for option in "${spellings[@]}"; do
            [[ $offered == *" $option "* ]] ||
                Mismatch "qivtool $subcommand has $option, the completion does not offer it"
            if [[ -n $(_qivtool_option_value "$option") ]]; then
                ((takes_value)) || Mismatch "qivtool $subcommand $option takes no value"
            else
                ((takes_value == 0)) || Mismatch "qivtool $subcommand $option takes a value"
            fi
        done
    done < <(Section Options <<<"$help")
    if [[ -n $subcommand ]]; then
        words=$(Section Positionals <<<"$help" | awk '{ print $1 }' | paste -sd' ')
        [[ $words == "$(_qivtool_positionals "$subcommand")" ]] ||
            Mismatch "qivtool $subcommand takes '$words', the completion '$(_qivtool_positionals "$subcommand")'"
    fi
    ((passed++))
done

echo "$passed passed, $failed failed"
((failed == 0))
