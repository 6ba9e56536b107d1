#!/bin/sh
# Stops the rig's PulseAudio server that start-pulse.sh started in FOLDER, by its own
# process id, after checking that the id is still that server. Usage: stop-pulse.sh FOLDER
folder=$1
[ -f "$folder/pid" ] || { echo "no sound server in $folder: nothing to stop"; exit 0; }
pid=$(cat "$folder/pid")
rm -f "$folder/pid"
if ! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "socket=$folder/native"; then
    echo "pid $pid is no longer the sound server of $folder: nothing to stop"
    exit 0
fi
kill -TERM "$pid"
# Bounded wait: about 10 s, then the server is killed.
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "sound server (pid $pid) did not stop on SIGTERM; killed"
    exit 1
fi
echo "stopped sound server (pid $pid)"
