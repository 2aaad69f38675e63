#!/usr/bin/env bash
# Times diskqiv and qivtool rescue on the Linux floppy driver against a controller that takes a real
# drive's time (rotation and seeks: floppy-vm's run-in-vm --timed-fdc): diskqiv beside dd moving one
# track a request in the same direction, and qivtool rescue of failing disks beside GNU ddrescue.
# Prints two tables: case, seconds of each, ratio, target.
#
# Usage: bench/floppy.sh [QIV [QIVTOOL]]
#   QIV           the diskqiv binary to measure (default: a Release build in build-release/)
#   QIVTOOL       the qivtool binary (default: beside QIV; built with it when QIV is not given)
#   FLOPPY_VM     the floppy-vm harness (default: ../shared/floppy-vm beside the project root)
#   FLOPPY_OUT    where the raw results go (default: bench/out/floppy; the last run's go first)
#   FLOPPY_SIZES  the disks for diskqiv, in KB (default "360 1440 1680"; 360 goes in a 5.25" 1.2M
#                 drive; 1680 is the 1.68M distribution format, which the floppy driver takes for a
#                 1.44M disk: diskqiv sets the drive to it, dd reads and writes its device node)
#   FLOPPY_RESCUE 0 leaves out the rescue cases (default 1)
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
# Rescue cases, on a 1.44M disk of the same kind, its bad sectors made by the VM's --blkdebug
# (every read of them fails, whoever makes it): 3 scattered sectors, a whole cylinder (2 tracks, 36
# sectors in a row), 40 scattered sectors; `qivtool rescue --mapfile` with its default 20 attempts
# beside `ddrescue -d -b512 -r3` (GNU ddrescue, Debian package gddrescue), one VM each, after the
# qiv cases; and qivtool rescue of the disk without faults beside dd. Every sector each tool
# counts recovered in its mapfile must equal the source disk's. The rescue's progress line, kept
# on the VM's terminal, gives the time left it showed a quarter, half and three quarters through.
#
# Exit status: 0 when every run succeeded and every check held (the targets are reported, not
# enforced), 1 otherwise, 2 on bad usage.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
out=${FLOPPY_OUT:-$root/bench/out/floppy}
sizes=${FLOPPY_SIZES:-360 1440 1680}
target=1.1

rescue=${FLOPPY_RESCUE:-1}

if [ $# -gt 2 ]; then
    sed -n '7,13p' "$0" | sed 's/^# //' >&2
    exit 2
fi
if [ $# -ge 1 ]; then
    qiv=$1
    qivtool=${2:-$(dirname "$1")/qivtool}
else
    echo "Building the release binaries in $root/build-release ..."
    cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF \
        >/dev/null || exit 1
    cmake --build "$root/build-release" -j"$(nproc)" --target diskqiv qivtool >/dev/null || exit 1
    qiv=$root/build-release/diskqiv
    qivtool=$root/build-release/qivtool
fi
[ -f "$qiv" ] && [ -x "$qiv" ] || { echo "floppy.sh: not an executable file: $qiv" >&2; exit 2; }
qiv=$(realpath "$qiv")
if [ "$rescue" != 0 ]; then
    [ -f "$qivtool" ] && [ -x "$qivtool" ] || {
        echo "floppy.sh: not an executable file: $qivtool" >&2
        exit 2
    }
    qivtool=$(realpath "$qivtool")
    ddrescue=$(command -v ddrescue) || {
        echo "floppy.sh: GNU ddrescue is not installed (Debian package gddrescue)" >&2
        exit 2
    }
fi
run_in_vm=$vm/run-in-vm
[ -x "$run_in_vm" ] || {
    echo "floppy.sh: no floppy-vm harness at $vm (set FLOPPY_VM)" >&2
    exit 2
}
for size in $sizes; do
    case $size in 360 | 1440 | 1680) ;; *) echo "floppy.sh: FLOPPY_SIZES takes 360, 1440 and 1680" >&2; exit 2 ;; esac
done

# Only what an earlier run left goes, so FLOPPY_OUT may name a folder that holds other things.
rm -rf "$out/360K" "$out/1.44M" "$out/1.68M" "$out/rescue" "$out/binary" "$out/table.txt"
mkdir -p "$out"
echo "diskqiv: $qiv ($(stat -c '%s bytes, %y' "$qiv"))" >"$out/binary"
[ "$rescue" = 0 ] || {
    echo "qivtool: $qivtool ($(stat -c '%s bytes, %y' "$qivtool"))"
    echo "ddrescue: $ddrescue ($("$ddrescue" --version | head -1))"
} >>"$out/binary"

# Geometry of a disk of $1 KB: sectors a track, tracks, label; and how long each case may take.
# A /FD that loses a revolution for every sector takes 135 s (360K) and 610 s (1.44M) today; the
# limits leave room for a slower diskqiv without letting a hung one stall the bench.
geometry() {
    case $1 in
    360) spt=9 tracks=80 label=360K read_limit=240 write_limit=600 ;;
    1440) spt=18 tracks=160 label=1.44M read_limit=400 write_limit=1500 ;;
    1680) spt=21 tracks=160 label=1.68M read_limit=400 write_limit=1500 ;;
    esac
    # dd reads a disk the driver does not detect through the node of its format; diskqiv through
    # /dev/fd0, which it sets to the disk's format for the run.
    node=/dev/fd0
    [ "$1" = 1680 ] && node=/dev/fd0u1680
    # Reading the disk's own geometry is to cost nothing beside dd's.
    read_target=$target
    [ "$1" = 1680 ] && read_target=1.02
    sectors=$(($1 * 2))
    track=$((spt * 512))
}

# The rescue cases: name, bad sectors for --blkdebug, label. The 40 scattered sectors are
# `awk 'BEGIN { srand(7); ... }'`'s pick of 40 distinct sectors from 40 to 2879, fixed here.
scattered40="69 85 130 142 191 197 229 245 293 505 555 649 652 782 860 1008 1072 1268 1422 1487
1502 1524 1536 1722 1748 2123 2134 2196 2211 2238 2277 2279 2355 2505 2564 2569 2710 2739 2830 2868"
rescue_cases=(
    "scattered3|700 1500 2300|3 scattered bad sectors"
    "cylinder|1440-1475|2 bad tracks (36 sectors in a row)"
    "scattered40|$(tr '\n' ' ' <<<"$scattered40")|40 scattered bad sectors"
)
rules_of() { # "700 1500" -> read:700,read:1500
    local rules="" sector
    for sector in $1; do rules+="${rules:+,}read:$sector"; done
    echo "$rules"
}

echo "Making the disks and their images on the host ..."
for size in $sizes; do
    geometry "$size"
    d=$out/$label
    mkdir -p "$d"
    mkfs.fat -C -g "2/$spt" "$d/source.img" "$size" >/dev/null || exit 1
    # Random bytes over everything after the FAT12 system area (boot sector, FATs, root directory
    # end well before sector 40), so the copy moves file-like data, not zeros.
    head -c $(((sectors - 40) * 512)) /dev/urandom |
        dd of="$d/source.img" bs=512 seek=40 conv=notrunc status=none
    mkfs.fat -C -g "2/$spt" "$d/blank.img" "$size" >/dev/null || exit 1
    (cd "$d" && QIV_DRIVE_A=$d/source.img "$qiv" /A /DF host </dev/null >host.log 2>&1)
    [ -s "$d/host.QIV" ] || {
        echo "floppy.sh: diskqiv made no image of $d/source.img on the host:" >&2
        cat "$d/host.log" >&2
        exit 1
    }
done
if [ "$rescue" != 0 ]; then
    d=$out/rescue
    mkdir -p "$d"
    mkfs.fat -C "$d/source.img" 1440 >/dev/null || exit 1
    head -c $(((2880 - 40) * 512)) /dev/urandom |
        dd of="$d/source.img" bs=512 seek=40 conv=notrunc status=none
fi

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
    case_in_vm dd-read source "$read_limit" --pre "[ -e $node ] || mknod $node b 2 44" -- \
        vm:/bin/dd if=$node of=/dev/null bs=$track
    case_in_vm qiv-df source "$read_limit" --env QIV_DRIVE_A=/dev/fd0 \
        --get disk.QIV:"$d/vm.QIV" -- "$qiv" /A /DF disk
    case_in_vm dd-write blank "$write_limit" --pre "[ -e $node ] || mknod $node b 2 44" -- \
        vm:/bin/dd if=/dev/zero of=$node bs=$track count=$tracks oflag=direct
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
# The program's run time in the VM, or nothing when it failed: ended with another status than
# $2 (default 0).
elapsed() {
    local want=${2:-0}
    [ "$(cat "$d/$1.rc" 2>/dev/null)" = "$want" ] || return 0
    sed -n "s/^result=exit=$want .*elapsed=\([0-9.]*\).*/\1/p" "$d/$1/result" 2>/dev/null
}
# What the controller was asked: "N WRITEs, S sectors each" (from the timing trace).
commands() {
    awk -v dir="$2" -v kind="$3" '$0 ~ "fdc_timing_xfer dir " dir " " { n++; s += $(NF - 8) }
        END { if (n) printf "%d %ss of %.1f sectors", n, kind, s / n; else printf "no %ss", kind }' \
        "$d/$1/qemu.log" 2>/dev/null
}
rows=()
row() { # CASE QIV-NAME DD-NAME DIRECTION KIND [TARGET]
    local q p ratio verdict target=${6:-$target}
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
    row "$label diskqiv /A /DF vs dd bs=$track $node" qiv-df dd-read 1 READ "$read_target"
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
[ "$rescue" = 0 ] && exit $status

d=$out/rescue
started=$(date +%s)
echo
echo "Starting $((2 * ${#rescue_cases[@]} + 2)) VMs at once for the rescue cases (ddrescue of 40" \
    "bad sectors takes ~8 minutes) ..."
case_in_vm dd-clean source 400 -- vm:/bin/dd if=/dev/fd0 of=/dev/null bs=9216
case_in_vm qivtool-clean source 400 --get disk.QIV:"$d/qivtool-clean.QIV" \
    --get disk.map:"$d/qivtool-clean.map" -- "$qivtool" rescue --mapfile disk.map /dev/fd0 disk.QIV
for entry in "${rescue_cases[@]}"; do
    IFS='|' read -r name bad _ <<<"$entry"
    rules=$(rules_of "$bad")
    case_in_vm "qivtool-$name" source 1800 --blkdebug "$rules" \
        --get disk.QIV:"$d/qivtool-$name.QIV" --get disk.map:"$d/qivtool-$name.map" \
        -- "$qivtool" rescue --mapfile disk.map /dev/fd0 disk.QIV
    case_in_vm "ddrescue-$name" source 1200 --blkdebug "$rules" \
        --get disk.img:"$d/ddrescue-$name.out" --get disk.map:"$d/ddrescue-$name.map" \
        -- "$ddrescue" -d -b512 -r3 /dev/fd0 disk.img disk.map
done
wait
echo "All VMs done after $(($(date +%s) - started)) s of wall time."

# The sectors a mapfile counts finished ('+'), after checking each against the source disk; empty
# when the mapfile or the disk read is missing, "N (DIFFER)" when one of them differs.
recovered() { # DISK MAPFILE
    local disk=$1 map=$2 line pos size state count=0 differ=0 current=0
    [ -s "$map" ] && [ -f "$disk" ] || return 0
    while read -r pos size state; do
        case $pos in '#'* | '') continue ;; esac
        [ $current = 1 ] || { current=1; continue; } # the current position and pass
        [ "$state" = + ] || continue
        count=$((count + size / 512))
        cmp -s -i "$((pos)):$((pos))" -n "$((size))" "$disk" "$d/source.img" || differ=1
    done <"$map"
    if [ $differ = 1 ]; then echo "$count (DIFFER)"; else echo "$count"; fi
}
# The time left the progress line showed a quarter, half and three quarters through the run,
# with the time that was really left: "1:02 (0:58)  0:40 (0:39)  0:19 (0:20)".
shown_left() { # NAME
    tr '\r' '\n' <"$d/$1/console" 2>/dev/null | grep -ao 'elapsed [0-9:]*  left [0-9:?]*' | awk '
        function seconds(t, n, p, i, v) { n = split(t, p, ":"); v = 0
            for (i = 1; i <= n; i++) v = v * 60 + p[i]; return v }
        function clock(v) { return sprintf("%d:%02d", int(v / 60), v % 60) }
        { at[NR] = seconds($2); left[NR] = $4 }
        END { if (!NR) exit; end = at[NR]
            for (f = 1; f <= 3; f++) { best = 1
                for (i = 1; i <= NR; i++) if ((at[i] - end * f / 4)^2 < (at[best] - end * f / 4)^2) best = i
                printf "%s%s (%s)", (f > 1 ? "  " : ""), left[best], clock(end - at[best]) } }'
}
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
met() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "MISSED"}'; }
rescue_rows=()
qsum=0 psum=0
for entry in "${rescue_cases[@]}"; do
    IFS='|' read -r name bad title <<<"$entry"
    q=$(elapsed "qivtool-$name" 1)
    p=$(elapsed "ddrescue-$name")
    [ -n "$q" ] || complain "rescue qivtool-$name failed: $(tail -1 "$d/qivtool-$name.log")"
    [ -n "$p" ] || complain "rescue ddrescue-$name failed: $(tail -1 "$d/ddrescue-$name.log")"
    qn="" pn=""
    if [ -n "$q" ] && "$qivtool" extract --force "$d/qivtool-$name.QIV" "$d/qivtool-$name.out" \
        >/dev/null; then
        qn=$(recovered "$d/qivtool-$name.out" "$d/qivtool-$name.map")
    fi
    [ -n "$p" ] && pn=$(recovered "$d/ddrescue-$name.out" "$d/ddrescue-$name.map")
    case "$qn $pn" in *DIFFER*) complain "rescue $name: a sector counted recovered differs" ;; esac
    if [ -n "$qn" ] && [ -n "$pn" ] && [ "${qn%% *}" -lt "${pn%% *}" ]; then
        complain "rescue $name: qivtool recovered fewer sectors than ddrescue"
    fi
    if [ -n "$q" ] && [ -n "$p" ]; then
        ratio=$(ratio_of "$q" "$p") verdict=$(met "$ratio" 0.7)
        [ "$qsum" = - ] || qsum=$(awk -v a="$qsum" -v b="$q" 'BEGIN {print a + b}')
        [ "$psum" = - ] || psum=$(awk -v a="$psum" -v b="$p" 'BEGIN {print a + b}')
    else
        ratio=- verdict=FAILED qsum=- psum=-
    fi
    rescue_rows+=("$(printf '%-36s %8s %8s %6s  %-7s %-7s %-13s %s' "$title" "${q:-failed}" \
        "${p:-failed}" "$ratio" "<= 0.7" "$verdict" "${qn:-?} / ${pn:-?}" \
        "$(shown_left "qivtool-$name")")")
done
if [ "$qsum" != - ]; then
    ratio=$(ratio_of "$qsum" "$psum")
    rescue_rows+=("$(printf '%-36s %8s %8s %6s  %-7s %-7s' "the three together" "$qsum" "$psum" \
        "$ratio" "<= 0.5" "$(met "$ratio" 0.5)")")
fi
q=$(elapsed qivtool-clean) p=$(elapsed dd-clean)
[ -n "$q" ] || complain "rescue qivtool-clean failed: $(tail -1 "$d/qivtool-clean.log")"
[ -n "$p" ] || complain "rescue dd-clean failed: $(tail -1 "$d/dd-clean.log")"
qn=""
if [ -n "$q" ] && "$qivtool" extract "$d/qivtool-clean.QIV" "$d/qivtool-clean.out" >/dev/null; then
    cmp -s "$d/qivtool-clean.out" "$d/source.img" && qn=2880 ||
        complain "rescue clean: the image DIFFERS from the source disk"
fi
if [ -n "$q" ] && [ -n "$p" ]; then
    ratio=$(ratio_of "$q" "$p")
    rescue_rows+=("$(printf '%-36s %8s %8s %6s  %-7s %-7s %-13s' "clean disk, vs dd bs=9216" "$q" \
        "$p" "$ratio" "<= 1.02" "$(met "$ratio" 1.02)" "${qn:-?} / -")")
fi
{
    echo
    echo "Rescue of a failing 1.44M disk on the timed controller: qivtool rescue (20 attempts) beside"
    echo "GNU ddrescue -d -b512 -r3 (the clean disk beside dd); recovered: sectors, each equal to the source"
    printf '%-36s %8s %8s %6s  %-7s %-7s %-13s %s\n' "case" "qivtool" "ddrescue" "ratio" "target" \
        "met?" "recovered" "time left shown at 1/4, 1/2, 3/4 (true)"
    printf '%s\n' "${rescue_rows[@]}"
} | tee -a "$out/table.txt"
exit $status
