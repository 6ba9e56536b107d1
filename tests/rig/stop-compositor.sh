#!/bin/sh
# Stops the rig compositor recorded in a state file by its own process id (its Xwayland
# goes with it), after checking that the id still belongs to a process of that runtime
# folder, then removes the folder. Usage: stop-compositor.sh STATEFILE
state=$1
[ -f "$state" ] || { echo "no state file $state: nothing to stop"; exit 0; }
runtime=$(sed -n 's/^runtime=//p' "$state")
pid=$(sed -n 's/^pid=//p' "$state")
session=$(sed -n 's/^session=//p' "$state")
rm -f "$state"
case $runtime in
/tmp/orrery-wl-*) ;;
*) echo "no compositor was started"; exit 0 ;;
esac
[ -n "$pid" ] || pid=$(cat "$runtime/pid" 2>/dev/null)

# Whether the process runs with this runtime folder: a pid taken over by another
# process since is left alone.
ours() {
    [ -n "$1" ] && { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$runtime"
}

# Ends one process of ours (end-process.sh); any that had to be killed fails the stop.
stopped=0
end() {
    ours "$1" || return 0
    "$(dirname "$0")/end-process.sh" "$1" "pid $1" || stopped=1
}

# The compositor first; mutter's session bus then ends by itself.
end "$pid"
end "$session"
rm -rf "$runtime"
echo "stopped the compositor of $runtime (pid ${pid:-none})"
exit "$stopped"
