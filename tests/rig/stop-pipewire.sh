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
exec "$(dirname "$0")/end-process.sh" "-$pid" "PipeWire (process group $pid)"
