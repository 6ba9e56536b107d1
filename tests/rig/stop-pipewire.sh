#!/bin/sh
# Stops the PipeWire that start-pipewire.sh started in FOLDER: its whole process group, after
# checking that the group's leader is still that session. Usage: stop-pipewire.sh FOLDER
folder=$1
[ -f "$folder/pid" ] || { echo "no PipeWire in $folder: nothing to stop"; exit 0; }
pid=$(cat "$folder/pid")
rm -f "$folder/pid" "$folder/native"
if ! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "dbus-run-session.* $folder"; then
    echo "pid $pid is no longer the PipeWire session of $folder: nothing to stop"
    exit 0
fi
kill -TERM "-$pid"
# Bounded wait: about 10 s, then the group is killed.
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.2
done
if kill -0 "-$pid" 2>/dev/null; then
    kill -KILL "-$pid"
    echo "PipeWire (process group $pid) did not stop on SIGTERM; killed"
    exit 1
fi
echo "stopped PipeWire (process group $pid)"
