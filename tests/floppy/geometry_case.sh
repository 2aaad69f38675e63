# One case of geometry.sh, inside the floppy VM (busybox sh): diskqiv and qivtool on a disk of one
# format, and what the floppy driver reads the drive by (fdprobe geometry) before, between and
# after the runs. /work/case.env gives
#   KIND     roundtrip: /DF, rescue, compare and /FD onto drive B, each run to its end
#            refused: /DF through DRIVE, which must refuse the disk
#            signal: /DF stopped by SIGNAL while the drive is set to the disk's format
#            named: a rescue told the format (--geometry FORMAT) of a disk whose first sector never
#            reads, which the driver refuses to open
#            beside: AFTER run beside a rescue that holds the drive set to the disk's format,
#            which SIGTERM then ends
#   DRIVE    the path diskqiv reads as drive A (a format node is made when it is missing)
#   SECT     the disk's sectors a track
#   SIGNAL   the signal for KIND signal
#   FORMAT   the format for KIND named
#   USERS    a geometry a user set before the runs ("size sect head ..."), or empty
#   AFTER    a command run after the case's runs, or empty
# Prints "before:", "left:" and "after:" geometries, "status NAME:" for each run, and each run's
# words behind "NAME> ".
. /work/case.env
fd=/dev/fd0
case $DRIVE in
/dev/fd0u*) [ -e "$DRIVE" ] || mknod "$DRIVE" b 2 "$MINOR" ;;
esac
[ -z "$USERS" ] || fdprobe set-geometry $fd $USERS
# The driver detects the disk's format at the first open that reads.
dd if=$fd of=/dev/null bs=512 count=1 2>/dev/null
echo "before: $(fdprobe geometry $fd)"
run() { # NAME PROGRAM ARGS...
    name=$1
    shift
    echo "status $name: $(fdprobe run /work/$name.pid /work/$name.out -- "$@")"
    echo "geometry after $name: $(fdprobe geometry $fd)"
}
case $KIND in
roundtrip)
    run df env QIV_DRIVE_A="$DRIVE" diskqiv /A /DF /work/copy
    ls /work/copy.QIV.part 2>/dev/null | sed 's/^/kept: /'
    run rescue qivtool rescue --no-record --retries 1 "$DRIVE" /work/r.QIV
    run compare qivtool compare /work/copy.QIV "$DRIVE"
    run fd diskqiv /B /FD /work/copy
    ;;
refused)
    run df env QIV_DRIVE_A="$DRIVE" diskqiv /A /DF /work/copy
    ls /work/copy.QIV /work/copy.QIV.part 2>/dev/null | sed 's/^/kept: /'
    ;;
signal)
    fdprobe run /work/pid /work/df.out -- env QIV_DRIVE_A="$DRIVE" diskqiv /A /DF /work/copy \
        >/work/status &
    echo "during: $(fdprobe wait-geometry $fd "$SECT" 60)"
    kill -s "$SIGNAL" "$(cat /work/pid)"
    wait
    echo "status df: $(cat /work/status)"
    ls /work/copy.QIV /work/copy.QIV.part 2>/dev/null | sed 's/^/left over: /'
    ;;
named)
    run rescue qivtool rescue --no-record --retries 1 --geometry "$FORMAT" $fd /work/r.QIV
    ;;
beside)
    fdprobe run /work/pid /work/rescue.out -- \
        qivtool rescue --no-record --retries 1000000 $fd /work/r.QIV >/work/status &
    echo "during: $(fdprobe wait-geometry $fd "$SECT" 60)"
    run beside $AFTER
    AFTER=
    kill -s TERM "$(cat /work/pid)"
    wait
    echo "status rescue: $(cat /work/status)"
    ;;
esac
echo "left: $(fdprobe geometry $fd)"
if [ -n "$AFTER" ]; then
    $AFTER >/work/after.out 2>&1
    echo "status after: $?"
fi
echo "after: $(fdprobe geometry $fd)"
for name in df rescue compare fd beside after; do
    [ ! -f /work/$name.out ] || sed "s/^/$name> /" /work/$name.out
done
