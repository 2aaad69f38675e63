# The box of disks, inside the floppy VM (busybox sh): qivtool batch of /dev/fd0 into /work/box,
# the disks changed by the harness before the keys it types; a copy of the bag is taken after
# every disk the batch reports, and the batch is interrupted (SIGINT) once it reads disk 4 (its
# image in work/). Standard error stays on the terminal: the prompts are read there.
# Prints "status: N" and tars the copies into /work/snaps.tar for the host to judge.
qivtool batch --retries 2 /dev/fd0 /work/box >/work/batch.out &
pid=$!
taken=0
while kill -0 $pid 2>/dev/null; do
    done_disks=$(grep -c '^disk [0-9]*: ' /work/batch.out)
    while [ "$taken" -lt "$done_disks" ]; do
        taken=$((taken + 1))
        cp -a /work/box /work/snap-$taken
    done
    if [ -f /work/box/work/DISK-0004.QIV ] && [ ! -f /work/interrupted ]; then
        kill -INT $pid
        : >/work/interrupted
    fi
    sleep 0.05
done
wait $pid
echo "status: $?"
cp -a /work/box /work/snap-end
cd /work && tar -cf /work/snaps.tar snap-* batch.out
