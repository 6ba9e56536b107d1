# The capture's part of scripts/bench, sourced by it: captureBench measures orrery-capture
# over the shipped data at two sizes and appends "capture ..." lines to the results;
# captureTargetRow and captureSection write its row of the targets and its section of
# docs/performance.md from those lines. Uses $top, $dir, $results, field, row and verdict
# of scripts/bench.

captureSizes=(640x480 1440x1080)

captureBench() {
    echo "== capture speed"
    cmake --build "$dir" -j "$(nproc)" --target orrery-capture >/dev/null
    local size log timing wall user system cpu video bytes
    for size in "${captureSizes[@]}"; do
        log=$dir/capture-$size.log
        timing=$dir/capture-$size.time
        if ! { TIMEFORMAT='%R %U %S'; time (cd "$top/data" &&
                "$dir/orrery-capture" --size "$size" "$dir/capture-$size.mp4" 2>"$log"); } \
                2>"$timing"; then
            echo "bench: the capture at $size failed:"; tail -n 3 "$log"
            continue
        fi
        read -r wall user system <"$timing"
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
        # The capture's own last line: "wrote FILE: N frames, S s in W s, X× real time".
        video=$(sed -n 's/.*frames, \([0-9.]*\) s in .*/\1/p' "$log" | tail -n 1)
        bytes=$(stat -c %s "$dir/capture-$size.mp4")
        echo "capture size=$size seconds=$wall speed=$(awk -v v="$video" -v w="$wall" \
            'BEGIN { printf "%.2f", v / w }') video=$video cpu=$cpu bytes=$bytes" | tee -a "$results"
        rm -f "$dir/capture-$size.mp4"
    done
}

captureTargetRow() {
    local speed
    speed=$(field "capture size=640x480" speed)
    row "capture speed at 640×480 ≥ 2× real time (video seconds ÷ wall seconds)" "≥ 2×" \
        "${speed:-?}×" "$(verdict "${speed:-0}" 2 ge)"
}

captureSection() {
    cat <<EOF
## Capture (\`orrery-capture\`)

The whole demo over the shipped data rendered offline into an MP4 file at 60 fps, as
\`scripts/capture\` does: OSMesa's llvmpipe draws each frame, libx264 (superfast,
zerolatency, CRF 26, 2 threads) and FFmpeg's AAC encoder encode on a thread of their own.
"speed" is the video's length over the wall time of the whole run (start-up and the
writing of the index included); "CPU" is the user and system time of all its threads. On
two cores drawing and encoding share the machine, so other work on it lowers the speed
directly.

| size | video s | wall s | speed | CPU s | file MiB |
|---|---|---|---|---|---|
EOF
    local size
    for size in "${captureSizes[@]}"; do
        row "$size" "$(field "capture size=$size" video)" "$(field "capture size=$size" seconds)" \
            "$(field "capture size=$size" speed)×" "$(field "capture size=$size" cpu)" \
            "$(awk -v b="$(field "capture size=$size" bytes)" 'BEGIN { printf "%.1f", b / 1048576 }')"
    done
    echo
}
