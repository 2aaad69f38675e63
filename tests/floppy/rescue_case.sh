# One case of run.sh, inside the floppy VM (busybox sh): a qivtool rescue of /dev/fd0 and the
# floppy driver's error policy read before, during and after it. /work/case.env gives
#   POLICY   the policy set before the rescue ("abort read_track reset recal reporting"), or empty
#   RETRIES  the rescue's --retries
#   SIGNAL   the signal sent to the rescue while it runs (a name as kill takes it), or empty
#   BESIDE   a command run while the rescue runs, or empty
#   AFTER    a command run once the rescue has ended, or empty
# Prints one line for each reading ("before:", "during:", "beside:", "status:", "left:", "after:")
# and then what the commands wrote, each line behind the command's name ("beside>", "after>",
# "rescue>").
. /work/case.env
drive=/dev/fd0
[ -z "$POLICY" ] || fdprobe set-policy $drive $POLICY
echo "before: $(fdprobe policy $drive)"
fdprobe run /work/pid /work/rescue.out -- \
    qivtool rescue --retries "$RETRIES" $drive /work/r.QIV >/work/status &
echo "during: $(fdprobe wait-single $drive 60)"
if [ -n "$BESIDE" ]; then
    $BESIDE >/work/beside.out 2>&1
    echo "beside: $(fdprobe policy $drive)"
fi
if [ -n "$SIGNAL" ]; then
    # Well into its passes over the sectors that never read.
    sleep 2
    kill -s "$SIGNAL" "$(cat /work/pid)"
fi
wait
echo "status: $(cat /work/status)"
echo "left: $(fdprobe policy $drive)"
[ -z "$AFTER" ] || $AFTER >/work/after.out 2>&1
echo "after: $(fdprobe policy $drive)"
for name in beside after rescue; do
    [ ! -f /work/$name.out ] || sed "s/^/$name> /" /work/$name.out
done
