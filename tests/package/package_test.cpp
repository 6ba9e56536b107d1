// The Debian package end to end: unpacked with dpkg-deb -x into a temporary root, its
// orrery and orrery-capture are started from folders of their own, as from a menu or a
// terminal: from an empty folder they read the installed data, from a folder with the
// five files they read those, and where neither place has them they say where they looked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "itwriter.h"
#include "rig.h"
#include "video_file.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char *const dataFiles[] = {"cmap.tga", "color2.tga", "tesilmap.tga", "tesilmapc.tga",
                                 "marigold.it"};

// A word for the shell, in single quotes.
std::string shellWord(const std::string &word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The package unpacked into a temporary root; `why` says why it could not be.
struct Unpacked {
    rig::WorkDir dir;
    std::string root;
    std::string why;

    Unpacked() : root(dir.path())
    {
        if (!fs::is_regular_file(ORRERY_DEB))
            why = std::string("no package at ") + ORRERY_DEB;
        else if (std::system(
                     ("dpkg-deb -x " + shellWord(ORRERY_DEB) + " " + shellWord(root)).c_str()) != 0)
            why = std::string("dpkg-deb -x failed on ") + ORRERY_DEB;
    }
    std::string program(const char *name) const { return root + "/usr/bin/" + name; }
    std::string data(const std::string &name) const { return root + "/usr/share/orrery/" + name; }
};

#define UNPACK(var)                                                                                \
    Unpacked var;                                                                                  \
    ASSERT_EQ(var.why, "")

std::set<std::string> filesIn(const std::string &path)
{
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

// The share of lit pixels in the top-left 640x480 whose brightest channel is red.
double redLeadingShare(const rig::Image &shot)
{
    long lit = 0, red = 0;
    for (int y = 0; y < 480 && y < shot.height; ++y)
        for (int x = 0; x < 640 && x < shot.width; ++x) {
            const rig::Rgb p = shot.at(x, y);
            if (p.r <= 24 && p.g <= 24 && p.b <= 24)
                continue;
            ++lit;
            red += p.r >= p.g && p.r >= p.b;
        }
    return lit ? double(red) / double(lit) : 0;
}

TEST(PackageDemo, FromAnEmptyFolderShowsTheOrangeSceneAndAKeyExitsZero_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    UNPACK(package);
    rig::Screen screen(server.display);
    ASSERT_TRUE(rig::inDesktopMode(screen, server.display));
    const rig::VideoMode desktop = screen.desktop();
    rig::WorkDir empty;

    rig::Process demo(package.program("orrery"), {}, empty, server);
    ASSERT_TRUE(rig::waitUntil([&] { return demo.framesDrawn() >= 20 || !demo.running(); }, 30s) &&
                demo.running())
        << "no 20 frames drawn: " << demo.wait(1s);
    const rig::Image shot = screen.grab();
    rig::writePng(rig::shotPath("package-orange"), shot);
    EXPECT_GE(rig::countLit(shot, 0, 0, 640, 480).inside, 640 * 480 / 100);
    EXPECT_GE(redLeadingShare(shot), 0.5) << "the orange scene should show first";

    ASSERT_TRUE(screen.pressKey());
    const rig::Outcome outcome = demo.wait(10s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(screen.mode(), desktop);
    EXPECT_EQ(filesIn(empty.path()), std::set<std::string>{}) << "the demo writes no files";
}

// The folder's own module is a fast one that reaches its last cue at once: the demo
// ends by itself, which the installed music would not for two minutes.
TEST(PackageDemo, FromAFolderWithItsOwnFilesReadsThose_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    UNPACK(package);
    rig::Screen screen(server.display);
    ASSERT_TRUE(rig::inDesktopMode(screen, server.display));
    rig::WorkDir own;
    for (const char *name : {"cmap.tga", "color2.tga", "tesilmap.tga", "tesilmapc.tga"})
        ASSERT_TRUE(fs::copy_file(package.data(name), own.path() + "/" + name)) << name;
    ASSERT_TRUE(own.write("marigold.it", timelineModule(18, 1, 1, 255)));

    rig::Process demo(package.program("orrery"), {}, own, server);
    const rig::Outcome outcome = demo.wait(60s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_GT(demo.framesDrawn(), 0);
    EXPECT_EQ(screen.mode(), screen.desktop());
}

// A short module of the test's own in place of the installed music keeps the video short.
TEST(PackageCapture, FromAnEmptyFolderWritesTheVideoThere)
{
    UNPACK(package);
    const std::vector<uint8_t> module = timelineModule(18, 1, 6, 125); // about 2.2 s
    std::ofstream(package.data("marigold.it"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(module.data()), std::streamsize(module.size()));
    ASSERT_EQ(fs::file_size(package.data("marigold.it")), module.size());
    const std::set<std::string> installed = filesIn(package.root + "/usr/share/orrery");
    rig::WorkDir empty;

    rig::Process capture(package.program("orrery-capture"),
                         {"--size", "64x48", "--fps", "10", "short.mp4"}, empty, rig::Server(),
                         {"DISPLAY", "SDL_AUDIODRIVER=none-such"});
    const rig::Outcome outcome = capture.wait(120s);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(filesIn(empty.path()), std::set<std::string>{"short.mp4"});
    EXPECT_EQ(filesIn(package.root + "/usr/share/orrery"), installed) << "nothing written there";
    const VideoFile video = readVideoFile(empty.path() + "/short.mp4", true);
    ASSERT_EQ(video.why, "");
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    EXPECT_GE(video.frames.size(), 10u);
    EXPECT_GT(video.sound.size(), 0u);
}

TEST(PackageCapture, WithTheDataNowhereNamesBothPlacesAndLeavesNoFile)
{
    UNPACK(package);
    fs::remove_all(package.root + "/usr/share/orrery");
    rig::WorkDir empty;

    rig::Process capture(package.program("orrery-capture"), {"out.mp4"}, empty, rig::Server(),
                         {"DISPLAY", "SDL_AUDIODRIVER=none-such"});
    const rig::Outcome outcome = capture.wait(60s);
    ASSERT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_NE(outcome.err.find("orrery-capture: cannot find the data files: neither " +
                               fs::canonical(empty.path()).string() + " nor " +
                               fs::canonical(package.root).string() + "/usr/share/orrery holds"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(filesIn(empty.path()), std::set<std::string>{});
}

} // namespace
