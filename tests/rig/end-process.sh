#!/bin/sh
# Ends a process the rig started, or with "-PID" its whole process group: SIGTERM, a bounded
# wait of about 10 s, then SIGKILL. Says what it did, naming it WHAT; status 1 when it had
# to be killed. The caller has checked that the id is still its own.
# Usage: end-process.sh PID|-PGID WHAT
target=$1 what=$2
kill -TERM "$target"
tries=0
while kill -0 "$target" 2>/dev/null && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.2
done
if kill -0 "$target" 2>/dev/null; then
    kill -KILL "$target"
    echo "$what did not stop on SIGTERM; killed"
    exit 1
fi
echo "stopped $what"
