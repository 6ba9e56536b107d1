#!/bin/sh
# Starts PipeWire in FOLDER as a desktop's sound server, headless: PipeWire, its session
# manager (WirePlumber, on a D-Bus session bus of its own) and its PulseAudio service, with
# a null sink "ears" at 44.1 kHz, the default, whose monitor ("ears.monitor") records what
# it plays; PulseAudio clients reach it on FOLDER/native (PULSE_SERVER=unix:FOLDER/native),
# as they reach start-pulse.sh's server. It lives on after this script; FOLDER/pid names its
# process group. Usage: start-pipewire.sh FOLDER. Outside CI a server that cannot start is a
# skip (77).
folder=$1
[ -n "$folder" ] || { echo "usage: start-pipewire.sh FOLDER"; exit 2; }
"$(dirname "$0")/stop-pipewire.sh" "$folder" >/dev/null

unavailable() {
    echo "rig PipeWire in $folder: $1"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
for program in pipewire wireplumber pipewire-pulse dbus-run-session setsid pactl; do
    command -v "$program" >/dev/null ||
        unavailable "no $program on PATH (install pipewire pipewire-pulse wireplumber dbus pulseaudio-utils)"
done

mkdir -p "$folder/runtime"
# Clients of another account (the browsers' and the demo's as nobody) reach the socket.
chmod 755 "$folder" "$folder/runtime"
# The folder rides on the session's command line, so that stop-pipewire.sh can tell it.
XDG_RUNTIME_DIR=$folder/runtime HOME=$folder setsid dbus-run-session -- sh -c \
    'pipewire & sleep 0.3; wireplumber & pipewire-pulse & wait' "$folder" \
    </dev/null >"$folder/log" 2>&1 &
pid=$!
echo "$pid" >"$folder/pid"
server=unix:$folder/runtime/pulse/native
# Bounded waits: about 10 s for the PulseAudio service to answer, as long for the session
# manager to make the new sink the default.
tries=0
until PULSE_SERVER=$server pactl info >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { tail -n 5 "$folder/log"; unavailable "PipeWire exited at start"; }
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { "$(dirname "$0")/stop-pipewire.sh" "$folder"; unavailable "no answer within 10 s (see $folder/log)"; }
    sleep 0.2
done
PULSE_SERVER=$server pactl load-module module-null-sink sink_name=ears rate=44100 >/dev/null ||
    { "$(dirname "$0")/stop-pipewire.sh" "$folder"; unavailable "cannot make the null sink"; }
PULSE_SERVER=$server pactl set-default-sink ears
tries=0
until PULSE_SERVER=$server pactl info 2>/dev/null | grep -qx 'Default Sink: ears'; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { "$(dirname "$0")/stop-pipewire.sh" "$folder"; unavailable "the null sink never became the default"; }
    sleep 0.2
done
chmod 755 "$folder/runtime/pulse"
chmod 666 "$folder/runtime/pulse/native"
ln -sfn runtime/pulse/native "$folder/native"
echo "rig PipeWire (process group $pid) on unix:$folder/native"
