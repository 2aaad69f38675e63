#!/usr/bin/env bash
# diskqiv on the Linux floppy driver (floppy-vm's run-in-vm): the lines that say in words what is
# wrong where only the driver shows it. An empty drive and a disk never formatted both fail the
# driver's open with ENXIO; the disk-change line tells them apart. A write-protected disk is
# EROFS to every write.
#
# Usage: tests/floppy/failures_in_words.sh DISKQIV
#   FLOPPY_VM  the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
# Exit status: 0 when every case held, 1 otherwise, 2 on bad usage.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
diskqiv=${1:-}
if [[ -z $diskqiv || ! -x $diskqiv ]]; then
    echo "usage: $0 DISKQIV" >&2
    exit 2
fi
diskqiv=$(realpath "$diskqiv")
if [[ ! -x $vm/run-in-vm ]]; then
    echo "no floppy-vm harness at $vm (FLOPPY_VM names it)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A 1.44M disk: a boot sector that gives 2880 sectors of 512 bytes, 18 a track, 2 heads.
python3 - "$work/disk.img" <<'EOF'
import struct, sys
boot = bytearray(512)
boot[0:3] = b'\xeb\x3c\x90'
boot[3:11] = b'MSDOS5.0'
struct.pack_into('<HBHBHHBHHH', boot, 11, 512, 1, 1, 2, 224, 2880, 0xf0, 9, 18, 2)
boot[510:512] = b'\x55\xaa'
open(sys.argv[1], 'wb').write(bytes(boot) + bytes(range(256)) * 2 * 2879)
EOF

# Check NAME STATUS LAST-LINE RUN-IN-VM-ARGS...: the run's status, and the last line of its console.
Check() {
    local name=$1 status=$2 last=$3
    shift 3
    local out="$work/$name"
    "$vm/run-in-vm" --timeout 200 --out "$out" "$@" >/dev/null 2>&1
    local seen seenLast
    seen=$(sed -n 's/^status=//p' "$out/result" 2>/dev/null)
    seenLast=$(grep -v '^$' "$out/console.txt" 2>/dev/null | tail -1)
    if [[ $seen == "$status" && $seenLast == "$last" ]]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: status '$seen' (want $status), last line '$seenLast' (want '$last')"
        failed=$((failed + 1))
    fi
}

Check EmptyDrive 1 "/dev/fd0: No such device or address" \
    --empty-a -- "$diskqiv" /A /DF x
Check NeverFormatted 1 "The disk's first sector reads in no floppy format: not formatted, or damaged." \
    --floppy "$work/disk.img" --blkdebug read:0-17 -- "$diskqiv" /A /DF x

# The image of the disk, made on the host, written back onto the same disk write-protected.
QIV_DRIVE_A="$work/disk.img" "$diskqiv" /A /DF "$work/disk" >/dev/null 2>&1
cp "$work/disk.img" "$work/before.img"
Check WriteProtected 1 "/dev/fd0: Read-only file system" \
    --floppy "$work/disk.img:ro" --put "$work/disk.QIV" -- "$diskqiv" /A /FD disk
if ! cmp -s "$work/disk.img" "$work/before.img"; then
    echo "FAIL: WriteProtected: the disk changed"
    failed=$((failed + 1))
fi

echo "$((3 - failed)) passed, $failed failed"
((failed == 0))
