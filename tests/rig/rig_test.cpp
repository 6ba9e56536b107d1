// The rig proves itself: its probe enters game mode on servers a and b, its colour is
// read back where the switched screen shows it, a key ends it and the desktop's mode
// returns; on server c game mode cannot be entered. A program and frame counter built in a
// private folder whose path has spaces run as root and as another user alike.
#include "rig.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

// The colour the probe's frame must show; the grab below compares pixels against it with a
// tolerance of 2.
const rig::Rgb probeColour{51, 153, 204};
// The mode expected while the probe runs, and the mode RigModes looks for in each server's list.
const rig::VideoMode gameMode{640, 480};

// One server to run the probe on, with the desktop mode it must show both before the probe starts
// and after it ends.
struct ProbeCase {
    const char *server;
    rig::VideoMode desktop;
};

// Server c is left out here because it offers no 640x480; RigNoGameMode covers it.
const ProbeCase probeCases[] = {
    {"a", {640, 480}},
    {"b", {1024, 768}},
};

class RigProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(RigProbe, EntersGameModeDrawsAndReturnsToTheDesktopOnAKey)
{
    RIG_REQUIRE_SERVER(server, GetParam().server);
    rig::Screen screen(server.display);
    ASSERT_TRUE(screen.connected()) << "cannot open " << server.display;
    // The desktop mode is restored first, so a switch left behind by an earlier run cannot fail
    // the two desktop checks that follow.
    ASSERT_TRUE(screen.restoreDesktopMode());
    ASSERT_EQ(screen.desktop(), GetParam().desktop);
    ASSERT_EQ(screen.mode(), GetParam().desktop);

    rig::WorkDir dir;
    rig::Process probe(RIG_PROBE, {}, dir, server);
    // The wait also ends early if the probe dies, so "drawn" alone is not enough: the assertion
    // below also needs the probe still running, and it prints the probe's outcome when it is not.
    const bool drawn = rig::waitUntil(
        [&] { return probe.out().find("drawn") != std::string::npos || !probe.running(); }, 20s);
    ASSERT_TRUE(drawn && probe.running()) << probe.wait(1s);
    EXPECT_EQ(screen.mode(), gameMode);

    // The frame shows in the top-left 640x480, the part the switched screen shows.
    rig::Image shot;
    // The screen is grabbed again until it matches or 5 s pass; the check passes only at a share
    // of exactly 1.0 across the region.
    const bool filled = rig::waitUntil(
        [&] {
            shot = screen.grab();
            return rig::shareNear(shot, 0, 0, 640, 480, probeColour, 2) == 1.0;
        },
        5s);
    // The shot is written whether or not it matched, so a failed run leaves a picture to inspect.
    rig::writePng(rig::shotPath(std::string("rig-probe-") + GetParam().server), shot);
    EXPECT_TRUE(filled) << "top-left pixel " << shot.at(0, 0) << ", bottom-right of the region "
                        << shot.at(639, 479);

    // The key must end the probe cleanly: exit status 0, "key" in its output, and the screen back
    // in the desktop mode of this case.
    ASSERT_TRUE(screen.pressKey());
    const rig::Outcome outcome = probe.wait(10s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_NE(outcome.out.find("key"), std::string::npos) << outcome;
    EXPECT_EQ(screen.mode(), GetParam().desktop);
}

// The test names end in the server name, for example
// Servers/RigProbe.EntersGameModeDrawsAndReturnsToTheDesktopOnAKey/a.
INSTANTIATE_TEST_SUITE_P(Servers, RigProbe, testing::ValuesIn(probeCases),
                         [](const testing::TestParamInfo<ProbeCase> &info) {
                             return std::string(info.param.server);
                         });

struct ServerCase {
    const char *server;
};

std::string serverName(const testing::TestParamInfo<ServerCase> &info) { return info.param.server; }

class RigNoGameMode : public testing::TestWithParam<ServerCase> {};

// On c the only mode is the 1024x768 desktop, so the probe must fail with status 3 and exactly
// that message, and leave the mode unchanged.
TEST_P(RigNoGameMode, OffersOnlyTheDesktopModeSoGameModeIsNotPossible)
{
    RIG_REQUIRE_SERVER(server, GetParam().server);
    rig::Screen screen(server.display);
    ASSERT_TRUE(screen.connected()) << "cannot open " << server.display;
    ASSERT_EQ(screen.desktop(), (rig::VideoMode{1024, 768}));
    const std::vector<rig::VideoMode> modes = screen.modes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], (rig::VideoMode{1024, 768}));

    rig::WorkDir dir;
    rig::Process probe(RIG_PROBE, {}, dir, server);
    const rig::Outcome outcome = probe.wait(20s);
    EXPECT_TRUE(outcome.exited && outcome.status == 3) << outcome;
    EXPECT_EQ(outcome.out, "game mode not possible\n");
    EXPECT_EQ(screen.mode(), (rig::VideoMode{1024, 768}));
}

INSTANTIATE_TEST_SUITE_P(Servers, RigNoGameMode, testing::Values(ServerCase{"c"}), serverName);

struct ModeCase {
    const char *server;
    rig::VideoMode desktop;
    // Whether the server's mode list must include gameMode; only c is false.
    bool has640x480;
};

const ModeCase modeCases[] = {
    {"a", {640, 480}, true},
    {"b", {1024, 768}, true},
    {"c", {1024, 768}, false},
};

class RigModes : public testing::TestWithParam<ModeCase> {};

TEST_P(RigModes, DesktopAndModeListFitTheSituation)
{
    RIG_REQUIRE_SERVER(server, GetParam().server);
    rig::Screen screen(server.display);
    ASSERT_TRUE(screen.connected()) << "cannot open " << server.display;
    EXPECT_EQ(screen.desktop(), GetParam().desktop);
    bool has640x480 = false;
    bool hasDesktop = false;
    // The loop only sets flags, so the order of the list and any repeated modes do not change the
    // result.
    for (const rig::VideoMode mode : screen.modes()) {
        has640x480 = has640x480 || mode == gameMode;
        hasDesktop = hasDesktop || mode == GetParam().desktop;
    }
    EXPECT_EQ(has640x480, GetParam().has640x480);
    EXPECT_TRUE(hasDesktop);
}

INSTANTIATE_TEST_SUITE_P(Servers, RigModes, testing::ValuesIn(modeCases),
                         [](const testing::TestParamInfo<ModeCase> &info) {
                             return std::string(info.param.server);
                         });

// The build tree as a clone under /root or in a new user's home has it: inside a folder of
// mode 700, with spaces in its path.
struct StagingCase {
    // The case's test name; "_a" is added below because every case runs on server a.
    const char *name;
    const char *user; // empty: the tests' own account
};

const StagingCase stagingCases[] = {
    {"Root", ""},
    {"Nobody", "nobody"},
};

class RigStaging : public testing::TestWithParam<StagingCase> {};

TEST_P(RigStaging, RunsABuiltProgramWithItsFrameCounterFromAPrivateFolderWithSpaces)
{
    RIG_REQUIRE_SERVER(plain, "a");
    // A copy, so that setting the user for this case leaves plain as it was.
    rig::Server server = plain;
    server.user = GetParam().user;

    namespace fs = std::filesystem;
    rig::WorkDir home;
    const fs::path privateHome = fs::path(home.base()) / "private home";
    const fs::path tree = privateHome / "my demos" / "build tree";
    fs::create_directories(tree);
    // The tree sits under a folder of mode 700 whose path has spaces; for "nobody" that folder
    // belongs to the tests' own account, and the case passes only if the program still starts and
    // draws.
    ASSERT_EQ(chmod(privateHome.c_str(), 0700), 0);
    const fs::path probePath = tree / "rig probe";
    const fs::path counterPath = tree / "frame counter.so";
    fs::copy_file(RIG_PROBE, probePath);
    fs::copy_file(RIG_FRAME_COUNTER, counterPath);

    rig::Screen screen(server.display);
    ASSERT_TRUE(rig::inDesktopMode(screen, server.display));
    // The variable is set only while probe is constructed and is removed straight after, so later
    // tests do not inherit it.
    ASSERT_EQ(setenv("RIG_FRAME_COUNTER", counterPath.c_str(), 1), 0);
    rig::WorkDir dir;
    rig::Process probe(probePath.string(), {}, dir, server);
    unsetenv("RIG_FRAME_COUNTER");
    // More than two frames counted shows the copied frame counter was loaded from the private
    // folder and counts swaps.
    const bool drawing =
        rig::waitUntil([&] { return probe.framesDrawn() > 2 || !probe.running(); }, 20s);
    ASSERT_TRUE(drawing && probe.running()) << probe.wait(1s);
    EXPECT_NE(probe.out().find("drawn"), std::string::npos) << probe.out();

    ASSERT_TRUE(screen.pressKey());
    const rig::Outcome outcome = probe.wait(10s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    // 640x480 is server a's desktop mode, so this checks that the desktop mode came back.
    EXPECT_EQ(screen.mode(), (rig::VideoMode{640, 480}));
}

INSTANTIATE_TEST_SUITE_P(Servers, RigStaging, testing::ValuesIn(stagingCases),
                         [](const testing::TestParamInfo<StagingCase> &info) {
                             // This gives the names Root_a and Nobody_a.
                             return std::string(info.param.name) + "_a";
                         });

} // namespace
