# The web edition's part of scripts/bench, sourced by it: webBench builds the web edition
# (scripts/web) and its frame helper, runs bench/web_bench.mjs in Debian's headless
# chromium and bench/web_engines_bench.mjs in the three engines the tests use, and appends
# their "web ..." lines to the results; webTargetRows and webSection
# write its rows of the targets and its section of docs/performance.md, beside the native
# frame rates of the same run. Uses $top, $dir, $results, field, row and verdict of
# scripts/bench.

webBench() {
    echo "== the web edition in headless chromium"
    "$top/scripts/web" --no-serve >/dev/null || { echo "bench: the web edition does not build"; return 0; }
    NODE_PATH=/usr/share/nodejs cmake --build "$top/build/web-build/cmake" -j "$(nproc)" \
        --target web_frames >/dev/null || return 0
    local modules=$dir/web-modules
    mkdir -p "$modules"
    if ! cmp -s "$top/tests/platform/web/package-lock.json" "$modules/package-lock.json" ||
        [ ! -d "$modules/node_modules/puppeteer-core" ]; then
        cp "$top/tests/platform/web/package.json" "$top/tests/platform/web/package-lock.json" "$modules/"
        (cd "$modules" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null) || return 0
    fi
    WEB_ROOT=$top/build/web WEB_FRAMES=$top/build/web-build/cmake/tests/platform/web WEB_DATA=$top/data \
    WEB_MODULES=$modules/node_modules node "$top/bench/web_bench.mjs" 5 2>/dev/null |
        grep '^web ' | tee -a "$results"
    echo "== the web edition in chromium, firefox and webkit"
    cmake --build "$dir" -j "$(nproc)" --target web_fixtures >/dev/null || return 0
    rm -rf "$modules/work"
    WEB_ROOT=$top/build/web WEB_FRAMES=$top/build/web-build/cmake/tests/platform/web WEB_DATA=$top/data \
    WEB_FIXTURES=$dir/tests/platform/web/web_fixtures WEB_WORK=$modules/work \
    WEB_MODULES=$modules/node_modules node "$top/bench/web_engines_bench.mjs" 5 5 2>/dev/null |
        grep '^web engine ' | tee -a "$results"
}

# One field of a "web engine NAME ..." line.
engineField() {
    sed -n "s/^web engine $1 .* $2=\([^ ]*\).*/\1/p" "$results" | head -1
}

# Web fps over the native game mode's median fps of the same scene.
webRatio() {
    awk -v w="$(field "web frames scene=$1" fps)" -v n="$(field "frames scene=$1 draw=immediate" median_fps)" \
        'BEGIN { if (n > 0 && w != "") printf "%.2f", w / n; else print "?" }'
}

webTargetRows() {
    local work worst=0 scene ratio ratios=() size
    work=$(for scene in orange blue green; do field "web frames scene=$scene" work_median_ms; done | sort -n | tail -1)
    for scene in orange blue green; do
        ratio=$(webRatio "$scene")
        ratios+=("$ratio")
        worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN { print (w == 0 || r < w ? r : w) }')
    done
    size=$(field "web size" gzip_bytes)
    row "web: our work per frame, median, heaviest scene (wasm and JavaScript, 640×480)" "≤ 2 ms" \
        "${work:-?} ms" "$(verdict "${work:-99}" 2 le)"
    row "web fps ÷ native game-mode fps: orange / blue / green" "≥ 0.5" \
        "${ratios[0]} / ${ratios[1]} / ${ratios[2]}" "$(verdict "$worst" 0.5 ge)"
    row "web: click → first frame, first run (median of five)" "≤ 1 s" \
        "$(field "web startup" first_ms) ms ($(field "web startup" median_ms) ms)" \
        "$(verdict "$(field "web startup" first_ms)" 1000 le)"
    row "web: build/web gzip-compressed, file by file" "≤ 1.5 MiB" \
        "$(awk -v b="${size:-0}" 'BEGIN { printf "%.2f", b / 1048576 }') MiB" \
        "$(verdict "${size:-99999999}" 1572864 le)"
}

webSection() {
    cat <<END
## The web edition (\`bench/web_bench.mjs\`, headless chromium)

Debian's chromium, headless, WebGL through SwiftShader on the CPU
($(sed -n 's/^web renderer //p' "$results" | head -1)), driven by puppeteer-core, the page
served from 127.0.0.1. Per scene, the scene routine draws frame after frame from the
browser's animation frames into a 640×480 canvas for 5 s through the web platform's GL
layer (\`tests/platform/web/frames.cpp\`, the demo's own scene code): "fps" is frames over the
time between the animation frames, "work" our own time in each frame (the scene routine,
the gathering of vertices in wasm and the WebGL calls that hand them over; SwiftShader
draws in the GPU process afterwards), its first frame (the assets' load) not counted. The
native column is the same run's game-mode median above (llvmpipe, \`frame_bench\`).
Click → first frame is the real page: from the click on the start screen to the end of the
demo's first animation frame, five runs, the first of which also starts the audio and
loads its worklet; each run is a fresh instance of the compiled module. The size is the
folder as hosts serve it, every file gzip-compressed at level 9.

| scene | web fps | native fps | web ÷ native | median frame ms | work median ms | work p95 ms | work max ms |
|---|---|---|---|---|---|---|---|
END
    local scene
    for scene in orange blue green; do
        row "$scene" "$(field "web frames scene=$scene" fps)" \
            "$(field "frames scene=$scene draw=immediate" median_fps)" "$(webRatio "$scene")" \
            "$(field "web frames scene=$scene" median_frame_ms)" "$(field "web frames scene=$scene" work_median_ms)" \
            "$(field "web frames scene=$scene" work_p95_ms)" "$(field "web frames scene=$scene" work_max_ms)"
    done
    cat <<END

Click → first frame: first run $(field "web startup" first_ms) ms, median of
$(field "web startup" runs) runs $(field "web startup" median_ms) ms, max
$(field "web startup" max_ms) ms. Folder: $(field "web size" bytes) bytes,
$(field "web size" gzip_bytes) gzip-compressed (the WebAssembly $(field "web size" wasm_gzip_bytes)).

### Per engine (\`bench/web_engines_bench.mjs\`)

The real page in each engine the browser tests use, one after the other on the same two
cores: Chromium headless, Firefox ESR and WebKitGTK's MiniBrowser with windows on an Xvfb,
the sound going to the rig's PulseAudio server (a null sink), the page in a 640×480
viewport (WebKit: a 640×480 window). Click → first frame as above (five runs; the first
also starts the audio and loads its worklet); fps is the page's animation frames (at most
the display's 60 per second) over
$(engineField chromium seconds) s of marigold's first scene, counted from a second after the click. Every
renderer is a software one on the CPU (pages see names rounded: Firefox says "or similar",
WebKit says "Apple GPU" whatever
draws): the figures compare the engines with each other here, they promise nothing of a
machine with a GPU. The load is the load average before and after each engine.

| engine | renderer | first click → frame ms | median ms | max ms | fps | load before | load after |
|---|---|---|---|---|---|---|---|
END
    local engine
    for engine in chromium firefox webkit; do
        row "$engine" "$(engineField "$engine" renderer | tr _ ' ')" "$(engineField "$engine" first_ms)" \
            "$(engineField "$engine" median_ms)" "$(engineField "$engine" max_ms)" "$(engineField "$engine" fps)" \
            "$(engineField "$engine" load_before | tr , ' ')" "$(engineField "$engine" load_after | tr , ' ')"
    done
    echo
}
