#!/usr/bin/env bash
# The floppy formats in the floppy VM (floppy-vm's run-in-vm), each case in a VM of its own: every
# format the floppy driver's table has for a 3.5" or 5.25" drive copied by diskqiv /DF, rescued by
# qivtool, compared and written back by /FD, each image byte for byte its disk; the disks a drive cannot be
# set to read refused with nothing kept; and after every run, whichever way it ended, the driver
# reading the drive by what it read it by before. The controller keeps each format by its image's
# size. Each case prints one line, PASS or FAIL, with what it expected and what it saw.
#
# Usage: tests/floppy/geometry.sh BUILD [CASE...]
#   BUILD        a build folder holding diskqiv, qivtool and tests/floppy/fdprobe
#   CASE         run only these cases (default: all)
#   FLOPPY_VM    the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_JOBS  VMs at a time, each on one core (default 4)
#   FLOPPY_OUT   where each case's results go (default: BUILD/floppy-geometry)
#
# Exit status: 0 when every case passed, 1 when one failed, 2 on bad usage or a missing harness.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/floppy
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
jobs=${FLOPPY_JOBS:-4}

[ $# -ge 1 ] || { sed -n '9,14p' "$0" | sed 's/^# //' >&2; exit 2; }
build=$(realpath "$1")
shift
out=${FLOPPY_OUT:-$build/floppy-geometry}
for program in "$build/diskqiv" "$build/qivtool" "$build/tests/floppy/fdprobe"; do
    [ -x "$program" ] || { echo "geometry.sh: not built: $program" >&2; exit 2; }
done
[ -x "$vm/run-in-vm" ] || { echo "geometry.sh: no floppy-vm harness at $vm (set FLOPPY_VM)" >&2; exit 2; }

# A user's own setting of the driver, as setfdprm makes it: the 1.44M format's values.
users="2880 18 2 80 0 0x1B 0x00 0xCF 0x6C"
mended="a run killed before its end had left the floppy driver reading by another format"
# The cases, one a line: name | disk (KB/heads/sectors a track) | drive type (run-in-vm --type-a)
# | kind (geometry_case.sh) | drive diskqiv reads (:minor for a format node) | signal | a user's
# geometry set before | command after | the runs' ends, in order | words a run must say (-: none).
cases=(
    "1.44M|1440/2/18|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "720K|720/2/9|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.68M|1680/2/21|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.72M|1722/2/21|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "800K|800/2/10|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "820K|820/2/10|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.2M|1200/2/15|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "360K-in-1.2M-drive|360/2/9|120|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "2.88M|2880/2/36|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.68M-write-protected|1680/2/21|auto|roundtrip|/dev/fd0|-|-|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.68M-users-geometry|1680/2/21|auto|roundtrip|/dev/fd0|-|$users|-|exited 0,exited 0,exited 0,exited 0|-"
    "1.68M-through-1.44M-node|1680/2/21|auto|refused|/dev/fd0u1440:28|-|-|-|exited 1|reads by one format alone"
    "2.88M-in-1.2M-drive|2880/2/36|120|refused|/dev/fd0|-|-|-|exited 1|which no 5.25\" 1.2M drive reads"
    "1.68M-sigterm|1680/2/21|auto|signal|/dev/fd0|TERM|-|-|exited 143|-"
    "1.68M-sigterm-users-geometry|1680/2/21|auto|signal|/dev/fd0|TERM|$users|-|exited 143|-"
    "1.68M-sigint|1680/2/21|auto|signal|/dev/fd0|INT|-|-|exited 255|-"
    "1.68M-sigkill-then-files|1680/2/21|auto|signal|/dev/fd0|KILL|-|qivtool files /dev/fd0|killed by 9|$mended"
    "1.68M-boot-sector-unreadable-geometry-named|1680/2/21|auto|named|/dev/fd0|-|-|-|exited 1|-"
    "files-beside-a-1.68M-rescue|1680/2/21|auto|beside|/dev/fd0|-|-|qivtool files /dev/fd0|exited 1,exited 143|another running program holds the drive's settings"
    "1.68M-sigkill-then-diskqiv|1680/2/21|auto|signal|/dev/fd0|KILL|-|diskqiv /A /DF /work/again|killed by 9|$mended"
)

. "$(dirname "${BASH_SOURCE[0]}")/case_table.sh"
selected=("$@")
for name in "${selected[@]}"; do
    printf '%s\n' "${cases[@]}" | cut -d'|' -f1 | grep -qx -- "$name" ||
        { echo "geometry.sh: no such case: $name" >&2; exit 2; }
done

# A FAT floppy of KB kilobytes, HEADS and SPT, every sector past the boot sector marked with its
# own number ("LBA=" i N), so that a sector read from another's place never passes for its own.
make_disk() { # FILE KB HEADS SPT SEED
    rm -f "$1"
    mkfs.fat -C -g "$3/$4" -i "$5" --invariant "$1" "$2" >/dev/null || return 1
    perl -e 'open(F, "+<", $ARGV[0]) or die; my $n = (-s F) / 512;
        for my $i (1 .. $n - 1) { seek(F, $i * 512 + 0x1F0, 0); print F pack("a4VVa2v", "LBA=", $i, $n, $ARGV[1], $i ^ 0x5A5A) }' \
        "$1" "$5"
}

mkdir -p "$out"
run_case() { # FIELDS...: one VM, its results in $out/NAME
    local name=$1 disk=$2 type=$3 kind=$4 drive=$5 signal=$6 users=$7 after=$8
    local d=$out/$name kb heads spt
    rm -rf "${d:?}"
    mkdir -p "$d"
    IFS=/ read -r kb heads spt <<<"$disk"
    make_disk "$d/src.img" "$kb" "$heads" "$spt" 1A2B3C4D || { echo 99 >"$d/rc"; return; }
    cp "$d/src.img" "$d/a.img"
    # Drive B: another disk of the format, which /FD overwrites with the copy of drive A's.
    make_disk "$d/b.img" "$kb" "$heads" "$spt" 5E6F7081 || { echo 99 >"$d/rc"; return; }
    {
        echo "KIND='$kind'"
        echo "DRIVE='${drive%%:*}'"
        echo "MINOR='$([ "${drive#*:}" != "$drive" ] && echo "${drive#*:}")'"
        echo "SECT='$spt'"
        echo "FORMAT='$((kb / 1000)).$(printf '%02d' $(((kb % 1000) / 10)))M'"
        echo "SIGNAL='${signal#-}'"
        echo "USERS='${users#-}'"
        echo "AFTER='${after#-}'"
    } >"$d/case.env"
    # The driver takes the geometry from a descriptor that may not write, on a disk that may not
    # be written.
    local protected=
    [[ $name == *write-protected* ]] && protected=:ro
    local gets=()
    [ "$kind" = roundtrip ] && gets=(--get /work/copy.QIV:"$d/copy.QIV" --get /work/r.QIV:"$d/r.QIV")
    # Sectors that never read keep a rescue going until it is stopped.
    [ "$kind" = beside ] && gets=(--blkdebug read:2000-2099)
    # A first sector that never reads: the driver finds no format to open the disk by.
    [ "$kind" = named ] && gets=(--blkdebug read:0 --get /work/r.QIV:"$d/r.QIV")
    "$vm/run-in-vm" --quiet --no-tty --timeout 240 --out "$d/vm" --type-a "$type" \
        --floppy "$d/a.img$protected" --floppy-b "$d/b.img" "${gets[@]}" \
        --bin "$build/qivtool" --bin "$build/diskqiv" --bin "$build/tests/floppy/fdprobe" \
        --put "$here/geometry_case.sh" --put "$d/case.env" \
        -- vm:/bin/sh /work/geometry_case.sh >"$d/run-in-vm.log" 2>&1
    echo $? >"$d/rc"
}

# Judges a case from what its VM printed and the images it left: one PASS or FAIL line.
judge() {
    local name=$1 kind=$4 ends=$9 said=${10}
    local d=$out/$name stdout=$out/$name/vm/stdout
    local problems=() before left after seen i image
    reading() { sed -n "s/^$1: //p" "$stdout" 2>/dev/null | head -1; }
    if [ "$(cat "$d/rc" 2>/dev/null)" != 0 ] || [ ! -s "$stdout" ]; then
        echo "FAIL $name: the VM did not run the case (run-in-vm $(cat "$d/rc" 2>/dev/null)):" \
            "$(tail -1 "$d/run-in-vm.log" 2>/dev/null)"
        return 1
    fi
    before=$(reading before)
    after=$(reading after)
    left=$(reading left)
    [ -n "$before" ] && [ "$before" = "$after" ] ||
        problems+=("the driver read by '$before' before, '$after' after")
    local runs=(df rescue compare fd) statuses=()
    [ "$kind" = beside ] && runs=(beside rescue)
    [ "$kind" = named ] && runs=(rescue)
    IFS=, read -r -a statuses <<<"$ends"
    for i in "${!statuses[@]}"; do
        seen=$(reading "status ${runs[i]}")
        [ "$seen" = "${statuses[i]}" ] ||
            problems+=("${runs[i]} ended '$seen', not '${statuses[i]}' ($(grep -m1 "^${runs[i]}> " "$stdout"))")
    done
    case $kind in
    roundtrip)
        for image in copy r; do
            if [ ! -f "$d/$image.QIV" ]; then
                problems+=("no $image.QIV came back")
            elif ! "$build/qivtool" extract "$d/$image.QIV" "$d/$image.img" >/dev/null 2>&1 ||
                ! cmp -s "$d/$image.img" "$d/src.img"; then
                problems+=("$image.QIV is not the disk: $(cmp "$d/$image.img" "$d/src.img" 2>&1 | head -1)")
            fi
        done
        cmp -s "$d/b.img" "$d/src.img" ||
            problems+=("/FD left drive B's disk other than the image: $(cmp "$d/b.img" "$d/src.img" 2>&1 | head -1)")
        ;;
    esac
    # A copy that did not finish keeps no NAME.part of sectors read under another geometry.
    grep -q '^kept: ' "$stdout" && problems+=("kept $(grep '^kept: ' "$stdout" | paste -sd' ')")
    case $kind in
    named)
        # Every sector but the first is the disk's.
        if [ ! -f "$d/r.QIV" ]; then
            problems+=("no r.QIV came back")
        elif ! "$build/qivtool" extract --force "$d/r.QIV" "$d/r.img" >/dev/null 2>&1 ||
            ! cmp -s -i 512 "$d/r.img" "$d/src.img"; then
            problems+=("r.QIV past its first sector is not the disk: $(cmp -i 512 "$d/r.img" "$d/src.img" 2>&1 | head -1)")
        fi
        grep -q "NOT whole: 3359 of 3360 sectors" "$stdout" || problems+=("the rescue did not read all but the first sector")
        ;;
    beside)
        [ "$(reading during)" != none ] || problems+=("the drive was never set to the disk's format")
        [ "$left" = "$before" ] || problems+=("the rescue left '$left'")
        ;;
    signal)
        [ "$(reading during)" != none ] || problems+=("the drive was never set to the disk's format")
        if [ "$ends" = "killed by 9" ]; then
            # The fault to mend is there: the killed run left its geometry behind.
            [ "$left" != "$before" ] || problems+=("the killed run left nothing to mend")
        else
            [ "$left" = "$before" ] || problems+=("the run left '$left'")
        fi
        ;;
    esac
    if [ "$said" != - ]; then
        grep -qF -- "$said" "$stdout" || problems+=("no run said \"$said\"")
    elif grep -q "$mended" "$stdout"; then
        problems+=("said \"$mended\"")
    fi
    seen="before '$before', left '$left', after '$after'; ends $(sed -n 's/^status \([a-z]*\): /\1 /p' "$stdout" | paste -sd, -)"
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS $name: $seen"
        return 0
    fi
    echo "FAIL $name: $(IFS=';'; echo "${problems[*]}") (saw: $seen; results in $d)"
    return 1
}

echo "Floppy format cases in VMs, $jobs at a time (results in $out) ..."
run_table
