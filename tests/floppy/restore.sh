#!/usr/bin/env bash
# qivtool restore on the Linux floppy driver, each case in a VM of its own (floppy-vm's
# run-in-vm): every format written back, with and without --format, byte for byte; --format over
# a disk that holds a file system of another size, and over a disk whose every sector fails to
# read; the refusals. Each case prints one line, PASS or FAIL, with what it expected and saw, and
# the driver's format for the drive (FDGETPRM) must be after the run what it was before.
#
# What the VM cannot show: qemu's FORMAT TRACK succeeds and writes nothing (a formatted disk keeps
# its old bytes), qemu keeps a disk's geometry by its image size (a disk cannot be formatted to
# another size), and a disk that fails to read cannot become readable by formatting.
#
# Usage: tests/floppy/restore.sh BUILD [CASE...]
#   BUILD        a build folder holding qivtool and tests/floppy/fdprobe
#   FLOPPY_VM    the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_JOBS  VMs at a time, each on one core (default 4)
#   FLOPPY_OUT   where each case's VM results go (default: BUILD/floppy-restore)
# Exit status: 0 when every case passed, 1 when one failed, 2 on bad usage or a missing harness.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
jobs=${FLOPPY_JOBS:-4}
[ $# -ge 1 ] || { sed -n '12,17p' "$0" | sed 's/^# //' >&2; exit 2; }
build=$(realpath "$1")
shift
out=${FLOPPY_OUT:-$build/floppy-restore}
for program in "$build/qivtool" "$build/tests/floppy/fdprobe"; do
    [ -x "$program" ] || { echo "restore.sh: not built: $program" >&2; exit 2; }
done
[ -x "$vm/run-in-vm" ] || { echo "restore.sh: no floppy-vm harness at $vm (set FLOPPY_VM)" >&2; exit 2; }

# The formats: name | kilobytes | heads/sectors a track (mkfs.fat -g) | drive type.
formats=(
    "1.44M|1440|2/18|auto"
    "720K|720|2/9|auto"
    "1.68M|1680|2/21|auto"
    "1.72M|1722|2/21|auto"
    "800K|800|2/10|auto"
    "820K|820|2/10|auto"
    "1.2M|1200|2/15|auto"
    "360K|360|2/9|120"
    "2.88M|2880|2/36|auto"
)
# The cases: name | format | the disk in the drive (zero: zeros of the format's size; other: a
# file system of 720K in a medium of the format's size; same: the image's own disk) | run-in-vm
# options | qivtool restore's switches | status | the disk afterwards (image: byte for byte the
# image's; before: as it was; part: written in part) | words the output must hold (-: none) |
# a signal sent a second into the restore (-: none).
cases=()
for format in "${formats[@]}"; do
    name=${format%%|*}
    cases+=("restore-$name|$name|zero|-|-|0|image|restored from")
    cases+=("format-$name|$name|zero|-|--format|0|image|tracks formatted $name first")
done
cases+=(
    # A disk whose boot sector gives another size: refused without --force, even with --format;
    # formatted and written with both.
    "other-size|1.44M|other|-|-|1|before|holds a disk of 1440 sectors, the image 2880"
    "other-size-format|1.44M|other|-|--format|1|before|--force formats it over that file system"
    "other-size-format-force|1.44M|other|-|--format --force|0|image|160 tracks formatted 1.44M first"
    # Every sector fails to read: without --format the disk is refused; with it, every track is
    # formatted and written, and every sector said not to hold (the VM's disk stays unreadable).
    "unreadable|360K|zero|--blkdebug read:0-719|-|1|before|--format formats it"
    "unreadable-format|360K|zero|--blkdebug read:0-719|--format --rewrites 0|1|image|sectors 0 to 719 (records 1 to 720): would not hold"
    # Sectors that never read, or never write, on a disk that is otherwise good: each written
    # again with its track up to --rewrites times, then named; every other one holds.
    "bad-sectors|1.44M|zero|--blkdebug read:100,read:1000,read:2000|-|1|image|sector 1000 (record 1001): would not hold"
    "unwritable-sector|1.44M|zero|--blkdebug write:500|-|1|-|sector 500 (record 501): would not hold"
    # A write-protected disk: nothing formatted, nothing written, no word of a part written.
    "write-protected-format|1.44M|same|ro|--format|1|before|the disk is write-protected; nothing was formatted"
    "write-protected|1.44M|same|ro|-|1|before|the disk is write-protected"
    "empty-drive|1.44M|none|--empty-a|-|1|-|no disk to write"
    # Stopped while it writes a disk the driver took for another format: the format it was set
    # to is given back, as on every way out.
    "sigterm-1.68M|1.68M|zero|-|-|exited 143|part|the disk now holds only part of the image|TERM"
    "sigint-format-1.68M|1.68M|zero|-|--format|exited 130|-|the disk now holds only part of the image|INT"
)

. "$(dirname "${BASH_SOURCE[0]}")/case_table.sh"
selected=("$@")
for name in "${selected[@]}"; do
    printf '%s\n' "${cases[@]}" | cut -d'|' -f1 | grep -qx -- "$name" ||
        { echo "restore.sh: no such case: $name" >&2; exit 2; }
done

format_row() { # NAME: the row of formats
    printf '%s\n' "${formats[@]}" | grep "^$1|"
}

# A FAT floppy of the format, every sector after the boot sector's own bytes made unique, and its
# image made on the host by qivtool pack.
mkdir -p "$out/images"
make_image() { # NAME
    local kb geometry
    IFS='|' read -r _ kb geometry _ <<<"$(format_row "$1")"
    local raw=$out/images/$1.raw
    [ -f "$out/images/$1.QIV" ] && return 0
    rm -f "$raw"
    mkfs.fat -C -g "$geometry" -n RESTORE --invariant "$raw" "$kb" >/dev/null || return 1
    python3 - "$raw" <<'EOF'
import sys
path = sys.argv[1]
disk = bytearray(open(path, 'rb').read())
count = len(disk) // 512
for k in range(1, count):
    disk[k * 512:(k + 1) * 512] = (b'sector %d of %d ' % (k, count) * 40)[:512]
open(path, 'wb').write(disk)
EOF
    "$build/qivtool" pack "$raw" "$out/images/$1.QIV" >/dev/null || return 1
}

run_case() { # FIELDS...
    local name=$1 format=$2 disk=$3 options=$4 switches=$5 signal=${9:--}
    local d=$out/$name kb type
    IFS='|' read -r _ kb _ type <<<"$(format_row "$format")"
    rm -rf "$d"
    mkdir -p "$d"
    local floppy=()
    case $disk in
    zero) head -c $((kb * 1024)) /dev/zero >"$d/disk.img" ;;
    other)
        mkfs.fat -C "$d/small.img" 720 >/dev/null
        cp "$d/small.img" "$d/disk.img"
        truncate -s $((kb * 1024)) "$d/disk.img"
        ;;
    same) cp "$out/images/$format.raw" "$d/disk.img" ;;
    esac
    [ "$disk" = none ] || floppy=(--floppy "$d/disk.img$([ "$options" = ro ] && echo :ro)")
    local extra=()
    [ "$options" = - ] || [ "$options" = ro ] || read -r -a extra <<<"$options"
    [ "$disk" = none ] || cp "$d/disk.img" "$d/before.img"
    [ "$switches" != - ] || switches=
    {
        # The driver's format as any reader leaves it: the first open detects it.
        echo 'dd if=/dev/fd0 of=/dev/null bs=512 count=1 2>/dev/null'
        echo 'echo "before: $(fdprobe geometry /dev/fd0)"'
        if [ "$signal" = - ]; then
            echo "qivtool restore $switches /work/image.QIV /dev/fd0 >/work/out 2>&1"
            echo 'echo "status: $?"'
        else
            # As a shell's foreground job runs it: every signal at its default.
            echo "fdprobe run /work/pid /work/out -- qivtool restore $switches /work/image.QIV /dev/fd0 >/work/status &"
            echo "sleep 1; kill -s $signal \$(cat /work/pid); wait"
            echo 'echo "status: $(cat /work/status)"'
        fi
        echo 'echo "after: $(fdprobe geometry /dev/fd0)"'
        echo 'sed "s/^/restore> /" /work/out'
    } >"$d/case.sh"
    "$vm/run-in-vm" --quiet --no-tty --timeout 280 --out "$d/vm" --type-a "$type" "${floppy[@]}" \
        "${extra[@]}" --bin "$build/qivtool" --bin "$build/tests/floppy/fdprobe" \
        --put "$out/images/$format.QIV:image.QIV" --put "$d/case.sh" \
        -- vm:/bin/sh /work/case.sh >"$d/run-in-vm.log" 2>&1
    echo $? >"$d/rc"
}

judge() { # FIELDS...: one PASS or FAIL line
    local name=$1 format=$2 disk=$3 status=$6 after=$7 words=$8
    local d=$out/$name stdout=$out/$name/vm/stdout problems=()
    reading() { sed -n "s/^$1: //p" "$stdout" 2>/dev/null | head -1; }
    if [ "$(cat "$d/rc" 2>/dev/null)" != 0 ] || [ ! -s "$stdout" ]; then
        echo "FAIL $name: the VM did not run the case (run-in-vm $(cat "$d/rc" 2>/dev/null)):" \
            "$(tail -1 "$d/run-in-vm.log" 2>/dev/null)"
        return 1
    fi
    local seen
    seen=$(reading status)
    [ "$seen" = "$status" ] || problems+=("status: expected $status, saw $seen")
    case $after in
    image) cmp -s "$d/disk.img" "$out/images/$format.raw" ||
        problems+=("the disk is not the image's: $(cmp "$d/disk.img" "$out/images/$format.raw" 2>&1 | head -1)") ;;
    before) cmp -s "$d/disk.img" "$d/before.img" || problems+=("the disk changed") ;;
    part) ! cmp -s "$d/disk.img" "$d/before.img" && ! cmp -s "$d/disk.img" "$out/images/$format.raw" ||
        problems+=("the disk is not written in part") ;;
    esac
    [ "$words" = - ] || grep -qF -- "$words" "$stdout" || problems+=("no \"$words\" in the output")
    [ "$after" = before ] && grep -q "only part of the image" "$stdout" &&
        problems+=("said the disk holds only part of the image, which is as it was")
    [ "$(reading before)" = "$(reading after)" ] ||
        problems+=("the driver's format changed: $(reading before) before, $(reading after) after")
    local last
    last=$(sed -n 's/^restore> //p' "$stdout" | tail -1)
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS $name: status $seen; format $(reading after) before and after; $last"
        return 0
    fi
    echo "FAIL $name: $(IFS=';'; echo "${problems[*]}") (last line: $last; results in $d)"
    return 1
}

for format in "${formats[@]}"; do
    make_image "${format%%|*}" || { echo "restore.sh: could not make the ${format%%|*} image" >&2; exit 2; }
done
echo "Restore cases in VMs, $jobs at a time (results in $out) ..."
run_table
