#!/usr/bin/env bash
# The bash completions of qivtool and diskqiv, called as bash calls them (COMP_WORDS, COMP_CWORD) on
# a table of command lines, then held against what the binaries themselves say they take, so a
# subcommand, option, switch or word added to a program and not to its completion fails here.
# Usage: completion_test.sh COMPLETION_DIR QIVTOOL_BINARY DISKQIV_BINARY
set -uo pipefail

completions=$(realpath "$1")
qivtool=$(realpath "$2")
diskqiv=$(realpath "$3")
for command in qivtool diskqiv; do
    # shellcheck source=/dev/null
    if ! source "$completions/$command.bash" ||
        [[ $(complete -p $command 2>/dev/null) != "complete -F _$command $command" ]]; then
        echo "FAIL: $completions/$command.bash does not load, or does not complete $command with _$command"
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The folder the cases complete in: images with their extension in several cases, a raw disk, names
# with a blank and a leading dash, files and a folder whose names only look like images,
# subfolders, and in devs/ the special files a drive may or may not be.
touch -- a.QIV c.qiv D.Qiv b.img notes.qivx 'my disk.QIV' -odd.img -neg.QIV
mkdir sub sub/deeper old.qiv devs devs/sub
touch sub/inner.QIV sub/inner.img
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
    "_$1"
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

files='-neg.QIV|-odd.img|D.Qiv|a.QIV|b.img|c.qiv|devs|my disk.QIV|notes.qivx|old.qiv|sub'

# What is offered where.
Check 'batch|compare|extract|files|formats|get|info|map|pack|rescue|restore|verify' qivtool ''
Check 'compare' qivtool co
Check '--help|--version|-h' qivtool -
Check '--version' qivtool --v
Check 'batch|compare|extract|files|formats|get|info|map|pack|rescue|restore|verify' qivtool --version ''
Check '' qivtool nosuch ''
Check '' qivtool nosuch -
Check '--help|--json|-h' qivtool info -
Check '--help|--jobs|--json|--manifest|-h|-j' qivtool verify -
Check '--help|-h' qivtool map -
Check '--help|-h' qivtool pack -
Check '--force|--help|-f|-h' qivtool extract -
Check '--all|--geometry|--help|--json' qivtool compare --
Check '--all|--geometry|--help|--json|-h' qivtool compare -
Check '--geometry|--help|--json|--mapfile|--no-record|--retries|--sectors|-h' qivtool rescue -
Check '--geometry|--help|--json|-h' qivtool files -
Check '--all|--force|--geometry|--help|--overwrite|-f|-h' qivtool get -
Check '--overwrite' qivtool get image.QIV --ov
Check '--force|--format|--geometry|--help|--json|--rewrites|-h' qivtool restore -

# The words of each subcommand, in order, and nothing past the last.
Check "$files" qivtool info ''
Check 'my disk.QIV' qivtool info my
Check 'a.QIV' qivtool verify a
# verify takes any number of images, or a manifest and none.
Check "$files" qivtool verify a.QIV ''
Check 'c.qiv' qivtool verify -j 4 a.QIV c
Check '' qivtool verify -j ''
Check "$files" qivtool verify --manifest ''
Check 'notes.qivx' qivtool verify --manifest = n
Check '' qivtool verify --manifest m.txt ''
Check '' qivtool verify --jobs 2 --manifest m.txt ''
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
# A batch's folder is a folder to walk into or name anew; its --prefix and --count are the user's.
Check "$files" qivtool batch ''
Check 'devs|old.qiv|sub' qivtool batch b.img ''
Check '' qivtool batch b.img box ''
Check '' qivtool batch --prefix ''
Check 'devs|old.qiv|sub' qivtool batch --prefix BOX --count 3 b.img ''
Check "$files" qivtool files ''
Check '' qivtool files a.QIV ''
Check "$files" qivtool get ''
Check '' qivtool get a.QIV ''
Check "$files" qivtool get a.QIV /DOCS/README.TXT ''
Check '' qivtool get a.QIV /DOCS/README.TXT out.txt ''
Check "$files" qivtool get -f a.QIV README.TXT ''
Check '' qivtool info -o
Check '-odd.img' qivtool info -- -o
Check '' qivtool info -- -odd.img ''

# Option values: numbers are the user's to type; a map file is any file, also after '='.
Check '' qivtool rescue --retries ''
Check '' qivtool rescue --sectors 1
# A format is completed from the table's names, and the words after it are counted right.
Check '1.68M' qivtool rescue --geometry 1.6
Check '1.2M|1.44M|1.68M|1.72M' qivtool files --geometry 1.
Check "$files" qivtool rescue --geometry 1.68M ''
Check "$files" qivtool rescue --retries 3 ''
Check '' qivtool rescue --retries 3 --sectors 2880 b.img a.QIV ''
Check 'a.QIV' qivtool rescue --mapfile a
Check "$files" qivtool rescue --mapfile = ''
Check 'b.img' qivtool rescue --mapfile = b
Check "$files" qivtool rescue --mapfile = m.map ''
Check "$files" qivtool rescue --mapfile = m.map b.img ''
Check '' qivtool rescue --mapfile = m.map b.img a.QIV ''
# get's --all takes a folder, compare's is a flag: the words after them are counted so.
Check 'devs|old.qiv|sub' qivtool get a.QIV --all ''
Check 'sub' qivtool get --all s
Check 'devs|old.qiv|sub' qivtool get a.QIV --all = ''
Check '' qivtool get --all out a.QIV ''
Check "$files" qivtool compare --all a.QIV ''
# restore: the image, then the drive; --rewrites takes a number, --geometry a format.
Check "$files" qivtool restore ''
Check '' qivtool restore --rewrites ''
Check "$files" qivtool restore --rewrites 1 --format ''
Check '1.68M' qivtool restore --geometry 1.6
Check '' qivtool restore --geometry 1.68M a.QIV b.img ''

# A drive is a raw disk image or a block device; an image or raw file may be anything.
if ((have_block)); then
    Check 'devs/blk|devs/pipe|devs/plain.img|devs/sub' qivtool info devs/
    Check 'devs/blk|devs/plain.img|devs/sub' qivtool compare a.QIV devs/
    Check 'devs/blk|devs/plain.img|devs/sub' qivtool rescue --json devs/
    Check 'devs/blk|devs/plain.img|devs/sub' qivtool restore a.QIV devs/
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
            if [[ -n $(_qivtool_option_value "$subcommand" "$option") ]]; then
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

# diskqiv: the switches of its usage page in the case they are typed in, glued, never twice, and
# only where a switch may stand: at a slash, or at a word not begun until a drive and a direction
# are given. While one fits what is typed it is meant, else a path is.
images='D.Qiv|a.QIV|c.qiv|devs|my disk.QIV|old.qiv|sub'
Check '/?|/A|/B|/DF|/FD|/Y' diskqiv ''
Check '/?|/A|/B|/DF|/FD|/Y' diskqiv /
Check '/DF' diskqiv /D
Check '/df' diskqiv /d
Check '/FD' diskqiv /F
Check '/fd' diskqiv /f
Check '/?' diskqiv /?
Check '/a/df' diskqiv /a/d
Check '/A/?|/A/B|/A/DF|/A/FD|/A/Y' diskqiv /A/
Check '/?|/B|/DF|/FD|/Y' diskqiv /A ''
Check '/?|/A|/B|/FD|/Y' diskqiv /df ''
Check "-neg.QIV|$images" diskqiv /A /DF ''
Check "-neg.QIV|$images" diskqiv /b/fd ''
Check "-neg.QIV|$images" diskqiv /B /A /FD ''
Check '/?|/B|/FD|/Y' diskqiv /a/df /
Check '/b/?|/b/fd|/b/y' diskqiv /A /b/DF /b/
Check '/DF/?|/DF/B|/DF/FD|/DF/Y' diskqiv /A /DF/
Check '' diskqiv /A /Q
# /Y, the one switch of scripts: offered as the others are, never needed before the image name.
Check '/Y' diskqiv /A /DF /Y
Check '/y' diskqiv /a /df /y
Check '/?|/B|/DF|/FD' diskqiv /A /Y ''
Check "-neg.QIV|$images" diskqiv /A /DF /Y ''
Check "$work/sub" diskqiv /A /DF "$work/su"
Check "$work/sub/deeper|$work/sub/inner.QIV" diskqiv /A /DF "$work/sub/"
Check '' diskqiv /A /DF sub/inner.QIV/

# diskqiv's image names: NAME.QIV in any case, and folders; other files never.
Check 'c.qiv' diskqiv /A /FD c
Check 'D.Qiv' diskqiv /A /FD D
Check 'devs' diskqiv /A /FD d
Check 'my disk.QIV' diskqiv /a /fd my
Check '' diskqiv /A /FD b
Check '' diskqiv /A /FD n
Check 'old.qiv' diskqiv /A /DF o
Check 'sub/deeper|sub/inner.QIV' diskqiv /A /DF sub/

# Its Unix options, and image names that start with a dash.
Check '--help|--version|-h|-neg.QIV' diskqiv -
Check '--help|--version' diskqiv /A --
Check '--version' diskqiv /A /DF --v
Check '-neg.QIV' diskqiv /A /DF -n
Check '' diskqiv /A /DF -o

# Held against diskqiv: the switches are those its usage page lists, in its order, and each Unix
# option is one the program answers (status 0, its title line first).
switches=$("$diskqiv" --help | awk '/^\/[^ ]+ / { print substr($1, 2) }' | paste -sd' ')
[[ $switches == "${_diskqiv_switches[*]}" ]] ||
    Mismatch "diskqiv's usage page lists '$switches', the completion '${_diskqiv_switches[*]}'"
for option in "${_diskqiv_options[@]}"; do
    answer=$("$diskqiv" "$option")
    status=$?
    [[ $status == 0 && $answer == "Disk QIV v"* ]] ||
        Mismatch "diskqiv $option: status $status, answer '${answer%%$'\n'*}'"
done
((passed++))

echo "$passed passed, $failed failed"
((failed == 0))
