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
exec "$(dirname "$0")/end-process.sh" "$pid" "sound server (pid $pid)"
