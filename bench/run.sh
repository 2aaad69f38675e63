#!/usr/bin/env bash
# Times qiv beside dd doing the same work, measures qiv's peak memory, and runs the checksum
# micro-benchmark; prints one table at the end.
#
# Usage: bench/run.sh
#   QIV_BENCH_RUNS=N   runs of each command per pair (default 7; the medians are compared)
#
# Every qiv run has a pseudo-terminal as its console, drained, as a user's terminal would; dd runs
# through the same launcher so both pay the same start-up costs. The two commands of a pair take
# turns, and each starts from the same reset state (not timed).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-release
work=$root/bench/out/work
runs=${QIV_BENCH_RUNS:-7}

echo "Building the release binary and the benchmark tools in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qiv timed_run checksum_bench >/dev/null
qiv=$build/qiv
timed=$build/bench/timed_run

rm -rf "$work"
mkdir -p "$work"
cd "$work"

loop_device=""
cleanup() {
    if [ -n "$loop_device" ]; then
        losetup -d "$loop_device" 2>/dev/null || true
    fi
}
trap cleanup EXIT

table=()
add_row() { table+=("$(printf '%-46s %10s %10s %7s  %s' "$@")"); }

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
within() { awk -v r="$1" -v lo="$2" -v hi="$3" 'BEGIN {print (r >= lo && r <= hi) ? "ok" : "MISSED"}'; }

# Runs "$@" under the launcher; sets $seconds and $maxrss; a failing command stops the benchmark.
measure() {
    local line status
    line=$("$timed" "$@")
    status=${line##*status=}
    if [ "$status" != 0 ]; then
        echo "benchmark command failed with status $status: $*" >&2
        exit 1
    fi
    seconds=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
    maxrss=$(sed -E 's/.*maxrss_kib=([0-9]+).*/\1/' <<<"$line")
}

# pair LABEL RESET -- QIV-COMMAND... -- PEER-COMMAND...
# Alternates the two commands $runs times, RESET (a function name) before each; leaves the medians
# in $qiv_median and $peer_median.
pair() {
    local label=$1 reset=$2
    shift 3
    local qiv_command=() peer_command=()
    while [ "$1" != "--" ]; do
        qiv_command+=("$1")
        shift
    done
    shift
    peer_command=("$@")
    local qiv_times=() peer_times=() i
    for ((i = 0; i < runs; i++)); do
        # The order swaps every run, so a drift in the machine's speed favours neither.
        if ((i % 2 == 0)); then
            "$reset"
            measure "${qiv_command[@]}"
            qiv_times+=("$seconds")
            "$reset"
            measure "${peer_command[@]}"
            peer_times+=("$seconds")
        else
            "$reset"
            measure "${peer_command[@]}"
            peer_times+=("$seconds")
            "$reset"
            measure "${qiv_command[@]}"
            qiv_times+=("$seconds")
        fi
    done
    qiv_median=$(median "${qiv_times[@]}")
    peer_median=$(median "${peer_times[@]}")
    echo "  $label: qiv ${qiv_times[*]} / peer ${peer_times[*]}"
}

echo "Making the disks ..."
for n in 1 720 2880 32767; do
    make_disk "$n" "disk$n.raw"
done
for n in 2880 32767; do
    make_disk "$n" "target$n.raw" # the same count, other contents
done

# ---- /DF: disk to image ---------------------------------------------------------------------
echo "Timing qiv /A /DF beside dd ($runs runs each) ..."
reset_df() { rm -f image.QIV copy.raw; }
declare -A df_median
for n in 1 2880 32767; do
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
    pair "DF $n vs dd bs=512" reset_df -- "$qiv" /A /DF image -- \
        dd if="$QIV_DRIVE_A" of=copy.raw bs=512 conv=fsync status=none
    df_median[$n]=$qiv_median
    if [ "$n" != 1 ]; then
        r=$(ratio "$qiv_median" "$peer_median")
        add_row "qiv /A /DF, $n sectors vs dd bs=512" "$qiv_median" "$peer_median" "$r" \
            "$(within "$r" 0 1.5) (<= 1.5)"
        pair "DF $n vs dd bs=1M" reset_df -- "$qiv" /A /DF image -- \
            dd if="$QIV_DRIVE_A" of=copy.raw bs=1M conv=fsync status=none
        add_row "qiv /A /DF, $n sectors vs dd bs=1M" "$qiv_median" "$peer_median" \
            "$(ratio "$qiv_median" "$peer_median")" "(for scale)"
        # What the console costs: the same pair with no terminal at all.
        pair "DF $n no terminal vs dd bs=512" reset_df -- \
            --no-terminal "$qiv" /A /DF image -- \
            --no-terminal dd if="$QIV_DRIVE_A" of=copy.raw bs=512 conv=fsync status=none
        add_row "  the same with no terminal (diagnostic)" "$qiv_median" "$peer_median" \
            "$(ratio "$qiv_median" "$peer_median")" ""
    else
        add_row "qiv /A /DF, 1 sector (start-up and close)" "$qiv_median" "$peer_median" \
            "$(ratio "$qiv_median" "$peer_median")" "(fixed cost)"
    fi
done
unset QIV_DRIVE_A
linear=$(ratio "${df_median[32767]}" "${df_median[2880]}")
add_row "DF time 32767 / time 2880 (ideal 11.38)" "" "" "$linear" \
    "$(within "$linear" 9.67 13.08) (11.38 +- 15 %)"
# The same with the start-up and close of a 1-sector copy taken out of both: the cost per sector.
slope=$(awk -v a="${df_median[32767]}" -v b="${df_median[2880]}" -v f="${df_median[1]}" \
    'BEGIN {printf "%.2f", (a - f) / (b - f)}')
add_row "  the same less the 1-sector time" "" "" "$slope" \
    "$(within "$slope" 9.67 13.08) (11.38 +- 15 %)"

# ---- /FD: image to disk ----------------------------------------------------------------------
echo "Timing qiv /A /FD beside dd ($runs runs each) ..."
check_written() {
    if ! cmp -s "$1" "$2"; then
        echo "after /FD, $1 differs from $2" >&2
        exit 1
    fi
}
# A regular file as drive A: qiv syncs it once at the end, as conv=fdatasync does.
reset_file() { cp "target$fd_n.raw" drive.raw && sync drive.raw; }
for n in 2880 32767; do
    fd_n=$n
    export QIV_DRIVE_A=$work/drive.raw
    reset_file
    measure "$qiv" /A /FD "image$n"
    check_written drive.raw "disk$n.raw"
    pair "FD $n file" reset_file -- "$qiv" /A /FD "image$n" -- \
        dd if="disk$n.raw" of=drive.raw bs=512 conv=notrunc,fdatasync status=none
    r=$(ratio "$qiv_median" "$peer_median")
    add_row "qiv /A /FD, $n sectors, raw file vs dd" "$qiv_median" "$peer_median" "$r" \
        "$(within "$r" 0 1.5) (<= 1.5)"
    pair "FD $n file no terminal" reset_file -- --no-terminal "$qiv" /A /FD "image$n" -- \
        --no-terminal dd if="disk$n.raw" of=drive.raw bs=512 conv=notrunc,fdatasync status=none
    add_row "  the same with no terminal (diagnostic)" "$qiv_median" "$peer_median" \
        "$(ratio "$qiv_median" "$peer_median")" ""
done

# A block device is written with O_DIRECT | O_DSYNC, sector by sector, as oflag=direct,dsync does.
reset_loop() { dd if="target$fd_n.raw" of="$loop_device" bs=1M oflag=direct conv=fsync status=none; }
if losetup -f >/dev/null 2>&1; then
    for n in 2880 32767; do
        fd_n=$n
        cp "target$n.raw" loop.raw
        loop_device=$(losetup -f --show loop.raw)
        export QIV_DRIVE_A=$loop_device
        reset_loop
        measure "$qiv" /A /FD "image$n"
        check_written "$loop_device" "disk$n.raw"
        pair "FD $n loop" reset_loop -- "$qiv" /A /FD "image$n" -- \
            dd if="disk$n.raw" of="$loop_device" bs=512 oflag=direct,dsync status=none
        losetup -d "$loop_device"
        loop_device=""
        r=$(ratio "$qiv_median" "$peer_median")
        add_row "qiv /A /FD, $n sectors, loop device vs dd" "$qiv_median" "$peer_median" "$r" \
            "$(within "$r" 0 1.5) (<= 1.5)"
    done
    unset QIV_DRIVE_A
else
    add_row "qiv /A /FD, loop device" "" "" "" "skipped: no free loop device"
fi

# ---- Peak memory -----------------------------------------------------------------------------
echo "Measuring peak memory ..."
declare -A rss_median rss_range
for n in 720 32767; do
    export QIV_DRIVE_A=$work/disk$n.raw
    values=()
    for ((i = 0; i < runs; i++)); do
        rm -f image.QIV
        measure "$qiv" /A /DF image
        values+=("$maxrss")
    done
    rss_median[$n]=$(median "${values[@]}")
    rss_range[$n]="$(printf '%s\n' "${values[@]}" | sort -n | sed -n '1p;$p' | paste -sd-)"
    echo "  DF $n peak KiB: ${values[*]}"
done
unset QIV_DRIVE_A
for n in 720 32767; do
    verdict=$(awk -v k="${rss_median[$n]}" 'BEGIN {print (k < 4096) ? "ok" : "MISSED"}')
    add_row "peak memory of qiv /A /DF, $n sectors (KiB)" "${rss_median[$n]}" "" "" \
        "$verdict (< 4096); runs ${rss_range[$n]}"
done
growth=$((rss_median[32767] - rss_median[720]))
# The peak of one size varies by up to ~200 KiB from run to run (where the loader's pages land);
# a buffer that grew with the disk would add megabytes.
add_row "peak memory 32767 minus 720 (KiB)" "$growth" "" "" \
    "$(awk -v g="$growth" 'BEGIN {print (g <= 256 && g >= -256) ? "ok" : "MISSED"}') (same, +- 256)"

# ---- Checksum --------------------------------------------------------------------------------
echo "Running the checksum micro-benchmark ..."
"$build/bench/checksum_bench" --benchmark_min_time=0.5 --benchmark_out=checksum.csv \
    --benchmark_out_format=csv
rate=$(awk -F, '$1 == "\"BM_ChecksumOfRandomSector\"" {print $6}' checksum.csv)
checksum_seconds=$(awk -v r="$rate" 'BEGIN {printf "%.6f", 32767 * 512 / r}')
share=$(awk -v c="$checksum_seconds" -v t="${df_median[32767]}" 'BEGIN {printf "%.1f", 100 * c / t}')
add_row "checksum throughput (MB/s)" "$(awk -v r="$rate" 'BEGIN {printf "%.0f", r / 1e6}')" "" "" ""
add_row "checksum of 32767 sectors, share of /DF (%)" "$share" "" "" \
    "$(awk -v s="$share" 'BEGIN {print (s < 10) ? "ok" : "MISSED"}') (not the bottleneck)"

echo
printf '%-46s %10s %10s %7s  %s\n' "case" "qiv (s)" "peer (s)" "ratio" "target"
printf '%s\n' "${table[@]}"
