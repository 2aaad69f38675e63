#!/usr/bin/env bash
# Fixity over an archive, in one run: `qivtool verify` of 1000 copies of a 1.44M image beside `cat`
# of the same files and beside the one-core verify qivtool had before it checked images on every
# processor; and `qivtool verify --manifest` of the same copies as a bag holds them, on one worker
# and on every processor, beside `sha256sum -c` of the same manifest. The files are in the page
# cache, the commands take turns (the order rotating every round), and the medians are compared.
#
# Targets: verify within 1.5 x cat and at least 8 x faster than the one-core verify; --manifest
# within 1.2 x sha256sum -c on one worker (-j 1), and faster than it on every processor.
#
# Usage: bench/fixity.sh [QIVTOOL [BEFORE]]
#   QIVTOOL              the qivtool binary to measure (default: a Release build in build-release/)
#   BEFORE               the qivtool to measure as the one-core verify (default: built from commit
#                        $QIV_FIXITY_BEFORE of this repository, in the temporary folder)
#   QIV_FIXITY_BEFORE    that commit (default 4c9d3a5, the last with verify on one processor)
#   QIV_FIXITY_COPIES=N  images (default 1000)
#   QIV_FIXITY_RUNS=N    rounds (default 9)
# The copies (and that build) go in a folder of their own under $TMPDIR (or /tmp), removed at the
# end.
# Raw results: bench/out/fixity-runs.txt (every run), bench/out/fixity-table.txt.
# Exit status: 0 when every command ran and found every image whole and as listed (the targets are
# reported, not enforced), 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/bench/out
copies=${QIV_FIXITY_COPIES:-1000}
runs=${QIV_FIXITY_RUNS:-9}
before_commit=${QIV_FIXITY_BEFORE:-4c9d3a5}
mkdir -p "$out"

if [ $# -ge 1 ]; then
    qivtool=$(realpath "$1")
else
    build=$root/build-release
    echo "Building qivtool in $build ..."
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
    cmake --build "$build" -j"$(nproc)" --target qivtool >/dev/null
    qivtool=$build/qivtool
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-fixity.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then
    before=$(realpath "$2")
else
    # The tree of that commit as it was, built the same way, outside this tree (whose tests check
    # every source file under it).
    echo "Building the one-core verify of commit $before_commit in $work/before ..."
    mkdir -p "$work/before/src"
    git -C "$root" archive "$before_commit" | tar -x -C "$work/before/src"
    cmake -S "$work/before/src" -B "$work/before/build" -DCMAKE_BUILD_TYPE=Release \
        -DQIV_TESTS=OFF >/dev/null
    cmake --build "$work/before/build" -j"$(nproc)" --target qivtool >/dev/null
    before=$work/before/build/qivtool
fi
for binary in "$qivtool" "$before"; do
    [ -x "$binary" ] || { echo "fixity.sh: not an executable file: $binary" >&2; exit 1; }
done

cd "$work"
echo "Making $copies images of a 1.44M floppy in $work ..."
# A FAT floppy whose data area is random bytes, so that no digest or checksum meets a run of zeros.
mkfs.fat -C disk.img 1440 >/dev/null
head -c $((2800 * 512)) /dev/urandom | dd of=disk.img bs=512 seek=80 conv=notrunc status=none
"$qivtool" pack disk.img one.QIV >/dev/null
mkdir -p bag/data
for ((i = 1; i <= copies; i++)); do
    cp one.QIV "$(printf 'bag/data/disk-%04d.QIV' "$i")"
done
(cd bag && sha256sum data/*.QIV >manifest-sha256.txt)
cd bag
images=(data/*.QIV)

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v r="$1" -v op="$2" -v t="$3" \
    'BEGIN {ok = op == "<=" ? r <= t : op == ">=" ? r >= t : r < t; print ok ? "met" : "MISSED"}'; }

# Runs "$@" with its output in $work/last (cat's to /dev/null); sets $seconds; a command that
# fails stops the bench.
timed() {
    local start end into=$work/last
    [ "$1" != cat ] || into=/dev/null
    start=$(date +%s%N)
    "$@" >"$into" 2>&1 || { echo "benchmark command failed: ${*:0:4} ..." >&2; exit 1; }
    end=$(date +%s%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
}

verify_cmd=("$qivtool" verify "${images[@]}")
verify1_cmd=("$qivtool" verify -j 1 "${images[@]}")
before_cmd=("$before" verify "${images[@]}")
cat_cmd=(cat "${images[@]}")
manifest1_cmd=("$qivtool" verify -j 1 --manifest manifest-sha256.txt)
manifest_cmd=("$qivtool" verify --manifest manifest-sha256.txt)
sha_cmd=(sha256sum -c --quiet manifest-sha256.txt)
commands=(verify_cmd verify1_cmd before_cmd cat_cmd manifest1_cmd manifest_cmd sha_cmd)

# What each qivtool run must have found; anything else stops the bench.
check() {
    local expected=
    case $1 in
    verify_cmd | verify1_cmd | before_cmd | manifest1_cmd | manifest_cmd)
        expected="$copies images: $copies whole"
        ;;
    *) return 0 ;;
    esac
    if [ "$(tail -n 1 "$work/last")" != "$expected" ]; then
        echo "$1 did not find every image whole and as listed:" >&2
        tail -n 3 "$work/last" >&2
        exit 1
    fi
}

echo "Timing ${#commands[@]} commands over $copies images ($runs rounds) ..."
# One untimed round first: every file in the page cache, every binary loaded.
for command in "${commands[@]}"; do
    declare -n run=$command
    timed "${run[@]}"
    check "$command"
done
declare -A times
{
    echo "qivtool: $qivtool; one-core verify: $before (commit $before_commit)"
    echo "$copies images of $(stat -c %s "${images[0]}") bytes, $runs rounds, $(nproc) processors online"
} >"$out/fixity-runs.txt"
count=${#commands[@]}
for ((round = 0; round < runs; round++)); do
    order=("${commands[@]:round % count}" "${commands[@]:0:round % count}")
    for command in "${order[@]}"; do
        declare -n run=$command
        timed "${run[@]}"
        check "$command"
        times[$command]+=" $seconds"
        echo "$command $seconds" >>"$out/fixity-runs.txt"
    done
done
for command in "${commands[@]}"; do
    declare "m_$command=$(median ${times[$command]})"
done
r_cat=$(ratio "$m_verify_cmd" "$m_cat_cmd")
r_before=$(ratio "$m_before_cmd" "$m_verify_cmd")
r_sha1=$(ratio "$m_manifest1_cmd" "$m_sha_cmd")
r_sha=$(ratio "$m_manifest_cmd" "$m_sha_cmd")
{
    echo
    printf '%-52s %9s  %-8s %s\n' "$copies images, page-cached: medians of $runs" "seconds" "target" "met?"
    printf '%-52s %9s\n' "qivtool verify (one worker a processor, $(nproc))" "$m_verify_cmd"
    printf '%-52s %9s\n' "qivtool verify -j 1" "$m_verify1_cmd"
    printf '%-52s %9s\n' "cat of the same files" "$m_cat_cmd"
    printf '%-52s %9s\n' "the one-core verify (commit $before_commit)" "$m_before_cmd"
    printf '%-52s %9s\n' "qivtool verify -j 1 --manifest" "$m_manifest1_cmd"
    printf '%-52s %9s\n' "qivtool verify --manifest" "$m_manifest_cmd"
    printf '%-52s %9s\n' "sha256sum -c of the same manifest" "$m_sha_cmd"
    printf '%-52s %9s  %-8s %s\n' "verify / cat" "$r_cat" "<= 1.5" "$(verdict "$r_cat" "<=" 1.5)"
    printf '%-52s %9s  %-8s %s\n' "one-core verify / verify" "$r_before" ">= 8" \
        "$(verdict "$r_before" ">=" 8)"
    printf '%-52s %9s  %-8s %s\n' "verify -j 1 --manifest / sha256sum -c" "$r_sha1" "<= 1.2" \
        "$(verdict "$r_sha1" "<=" 1.2)"
    printf '%-52s %9s  %-8s %s\n' "verify --manifest / sha256sum -c" "$r_sha" "< 1" \
        "$(verdict "$r_sha" "<" 1)"
} | tee "$out/fixity-table.txt"
