// End-to-end tests of orrery-capture: the real binary, with no X server and no audio
// device, captures the cue module at a small size; the file is read back with libavformat
// and libavcodec: its streams, its length, each scene's first frame against its cue
// order's time, the soundtrack against libopenmpt's own render, two runs' sameness, the
// black bars of sizes that are not 4:3, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

#include "cue_module.h"
#include "rig.h"
#include "video_file.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const int rate = 44100; // the demo's
const char *const pictureFiles[] = {"cmap.tga", "tesilmap.tga", "tesilmapc.tga"};
// The end picture, all white: 18 header bytes and 256x128 pixels.
const size_t endPictureBytes = 18 + 256 * 128 * 3;

// The demo's data with the cue module and a white end picture.
testing::AssertionResult prepare(rig::WorkDir &dir)
{
    for (const char *name : pictureFiles)
        if (!dir.copyData(name))
            return testing::AssertionFailure() << "cannot copy " << rig::dataPath(name);
    if (!dir.write("color2.tga", std::vector<uint8_t>(endPictureBytes, 255)) ||
        !dir.write("marigold.it", cueModule()))
        return testing::AssertionFailure() << "cannot write into " << dir.path();
    return testing::AssertionSuccess();
}

// Runs the capture in `dir` with no display and an audio driver that cannot open.
rig::Outcome runCapture(const rig::WorkDir &dir, const std::vector<std::string> &arguments)
{
    rig::Process capture(CAPTURE_BINARY, arguments, dir, rig::Server(),
                         {"DISPLAY", "SDL_AUDIODRIVER=none-such"});
    return capture.wait(240s);
}

std::set<std::string> filesIn(const std::string &path)
{
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

enum class Scene { none, orange, blue, green, end };

const char *sceneName(Scene scene)
{
    static const char *const names[] = {"none", "orange", "blue", "green", "end"};
    return names[int(scene)];
}

// The end picture is white nearly everywhere; a sphere scene's field, beyond the sphere,
// is lit in its own colour: red leads in orange, blue in blue, green in green.
Scene classify(const rig::Image &frame)
{
    long white = 0, pixels = 0;
    double sum[3] = {0, 0, 0};
    const double reach = 0.42 * frame.height;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const rig::Rgb p = frame.at(x, y);
            ++pixels;
            white += p.r > 200 && p.g > 200 && p.b > 200;
            if (std::hypot(x + 0.5 - frame.width / 2.0, y + 0.5 - frame.height / 2.0) > reach) {
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
            }
        }
    if (white > pixels * 9 / 10)
        return Scene::end;
    const int lead = int(std::max_element(sum, sum + 3) - sum);
    if (sum[lead] < 2.0 * pixels)
        return Scene::none;
    return lead == 0 ? Scene::orange : lead == 1 ? Scene::green : Scene::blue;
}

struct SceneCue {
    Scene scene;
    int order; // the order whose start begins it
};

const SceneCue sceneCues[] = {
    {Scene::orange, 0}, {Scene::blue, 4}, {Scene::green, 10}, {Scene::end, 14}};

const int captureWidth = 160;
const int captureHeight = 120;
const int captureFps = 30;

// One capture of the cue module, read back, shared by the checks of its file.
class CueCapture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new rig::WorkDir;
        if (!prepare(*dir)) {
            outcome.err = "cannot prepare the work folder";
            return;
        }
        outcome = runCapture(*dir, {"--size", "160x120", "--fps", "30", "cue.mp4"});
        if (outcome.exited && outcome.status == 0)
            file = readVideoFile(dir->path() + "/cue.mp4", true);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;
        ASSERT_EQ(file.why, "");
    }

    static rig::WorkDir *dir;
    static rig::Outcome outcome;
    static VideoFile file;
};

rig::WorkDir *CueCapture::dir = nullptr;
rig::Outcome CueCapture::outcome;
VideoFile CueCapture::file;

TEST_F(CueCapture, H264AndAacStereoInMp4AtTheAskedSizeAndRateWithTheIndexFirst)
{
    EXPECT_EQ(file.videoCodec, "h264");
    EXPECT_EQ(file.pixelFormat, "yuv420p");
    EXPECT_EQ(file.width, captureWidth);
    EXPECT_EQ(file.height, captureHeight);
    EXPECT_EQ(file.frameRateNum, captureFps * file.frameRateDen);
    EXPECT_EQ(file.audioCodec, "aac");
    EXPECT_EQ(file.sampleRate, rate);
    EXPECT_EQ(file.channels, 2);
    EXPECT_TRUE(file.indexFirst) << "the index is not at the front";
    // Only the finished file is left: no temporary beside it.
    EXPECT_EQ(filesIn(dir->path()),
              (std::set<std::string>{"cmap.tga", "color2.tga", "cue.mp4", "marigold.it",
                                     "tesilmap.tga", "tesilmapc.tga"}));
}

// Every frame is there, in order, and the last is the one before the quit cue's frame:
// the video lasts until order 17's time, within a frame.
TEST_F(CueCapture, LastsUntilTheQuitCue)
{
    const int64_t quitFrame = firstFrameOfOrder(17, captureFps, rate);
    ASSERT_EQ(int64_t(file.frames.size()), quitFrame);
    for (size_t i = 0; i < file.framePts.size(); ++i)
        ASSERT_EQ(file.framePts[i], int64_t(i)) << "frame " << i;
    EXPECT_NEAR(double(file.frames.size()) / captureFps, 17 * cueOrderSeconds, 1.0 / captureFps);
    // The soundtrack ends with the pictures.
    EXPECT_NEAR(double(file.sound.size() / 2) / rate, double(quitFrame) / captureFps,
                1.0 / captureFps);
}

// Each scene's first frame is the frame at which its cue order begins, within a frame.
TEST_F(CueCapture, EachSceneBeginsAtItsCueOrdersFrame)
{
    std::vector<Scene> scenes;
    for (const rig::Image &frame : file.frames)
        scenes.push_back(classify(frame));
    for (const SceneCue &cue : sceneCues) {
        const auto first = std::find(scenes.begin(), scenes.end(), cue.scene);
        ASSERT_NE(first, scenes.end()) << sceneName(cue.scene) << " never shown";
        const int64_t expected =
            cue.order == 0 ? 0 : firstFrameOfOrder(cue.order, captureFps, rate);
        EXPECT_LE(std::abs((first - scenes.begin()) - expected), 1)
            << sceneName(cue.scene) << " first at frame " << (first - scenes.begin())
            << ", its order at frame " << expected;
    }
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), Scene::none), 0) << "frames with nothing";
    EXPECT_TRUE(std::is_sorted(scenes.begin(), scenes.end())) << "the scenes go back";
}

// AAC is lossy and starts after a priming delay that the file's edit list cancels: the
// decoded soundtrack, against libopenmpt's own render at the same rate and settings, is
// best aligned within a millisecond and correlates closely at that alignment.
TEST_F(CueCapture, SoundtrackIsTheDecodersRenderAlignedWithinAMillisecond)
{
    const size_t frames = file.sound.size() / 2;
    ASSERT_GT(frames, size_t(rate));
    const std::vector<float> reference = referenceRender(cueModule(), rate, frames);
    const auto mono = [](const std::vector<float> &stereo, size_t i) {
        return double(stereo[2 * i]) + double(stereo[2 * i + 1]);
    };
    const int searched = rate * 3 / 1000; // lags of up to 3 ms either way
    int bestLag = 0;
    double best = -1e300, decodedEnergy = 0, referenceEnergy = 0;
    for (size_t i = size_t(searched); i + size_t(searched) < frames; ++i) {
        decodedEnergy += mono(file.sound, i) * mono(file.sound, i);
        referenceEnergy += mono(reference, i) * mono(reference, i);
    }
    for (int lag = -searched; lag <= searched; ++lag) {
        double sum = 0;
        for (size_t i = size_t(searched); i + size_t(searched) < frames; ++i)
            sum += mono(file.sound, i) * mono(reference, size_t(int64_t(i) + lag));
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    const double correlation = best / std::sqrt(decodedEnergy * referenceEnergy);
    std::cout << "best lag " << bestLag << " frames, correlation " << correlation
              << ", energy ratio " << decodedEnergy / referenceEnergy << "\n";
    RecordProperty("lag", bestLag);
    EXPECT_LE(std::abs(bestLag), rate / 1000) << "best aligned " << bestLag << " frames off";
    EXPECT_GE(correlation, 0.98);
    EXPECT_NEAR(decodedEnergy / referenceEnergy, 1.0, 0.1);
}

// The same inputs and options give the same video stream, packet for packet.
TEST_F(CueCapture, ASecondCaptureGivesTheSameFrames)
{
    const rig::Outcome again = runCapture(*dir, {"--size", "160x120", "--fps", "30", "again.mp4"});
    ASSERT_TRUE(again.exited && again.status == 0) << again;
    const VideoFile second = readVideoFile(dir->path() + "/again.mp4", false);
    ASSERT_EQ(second.why, "");
    ASSERT_EQ(second.videoPackets.size(), file.videoPackets.size());
    for (size_t i = 0; i < file.videoPackets.size(); ++i)
        ASSERT_EQ(second.videoPackets[i], file.videoPackets[i]) << "packet " << i << " differs";
}

struct BarsCase {
    const char *name;
    int width, height;
    int left, top, right, bottom; // the 4:3 picture inside, right and bottom exclusive
};

const BarsCase barsCases[] = {
    {"wide", 192, 96, 32, 0, 160, 96},
    {"tall", 128, 160, 0, 32, 128, 128},
};

class Bars : public testing::TestWithParam<BarsCase> {};

// The end picture fills the 4:3 picture and nothing lies outside it.
TEST_P(Bars, ThePictureKeepsItsShapeBetweenBlackBars)
{
    const BarsCase &c = GetParam();
    rig::WorkDir dir;
    ASSERT_TRUE(prepare(dir));
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const rig::Outcome outcome = runCapture(dir, {"--size", size, "--fps", "10", "bars.mp4"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    const VideoFile file = readVideoFile(dir.path() + "/bars.mp4", true);
    ASSERT_EQ(file.why, "");
    ASSERT_EQ(file.width, c.width);
    ASSERT_EQ(file.height, c.height);
    ASSERT_FALSE(file.frames.empty());
    const rig::Image &last = file.frames.back(); // the end picture
    // Two pixels of margin at each edge of the picture, for the chroma's blur.
    const int w = c.right - c.left - 4, h = c.bottom - c.top - 4;
    EXPECT_GE(rig::shareNear(last, c.left + 2, c.top + 2, w, h, {255, 255, 255}, 24), 0.95);
    const rig::LitCount lit =
        rig::countLit(last, c.left - 2, c.top - 2, c.right - c.left + 4, c.bottom - c.top + 4);
    EXPECT_EQ(lit.outside, 0) << "lit pixels in the bars";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Bars, testing::ValuesIn(barsCases),
                         [](const testing::TestParamInfo<BarsCase> &info) {
                             return std::string(info.param.name);
                         });

struct FailureCase {
    const char *name;
    std::vector<std::string> arguments;
    bool module;        // the cue module as marigold.it, else none
    bool garbledModule; // bytes that are no module as marigold.it
    const char *folder; // a folder made in the work folder first, or null
    int status;
    const char *message; // a part of standard error
};

const char usageLine[] = "usage: orrery-capture [--size WxH] [--fps N] FILE.mp4";

const FailureCase failureCases[] = {
    {"MissingModule",
     {"out.mp4"},
     false,
     false,
     nullptr,
     1,
     "orrery: cannot load marigold.it: cannot read marigold.it: No such file or directory\n"},
    {"InvalidModule",
     {"out.mp4"},
     false,
     true,
     nullptr,
     1,
     "orrery: cannot load marigold.it: cannot decode marigold.it: "},
    {"OutputInAMissingFolder",
     {"no/such/out.mp4"},
     true,
     false,
     nullptr,
     1,
     "orrery-capture: cannot write no/such/out.mp4: No such file or directory\n"},
    {"OutputIsAFolder",
     {"out.mp4"},
     true,
     false,
     "out.mp4",
     1,
     "orrery-capture: cannot write out.mp4: Is a directory\n"},
    {"OddSize", {"--size", "161x120", "out.mp4"}, true, false, nullptr, 2, usageLine},
    {"SizeNotWxH", {"--size", "large", "out.mp4"}, true, false, nullptr, 2, usageLine},
    {"SizeTooSmall", {"--size", "8x6", "out.mp4"}, true, false, nullptr, 2, usageLine},
    {"SizeWithoutValue", {"out.mp4", "--size"}, true, false, nullptr, 2, usageLine},
    {"ZeroFps", {"--fps", "0", "out.mp4"}, true, false, nullptr, 2, usageLine},
    {"FpsNotANumber", {"--fps", "60x", "out.mp4"}, true, false, nullptr, 2, usageLine},
    {"NoOutput", {}, true, false, nullptr, 2, usageLine},
    {"TwoOutputs", {"a.mp4", "b.mp4"}, true, false, nullptr, 2, usageLine},
    {"UnknownOption", {"--speed", "2", "out.mp4"}, true, false, nullptr, 2, usageLine},
};

class Failures : public testing::TestWithParam<FailureCase> {};

// Each says what is wrong with the status given, and leaves the work folder as it was.
TEST_P(Failures, SayWhyWithTheirStatusAndLeaveNothingBehind)
{
    const FailureCase &c = GetParam();
    rig::WorkDir dir;
    for (const char *name : pictureFiles)
        ASSERT_TRUE(dir.copyData(name)) << name;
    if (c.module) {
        ASSERT_TRUE(dir.write("marigold.it", cueModule()));
    }
    if (c.garbledModule) {
        ASSERT_TRUE(dir.write("marigold.it", std::vector<uint8_t>(4096, 'x')));
    }
    if (c.folder != nullptr)
        fs::create_directory(dir.path() + "/" + c.folder);
    const std::set<std::string> before = filesIn(dir.path());
    const rig::Outcome outcome = runCapture(dir, c.arguments);
    ASSERT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, c.status) << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome;
    EXPECT_EQ(filesIn(dir.path()), before);
    if (c.folder != nullptr) {
        EXPECT_TRUE(fs::is_empty(dir.path() + "/" + c.folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, Failures, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
