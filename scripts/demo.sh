#!/usr/bin/env bash
# The main job on a built-in example: a 1.44 MB FAT12 floppy with a few files is copied into an
# image file, the image is written back onto a second, freshly formatted floppy, and the two
# floppies are compared. Raw floppy image files stand in for drive A:.
# Usage: scripts/demo.sh DISKQIV_BINARY WORK_DIR
set -euo pipefail

diskqiv=$(realpath "$1")
qivtool=$(dirname "$diskqiv")/qivtool
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

if [ -t 1 ] && [ -z "${NO_COLOR:-}" ]; then
    step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
    step() { printf '\n== %s\n' "$*"; }
fi

step "Making a 1.44 MB FAT12 floppy, source.img, with a few files on it"
mkfs.fat -C -n SOURCE -i 1234ABCD source.img 1440 >/dev/null
printf 'Letters kept on a floppy since 1991.\r\n' >LETTER.TXT
seq 1 4000 >NUMBERS.TXT
head -c 300000 /dev/urandom >PHOTO.BIN
mcopy -i source.img LETTER.TXT NUMBERS.TXT PHOTO.BIN ::
mmd -i source.img ::/ARCHIVE
mcopy -i source.img LETTER.TXT ::/ARCHIVE/OLD.TXT
mdir -i source.img ::

step "diskqiv /A /DF backup   (drive A: is source.img)"
QIV_DRIVE_A=source.img "$diskqiv" /A /DF backup
echo
ls -l backup.QIV

if [ -x "$qivtool" ]; then
    step "qivtool verify backup.QIV   (every checksum, the length, the digests)"
    "$qivtool" verify backup.QIV
fi

step "Making a second, freshly formatted 1.44 MB floppy, target.img"
mkfs.fat -C -n BLANK -i 5678EF01 target.img 1440 >/dev/null

step "diskqiv /A /FD backup   (drive A: is now target.img)"
QIV_DRIVE_A=target.img "$diskqiv" /A /FD backup
echo

if [ -x "$qivtool" ]; then
    step "qivtool compare backup.QIV target.img   (the restored floppy against the image)"
    "$qivtool" compare backup.QIV target.img
fi

step "Comparing the two floppies"
if cmp source.img target.img; then
    echo "The two floppies are equal, sector for sector."
else
    echo "The floppies differ." >&2
    exit 1
fi

step "The files on the restored floppy"
mdir -i target.img ::
mdir -i target.img ::/ARCHIVE
echo
echo "Files left in $work"
