#!/bin/sh
# Starts one rig Wayland compositor with Xwayland (sway or mutter, headless) with outputs
# of the given sizes, waits until its Xwayland answers, lets root's and nobody's clients
# in, and records display, pid, user, runtime folder and Wayland socket in the state file;
# the compositor lives on after this script.
# Usage: start-compositor.sh sway|mutter WxH[,WxH] STATEFILE LOGFILE
# When it cannot start, the state file says why; outside CI that is a skip (status 77),
# under CI=true a failure.
kind=$1 outputs=$2 state=$3 log=$4
# A compositor left by an interrupted run (its cleanup never ran) goes first.
"$(dirname "$0")/stop-compositor.sh" "$state" >/dev/null
rm -f "$state"

unavailable() {
    echo "unavailable=$1" >"$state"
    echo "rig compositor $kind $outputs: $1"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}

# sway refuses to run as root, and its Xwayland takes only clients of its own user.
user=nobody group=nogroup
# The desktop's colour, which no scene draws: every output shows it where no window
# covers it.
desktopColour=2e5a88

[ "$(id -u)" -eq 0 ] || unavailable "the rig runs compositors as another user and needs root; not root"
for program in "$kind" Xwayland xrandr xhost setpriv; do
    command -v "$program" >/dev/null || unavailable "no $program on PATH"
done
[ "$kind" = mutter ] && { command -v dbus-run-session >/dev/null || unavailable "no dbus-run-session on PATH"; }

# X sockets of every server live in /tmp/.X11-unix. A compositor that makes the folder
# itself leaves it owned by its own user without the sticky bit, and other users' X
# servers then cannot put their sockets there: it must exist as the system makes it.
mkdir -p /tmp/.X11-unix && chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix ||
    unavailable "cannot make /tmp/.X11-unix root's with mode 1777"

# The compositor's private runtime folder: its Wayland socket, its configuration, a home.
runtime=$(mktemp -d /tmp/orrery-wl-XXXXXX) || unavailable "cannot make a runtime folder"
echo "runtime=$runtime" >"$state"
mkdir "$runtime/home"

case $kind in
sway)
    count=0 x=0 lines=
    for size in $(echo "$outputs" | tr ',' ' '); do
        count=$((count + 1))
        lines="${lines}output HEADLESS-$count mode $size position $x 0 bg #$desktopColour solid_color
"
        x=$((x + ${size%x*}))
    done
    printf 'xwayland enable\n%s' "$lines" >"$runtime/config"
    chown -R "$user:$group" "$runtime"
    chmod 700 "$runtime"
    setpriv --reuid="$user" --regid="$group" --clear-groups \
        env -i XDG_RUNTIME_DIR="$runtime" HOME="$runtime/home" PATH=/usr/bin:/bin \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_HEADLESS_OUTPUTS="$count" sway -c "$runtime/config" </dev/null >"$log" 2>&1 &
    pid=$!
    asUser() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }
    ;;
mutter)
    monitors=
    for size in $(echo "$outputs" | tr ',' ' '); do
        monitors="$monitors --virtual-monitor $size"
    done
    chmod 700 "$runtime"
    # mutter runs inside its own session bus; the shell gives its pid, then becomes mutter.
    env -i XDG_RUNTIME_DIR="$runtime" HOME="$runtime/home" PATH=/usr/bin:/bin \
        dbus-run-session -- sh -c "echo \$\$ >'$runtime/pid'; exec mutter --headless $monitors --wayland" \
        </dev/null >"$log" 2>&1 &
    user=root
    asUser() { XAUTHORITY=$(ls "$runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1) "$@"; }
    ;;
*)
    unavailable "no compositor named $kind"
    ;;
esac
session=$!
echo "session=$session" >>"$state"

# Bounded wait: about 30 s for the compositor to take its X display numbers (its own pid in
# their lock files; mutter takes a second one for its own services, above the public one),
# and for its Xwayland to answer a client of its user.
tries=0 display= pid=
while [ "$tries" -lt 150 ]; do
    kill -0 "$session" 2>/dev/null || break
    if [ -z "$pid" ]; then
        [ "$kind" = sway ] && pid=$session
        [ "$kind" = mutter ] && pid=$(cat "$runtime/pid" 2>/dev/null)
    fi
    if [ -n "$pid" ] && [ -z "$display" ]; then
        for lock in $(ls /tmp/.X*-lock 2>/dev/null | sort -V); do
            if [ "$( { tr -d ' \n\0' <"$lock"; } 2>/dev/null)" = "$pid" ]; then
                display=${lock#/tmp/.X}
                display=:${display%-lock}
                break
            fi
        done
    fi
    if [ -n "$display" ] &&
        asUser env DISPLAY="$display" xhost +si:localuser:root +si:localuser:nobody >/dev/null 2>&1 &&
        xrandr -display "$display" -q >"$log.modes" 2>/dev/null; then
        wayland=$(cd "$runtime" && ls wayland-* | grep -v lock | head -n 1)
        printf 'display=%s\npid=%s\nuser=%s\nwayland=%s\n' "$display" "$pid" "$user" "$wayland" >>"$state"
        echo "rig compositor $kind $outputs: Xwayland $display (compositor pid $pid, user $user)"
        grep -v disconnected "$log.modes"
        exit 0
    fi
    tries=$((tries + 1))
    sleep 0.2
done
tail -n 5 "$log"
if kill -0 "$session" 2>/dev/null; then
    "$(dirname "$0")/stop-compositor.sh" "$state" >/dev/null
    unavailable "$kind did not offer an Xwayland display within 30 s (see $log)"
fi
"$(dirname "$0")/stop-compositor.sh" "$state" >/dev/null
unavailable "$kind exited at start (see $log)"
