#!/usr/bin/env bash
# The cases that only the Linux floppy driver shows, each in a VM of its own (floppy-vm's
# run-in-vm): what a rescue leaves in the driver's error policy when it ends, whichever way it
# ends. Each case prints one line, PASS or FAIL, with what it expected and what it saw.
#
# Usage: tests/floppy/run.sh BUILD [CASE...]
#   BUILD        a build folder holding diskqiv, qivtool and tests/floppy/fdprobe
#   CASE         run only these cases (default: all)
#   FLOPPY_VM    the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_JOBS  VMs at a time, each on one core (default 4)
#   FLOPPY_OUT   where each case's VM results go (default: BUILD/floppy-out)
#
# Exit status: 0 when every case passed, 1 when one failed, 2 on bad usage or a missing harness.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/floppy
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
jobs=${FLOPPY_JOBS:-4}

[ $# -ge 1 ] || { sed -n '6,11p' "$0" | sed 's/^# //' >&2; exit 2; }
build=$(realpath "$1")
shift
out=${FLOPPY_OUT:-$build/floppy-out}
for program in "$build/diskqiv" "$build/qivtool" "$build/tests/floppy/fdprobe"; do
    [ -x "$program" ] || { echo "run.sh: not built: $program" >&2; exit 2; }
done
[ -x "$vm/run-in-vm" ] || { echo "run.sh: no floppy-vm harness at $vm (set FLOPPY_VM)" >&2; exit 2; }

# The driver's own policy, as it is when the driver is loaded, and one a user set.
driver="3 1 2 0 2"
users="5 1 3 1 2"
mended="a run killed before its end had left the floppy driver without its retries"
# The cases, one a line: name | policy set before the rescue (-: the driver's own) | signal sent
# while it runs (-: none, it runs to its end) | a command run beside it (-: none) | a command run
# after it (-: none) | how the rescue ends | the policy expected at the end | words the command
# beside or after must say (-: those of a mended policy must not be said).
cases=(
    "finished|-|-|-|-|exited 1|$driver|-"
    "finished-users-policy|$users|-|-|-|exited 1|$users|-"
    "sigterm|$users|TERM|-|-|exited 143|$users|-"
    "sigint|-|INT|-|-|exited 130|$driver|-"
    "sighup|-|HUP|-|-|exited 129|$driver|-"
    "sigusr1|$users|USR1|-|-|killed by 10|$users|-"
    "sigalrm|-|ALRM|-|-|killed by 14|$driver|-"
    "sigxcpu|-|XCPU|-|-|killed by 24|$driver|-"
    "sigkill-then-files|-|KILL|-|qivtool files /dev/fd0|killed by 9|$driver|$mended"
    "sigkill-then-rescue|-|KILL|-|qivtool rescue --retries 1 /dev/fd0 /work/r.QIV|killed by 9|$driver|$mended"
    "sigkill-then-diskqiv|-|KILL|-|diskqiv /A /DF /work/copy|killed by 9|$driver|$mended"
    "files-beside-a-rescue|-|TERM|qivtool files /dev/fd0|-|exited 143|$driver|-"
)

. "$(dirname "${BASH_SOURCE[0]}")/case_table.sh"
selected=("$@")
for name in "${selected[@]}"; do
    printf '%s\n' "${cases[@]}" | cut -d'|' -f1 | grep -qx -- "$name" ||
        { echo "run.sh: no such case: $name" >&2; exit 2; }
done

# Only what an earlier run left goes, so FLOPPY_OUT may name a folder that holds other things.
mkdir -p "$out"
rm -f "$out/disk.img"
for line in "${cases[@]}"; do
    rm -rf "${out:?}/${line%%|*}"
done
# A FAT floppy whose sectors 2000 to 2099 never read (the VM's controller fails them): the rescue
# goes on retrying them until it is stopped, or for one pass with --retries 1; the boot sector, the
# FATs and the root folder read.
mkfs.fat -C "$out/disk.img" 1440 >/dev/null || exit 1
bad=read:2000-2099

# The policy under which a failed request is one attempt, made from the policy before.
single_of() {
    local a r s c p
    read -r a r s c p <<<"$1"
    echo "0 $r $((s > 64 ? s : 64)) $((c > 64 ? c : 64)) $p"
}

run_case() { # FIELDS...: one VM, its results in $out/NAME
    local name=$1 policy=$2 signal=$3 beside=$4 after=$5
    local d=$out/$name
    mkdir -p "$d"
    cp "$out/disk.img" "$d/disk.img"
    {
        echo "POLICY='${policy#-}'"
        echo "RETRIES=$([ "$signal" = - ] && echo 1 || echo 1000000)"
        echo "SIGNAL='${signal#-}'"
        echo "BESIDE='${beside#-}'"
        echo "AFTER='${after#-}'"
    } >"$d/case.env"
    "$vm/run-in-vm" --quiet --no-tty --timeout 240 --out "$d/vm" --floppy "$d/disk.img" \
        --blkdebug "$bad" --bin "$build/qivtool" --bin "$build/diskqiv" \
        --bin "$build/tests/floppy/fdprobe" --put "$here/rescue_case.sh" --put "$d/case.env" \
        -- vm:/bin/sh /work/rescue_case.sh >"$d/run-in-vm.log" 2>&1
    echo $? >"$d/rc"
}

# Judges a case from what its VM printed: one PASS or FAIL line.
judge() {
    local name=$1 policy=$2 signal=$3 beside=$4 after=$5 status=$6 end=$7 said=$8
    local d=$out/$name stdout=$out/$name/vm/stdout
    local seen problems=() before during
    reading() { sed -n "s/^$1: //p" "$stdout" 2>/dev/null | head -1; }
    expect() { # WHAT EXPECTED SEEN
        [ "$2" = "$3" ] || problems+=("$1: expected '$2', saw '$3'")
    }
    if [ "$(cat "$d/rc" 2>/dev/null)" != 0 ] || [ ! -s "$stdout" ]; then
        echo "FAIL $name: the VM did not run the case (run-in-vm $(cat "$d/rc" 2>/dev/null)):" \
            "$(tail -1 "$d/run-in-vm.log" 2>/dev/null)"
        return 1
    fi
    before=$(reading before)
    expect "the policy before" "${policy/#-/$driver}" "$before"
    during=$(reading during)
    expect "the policy while the rescue ran" "$(single_of "$before")" "$during"
    if [ "$beside" != - ]; then
        expect "the policy after '$beside' beside the rescue" "$during" "$(reading beside)"
    fi
    expect "the rescue's end" "$status" "$(reading status)"
    if [ "$after" != - ]; then
        # The fault to mend is there: the rescue left its policy behind.
        expect "the policy the killed rescue left" "$during" "$(reading left)"
    fi
    expect "the policy at the end" "$end" "$(reading after)"
    if [ "$said" != - ]; then
        grep -q "^after> .*$said" "$stdout" ||
            problems+=("'$after' did not say \"$said\"")
    elif grep -q "$mended" "$stdout"; then
        problems+=("said \"$mended\": $(grep -m1 "$mended" "$stdout")")
    fi
    seen="policy $before, $during while the rescue ran, $(reading status)"
    [ "$beside" = - ] || seen+=", $(reading beside) after '$beside' beside it"
    if [ "$after" != - ]; then
        seen+=", $(reading left) left, then '$after'"
        grep -q "^after> .*$mended" "$stdout" && seen+=" said it mended it" ||
            seen+=" said nothing of it"
    fi
    seen+=", $(reading after) at the end"
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS $name: $seen"
        return 0
    fi
    echo "FAIL $name: $(IFS=';'; echo "${problems[*]}") (saw: $seen; results in $d)"
    return 1
}

echo "Floppy driver cases in VMs, $jobs at a time (results in $out) ..."
run_table
