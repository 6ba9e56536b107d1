// Tests of the heard-position bookkeeping over a scripted output: slices appended as a
// renderer would, anchors as a server's timing updates would give them, reads at set times.
#include "heard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int32_t rate = 1000; // a frame a millisecond keeps the arithmetic plain
constexpr int64_t ms = 1000000;

std::unique_ptr<HeardClock> makeClock()
{
    auto clock = std::make_unique<HeardClock>();
    clock->rate = rate;
    return clock;
}

// Appends `count` slices of `frames` frames holding orders first, first + 1, ...
void appendOrders(HeardClock &clock, uint32_t first, int count, int64_t frames)
{
    for (int i = 0; i < count; ++i) {
        heardAppend(clock, first + uint32_t(i), frames);
    }
}

TEST(HeardTest, BeforeAnyAnchorTheHeldPositionIsRead)
{
    auto clock = makeClock();
    heardReset(*clock, 7);
    appendOrders(*clock, 1, 4, 100);
    EXPECT_EQ(heardFrame(*clock, 0), heardNone);
    EXPECT_EQ(heardPosition(*clock, 5 * ms), 7u);
}

// Each row: an anchor (time, frame, moving) and a read at a later time, with the
// frame and position expected; slices of 100 frames hold orders 0..9 from frame 0.
struct Step {
    const char *name;
    int64_t anchorMs;
    int64_t anchorFrame;
    bool moving;
    int64_t readMs;
    int64_t frame;
    uint32_t position;
};

const Step steps[] = {
    {"atTheAnchor", 10, 250, true, 10, 250, 2},
    {"interpolatedFromTheAnchor", 10, 250, true, 70, 310, 3},
    {"aStalledStreamStaysPut", 10, 250, false, 400, 250, 2},
    {"neverBeyondWhatWasRendered", 0, 900, true, 5000, 1000, 9},
    {"aReadBeforeTheAnchorTimeIsTheAnchor", 50, 420, true, 20, 420, 4},
    {"theLatencyStillAheadHoldsNothingYet", 0, -300, true, 100, -200, 99},
};

class HeardSteps : public testing::TestWithParam<Step> {};

TEST_P(HeardSteps, FrameAndPosition)
{
    const Step &step = GetParam();
    auto clock = makeClock();
    heardReset(*clock, 99);
    appendOrders(*clock, 0, 10, 100);
    heardAnchor(*clock, step.anchorMs * ms, step.anchorFrame, step.moving);
    EXPECT_EQ(heardFrame(*clock, step.readMs * ms), step.frame);
    EXPECT_EQ(heardPosition(*clock, step.readMs * ms), step.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeardSteps, testing::ValuesIn(steps),
                         [](const testing::TestParamInfo<Step> &info) {
                             return std::string(info.param.name);
                         });

// A timing update that puts the ear earlier than interpolation had it (the server ran
// late) never takes the reported frame back; the clock follows again once it catches up.
TEST(HeardTest, ALaterUpdateThatPutsTheEarBackDoesNotRunTheClockBackwards)
{
    auto clock = makeClock();
    heardReset(*clock, 0);
    appendOrders(*clock, 0, 10, 100);
    heardAnchor(*clock, 0, 100, true);
    EXPECT_EQ(heardFrame(*clock, 150 * ms), 250);
    heardAnchor(*clock, 160 * ms, 220, true); // the server says 220 where we had 260
    EXPECT_EQ(heardFrame(*clock, 160 * ms), 250);
    EXPECT_EQ(heardFrame(*clock, 170 * ms), 250);
    EXPECT_EQ(heardFrame(*clock, 200 * ms), 260);
    EXPECT_EQ(heardPosition(*clock, 300 * ms), 3u);
}

// Frames of silence (nothing playing, or the fadeout past the module's end) report
// nothing of their own: the last slice heard stays, which is the end of the module.
TEST(HeardTest, PastTheModulesEndTheLastPositionStays)
{
    auto clock = makeClock();
    heardReset(*clock, 0);
    appendOrders(*clock, 5, 3, 100);
    heardSkip(*clock, 1000);
    heardAnchor(*clock, 0, 0, true);
    EXPECT_EQ(heardPosition(*clock, 250 * ms), 7u);
    EXPECT_EQ(heardPosition(*clock, 1200 * ms), 7u);
}

// A reset (a stop, a load, a play) forgets what was rendered before and the anchor: the
// held position is read until the output anchors the new stream and its slices are heard.
TEST(HeardTest, AResetHoldsUntilTheNewStreamIsHeard)
{
    auto clock = makeClock();
    heardReset(*clock, 0);
    appendOrders(*clock, 0, 5, 100);
    heardAnchor(*clock, 0, 0, true);
    EXPECT_EQ(heardPosition(*clock, 320 * ms), 3u);
    heardReset(*clock, 3);
    EXPECT_EQ(heardPosition(*clock, 330 * ms), 3u);
    heardSkip(*clock, 200);           // silence queued before the new start
    appendOrders(*clock, 20, 2, 100); // from frame 700
    heardAnchor(*clock, 400 * ms, 600, true);
    EXPECT_EQ(heardPosition(*clock, 450 * ms), 3u);
    EXPECT_EQ(heardPosition(*clock, 520 * ms), 20u);
    EXPECT_EQ(heardPosition(*clock, 650 * ms), 21u);
}

// The renderer runs far ahead, lapping the ring many times: the slice heard is still found
// among those remembered.
TEST(HeardTest, ALongStreamIsFoundAcrossTheRing)
{
    auto clock = makeClock();
    heardReset(*clock, 0);
    const int count = int(heardSliceCapacity) * 3;
    for (int i = 0; i < count; ++i) {
        heardAppend(*clock, uint32_t(i & 0xFFFF), 10);
    }
    const int64_t last = int64_t(count) * 10;
    heardAnchor(*clock, 0, last - 1000, true); // 100 slices behind the renderer
    EXPECT_EQ(heardPosition(*clock, 0), uint32_t((count - 100) & 0xFFFF));
}

// One thread renders and anchors as an output's would while another reads: every read is
// a position that was rendered, and positions read never go back. (Also run under TSan.)
TEST(HeardTest, ReadsBesideTheRendererAreWholeAndNeverGoBack)
{
    auto clock = makeClock();
    heardReset(*clock, 0);
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        for (uint32_t slice = 0; slice < 200000; ++slice) {
            heardAppend(*clock, slice, 1);
            if (slice % 64 == 0) {
                heardAnchor(*clock, int64_t(slice) * ms, int64_t(slice) - 500, true);
            }
        }
        done.store(true);
    });
    uint32_t lastRead = 0;
    int backwards = 0;
    while (!done.load()) {
        const uint32_t position = heardPosition(*clock, 1000000 * ms);
        backwards += position < lastRead;
        lastRead = std::max(lastRead, position);
    }
    renderer.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(heardPosition(*clock, 1000000 * ms), 199999u);
}

} // namespace
