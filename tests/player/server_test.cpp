// Tests of the player on a sound server of the test's own (the rig's PulseAudio with its
// null sink): it plays through the server's client library unless an SDL driver is named,
// reports positions the server has played and no further, and leaves nothing on the server
// when freed. Also run under ThreadSanitizer, with the server's client thread.
#include "itwriter.h"
#include "player.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t rate = 44100;
constexpr uint32_t systemFlags = playerRamp | playerLoop | playerInterpolate;
// timelineModule(18, 4, 5, 125): 0.1 s a row, 0.4 s an order.
constexpr double orderSeconds = 0.4;

// A path as one word of a shell command line, whatever it holds.
std::string shellWord(const std::string &text)
{
    std::string word = "'";
    for (char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

const std::string rigScripts = RIG_SCRIPTS;

std::string run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        output += line;
    }
    if (pclose(pipe) != 0) {
        output += "(failed)";
    }
    return output;
}

// The player's streams on the server: the server's own output names its stream "music".
int musicStreams(const std::string &address)
{
    const std::string list =
        run("PULSE_SERVER=" + shellWord(address) + " pactl list sink-inputs 2>&1");
    int count = 0;
    for (size_t at = list.find("media.name = \"music\""); at != std::string::npos;
         at = list.find("media.name = \"music\"", at + 1)) {
        ++count;
    }
    return count;
}

class ServerOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orrery-pulse-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        const std::string output = run(shellWord(rigScripts + "/start-pulse.sh") + " " +
                                       shellWord(folder + "/server") + " 2>&1");
        started = output.find("(failed)") == std::string::npos;
        if (!started) {
            if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") {
                FAIL() << "the rig's sound server is needed under CI: " << output;
            }
            GTEST_SKIP() << "no rig sound server: " << output;
        }
        address = "unix:" + folder + "/server/native";
        setenv("PULSE_SERVER", address.c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
    }
    void TearDown() override
    {
        BASSMOD_Free();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
        if (started) {
            EXPECT_EQ(musicStreams(address), 0) << "a stream outlived BASSMOD_Free";
            run(shellWord(rigScripts + "/stop-pulse.sh") + " " + shellWord(folder + "/server"));
        }
        unsetenv("PULSE_SERVER");
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::string address;
    bool started = false;
};

TEST_F(ServerOutputTest, PlaysThroughTheServerUnlessAnSdlDriverIsNamed)
{
    ASSERT_NE(BASSMOD_Init(-1, rate, 0), 0) << playerErrorText();
    EXPECT_EQ(musicStreams(address), 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ASSERT_NE(BASSMOD_Free(), 0);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NE(BASSMOD_Init(-1, rate, 0), 0) << playerErrorText();
    EXPECT_EQ(musicStreams(address), 0);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ASSERT_NE(BASSMOD_Free(), 0);
    unsetenv("SDL_AUDIODRIVER");
}

// The position follows the server's word on what it played: never ahead of the time since
// the play (the output's latency only makes it later), never back, through every order;
// a stop holds it, and a play starts over from the top.
TEST_F(ServerOutputTest, PositionsFollowWhatTheServerPlaysNeverAheadNeverBack)
{
    const std::vector<uint8_t> module = timelineModule(8, 4, 5, 125);
    ASSERT_NE(BASSMOD_Init(-1, rate, 0), 0) << playerErrorText();
    ASSERT_NE(BASSMOD_MusicLoad(1, module.data(), 0, uint32_t(module.size()), systemFlags), 0)
        << playerErrorText();
    EXPECT_EQ(BASSMOD_MusicGetPosition(), 0u);
    const Clock::time_point played = Clock::now();
    ASSERT_NE(BASSMOD_MusicPlay(), 0);
    uint32_t highest = 0;
    int wentBack = 0;
    int ahead = 0;
    // Bounded: the orders take 2.8 s; a busy machine may make them later, never sooner.
    while (highest < 7 && Clock::now() - played < std::chrono::seconds(30)) {
        const uint32_t order = BASSMOD_MusicGetPosition() & 0xFFFF;
        const double seconds = std::chrono::duration<double>(Clock::now() - played).count();
        wentBack += order < highest;
        ahead += order * orderSeconds > seconds + 0.005;
        highest = std::max(highest, order);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(highest, 7u);
    EXPECT_EQ(wentBack, 0);
    EXPECT_EQ(ahead, 0);

    ASSERT_NE(BASSMOD_MusicStop(), 0);
    const uint32_t held = BASSMOD_MusicGetPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(BASSMOD_MusicGetPosition(), held);

    ASSERT_NE(BASSMOD_MusicPlay(), 0);
    EXPECT_EQ(BASSMOD_MusicGetPosition() & 0xFFFF, 0u);
    const Clock::time_point again = Clock::now();
    while ((BASSMOD_MusicGetPosition() & 0xFFFF) < 1 &&
           Clock::now() - again < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(BASSMOD_MusicGetPosition() & 0xFFFF, 1u);
    ASSERT_NE(BASSMOD_MusicFree(), 0);
    EXPECT_EQ(BASSMOD_MusicGetPosition(), 0u);
}

} // namespace
