// The Windows build under Wine on the rig's Xorg servers: the folder unpacked from the
// zip, orrery.exe started in it. Game mode and the orange scene, a key, the quit cue, the
// sound it plays, and the failures told in a message box.
#include "itwriter.h"
#include "module.h"
#include "player.h"
#include "rig.h"

#include <cstdlib>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char wine[] = "/usr/lib/wine/wine64";
const std::string wineDir = WINE_DIR;
const rig::VideoMode gameMode{640, 480};
const rig::VideoMode largeDesktop{1024, 768};
const char noModeMessage[] = "To run this you must be able to run 640x480 16bit mode\n(in other "
                             "words your computer sucks)\n";

// A single quote inside single quotes, for the shell.
std::string shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Ends every process of the tests' Wine prefix and waits for its server to go: one Wine
// server talks to one X display, and the next test may use another.
void endWine()
{
    const std::string prefix = "WINEPREFIX=" + shellQuoted(wineDir + "/prefix");
    std::system((prefix + " /usr/lib/wine/wineserver -k 2>/dev/null; " + prefix +
                 " /usr/lib/wine/wineserver -w")
                    .c_str());
}

// The mode the screen shows, as RandR tells it: Wine switches modes through RandR, which
// the rig's server does not report through XF86VidMode.
rig::VideoMode shownMode(rig::Screen &screen)
{
    const std::vector<rig::Output> outputs = screen.outputs();
    if (outputs.empty())
        return {};
    return rig::VideoMode{outputs[0].place.width, outputs[0].place.height};
}

// The server's desktop mode, put back through RandR when a test before left another.
testing::AssertionResult inDesktopMode(rig::Screen &screen, const rig::Server &server)
{
    if (!screen.connected())
        return testing::AssertionFailure() << "cannot open " << server.display;
    if (shownMode(screen) == largeDesktop)
        return testing::AssertionSuccess();
    const std::string command =
        "xrandr -display " + shellQuoted(server.display) + " -s 1024x768 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !(shownMode(screen) == largeDesktop))
        return testing::AssertionFailure()
               << "cannot put back 1024x768 on " << server.display << ": " << shownMode(screen);
    return testing::AssertionSuccess();
}

// The unpacked folder's files copied into the work directory, which the demo runs in.
testing::AssertionResult unpack(const rig::WorkDir &dir)
{
    std::error_code error;
    fs::copy(wineDir + "/unpacked/orrery", dir.path(), fs::copy_options::recursive, error);
    if (error)
        return testing::AssertionFailure() << "cannot copy the unpacked folder from " << wineDir
                                           << "/unpacked/orrery: " << error.message();
    return testing::AssertionSuccess();
}

// The tests' own Wine prefix, without Wine's own messages, and HOME in the work directory
// (where an .asoundrc may name ALSA's default device).
std::vector<std::string> wineEnvironment(const rig::WorkDir &dir,
                                         std::vector<std::string> more = {})
{
    more.insert(more.end(), {"WINEPREFIX=" + wineDir + "/prefix", "WINEDEBUG=-all",
                             "WINEDLLOVERRIDES=mscoree,mshtml=", "HOME=" + dir.base()});
    return more;
}

bool looksOrange(const rig::LitLook &look)
{
    return look.share >= 0.01 && look.mean.r > look.mean.g && look.mean.r > look.mean.b;
}

// Opens each test: the fixture wine_prepare has unpacked the zip and made the prefix, or
// the test skips (fails under CI=true).
#define WINE_REQUIRE_PREPARED()                                                                    \
    if (!fs::exists(wineDir + "/prefix/system.reg") ||                                             \
        !fs::exists(wineDir + "/unpacked/orrery/orrery.exe")) {                                    \
        if (rig::underCi())                                                                        \
            FAIL() << "no unpacked zip or Wine prefix in " << wineDir;                             \
        GTEST_SKIP() << "no unpacked zip or Wine prefix in " << wineDir;                           \
    }                                                                                              \
    endWine()

class Wine : public testing::Test {
protected:
    void SetUp() override { WINE_REQUIRE_PREPARED(); }
    void TearDown() override { endWine(); }
};

TEST_F(Wine, SwitchesTo640x480ShowsTheOrangeSceneAndAKeyExitsZeroRestoringTheMode_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    rig::Screen screen(server.display);
    ASSERT_TRUE(inDesktopMode(screen, server));
    rig::WorkDir dir;
    ASSERT_TRUE(unpack(dir));
    // Loops in the first scene: only the key ends it.
    ASSERT_TRUE(dir.write("marigold.it", jumpModule(18, 3, 0)));

    rig::Process demo(wine, {"orrery.exe"}, dir, server, wineEnvironment(dir));
    rig::Image shot;
    rig::LitLook look;
    const bool orange = rig::waitUntil(
        [&] {
            if (!demo.running())
                return true;
            if (!(shownMode(screen) == gameMode))
                return false;
            // A connection of its own: Wine may resize the screen with the mode, and a
            // connection keeps the size it found when it opened.
            rig::Screen now(server.display);
            shot = now.grab();
            look = rig::litLook(shot, 0, 0, gameMode.width, gameMode.height);
            return looksOrange(look);
        },
        90s);
    ASSERT_TRUE(demo.running()) << demo.wait(1s);
    rig::writePng(rig::shotPath("wine-orange"), shot);
    ASSERT_TRUE(orange) << "mode " << shownMode(screen) << ", lit share " << look.share
                        << ", mean lit colour " << look.mean;
    EXPECT_EQ(look.outside, 0) << "pixels lit outside the top-left 640x480";

    ASSERT_TRUE(screen.pressKey());
    const rig::Outcome outcome = demo.wait(30s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(shownMode(screen), largeDesktop);
}

TEST_F(Wine, AShortModuleRunsToItsQuitCueAndExitsZeroRestoringTheMode_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    rig::Screen screen(server.display);
    ASSERT_TRUE(inDesktopMode(screen, server));
    rig::WorkDir dir;
    ASSERT_TRUE(unpack(dir));
    ASSERT_TRUE(dir.write("marigold.it", timelineModule(18, 1, 1, 255)));

    rig::Process demo(wine, {"orrery.exe"}, dir, server, wineEnvironment(dir));
    // The module loops, so a demo that missed order 17 would run into the timeout.
    const rig::Outcome outcome = demo.wait(90s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(shownMode(screen), largeDesktop);
}

// A failure is told on standard output or error and in a message box titled "Orrery";
// Return closes the box and the demo exits with status 1, the desktop's mode back.
struct FailureCase {
    const char *name;
    const char *server;
    bool withModule;
    const char *audioDriver; // SDL's audio driver, as SDL_AUDIODRIVER names it
    bool onStandardOutput;
    const char *message; // standard output's text, or the start of a line on standard error
};

const FailureCase failureCases[] = {
    {"noFullScreenMode_c", "c", true, "dummy", true, noModeMessage},
    {"missingModule_b", "b", false, "dummy", false, "orrery: cannot load marigold.it: "},
    {"noAudioOutput_b", "b", true, "none-such", false, "orrery: cannot start the music player: "},
};

class WineFailure : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { WINE_REQUIRE_PREPARED(); }
    void TearDown() override { endWine(); }
};

TEST_P(WineFailure, ShowsAMessageBoxSaysWhyAndExitsOneRestoringTheMode)
{
    const FailureCase &c = GetParam();
    RIG_REQUIRE_SERVER(server, c.server);
    rig::Screen screen(server.display);
    ASSERT_TRUE(inDesktopMode(screen, server));
    rig::WorkDir dir;
    ASSERT_TRUE(unpack(dir));
    if (c.withModule)
        ASSERT_TRUE(dir.write("marigold.it", timelineModule(18, 1, 1, 255)));
    else
        ASSERT_TRUE(fs::remove(dir.path() + "/marigold.it"));

    rig::Process demo(wine, {"orrery.exe"}, dir, server,
                      wineEnvironment(dir, {std::string("SDL_AUDIODRIVER=") + c.audioDriver}));
    rig::WindowPlace box;
    rig::waitUntil(
        [&] {
            box = screen.findWindow("Orrery");
            return box.id != 0 || !demo.running();
        },
        90s);
    ASSERT_NE(box.id, 0u) << "no message box: " << demo.wait(1s);
    // Its text and button, dark on the box's light grey, right of the icon: once painted.
    rig::Image boxShot;
    const bool written = rig::waitUntil(
        [&] {
            boxShot = screen.grabWindow(box.id);
            const int x = 60, w = boxShot.width - 60, h = boxShot.height;
            return rig::shareNear(boxShot, x, 0, w, h, rig::Rgb{240, 240, 240}, 24) > 0.5 &&
                   rig::shareNear(boxShot, x, 0, w, h, rig::Rgb{0, 0, 0}, 64) > 0.01;
        },
        30s);
    rig::writePng(rig::shotPath(std::string("wine-box-") + c.name), boxShot);
    EXPECT_TRUE(written) << "nothing written in the box";
    EXPECT_EQ(shownMode(screen), largeDesktop) << "game mode is left before the box shows";
    ASSERT_TRUE(demo.running());

    ASSERT_TRUE(screen.pressKey("Return"));
    const rig::Outcome outcome = demo.wait(30s);
    EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome;
    // Text written on Windows ends its lines with CR LF.
    std::string message;
    for (const char *at = c.message; *at; ++at)
        message += *at == '\n' ? std::string("\r\n") : std::string(1, *at);
    if (c.onStandardOutput) {
        EXPECT_EQ(outcome.out, message);
    } else {
        EXPECT_EQ(outcome.out, "");
        // Wine's own processes share standard error: the line stands among theirs.
        const std::string err = "\n" + outcome.err;
        const size_t line = err.find("\n" + message);
        ASSERT_NE(line, std::string::npos) << outcome.err;
        const size_t end = err.find('\n', line + 1);
        EXPECT_GT(end, line + 1 + message.size() + 1) << "no reason: " << outcome.err;
    }
    EXPECT_EQ(shownMode(screen), largeDesktop);
}

INSTANTIATE_TEST_SUITE_P(Failures, WineFailure, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });

// The samples of a WAV file's data chunk as floats (32-bit float or 16-bit integer
// samples), with its rate and channel count; empty when it is no such file. ALSA's file
// sink labels the float samples Wine hands it as 32-bit integer PCM. A data
// chunk's size may be left unset by a writer that was not closed: the data then runs to
// the end of the file.
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

uint32_t little(const std::string &bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

Sound readWav(const std::string &bytes, std::string &why)
{
    Sound sound;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        why = "not a WAV file (" + std::to_string(bytes.size()) + " bytes)";
        return sound;
    }
    int format = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = little(bytes, at + 4, 4);
        at += 8;
        if (id == "fmt " && at + 16 <= bytes.size()) {
            format = int(little(bytes, at, 2));
            sound.channels = int(little(bytes, at + 2, 2));
            sound.rate = int(little(bytes, at + 4, 4));
            bits = int(little(bytes, at + 14, 2));
        } else if (id == "data") {
            const size_t end = size == 0 || at + size > bytes.size() ? bytes.size() : at + size;
            if ((format == 3 || format == 1) && bits == 32) {
                sound.samples.resize((end - at) / 4);
                std::memcpy(sound.samples.data(), bytes.data() + at, sound.samples.size() * 4);
            } else if (format == 1 && bits == 16) {
                for (size_t p = at; p + 2 <= end; p += 2)
                    sound.samples.push_back(float(int16_t(little(bytes, p, 2))) / 32768.0f);
            } else {
                why = "format " + std::to_string(format) + ", " + std::to_string(bits) + " bits";
            }
            return sound;
        }
        at += size + (size & 1);
    }
    why = "no data chunk";
    return sound;
}

// The module rendered as the demo's player renders it: its load flags, stereo floats in
// slices of 128 frames.
std::vector<float> render(const std::vector<uint8_t> &module, int rate, size_t frames)
{
    std::string why;
    OpenedModule opened = openModule(1, module.data(), 0, uint32_t(module.size()),
                                     playerRamp | playerLoop | playerInterpolate, why);
    std::vector<float> samples(frames * 2);
    for (size_t done = 0; opened.module && done < frames;) {
        const size_t got = openmpt_module_read_interleaved_float_stereo(
            opened.module.get(), rate, std::min<size_t>(128, frames - done),
            samples.data() + done * 2);
        if (got == 0)
            break;
        done += got;
    }
    return samples;
}

size_t firstSound(const std::vector<float> &samples)
{
    size_t at = 0;
    while (at < samples.size() && samples[at] == 0.0f)
        ++at;
    return at & ~size_t(1); // a whole frame
}

// With no sound hardware, ALSA's default device is a file sink in the demo's HOME: Wine's
// audio driver plays into it what SDL hands to Windows' audio.
TEST_F(Wine, PlaysTheModuleAsLibopenmptRendersIt_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    rig::Screen screen(server.display);
    ASSERT_TRUE(inDesktopMode(screen, server));
    rig::WorkDir dir;
    ASSERT_TRUE(unpack(dir));
    // Seventeen orders of a tone each, about 4 s to the quit cue.
    const std::vector<uint8_t> module = timelineModule(18, 2, 6, 125);
    ASSERT_TRUE(dir.write("marigold.it", module));
    const std::string soundFile = dir.base() + "/sound.wav";
    {
        std::ofstream asoundrc(dir.base() + "/.asoundrc");
        asoundrc << "pcm.!default {\n    type file\n    slave.pcm \"null\"\n    file \""
                 << soundFile << "\"\n    format \"wav\"\n}\n";
        ASSERT_TRUE(asoundrc.good());
    }

    rig::Process demo(wine, {"orrery.exe"}, dir, server, wineEnvironment(dir, {"SDL_AUDIODRIVER"}));
    const rig::Outcome outcome = demo.wait(90s);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(shownMode(screen), largeDesktop);

    std::string why;
    const Sound heard = readWav(rig::readFile(soundFile), why);
    ASSERT_EQ(heard.channels, 2) << soundFile << ": " << why;
    ASSERT_GT(heard.rate, 0);
    const size_t start = firstSound(heard.samples);
    ASSERT_LT(start, heard.samples.size()) << "only silence in " << soundFile;
    // After the stop the device plays silence: the comparison ends at the last sound.
    size_t end = heard.samples.size();
    while (end > start && heard.samples[end - 1] == 0.0f)
        --end;
    const size_t frames = (end - start + 1) / 2;
    // At least the sixteen tones before the quit cue.
    ASSERT_GE(frames, size_t(heard.rate) * 3) << "rate " << heard.rate;
    const std::vector<float> expected = render(module, heard.rate, frames + 4096);
    const size_t expectedStart = firstSound(expected);
    // Frame by frame; silence the render does not have is an underrun of Wine's audio on a
    // busy machine (the device plays nothing while no buffer is there) and is skipped.
    size_t heardAt = start, expectedAt = expectedStart, skipped = 0;
    const auto silent = [&](size_t at) {
        return heard.samples[at] == 0.0f && heard.samples[at + 1] == 0.0f;
    };
    while (heardAt + 1 < end && expectedAt + 1 < expected.size()) {
        if (heard.samples[heardAt] == expected[expectedAt] &&
            heard.samples[heardAt + 1] == expected[expectedAt + 1]) {
            heardAt += 2;
            expectedAt += 2;
        } else if (silent(heardAt)) {
            heardAt += 2;
            ++skipped;
        } else {
            break;
        }
    }
    EXPECT_GE(heardAt + 1, end) << "differs from libopenmpt's render at frame "
                                << (heardAt - start) / 2 << " of " << frames << " (render's frame "
                                << (expectedAt - expectedStart) / 2 << ", " << heard.rate
                                << " Hz): " << heard.samples[heardAt] << " against "
                                << expected[expectedAt]
                                << "; silent frames skipped before: " << skipped;
    std::cout << "the sound equals the render; silent frames skipped: " << skipped << "\n";
}

} // namespace
