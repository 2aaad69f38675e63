# The box of disks, inside the floppy VM (busybox sh): qivtool batch of /dev/fd0 into /work/box,
# the disks changed by the harness before the keys it types; a copy of the bag is taken after
# every disk the batch reports, and the batch is interrupted (SIGTERM: a job this shell starts in
# the background has SIGINT ignored, which the batch keeps so) as soon as it reads disk 4 (its
# image in work/), by a watch of its own that no copy holds up. Standard error stays on the
# terminal: the prompts are read there. Prints "status: N" (and "missed: ..." when disk 4 was done
# before the interrupt came) and tars the copies into /work/snaps.tar for the host to judge.
qivtool batch --retries 2 /dev/fd0 /work/box >/work/batch.out &
pid=$!
(
    while kill -0 $pid 2>/dev/null; do
        if [ -f /work/box/work/DISK-0004.QIV ]; then
            kill -TERM $pid
            exit
        fi
        if [ -f /work/box/data/DISK-0004.QIV ]; then
            echo "missed: disk 4 was finished before the interrupt"
            kill -KILL $pid
            exit
        fi
        sleep 0.01
    done
) &
taken=0
while kill -0 $pid 2>/dev/null; do
    done_disks=$(grep -c '^disk [0-9]*: ' /work/batch.out)
    if [ "$taken" -lt "$done_disks" ]; then
        taken=$((taken + 1))
        cp -a /work/box /work/snap-$taken
    fi
    sleep 0.05
done
wait $pid
echo "status: $?"
wait
cp -a /work/box /work/snap-end
cd /work && tar -cf /work/snaps.tar snap-* batch.out
