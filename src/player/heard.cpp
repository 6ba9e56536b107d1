// The heard-position bookkeeping: slices appended by the renderer, the clock anchored by
// the output, read by the caller without waiting for either.
#include "heard.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int64_t nsPerSecond = 1000000000;
// Past ten seconds without an anchor the interpolation stops growing; the bound also
// keeps the product below in range.
constexpr int64_t longestInterpolationNs = 10 * nsPerSecond;
// The reader searches only this many of the latest slices, so that the renderer can
// append a few while it reads without overwriting one it looks at.
constexpr uint64_t searchedSlices = heardSliceCapacity - 256;

struct Anchor {
    bool anchored;
    bool moving;
    int64_t ns;
    int64_t frame;
};

Anchor readAnchor(const HeardClock &clock)
{
    for (;;) {
        const uint32_t before = clock.anchorSequence.load();
        if ((before & 1) == 0) {
            const Anchor anchor{clock.anchored.load(), clock.moving.load(), clock.anchorNs.load(),
                                clock.anchorFrame.load()};
            if (clock.anchorSequence.load() == before) {
                return anchor;
            }
        }
        std::this_thread::yield(); // the writer is between its few stores
    }
}

} // namespace

void heardReset(HeardClock &clock, uint32_t held)
{
    clock.anchorSequence.fetch_add(1);
    clock.anchored.store(false);
    clock.anchorSequence.fetch_add(1);
    clock.sliceCount.store(0);
    clock.lastHeardFrame = heardNone;
    clock.heldPosition = held;
}

void heardAppend(HeardClock &clock, uint32_t position, int64_t frames)
{
    const uint64_t index = clock.sliceCount.load();
    HeardSlice &slice = clock.slices[index % heardSliceCapacity];
    slice.startFrame.store(clock.renderedFrames.load());
    slice.position.store(position);
    clock.sliceCount.store(index + 1);
    clock.renderedFrames.fetch_add(frames);
}

void heardSkip(HeardClock &clock, int64_t frames) { clock.renderedFrames.fetch_add(frames); }

void heardAnchor(HeardClock &clock, int64_t steadyNs, int64_t frame, bool moving)
{
    clock.anchorSequence.fetch_add(1);
    clock.anchorNs.store(steadyNs);
    clock.anchorFrame.store(frame);
    clock.moving.store(moving);
    clock.anchored.store(true);
    clock.anchorSequence.fetch_add(1);
}

int64_t heardFrame(HeardClock &clock, int64_t steadyNs)
{
    const Anchor anchor = readAnchor(clock);
    if (!anchor.anchored) {
        return heardNone;
    }
    const int64_t sinceNs =
        anchor.moving ? std::clamp<int64_t>(steadyNs - anchor.ns, 0, longestInterpolationNs) : 0;
    int64_t frame = anchor.frame + sinceNs * clock.rate / nsPerSecond;
    frame = std::min(frame, clock.renderedFrames.load());
    frame = std::max(frame, clock.lastHeardFrame);
    clock.lastHeardFrame = frame;
    return frame;
}

uint32_t heardPosition(HeardClock &clock, int64_t steadyNs)
{
    for (;;) {
        const int64_t frame = heardFrame(clock, steadyNs);
        if (frame == heardNone) {
            return clock.heldPosition;
        }
        const uint64_t count = clock.sliceCount.load();
        const uint64_t first = count > searchedSlices ? count - searchedSlices : 0;
        // The first slice in [first, count) that starts after the frame; the one before it
        // is heard.
        uint64_t low = first;
        uint64_t high = count;
        while (low < high) {
            const uint64_t middle = low + (high - low) / 2;
            if (clock.slices[middle % heardSliceCapacity].startFrame.load() <= frame) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        // Unless the renderer lapped the slots searched meanwhile, or ran so far on since
        // the frame was read that its slice is no longer searched, the answer stands.
        const bool lapped = clock.sliceCount.load() >= first + heardSliceCapacity;
        if (!lapped && (low > first || first == 0)) {
            return low == first ? clock.heldPosition
                                : clock.slices[(low - 1) % heardSliceCapacity].position.load();
        }
    }
}
