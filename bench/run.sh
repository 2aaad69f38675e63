#!/usr/bin/env bash
# Times diskqiv beside dd moving one track (18 sectors, 9216 bytes) a request with the same
# durability, checks that time grows with the sector count as dd's does, measures diskqiv's peak
# memory, and prints one table: each figure, its target, and whether it is met.
#
# Usage: bench/run.sh [QIV]
#   QIV                the diskqiv binary to measure (default: a Release build in build-release/)
#   QIV_BENCH_RUNS=N        runs of each command per pair onto a loop device (default 7)
#   QIV_BENCH_FILE_RUNS=N   the same for the pairs on raw files (default 21: they take a few
#                           milliseconds, so their medians need more runs to settle)
# The medians of the runs are compared.
#
# Every run has a drained 80 x 25 pseudo-terminal as its console, as a user's terminal would be;
# diskqiv and dd go through the same launcher (bench/timed_run), so both pay the same start-up
# costs. The two commands of a pair take turns, the order swapping every run, and each starts from
# the same reset state (not timed). Raw results: bench/out/runs.txt (every run), bench/out/table.txt.
# Exit status: 0 when every command ran and every copy was right (targets are reported, not
# enforced), 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-release
out=$root/bench/out
work=$out/work
loop_runs=${QIV_BENCH_RUNS:-7}
file_runs=${QIV_BENCH_FILE_RUNS:-21}
runs=$file_runs
track=9216   # one track of a 1.44M floppy: 18 sectors
sizes=(2880 32767)
small=${sizes[0]} large=${sizes[1]}

echo "Building the benchmark tools (and, unless given one, diskqiv) in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
targets=(timed_run)
[ $# -ge 1 ] || targets+=(diskqiv)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
# The checksum micro-benchmark measures this tree's checksum code, not the diskqiv given; it is
# extra.
checksum_built=0
cmake --build "$build" -j"$(nproc)" --target checksum_bench >/dev/null 2>&1 && checksum_built=1
qiv=$(realpath "${1:-$build/diskqiv}")
[ -x "$qiv" ] || { echo "run.sh: not an executable file: $qiv" >&2; exit 1; }
timed=$build/bench/timed_run

rm -rf "$work"
mkdir -p "$work"
echo "diskqiv: $qiv ($(stat -c '%s bytes, %y' "$qiv")); $file_runs runs a pair on files," \
    "$loop_runs on a loop device" >"$out/runs.txt"
cd "$work"

loop_device=""
cleanup() {
    if [ -n "$loop_device" ]; then
        losetup -d "$loop_device" 2>/dev/null || true
    fi
}
trap cleanup EXIT

table=()
# row CASE QIV DD FIGURE TARGET VERDICT
row() { table+=("$(printf '%-56s %8s %8s %7s  %-14s %s' "$@")"); }
seconds_of() { awk -v s="$1" 'BEGIN {printf "%#.4g", s}'; }
heading() { table+=("" "$1"); }

# A raw floppy of $1 sectors of random bytes whose boot sector gives 512 bytes per sector and a
# count of $1, at $2.
make_disk() {
    local sectors=$1 path=$2
    head -c $((sectors * 512)) /dev/urandom >"$path"
    printf '\x00\x02' | dd of="$path" bs=1 seek=11 conv=notrunc status=none
    local low high
    low=$(printf '\\%03o' $((sectors & 255)))
    high=$(printf '\\%03o' $((sectors >> 8)))
    printf '%b%b' "$low" "$high" | dd of="$path" bs=1 seek=19 conv=notrunc status=none
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
at_most() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "MISSED"}'; }
between() { awk -v r="$1" -v lo="$2" -v hi="$3" 'BEGIN {print (r >= lo && r <= hi) ? "met" : "MISSED"}'; }

# Runs "$@" under the launcher; sets $seconds and $maxrss; a failing command stops the benchmark.
measure() {
    local line status
    line=$("$timed" "$@")
    echo "$line  $*" >>"$out/runs.txt"
    status=${line##*status=}
    if [ "$status" != 0 ]; then
        echo "benchmark command failed with status $status: $*" >&2
        exit 1
    fi
    seconds=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
    maxrss=$(sed -E 's/.*maxrss_kib=([0-9]+).*/\1/' <<<"$line")
}

# pair KEY RESET CHECK -- QIV-COMMAND... -- DD-COMMAND...
# Alternates the two commands $runs times, RESET (a function name) before each and CHECK after
# each diskqiv run (neither timed), so every timed copy is proven right. Leaves the medians in
# qiv_s[KEY] and dd_s[KEY], and diskqiv's peak memory of every run in qiv_rss[KEY].
declare -A qiv_s dd_s qiv_rss
pair() {
    local key=$1 reset=$2 check=$3
    shift 4
    local qiv_command=() dd_command=()
    while [ "$1" != "--" ]; do
        qiv_command+=("$1")
        shift
    done
    shift
    dd_command=("$@")
    local qiv_times=() dd_times=() rss=() i
    echo "== $key" >>"$out/runs.txt"
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            "$reset"
            measure "${qiv_command[@]}"
            qiv_times+=("$seconds") rss+=("$maxrss")
            "$check"
            "$reset"
            measure "${dd_command[@]}"
            dd_times+=("$seconds")
        else
            "$reset"
            measure "${dd_command[@]}"
            dd_times+=("$seconds")
            "$reset"
            measure "${qiv_command[@]}"
            qiv_times+=("$seconds") rss+=("$maxrss")
            "$check"
        fi
    done
    qiv_s[$key]=$(median "${qiv_times[@]}")
    dd_s[$key]=$(median "${dd_times[@]}")
    qiv_rss[$key]="${rss[*]}"
    echo "  $key: diskqiv ${qiv_times[*]} / dd ${dd_times[*]}"
}

# warm_up RESET CHECK COMMAND...: one untimed, checked run, so the first timed one is not cold.
warm_up() {
    "$1"
    local check=$2
    shift 2
    measure "$@"
    "$check"
}

# One row for a pair against the ratio target.
ratio_row() { # KEY CASE
    local r
    r=$(ratio "${qiv_s[$1]}" "${dd_s[$1]}")
    row "$2" "$(seconds_of "${qiv_s[$1]}")" "$(seconds_of "${dd_s[$1]}")" "$r" "ratio <= 1.3" \
        "$(at_most "$r" 1.3)"
}

same_or_stop() { # WHAT-WAS-COPIED FILE EXPECTED
    if ! cmp -s "$2" "$3"; then
        echo "after $1, $2 differs from $3" >&2
        exit 1
    fi
}

echo "Making the disks ..."
for n in "${sizes[@]}"; do
    make_disk "$n" "disk$n.raw"
    make_disk "$n" "target$n.raw" # the same count, other contents
done

# ---- /DF: disk to image ---------------------------------------------------------------------
echo "Timing diskqiv /A /DF beside dd bs=$track conv=fsync ($runs runs each) ..."
reset_df() { rm -f image.QIV copy.raw; }
# An image is the same for the same disk, so every later one must equal the first.
check_df() { same_or_stop "diskqiv /DF" image.QIV "image$df_n.QIV"; }
for n in "${sizes[@]}"; do
    export QIV_DRIVE_A=$work/disk$n.raw
    # One untimed run first: it warms the caches and proves the copy complete.
    reset_df
    measure "$qiv" /A /DF image
    size=$(stat -c %s image.QIV)
    if [ "$size" != $(((n + 1) * 516)) ]; then
        echo "the image of $n sectors has $size bytes" >&2
        exit 1
    fi
    mv image.QIV "image$n.QIV"
    df_n=$n
    pair "df-file-$n" reset_df check_df -- "$qiv" /A /DF image -- \
        dd if="$QIV_DRIVE_A" of=copy.raw bs=$track conv=fsync status=none
done
pair "df-file-$large-no-terminal" reset_df check_df -- --no-terminal "$qiv" /A /DF image -- \
    --no-terminal dd if="$QIV_DRIVE_A" of=copy.raw bs=$track conv=fsync status=none
unset QIV_DRIVE_A

# ---- /FD: image to disk ----------------------------------------------------------------------
echo "Timing diskqiv /A /FD onto a raw file beside dd bs=$track conv=notrunc,fsync ($runs runs each) ..."
# A regular file as drive A: diskqiv syncs it before it ends, as conv=fsync does.
reset_file() { cp "target$fd_n.raw" drive.raw && sync drive.raw; }
check_file() { same_or_stop "diskqiv /FD" drive.raw "disk$fd_n.raw"; }
export QIV_DRIVE_A=$work/drive.raw
for n in "${sizes[@]}"; do
    fd_n=$n
    warm_up reset_file check_file "$qiv" /A /FD "image$n"
    pair "fd-file-$n" reset_file check_file -- "$qiv" /A /FD "image$n" -- \
        dd if="disk$n.raw" of=drive.raw bs=$track conv=notrunc,fsync status=none
done
pair "fd-file-$large-no-terminal" reset_file check_file -- --no-terminal "$qiv" /A /FD "image$large" -- \
    --no-terminal dd if="disk$large.raw" of=drive.raw bs=$track conv=notrunc,fsync status=none
unset QIV_DRIVE_A

# A block device: diskqiv writes it past the page cache and synchronously, as oflag=direct,dsync
# does.
runs=$loop_runs
echo "Timing diskqiv /A /FD onto a loop device beside dd bs=$track oflag=direct,dsync ($runs runs each) ..."
reset_loop() { dd if="target$fd_n.raw" of="$loop_device" bs=1M oflag=direct conv=fsync status=none; }
check_loop() { same_or_stop "diskqiv /FD" "$loop_device" "disk$fd_n.raw"; }
loop_ok=0
cp "target$small.raw" loop.raw
if loop_device=$(losetup -f --show loop.raw 2>/dev/null); then
    losetup -d "$loop_device"
    loop_device=""
    loop_ok=1
    for n in "${sizes[@]}"; do
        fd_n=$n
        cp "target$n.raw" loop.raw
        loop_device=$(losetup -f --show loop.raw)
        export QIV_DRIVE_A=$loop_device
        warm_up reset_loop check_loop "$qiv" /A /FD "image$n"
        pair "fd-loop-$n" reset_loop check_loop -- "$qiv" /A /FD "image$n" -- \
            dd if="disk$n.raw" of="$loop_device" bs=$track oflag=direct,dsync status=none
        losetup -d "$loop_device"
        loop_device=""
    done
    unset QIV_DRIVE_A
else
    echo "  skipped: no loop device can be attached here (needs root and /dev/loop-control)"
fi

# ---- Checksum --------------------------------------------------------------------------------
if [ $checksum_built = 1 ]; then
    echo "Running the checksum micro-benchmark ..."
    "$build/bench/checksum_bench" --benchmark_min_time=0.5 --benchmark_out="$out/checksum.csv" \
        --benchmark_out_format=csv >"$out/checksum.txt" 2>&1
fi

# ---- The table -------------------------------------------------------------------------------
heading "Time, diskqiv beside dd of one track a request (medians of $file_runs on files, $loop_runs on a loop device; pseudo-terminal)"
for n in "${sizes[@]}"; do
    ratio_row "df-file-$n" "/DF $n sectors, raw file, vs dd conv=fsync"
done
for n in "${sizes[@]}"; do
    ratio_row "fd-file-$n" "/FD $n sectors, raw file, vs dd conv=notrunc,fsync"
done
if [ $loop_ok = 1 ]; then
    for n in "${sizes[@]}"; do
        ratio_row "fd-loop-$n" "/FD $n sectors, loop device, vs dd oflag=direct,dsync"
    done
else
    row "/FD onto a loop device" "" "" "" "ratio <= 1.3" "skipped: no loop device"
fi

heading "Time linear in sectors: time $large / time $small, diskqiv's against dd's in the same run"
linear_row() { # PREFIX CASE
    local q d f
    q=$(ratio "${qiv_s[$1-$large]}" "${qiv_s[$1-$small]}")
    d=$(ratio "${dd_s[$1-$large]}" "${dd_s[$1-$small]}")
    f=$(ratio "$q" "$d")
    row "$2 (diskqiv / dd)" "$q" "$d" "$f" "0.85 to 1.15" "$(between "$f" 0.85 1.15)"
}
linear_row df-file "/DF raw file"
linear_row fd-file "/FD raw file"
if [ $loop_ok = 1 ]; then
    linear_row fd-loop "/FD loop device"
fi

heading "Peak resident memory of diskqiv (KiB; median of its runs, highest in brackets)"
highest() { printf '%s\n' $1 | sort -n | tail -1; }
memory_rows() { # DIRECTION KEYS-OF-SMALL KEYS-OF-LARGE
    local small_all="" large_all="" k
    for k in $2; do small_all+=" ${qiv_rss[$k]}"; done
    for k in $3; do large_all+=" ${qiv_rss[$k]}"; done
    local sm lm sh lh growth
    sm=$(median $small_all) lm=$(median $large_all)
    sh=$(highest "$small_all") lh=$(highest "$large_all")
    row "$1, $small sectors" "$sm ($sh)" "" "" "< 4096" "$(at_most "$sh" 4095)"
    row "$1, $large sectors" "$lm ($lh)" "" "" "< 4096" "$(at_most "$lh" 4095)"
    growth=$((lm - sm))
    # The peak of one size varies by up to ~200 KiB from run to run (where the loader's pages
    # land); a buffer that grew with the disk would add megabytes.
    row "$1, $large minus $small sectors" "$growth" "" "" "flat, +- 256" "$(between "$growth" -256 256)"
}
memory_rows "/DF" "df-file-$small" "df-file-$large"
fd_small="fd-file-$small" fd_large="fd-file-$large"
if [ $loop_ok = 1 ]; then
    fd_small+=" fd-loop-$small" fd_large+=" fd-loop-$large"
fi
memory_rows "/FD" "$fd_small" "$fd_large"

heading "Diagnostics (no targets)"
row "/DF $large, no terminal at all, vs dd" "$(seconds_of "${qiv_s[df-file-$large-no-terminal]}")" \
    "$(seconds_of "${dd_s[df-file-$large-no-terminal]}")" \
    "$(ratio "${qiv_s[df-file-$large-no-terminal]}" "${dd_s[df-file-$large-no-terminal]}")" "" ""
row "/FD $large raw file, no terminal at all, vs dd" "$(seconds_of "${qiv_s[fd-file-$large-no-terminal]}")" \
    "$(seconds_of "${dd_s[fd-file-$large-no-terminal]}")" \
    "$(ratio "${qiv_s[fd-file-$large-no-terminal]}" "${dd_s[fd-file-$large-no-terminal]}")" "" ""
if [ $checksum_built = 1 ]; then
    rate=$(awk -F, '$1 == "\"BM_ChecksumOfRandomSector\"" {print $6}' "$out/checksum.csv")
    row "checksum of this tree (MB/s)" "$(awk -v r="$rate" 'BEGIN {printf "%.0f", r / 1e6}')" \
        "" "" "" ""
    row "  its share of /DF $large (%)" "$(awk -v r="$rate" -v t="${qiv_s[df-file-$large]}" \
        -v n="$large" \
        'BEGIN {printf "%.1f", 100 * n * 512 / r / t}')" "" "" "" ""
fi

{
    echo
    printf '%-56s %8s %8s %7s  %-14s %s\n' "case" "diskqiv (s)" "dd (s)" "figure" "target" "met?"
    printf '%s\n' "${table[@]}"
} | tee "$out/table.txt"
