#!/usr/bin/env bash
# Times `qivtool verify` of many images beside `sha256sum` and `cat` of the same files, in one run:
# the files in the page cache, the three commands in turn (the order rotating every round), and the
# medians compared. verify tests every record's checksum and every image's length; it shows no
# digest, so it computes none, and its time is the checksum's and the reading's. The target is a
# third of the 0.95 x sha256sum that verify took when it computed SHA-256 and MD5 of every image.
#
# Usage: bench/verify.sh [QIVTOOL]
#   QIVTOOL             the qivtool binary to measure (default: a Release build in build-release/)
#   QIV_VERIFY_COPIES=N images, each a copy of one 1.44M image (default 400)
#   QIV_VERIFY_RUNS=N   rounds (default 9)
# Raw results: bench/out/verify-runs.txt (every run), bench/out/verify-table.txt.
# Exit status: 0 when every command ran and verify found every image whole (the target is
# reported, not enforced), 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-release
out=$root/bench/out
work=$out/verify-work
copies=${QIV_VERIFY_COPIES:-400}
runs=${QIV_VERIFY_RUNS:-9}

if [ $# -ge 1 ]; then
    qivtool=$(realpath "$1")
else
    echo "Building qivtool in $build ..."
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
    cmake --build "$build" -j"$(nproc)" --target qivtool >/dev/null
    qivtool=$build/qivtool
fi
[ -x "$qivtool" ] || { echo "verify.sh: not an executable file: $qivtool" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/images"
cd "$work"
echo "Making $copies images of a 1.44M floppy ..."
# A FAT floppy whose data area is random bytes, so that no digest or checksum meets a run of zeros.
mkfs.fat -C disk.img 1440 >/dev/null
head -c $((2800 * 512)) /dev/urandom | dd of=disk.img bs=512 seek=80 conv=notrunc status=none
"$qivtool" pack disk.img one.QIV >/dev/null
for ((i = 1; i <= copies; i++)); do
    cp one.QIV "images/copy$i.QIV"
done
images=(images/*.QIV)

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
at_most() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "MISSED"}'; }

# Runs "$@" with its output kept in $work/last (cat's goes to /dev/null); sets $seconds; a failing
# command stops the bench.
timed() {
    local start end into=last
    [ "$1" != cat ] || into=/dev/null
    start=$(date +%s%N)
    "$@" >"$into" 2>&1 || { echo "benchmark command failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
}

verify_command=("$qivtool" verify "${images[@]}")
sha_command=(sha256sum "${images[@]}")
cat_command=(cat "${images[@]}")
check_verify() {
    if [ "$(tail -n 1 last)" != "$copies images: $copies whole" ]; then
        echo "verify did not find every image whole:" >&2
        tail -n 3 last >&2
        exit 1
    fi
}

echo "Timing qivtool verify, sha256sum and cat of $copies images ($runs rounds) ..."
# One untimed round first: every file in the page cache, every binary loaded.
for command in verify_command sha_command cat_command; do
    declare -n run=$command
    timed "${run[@]}"
    [ "$command" != verify_command ] || check_verify
done
declare -A times
echo "qivtool: $qivtool; $copies images of $(stat -c %s one.QIV) bytes, $runs rounds" \
    >"$out/verify-runs.txt"
for ((round = 0; round < runs; round++)); do
    order=(verify_command sha_command cat_command)
    order=("${order[@]:round % 3}" "${order[@]:0:round % 3}")
    for command in "${order[@]}"; do
        declare -n run=$command
        timed "${run[@]}"
        [ "$command" != verify_command ] || check_verify
        times[$command]+=" $seconds"
        echo "$command $seconds" >>"$out/verify-runs.txt"
    done
done
v=$(median ${times[verify_command]})
s=$(median ${times[sha_command]})
c=$(median ${times[cat_command]})
r=$(ratio "$v" "$s")
{
    echo
    printf '%-44s %10s  %-16s %s\n' "case (medians of $runs, page-cached)" "seconds" "target" "met?"
    printf '%-44s %10s\n' "qivtool verify of $copies images" "$v"
    printf '%-44s %10s\n' "sha256sum of the same files" "$s"
    printf '%-44s %10s\n' "cat of the same files" "$c"
    printf '%-44s %10s  %-16s %s\n' "verify / sha256sum" "$r" "<= 0.32" "$(at_most "$r" 0.32)"
    printf '%-44s %10s\n' "verify / cat" "$(ratio "$v" "$c")"
} | tee "$out/verify-table.txt"
rm -rf "$work"
