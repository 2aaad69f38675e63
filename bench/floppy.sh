#!/usr/bin/env bash
# Times diskqiv on the Linux floppy driver against a controller that takes a real drive's time
# (rotation and seeks: floppy-vm's run-in-vm --timed-fdc), beside dd moving one track a request
# in the same direction, and prints one table: case, diskqiv seconds, dd seconds, ratio, target.
#
# Usage: bench/floppy.sh [QIV]
#   QIV          the diskqiv binary to measure (default: a Release build in build-release/)
#   FLOPPY_VM    the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_OUT   where the raw results go (default: bench/out/floppy; the last run's go first)
#   FLOPPY_SIZES the disks, in KB (default "360 1440"; 360 goes in a 5.25" 1.2M drive)
#
# Cases for each disk: diskqiv /A /DF of a mkfs.fat disk with random file data beside `dd bs=TRACK`
# reading it, and diskqiv /A /FD of that disk's image onto a freshly made mkfs.fat disk beside `dd
# oflag=direct bs=TRACK` writing one. (With bs=512 busybox's unaligned buffer makes it drop
# O_DIRECT; at a track it keeps it, so every dd write request is one track.) All the VMs run at
# once, each on one host core; the time is the program's own run time inside the VM (open included,
# for diskqiv and dd alike). Afterwards the disk diskqiv wrote must equal the source disk, and the
# image diskqiv made in the VM must equal the one it makes on the host from the same raw disk. The
# first run builds the harness's cache (~/.cache/floppy-vm), which takes a few minutes.
#
# Exit status: 0 when every run succeeded and every check held (the targets are reported, not
# enforced), 1 otherwise, 2 on bad usage.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
out=${FLOPPY_OUT:-$root/bench/out/floppy}
sizes=${FLOPPY_SIZES:-360 1440}
target=1.1

if [ $# -gt 1 ]; then
    sed -n '6,10p' "$0" | sed 's/^# //' >&2
    exit 2
fi
if [ $# = 1 ]; then
    qiv=$1
else
    echo "Building the release binary in $root/build-release ..."
    cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF \
        >/dev/null || exit 1
    cmake --build "$root/build-release" -j"$(nproc)" --target diskqiv >/dev/null || exit 1
    qiv=$root/build-release/diskqiv
fi
[ -f "$qiv" ] && [ -x "$qiv" ] || { echo "floppy.sh: not an executable file: $qiv" >&2; exit 2; }
qiv=$(realpath "$qiv")
run_in_vm=$vm/run-in-vm
[ -x "$run_in_vm" ] || {
    echo "floppy.sh: no floppy-vm harness at $vm (set FLOPPY_VM)" >&2
    exit 2
}
for size in $sizes; do
    case $size in 360 | 1440) ;; *) echo "floppy.sh: FLOPPY_SIZES takes 360 and 1440" >&2; exit 2 ;; esac
done

# Only what an earlier run left goes, so FLOPPY_OUT may name a folder that holds other things.
rm -rf "$out/360K" "$out/1.44M" "$out/binary" "$out/table.txt"
mkdir -p "$out"
echo "diskqiv: $qiv ($(stat -c '%s bytes, %y' "$qiv"))" >"$out/binary"

# Geometry of a disk of $1 KB: sectors a track, tracks, label; and how long each case may take.
# A /FD that loses a revolution for every sector takes 135 s (360K) and 610 s (1.44M) today; the
# limits leave room for a slower diskqiv without letting a hung one stall the bench.
geometry() {
    case $1 in
    360) spt=9 tracks=80 label=360K read_limit=240 write_limit=600 ;;
    1440) spt=18 tracks=160 label=1.44M read_limit=400 write_limit=1500 ;;
    esac
    sectors=$(($1 * 2))
    track=$((spt * 512))
}

echo "Making the disks and their images on the host ..."
for size in $sizes; do
    geometry "$size"
    d=$out/$label
    mkdir -p "$d"
    mkfs.fat -C "$d/source.img" "$size" >/dev/null || exit 1
    # Random bytes over everything after the FAT12 system area (boot sector, FATs, root directory
    # end well before sector 40), so the copy moves file-like data, not zeros.
    head -c $(((sectors - 40) * 512)) /dev/urandom |
        dd of="$d/source.img" bs=512 seek=40 conv=notrunc status=none
    mkfs.fat -C "$d/blank.img" "$size" >/dev/null || exit 1
    (cd "$d" && QIV_DRIVE_A=$d/source.img "$qiv" /A /DF host </dev/null >host.log 2>&1)
    [ -s "$d/host.QIV" ] || {
        echo "floppy.sh: diskqiv made no image of $d/source.img on the host:" >&2
        cat "$d/host.log" >&2
        exit 1
    }
done

# case NAME DISK-TO-COPY LIMIT RUN-IN-VM-ARGS... : one VM in the background, results in $d/NAME.
case_in_vm() {
    local name=$1 disk=$2 limit=$3
    shift 3
    cp "$d/$disk.img" "$d/$name.img"
    (
        "$run_in_vm" --quiet --timed-fdc --qemu-arg -trace --qemu-arg fdc_timing_xfer \
            --out "$d/$name" --floppy "$d/$name.img" --timeout "$limit" "$@" >"$d/$name.log" 2>&1
        echo $? >"$d/$name.rc"
    ) &
}

started=$(date +%s)
echo "Starting $(($(wc -w <<<"$sizes") * 4)) VMs at once (a 1.44M /FD of a diskqiv that writes a" \
    "sector a request takes ~10 minutes) ..."
for size in $sizes; do
    geometry "$size"
    d=$out/$label
    case_in_vm dd-read source "$read_limit" -- vm:/bin/dd if=/dev/fd0 of=/dev/null bs=$track
    case_in_vm qiv-df source "$read_limit" --env QIV_DRIVE_A=/dev/fd0 \
        --get disk.QIV:"$d/vm.QIV" -- "$qiv" /A /DF disk
    case_in_vm dd-write blank "$write_limit" -- vm:/bin/dd if=/dev/zero of=/dev/fd0 bs=$track \
        count=$tracks oflag=direct
    case_in_vm qiv-fd blank "$write_limit" --env QIV_DRIVE_A=/dev/fd0 \
        --put "$d/host.QIV":disk.QIV -- "$qiv" /A /FD disk
done
wait
echo "All VMs done after $(($(date +%s) - started)) s of wall time."

status=0
complain() {
    echo "floppy.sh: $*" >&2
    status=1
}
# The program's run time in the VM, or nothing when it failed.
elapsed() {
    [ "$(cat "$d/$1.rc" 2>/dev/null)" = 0 ] || return 0
    sed -n 's/^result=exit=0 .*elapsed=\([0-9.]*\).*/\1/p' "$d/$1/result" 2>/dev/null
}
# What the controller was asked: "N WRITEs, S sectors each" (from the timing trace).
commands() {
    awk -v dir="$2" -v kind="$3" '$0 ~ "fdc_timing_xfer dir " dir " " { n++; s += $(NF - 8) }
        END { if (n) printf "%d %ss of %.1f sectors", n, kind, s / n; else printf "no %ss", kind }' \
        "$d/$1/qemu.log" 2>/dev/null
}
rows=()
row() { # CASE QIV-NAME DD-NAME DIRECTION KIND
    local q p ratio verdict
    q=$(elapsed "$2")
    p=$(elapsed "$3")
    [ -n "$q" ] || complain "$label $2 failed: $(tail -1 "$d/$2.log" 2>/dev/null)"
    [ -n "$p" ] || complain "$label $3 failed: $(tail -1 "$d/$3.log" 2>/dev/null)"
    if [ -n "$q" ] && [ -n "$p" ]; then
        ratio=$(awk -v a="$q" -v b="$p" 'BEGIN {printf "%.2f", a / b}')
        verdict=$(awk -v r="$ratio" -v t=$target 'BEGIN {print (r <= t) ? "met" : "MISSED"}')
    else
        ratio=- verdict=FAILED
    fi
    rows+=("$(printf '%-44s %8s %8s %6s  %-7s %-7s %s' "$1" "${q:-failed}" "${p:-failed}" "$ratio" \
        "<= $target" "$verdict" "diskqiv: $(commands "$2" "$4" "$5"); dd: $(commands "$3" "$4" "$5")")")
}
checks=()
for size in $sizes; do
    geometry "$size"
    d=$out/$label
    row "$label diskqiv /A /DF vs dd bs=$track" qiv-df dd-read 1 READ
    row "$label diskqiv /A /FD vs dd bs=$track oflag=direct" qiv-fd dd-write 0 WRITE
    if [ -n "$(elapsed qiv-fd)" ]; then
        if cmp -s "$d/qiv-fd.img" "$d/source.img"; then
            checks+=("$label: the disk diskqiv /FD wrote equals the source disk")
        else
            checks+=("$label: the disk diskqiv /FD wrote DIFFERS from the source disk")
            status=1
        fi
    fi
    if [ -n "$(elapsed qiv-df)" ]; then
        if cmp -s "$d/vm.QIV" "$d/host.QIV"; then
            checks+=("$label: the image diskqiv /DF made in the VM equals the one made on the host")
        else
            checks+=("$label: the image diskqiv /DF made in the VM DIFFERS from the one made on the host")
            status=1
        fi
    fi
done

{
    echo
    echo "Timed floppy controller (Linux floppy driver in a VM; 300 rpm, 360 rpm in the 1.2M drive)"
    printf '%-44s %8s %8s %6s  %-7s %-7s %s\n' "case" "diskqiv (s)" "dd (s)" "ratio" "target" \
        "met?" "controller commands"
    printf '%s\n' "${rows[@]}"
    printf '%s\n' "${checks[@]}"
} | tee "$out/table.txt"
exit $status
