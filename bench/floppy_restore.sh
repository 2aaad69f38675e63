#!/usr/bin/env bash
# Times qivtool restore of a 1.68M (DMF) disk on the Linux floppy driver against a controller that
# takes a real drive's time (floppy-vm's run-in-vm --timed-fdc), beside dd through the format's
# device node: dd writing the disk a track a request, then dd reading it back a cylinder a request,
# since the restore reads back every cylinder it writes. Both VMs run at once, each on one host
# core; each time is the run's own inside the VM (open included). Afterwards both disks must equal
# the source. Prints one table: case, seconds, ratio, target.
#
# Usage: bench/floppy_restore.sh [QIVTOOL]
#   QIVTOOL     the qivtool binary (default: a Release build in build-release/)
#   FLOPPY_VM   the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_OUT  where the raw results go (default: bench/out/floppy-restore)
# Exit status: 0 when both runs succeeded and both disks are the source (the target is reported,
# not enforced), 1 otherwise, 2 on bad usage.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
out=${FLOPPY_OUT:-$root/bench/out/floppy-restore}
target=1.02

if [ $# -gt 1 ]; then
    sed -n '9,12p' "$0" | sed 's/^# //' >&2
    exit 2
fi
if [ $# -eq 1 ]; then
    qivtool=$1
else
    echo "Building the release binaries in $root/build-release ..."
    cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF \
        >/dev/null || exit 1
    cmake --build "$root/build-release" -j"$(nproc)" --target qivtool >/dev/null || exit 1
    qivtool=$root/build-release/qivtool
fi
[ -x "$qivtool" ] || { echo "floppy_restore.sh: not an executable file: $qivtool" >&2; exit 2; }
qivtool=$(realpath "$qivtool")
[ -x "$vm/run-in-vm" ] || { echo "floppy_restore.sh: no floppy-vm harness at $vm" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
# A DMF file system whose files hold random bytes: no two sectors alike.
mkfs.fat -C -g 2/21 -n DMF "$out/source.img" 1680 >/dev/null || exit 1
head -c 1500000 /dev/urandom >"$out/data.bin"
mcopy -i "$out/source.img" "$out/data.bin" ::DATA.BIN || exit 1
"$qivtool" pack "$out/source.img" "$out/source.QIV" >/dev/null || exit 1
head -c $((1680 * 1024)) /dev/zero >"$out/restore.img"
cp "$out/restore.img" "$out/dd.img"

cat >"$out/restore.sh" <<'EOF'
t0=$(cut -d' ' -f1 /proc/uptime)
qivtool restore /work/source.QIV /dev/fd0 >/work/out 2>&1
status=$?
t1=$(cut -d' ' -f1 /proc/uptime)
echo "status: $status"
echo "seconds: $(echo "$t1 $t0" | awk '{ printf "%.2f", $1 - $2 }')"
sed 's/^/restore> /' /work/out
EOF
cat >"$out/dd.sh" <<'EOF'
mknod /dev/fd0u1680 b 2 44
t0=$(cut -d' ' -f1 /proc/uptime)
dd if=/work/source.img of=/dev/fd0u1680 bs=10752 oflag=direct 2>/dev/null
w=$?
t1=$(cut -d' ' -f1 /proc/uptime)
dd if=/dev/fd0u1680 of=/work/back.img bs=21504 iflag=direct 2>/dev/null
r=$?
t2=$(cut -d' ' -f1 /proc/uptime)
cmp -s /work/back.img /work/source.img && echo "read back: same" || echo "read back: differs"
echo "status: $w $r"
echo "write: $(echo "$t1 $t0" | awk '{ printf "%.2f", $1 - $2 }')"
echo "read: $(echo "$t2 $t1" | awk '{ printf "%.2f", $1 - $2 }')"
EOF

echo "Timing restore and dd of a 1.68M disk in two VMs at once (~2 min) ..."
"$vm/run-in-vm" --quiet --no-tty --timed-fdc --timeout 400 --out "$out/restore" \
    --floppy "$out/restore.img" --bin "$qivtool" --put "$out/source.QIV" \
    --put "$out/restore.sh" -- vm:/bin/sh /work/restore.sh >"$out/restore.log" 2>&1 &
"$vm/run-in-vm" --quiet --no-tty --timed-fdc --timeout 400 --out "$out/dd" \
    --floppy "$out/dd.img" --put "$out/source.img" --put "$out/dd.sh" \
    -- vm:/bin/sh /work/dd.sh >"$out/dd.log" 2>&1 &
wait

reading() { sed -n "s/^$2: //p" "$out/$1/stdout" 2>/dev/null | head -1; }
failed=0
restore=$(reading restore seconds)
write=$(reading dd write)
read=$(reading dd read)
if [ "$(reading restore status)" != 0 ] || ! cmp -s "$out/restore.img" "$out/source.img"; then
    echo "FAIL: the restore did not write the source: $(tail -1 "$out/restore/stdout" 2>/dev/null)"
    failed=1
fi
if [ "$(reading dd status)" != "0 0" ] || [ "$(reading dd 'read back')" != same ] ||
    ! cmp -s "$out/dd.img" "$out/source.img"; then
    echo "FAIL: dd did not write and read back the source (results in $out/dd)"
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
printf '%-44s %9s %7s %7s\n' case seconds ratio target
printf '%-44s %9s\n' "dd write, a track a request (fd0u1680)" "$write"
printf '%-44s %9s\n' "dd read back, a cylinder a request" "$read"
printf '%-44s %9s\n' "dd write + read back" "$(echo "$write $read" | awk '{ printf "%.2f", $1 + $2 }')"
printf '%-44s %9s %7s %7s\n' "qivtool restore (writes, reads back)" "$restore" \
    "$(echo "$restore $write $read" | awk '{ printf "%.3f", $1 / ($2 + $3) }')" "$target"
