// Where the listener is in the stream the player renders: which order and row each slice
// of the stream holds, and the output's word on which frame reaches the ear when.
// Shared by every output; plain routines over one record, tested over scripted timing.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Slices remembered: enough for several seconds of stream ahead of the ear at any rate.
constexpr size_t heardSliceCapacity = 8192;
// No frame is heard yet.
constexpr int64_t heardNone = INT64_MIN;

struct HeardSlice {
    std::atomic<int64_t> startFrame{0}; // in the stream, counted from the output's first frame
    std::atomic<uint32_t> position{0};  // order | row << 16
};

// Three parties share it. The rendering thread appends slices and counts frames; the
// output's timing (on the same thread, or one excluded by the same lock) anchors the
// clock; the caller's thread reads the position and, holding the output's lock, resets.
// The anchor is read without a lock: `anchorSequence` is odd while it is being written.
struct HeardClock {
    int32_t rate = 1; // frames per second
    std::array<HeardSlice, heardSliceCapacity> slices;
    std::atomic<uint64_t> sliceCount{0}; // slices ever appended since the last reset
    std::atomic<int64_t> renderedFrames{0};
    std::atomic<uint32_t> anchorSequence{0};
    std::atomic<bool> anchored{false};
    std::atomic<bool> moving{false}; // whether the ear moves on from the anchor
    std::atomic<int64_t> anchorNs{0};
    std::atomic<int64_t> anchorFrame{0};
    // The caller's own: the frame heard at the last read (the clock never runs back),
    // and the position reported while no slice is heard yet.
    int64_t lastHeardFrame = heardNone;
    uint32_t heldPosition = 0;
};

// Forgets every slice and the anchor; until the output anchors again and a slice is
// heard, the position read is `held`. Rendered frames count on. Called under the
// output's lock.
void heardReset(HeardClock &clock, uint32_t held);
// The rendering thread: the next slice of `frames` frames holds `position`; or the next
// `frames` frames hold nothing to report (silence, a fadeout past the module's end).
void heardAppend(HeardClock &clock, uint32_t position, int64_t frames);
void heardSkip(HeardClock &clock, int64_t frames);
// The output: stream frame `frame` reaches the listener at `steadyNs` (steady clock), and
// from there on one frame per 1/rate s while `moving`, never beyond the frames rendered.
void heardAnchor(HeardClock &clock, int64_t steadyNs, int64_t frame, bool moving);
// The stream frame reaching the listener at `steadyNs`: interpolated from the anchor,
// never beyond the frames rendered, never before the last one read; heardNone before any
// anchor. At a stream's start it may lie before frame 0, while the output's latency passes.
int64_t heardFrame(HeardClock &clock, int64_t steadyNs);
// The position of the slice reaching the listener at `steadyNs`: the last slice once all
// are heard (the module's end), the held one while none is.
uint32_t heardPosition(HeardClock &clock, int64_t steadyNs);
