#!/usr/bin/env bash
# The box of five disks through qivtool batch on the Linux floppy driver, in one VM of floppy-vm's
# run-in-vm, the disks changed by the harness (--change-a): one whose sectors 100 to 109 never read,
# one without a FAT file system, the same again (the batch asks; answered no), one write-protected,
# and one interrupted (SIGTERM) while it is read. The bag is checked with the tests' validator after
# every disk and at the end; every image against its disk; the records' digests against sha256sum.
# One PASS or FAIL line a check.
#
# Usage: tests/floppy/batch_box.sh BUILD   (FLOPPY_VM: the harness; FLOPPY_OUT: where results go)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vm=${FLOPPY_VM:-$root/../shared/floppy-vm}
build=$(realpath "$1")
out=${FLOPPY_OUT:-$build/floppy-out}/batch-box
qivtool=$build/qivtool
bagcheck=$build/tests/floppy/bagcheck
rm -rf "$out" && mkdir -p "$out"
cd "$out" || exit 2

mkfs.fat -C bad.img 720 >/dev/null
echo "a letter" >letter.txt && mcopy -i bad.img letter.txt ::LETTER.TXT
head -c $((1440 * 512)) /dev/urandom >nofat.img
mkfs.fat -C ro.img 720 >/dev/null && mcopy -i ro.img letter.txt ::KEPT.TXT
mkfs.fat -C big.img 1440 >/dev/null && mcopy -i big.img letter.txt ::LETTER.TXT
head -c $((1200 * 1024)) /dev/urandom >fill && mcopy -i big.img fill ::FILL.BIN

"$vm/run-in-vm" --quiet --timeout 400 --mem 768 --out "$out/vm" --floppy bad.img \
    --blkdebug read:100-109 \
    --stdin xnxx --change-a 1:nofat.img --change-a 2:nofat.img --change-a 3:ro.img:ro \
    --change-a 4:big.img --bin "$qivtool" --put "$root/tests/floppy/batch_case.sh" \
    --get /work/snaps.tar:"$out/snaps.tar" -- vm:/bin/sh /work/batch_case.sh >run-in-vm.log 2>&1
echo $? >rc

failed=0
check() { # NAME CONDITION-STATUS WHAT
    if [ "$2" = 0 ]; then echo "PASS batch-box $1: $3"; else echo "FAIL batch-box $1: $3 (results in $out)"; failed=1; fi
}
tar -xf snaps.tar 2>/dev/null
[ -s batch.out ]
check ran $? "the VM ran the batch (run-in-vm $(cat rc)); it said: $(tr '\n' '|' <batch.out 2>/dev/null)"

for snap in snap-1 snap-2 snap-3 snap-4 snap-end; do
    problems=$("$bagcheck" "$snap" 2>&1)
    check "bag-$snap" $? "valid bag after ${snap#snap-} (${problems:-no problems}; $(ls "$snap/data" 2>/dev/null | tr '\n' ' '))"
done

status=$(sed -n 's/^status: //p' vm/stdout | head -1)
[ "$status" = 143 ]
check interrupted $? "the batch ended by SIGTERM in disk 4: status $status; disk 4's image in work/: $(ls snap-end/work 2>/dev/null | tr '\n' ' ')"
[ -f snap-end/work/DISK-0004.QIV ] && [ ! -e snap-end/data/DISK-0004.QIV ]
check in-hand $? "disk 4's image stays in work/, outside data/"

same() { # IMAGE RAW: the image extracted (zeros for sectors never read) is RAW
    "$qivtool" extract -f "$1" "$out/x.raw" >/dev/null 2>&1 && cmp -s "$out/x.raw" "$2"
}
cp bad.img bad-read.img && dd if=/dev/zero of=bad-read.img bs=512 seek=100 count=10 conv=notrunc 2>/dev/null
same snap-end/data/DISK-0001.QIV bad-read.img
check bad-sectors-image $? "disk 1 is the disk but for sectors 100-109: $(grep '^disk 1:' batch.out)"
[ -f snap-end/data/DISK-0001.QIV.map ] && [ ! -e snap-end/data/DISK-0002.QIV.map ]
check map $? "a map beside disk 1 alone, whose sectors were lost"
same snap-end/data/DISK-0002.QIV nofat.img && grep -q '^disk 2: DISK-0002.QIV: 720K, 0 of 1440 sectors lost, no FAT file system' batch.out
check not-fat $? "disk 2 byte for byte, no FAT: $(grep '^disk 2:' batch.out)"
grep -q '^disk 3: not kept, the same as DISK-0002.QIV' batch.out && ! grep -q "DISK-0002.QIV" <(ls snap-end/data | grep -v '^DISK-0002') 
check same-twice $? "the same disk again, answered no: $(grep '^disk 3: not' batch.out)"
same snap-end/data/DISK-0003.QIV ro.img && grep -q "write_protected='yes'" snap-end/data/DISK-0003.QIV.dfxml &&
    grep -q "write_protected='no'" snap-end/data/DISK-0002.QIV.dfxml
check write-protected $? "disk 3 (write-protected) byte for byte, its record says so and disk 2's not: $(grep -o "write_protected='[a-z]*'" snap-end/data/DISK-000[23].QIV.dfxml | tr '\n' ' ')"

records=0
for pair in 1:bad-read.img 2:nofat.img 3:ro.img; do
    n=${pair%%:*} raw=${pair#*:}
    record=snap-end/data/DISK-000$n.QIV.dfxml
    xmllint --noout "$record" 2>/dev/null &&
        grep -q "<hashdigest type='sha256'>$(sha256sum "$raw" | cut -d' ' -f1)</hashdigest>" "$record" || records=1
done
# Disk 1's runs: read all but sectors 100 to 109 (bytes 51200 to 56319), which are the run not read.
runs=$(sed -n '/<source>/,/<\/source>/p' snap-end/data/DISK-0001.QIV.dfxml | grep -o "<byte_run img_offset='[0-9]*' len='[0-9]*'" | tr '\n' ' ')
[ "$runs" = "<byte_run img_offset='0' len='51200' <byte_run img_offset='56320' len='680960' <byte_run img_offset='51200' len='5120' " ] || records=1
check records $records "records well-formed (xmllint), the disks' SHA-256 (sha256sum, zeros for sectors not read), disk 1's runs read and not read: $runs"
if command -v fiwalk >/dev/null; then
    fiwalk -X fiwalk.xml ro.img >/dev/null 2>&1
    # fiwalk's own virtual files ($MBR, $FAT1, ...) are none of the disk's.
    mine=$(grep -o '<filename>[^<]*</filename>' snap-end/data/DISK-0003.QIV.dfxml | sort | tr '\n' ' ')
    theirs=$(grep -o '<filename>[^$<][^<]*</filename>' fiwalk.xml | sort | tr '\n' ' ')
    [ -n "$mine" ] && [ "$mine" = "$theirs" ]
    check fiwalk $? "disk 3's files as fiwalk lists them: $mine"
fi
exit $failed
