// Unit tests of the capture's offline platform, linked with a recording encoder: the
// clock, the position the timeline reads at each frame against the decoder's order
// start times, the soundtrack sample for sample, and whole runs of the demo's own
// start-up that end on the quit cue (the file finished) or on a failure (abandoned).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "cue_module.h"
#include "player.h"
#include "recording_encoder.h"
#include "rig.h"
#include "shell.h"

namespace {

const int rate = 44100;
const uint32_t demoLoadFlags = playerRamp | playerLoop | playerInterpolate;
// The orders at which the timeline changes scene, the last one its quit cue.
const int cueOrders[] = {4, 10, 14, 17};

struct ClockCase {
    int64_t frame;
    int fps;
    int ms;              // the GLUT clock
    int64_t audioFrames; // rendered before the frame, at 44.1 kHz
};

const ClockCase clockCases[] = {
    {0, 60, 0, 0},     {1, 60, 16, 735},      {2, 60, 33, 1470},
    {3, 60, 50, 2205}, {60, 60, 1000, 44100}, {7834, 60, 130566, 5757990},
    {1, 24, 41, 1837}, {2, 24, 83, 3675},     {3, 24, 125, 5512},
    {1, 25, 40, 1764}, {1, 30, 33, 1470},     {122, 30, 4066, 179340},
    {1, 240, 4, 183},  {1, 7, 142, 6300},     {3, 7, 428, 18900},
};

TEST(OfflineClock, EachFrameAtItsTimeWithTheAudioBeforeIt)
{
    for (const ClockCase &c : clockCases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.fps << " fps");
        EXPECT_EQ(clockMsAtFrame(c.frame, c.fps), c.ms);
        EXPECT_EQ(audioFramesAtFrame(c.frame, c.fps, rate), c.audioFrames);
    }
}

// Rounding each frame on its own never adds up: after an hour both clocks read an hour.
TEST(OfflineClock, NoDriftOverAnHour)
{
    for (int fps : {1, 7, 24, 25, 30, 50, 60, 144, 240}) {
        SCOPED_TRACE(testing::Message() << fps << " fps");
        EXPECT_EQ(clockMsAtFrame(int64_t(fps) * 3600, fps), 3600000);
        EXPECT_EQ(audioFramesAtFrame(int64_t(fps) * 3600, fps, rate), int64_t(rate) * 3600);
    }
}

// The frame at which the capture's clock first reads `order`, computed apart from it.
int64_t expectedFirstFrame(int order, int fps) { return firstFrameOfOrder(order, fps, rate); }

class OfflinePosition : public testing::TestWithParam<int> {};

// Frame by frame, the order the timeline would read against the module's own order
// start times; and every sample rendered on the way against libopenmpt's own render.
TEST_P(OfflinePosition, OrdersChangeAtTheFrameAfterTheirStartAndTheSoundIsTheDecoders)
{
    const int fps = GetParam();
    rig::WorkDir dir;
    const std::vector<uint8_t> module = cueModule();
    ASSERT_TRUE(dir.write("marigold.it", module));
    const std::string path = dir.path() + "/marigold.it";
    recorded() = RecordedCapture();
    ASSERT_NE(BASSMOD_Init(-1, rate, 0), 0) << playerErrorText();
    ASSERT_NE(BASSMOD_MusicLoad(0, path.c_str(), 0, 0, demoLoadFlags), 0) << playerErrorText();
    ASSERT_NE(BASSMOD_MusicPlay(), 0) << playerErrorText();
    for (int order : cueOrders)
        EXPECT_NEAR(musicSecondsAtOrder(order), order * cueOrderSeconds, 1e-9) << order;

    // Into the last order, short of its end, where the module starts over.
    const int64_t frames = int64_t((cueOrderCount - 0.5) * cueOrderSeconds * fps);
    std::vector<int> orders;
    for (int64_t frame = 0; frame < frames; ++frame) {
        renderMusicUntil(audioFramesAtFrame(frame, fps, rate));
        orders.push_back(int(BASSMOD_MusicGetPosition() & 0xFFFF));
    }
    EXPECT_TRUE(std::is_sorted(orders.begin(), orders.end()));
    for (int order = 1; order < cueOrderCount; ++order) {
        const auto first =
            std::find_if(orders.begin(), orders.end(), [order](int read) { return read >= order; });
        ASSERT_NE(first, orders.end()) << "order " << order << " never read";
        EXPECT_EQ(first - orders.begin(), expectedFirstFrame(order, fps)) << "order " << order;
        EXPECT_EQ(*first, order);
    }

    const size_t soundFrames = size_t(audioFramesAtFrame(frames - 1, fps, rate));
    ASSERT_EQ(recorded().sound.size(), soundFrames * 2);
    const std::vector<float> reference = referenceRender(module, rate, soundFrames);
    ASSERT_EQ(reference.size(), recorded().sound.size());
    float largest = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        largest = std::max(largest, std::fabs(reference[i] - recorded().sound[i]));
    EXPECT_LE(largest, 1e-6f) << "the soundtrack is not the decoder's render";
    EXPECT_NE(BASSMOD_Free(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, OfflinePosition, testing::Values(24, 30, 60));

// The demo's pictures, as the capture's data: everything but the module.
const char *const pictureFiles[] = {"cmap.tga", "color2.tga", "tesilmap.tga", "tesilmapc.tga"};

// In a child process: the capture's set-up and the demo's own start-up in `dir`; never
// returns, since the demo ends the process.
void runDemo(const rig::WorkDir &dir, int fps)
{
    if (chdir(dir.path().c_str()) != 0)
        _exit(90);
    CaptureSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.fps = fps;
    settings.output = "out.mp4";
    std::string why;
    if (!startCapture(settings, why))
        _exit(91);
    int argc = 1;
    char name[] = "orrery-capture";
    char *argv[] = {name, nullptr};
    startDemo(&argc, argv);
}

// The darkest picture's count of lit pixels, from the recording encoder's last line.
bool everyPictureDrawn(const std::string &err)
{
    const size_t at = err.find("darkest picture: ");
    return at != std::string::npos && std::atol(err.c_str() + at + 17) >= 64 * 48 / 10;
}

// At the quit cue the demo exits with status 0 and the file is finished, holding every
// frame up to the cue's and the sound up to that frame's time.
TEST(OfflineRunDeathTest, EndsAtTheQuitCueAndFinishesTheFile)
{
    rig::WorkDir dir;
    for (const char *name : pictureFiles)
        ASSERT_TRUE(dir.copyData(name)) << name;
    ASSERT_TRUE(dir.write("marigold.it", cueModule()));
    for (int fps : {30, 60}) {
        const int64_t quitFrame = expectedFirstFrame(17, fps);
        const std::string finished =
            "finished: " + std::to_string(quitFrame) + " pictures, frames 0 to " +
            std::to_string(quitFrame - 1) + ", " +
            std::to_string(audioFramesAtFrame(quitFrame, fps, rate)) + " sound frames\n";
        EXPECT_EXIT(runDemo(dir, fps), testing::ExitedWithCode(0),
                    testing::AllOf(testing::HasSubstr(finished + "consecutive, darkest picture"),
                                   testing::Truly(everyPictureDrawn)))
            << fps << " fps";
    }
}

// A module that cannot load: the demo's own message, status 1, and the file abandoned.
TEST(OfflineRunDeathTest, AModuleThatCannotLoadAbandonsTheFile)
{
    rig::WorkDir dir;
    for (const char *name : pictureFiles)
        ASSERT_TRUE(dir.copyData(name)) << name;
    EXPECT_EXIT(runDemo(dir, 30), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("orrery: cannot load marigold.it: cannot read "
                                                  "marigold.it: No such file or directory\n"),
                               testing::HasSubstr("abandoned: 0 pictures"),
                               testing::Not(testing::HasSubstr("finished"))));
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
