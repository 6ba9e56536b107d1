#!/bin/sh
# Stops the rig Xorg server recorded in a state file by its own process id, after
# checking that the id still belongs to that server. Usage: stop-server.sh STATEFILE
state=$1
[ -f "$state" ] || { echo "no state file $state: nothing to stop"; exit 0; }
pid=$(sed -n 's/^pid=//p' "$state")
display=$(sed -n 's/^display=//p' "$state")
rm -f "$state"
[ -n "$pid" ] || { echo "no server was started"; exit 0; }
if ! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "Xorg $display "; then
    echo "pid $pid is no longer the server on $display: nothing to stop"
    exit 0
fi
exec "$(dirname "$0")/end-process.sh" "$pid" "server $display (pid $pid)"
