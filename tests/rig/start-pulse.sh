#!/bin/sh
# Starts a PulseAudio server of the rig's own in FOLDER: a null sink "ears" at 44.1 kHz
# whose monitor ("ears.monitor") records what it plays, and the native protocol on
# FOLDER/native for anonymous clients (PULSE_SERVER=unix:FOLDER/native). It needs no
# desktop session and lives on after this script; FOLDER/pid names it.
# Usage: start-pulse.sh FOLDER. Outside CI a server that cannot start is a skip (77).
folder=$1
[ -n "$folder" ] || { echo "usage: start-pulse.sh FOLDER"; exit 2; }
"$(dirname "$0")/stop-pulse.sh" "$folder" >/dev/null

unavailable() {
    echo "rig sound server in $folder: $1"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
command -v pulseaudio >/dev/null || unavailable "no pulseaudio on PATH (install pulseaudio)"
command -v pactl >/dev/null || unavailable "no pactl on PATH (install pulseaudio-utils)"

mkdir -p "$folder"
# The folder may be handed to clients of another account (the browsers' and the demo's
# as nobody): they reach the socket, and the server's own files stay its own.
chmod 755 "$folder"
HOME=$folder PULSE_RUNTIME_PATH=$folder PULSE_STATE_PATH=$folder/state \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=false --log-target=file:"$folder/log" \
    --load="module-null-sink sink_name=ears rate=44100" \
    --load="module-native-protocol-unix socket=$folder/native auth-anonymous=1" \
    </dev/null >"$folder/out" 2>&1 &
pid=$!
echo "$pid" >"$folder/pid"
# Bounded wait: about 10 s for the server to answer a client.
tries=0
while [ "$tries" -lt 50 ]; do
    kill -0 "$pid" 2>/dev/null || { tail -n 5 "$folder/log" "$folder/out"; unavailable "pulseaudio exited at start"; }
    if PULSE_SERVER=unix:$folder/native pactl info >/dev/null 2>&1; then
        chmod 666 "$folder/native"
        echo "rig sound server (pid $pid) on unix:$folder/native"
        exit 0
    fi
    tries=$((tries + 1))
    sleep 0.2
done
kill -KILL "$pid"
unavailable "pulseaudio did not answer within 10 s (see $folder/log)"
