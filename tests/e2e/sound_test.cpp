// The real demo playing through a sound server of the test's own (the rig's PulseAudio,
// a null sink whose monitor is recorded): each scene's first frame against the moment the
// sink plays the order that starts it, the silence inserted on a busy machine, and the
// server killed mid-run.
#include "itwriter.h"
#include "rig.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr int sinkRate = 44100; // the rig's null sink
// The test module: 18 orders of 4 rows at speed 5, tempo 125 (0.1 s a row), a 0.1 s tone
// on each order's first row. The scenes change at orders 4, 10 and 14; order 17 quits.
constexpr double orderSeconds = 0.4;
std::vector<uint8_t> syncModule() { return timelineModule(18, 4, 5, 125); }
constexpr int sceneOrders[] = {4, 10, 14};
constexpr size_t quitOrder = 17;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One of the rig's sound servers in a folder of the work directory, stopped at the end:
// `kind` "pulse" (PulseAudio, tests/rig/start-pulse.sh) or "pipewire" (PipeWire's
// PulseAudio service, tests/rig/start-pipewire.sh), either reached on folder/native.
struct RigSoundServer {
    std::string kind;
    std::string folder;
    std::string output; // what the start script said
    bool started = false;
    RigSoundServer(const rig::WorkDir &dir, const char *serverKind)
        : kind(serverKind), folder(dir.base() + "/" + kind)
    {
        const std::string command =
            rig::shellWord(std::string(RIG_SCRIPTS) + "/start-" + kind + ".sh") + " " +
            rig::shellWord(folder) + " 2>&1";
        FILE *script = popen(command.c_str(), "r");
        if (script == nullptr)
            return;
        char line[512];
        while (fgets(line, sizeof line, script) != nullptr)
            output += line;
        started = pclose(script) == 0;
    }
    ~RigSoundServer() { stop(); }
    void stop()
    {
        if (!started)
            return;
        started = false;
        const std::string command =
            rig::shellWord(std::string(RIG_SCRIPTS) + "/stop-" + kind + ".sh") + " " +
            rig::shellWord(folder) + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot stop the sound server in " << folder;
    }
    std::string address() const { return "unix:" + folder + "/native"; }
    pid_t pid() const { return pid_t(std::atoi(rig::readFile(folder + "/pid").c_str())); }
};

// The sink's monitor recorded by parec, mono 16-bit at the sink's rate; each block read is
// stamped with when it came, so that the samples can be put on the steady clock.
class Recorder {
public:
    explicit Recorder(const RigSoundServer &server)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> words{"parec",
                                       "--server=" + server.address(),
                                       "-d",
                                       "ears.monitor",
                                       "--raw",
                                       "--format=s16le",
                                       "--channels=1",
                                       "--rate=" + std::to_string(sinkRate),
                                       "--latency-msec=5"};
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        input_ = pipeEnds[0];
        reader_ = std::thread([this] { read(); });
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    bool running() const { return pid_ > 0; }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable())
            reader_.join();
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    // After stop: the samples, and the steady-clock time of sample 0. Blocks can only come
    // late (a busy machine delays the reader, never the sink), so the earliest block tells.
    const std::vector<int16_t> &samples() const { return samples_; }
    std::string describe() const
    {
        std::ostringstream out;
        for (size_t i = 0; i < stamps_.size(); i += std::max<size_t>(1, stamps_.size() / 40))
            out << stamps_[i].endSample << "@" << (stamps_[i].ns - stamps_[0].ns) / 1000000 << " ";
        return out.str();
    }
    int64_t firstSampleNs() const
    {
        int64_t first = INT64_MAX;
        for (const Stamp &stamp : stamps_)
            first = std::min(first, stamp.ns - stamp.endSample * 1000000000 / sinkRate);
        return first;
    }

private:
    struct Stamp {
        int64_t endSample;
        int64_t ns;
    };
    void read()
    {
        std::vector<uint8_t> bytes;
        uint8_t block[4096];
        for (;;) {
            const ssize_t got = ::read(input_, block, sizeof block);
            if (got <= 0)
                break;
            const int64_t ns = nowNs();
            bytes.insert(bytes.end(), block, block + got);
            stamps_.push_back({int64_t(bytes.size() / 2), ns});
        }
        samples_.resize(bytes.size() / 2);
        for (size_t i = 0; i < samples_.size(); ++i)
            samples_[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    std::vector<int16_t> samples_;
    std::vector<Stamp> stamps_;
};

// Where each order's tone begins in the recording: a sample louder than a tenth of the
// loudest after 20 ms of quiet, at least half an order after the one before.
std::vector<int64_t> toneOnsets(const std::vector<int16_t> &samples)
{
    int loudest = 0;
    for (int16_t sample : samples)
        loudest = std::max(loudest, std::abs(int(sample)));
    const int threshold = std::max(loudest / 10, 64);
    const int64_t quietNeeded = sinkRate / 50;
    const int64_t spacing = int64_t(orderSeconds * sinkRate / 2);
    std::vector<int64_t> onsets;
    int64_t quiet = quietNeeded;
    for (int64_t i = 0; i < int64_t(samples.size()); ++i) {
        if (std::abs(int(samples[size_t(i)])) <= threshold) {
            ++quiet;
            continue;
        }
        if (quiet >= quietNeeded && (onsets.empty() || i - onsets.back() >= spacing))
            onsets.push_back(i);
        quiet = 0;
    }
    return onsets;
}

// One frame as the rig's frame counter stamped it: when it was swapped, and the mean
// colour of the frame's centre.
struct FrameStamp {
    int64_t ns;
    rig::Rgb centre;
};

std::vector<FrameStamp> readFrameStamps(const std::string &path)
{
    std::istringstream lines(rig::readFile(path));
    std::vector<FrameStamp> frames;
    FrameStamp frame{};
    while (lines >> frame.ns >> frame.centre.r >> frame.centre.g >> frame.centre.b)
        frames.push_back(frame);
    return frames;
}

// Busy loops beside the demo, as a compile or a browser would keep the cores.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoops()
    {
        stop_.store(true);
        for (std::thread &thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct SyncCase {
    const char *name;
    const char *server;  // the rig's sound server: "pulse" or "pipewire"
    const char *latency; // PULSE_LATENCY_MSEC, or empty for the server's default
    int busyPerCore;
    double toleranceMs;
    bool silenceBounded; // at most 100 ms of silence may be inserted over the run
};

// The tolerance holds for the median lag against the span in which the position was read:
// a scene's first frame is swapped a frame's drawing after that (15 ms on the idle rig,
// which draws in software; far more beside busy loops), which no player can take back.
// The silence is bounded where the player's own buffer plays on PulseAudio; with a latency
// the user asked for, the buffer is theirs, and PipeWire here runs without real-time
// priority, so that its own graph may miss a turn when the machine is busy (both measured
// 40-85 ms beside other tests; reported, not bounded).
const SyncCase syncCases[] = {
    {"defaultLatency", "pulse", "", 0, 30, true},
    {"latency250", "pulse", "250", 0, 30, false},
    {"twoBusyLoopsPerCore", "pulse", "", 2, 50, true},
    {"pipewireDefaultLatency", "pipewire", "", 0, 30, false},
};

// What one run measured.
struct SyncRun {
    std::vector<double> lagsMs; // per scene change: its order heard, less its first frame
    // The same against the span in which the demo read the position that chose the new
    // scene: after the frame before it began (its read still found the old order) and
    // before the first frame began (its read found the new one); 0 inside. This is the
    // player's part, without the frame's own drawing time, long on a busy machine.
    std::vector<double> spanLagsMs;
    double silenceMs = 0; // inserted into the music over the run
    std::string lateness; // each order's tone against the module's spacing, in ms
};

char brightestChannel(rig::Rgb colour)
{
    if (colour.r >= colour.g && colour.r >= colour.b)
        return 'r';
    return colour.g >= colour.b ? 'g' : 'b';
}

// The sink's clock puts sample i at firstNs + i / rate. Each scene change is the first frame
// whose centre turns to another brightest channel (orange red, blue, green, the end picture
// blue again); its lag is when its order's tone plays, less when that frame was swapped.
// Silence inserted shows as tones that come later than the module's own spacing.
SyncRun measure(const std::vector<int64_t> &onsets, int64_t firstNs,
                const std::vector<FrameStamp> &frames)
{
    SyncRun run;
    const auto onsetNs = [&](size_t order) {
        return firstNs + onsets[order] * 1000000000 / sinkRate;
    };
    size_t frame = 0;
    for (int order : sceneOrders) {
        const char before = frame < frames.size() ? brightestChannel(frames[frame].centre) : 0;
        while (frame < frames.size() && brightestChannel(frames[frame].centre) == before)
            ++frame;
        if (frame == frames.size())
            break;
        run.lagsMs.push_back(double(onsetNs(size_t(order)) - frames[frame].ns) / 1e6);
        // A frame begins about when the one before it is swapped.
        const int64_t earliest = frames[frame >= 2 ? frame - 2 : 0].ns;
        const int64_t latest = frames[frame >= 1 ? frame - 1 : 0].ns;
        const int64_t heard = onsetNs(size_t(order));
        run.spanLagsMs.push_back(heard < earliest ? double(heard - earliest) / 1e6
                                 : heard > latest ? double(heard - latest) / 1e6
                                                  : 0.0);
    }
    const double orderSamples = orderSeconds * sinkRate;
    // The demo ends at order 17's cue: its tone is cut short, and no later one is played.
    // Order 0's tone opens the recording (an idle sink gives its monitor nothing), so the
    // spacing is taken from order 1 on.
    double earliest = 0;
    double latest = 0;
    for (size_t order = 1; order < std::min<size_t>(onsets.size(), quitOrder); ++order) {
        const double late = double(onsets[order] - onsets[1]) - double(order - 1) * orderSamples;
        run.lateness += " " + std::to_string(int(late * 1000 / sinkRate));
        earliest = std::min(earliest, late);
        latest = std::max(latest, late);
    }
    run.silenceMs = (latest - earliest) * 1000 / sinkRate;
    return run;
}

class SoundSync : public testing::TestWithParam<SyncCase> {};

TEST_P(SoundSync, EachSceneChangeMeetsItsOrderAtTheSink)
{
    RIG_REQUIRE_SERVER(server, "a");
    const SyncCase &sync = GetParam();
    rig::WorkDir dir;
    ASSERT_TRUE(dir.copyAllData());
    ASSERT_TRUE(dir.write("marigold.it", syncModule()));
    RigSoundServer pulse(dir, sync.server);
    if (!pulse.started) {
        if (rig::underCi())
            FAIL() << "the rig's sound server is needed under CI: " << pulse.output;
        GTEST_SKIP() << "no rig sound server: " << pulse.output;
    }
    Recorder recorder(pulse);
    ASSERT_TRUE(recorder.running());
    const std::string stampPath = dir.base() + "/stamps";
    std::vector<std::string> environment{"SDL_AUDIODRIVER", "PULSE_SERVER=" + pulse.address(),
                                         "RIG_FRAME_STAMPS=" + stampPath};
    if (*sync.latency)
        environment.push_back(std::string("PULSE_LATENCY_MSEC=") + sync.latency);
    rig::Outcome outcome;
    {
        BusyLoops busy(sync.busyPerCore * int(std::thread::hardware_concurrency()));
        rig::Process demo = rig::startOrrery(dir, server, environment);
        outcome = demo.wait(60s);
    }
    recorder.stop();
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;

    const std::vector<int64_t> onsets = toneOnsets(recorder.samples());
    ASSERT_GE(onsets.size(), size_t(sceneOrders[2] + 1))
        << "tones recorded: " << onsets.size() << " in " << recorder.samples().size() << " samples";
    const std::vector<FrameStamp> frames = readFrameStamps(stampPath);
    const SyncRun run = measure(onsets, recorder.firstSampleNs(), frames);
    ASSERT_EQ(run.lagsMs.size(), std::size(sceneOrders))
        << "scene changes found in " << frames.size() << " frames";
    std::vector<double> lags = run.spanLagsMs;
    std::sort(lags.begin(), lags.end());
    const double median = lags[lags.size() / 2];
    // The figures, for docs/performance.md.
    std::cout << "sound after the first frame's swap (ms), " << sync.name << ":";
    for (double lag : run.lagsMs)
        std::cout << " " << lag;
    std::cout << "; against the span its scene was chosen in:";
    for (double lag : run.spanLagsMs)
        std::cout << " " << lag;
    std::cout << "; median " << median << "; silence inserted " << run.silenceMs << " ms\n";
    EXPECT_LE(std::abs(median), sync.toleranceMs);
    if (sync.silenceBounded) {
        EXPECT_LE(run.silenceMs, 100) << "each order's tone late by (ms):" << run.lateness;
    }
}

INSTANTIATE_TEST_SUITE_P(LongRuns, SoundSync, testing::ValuesIn(syncCases),
                         [](const testing::TestParamInfo<SyncCase> &info) {
                             return std::string(info.param.name) + "_a";
                         });

// The sound server goes away mid-run: the demo says so and ends with status 1, the
// desktop's own mode back, rather than drawing on in silence or hanging.
TEST(SoundServer, KilledMidRunEndsTheDemoWithItsMessageAndStatus1_b)
{
    RIG_REQUIRE_SERVER(server, "b");
    rig::Screen screen(server.display);
    ASSERT_TRUE(rig::inDesktopMode(screen, server.display));
    rig::WorkDir dir;
    ASSERT_TRUE(dir.copyAllData());
    ASSERT_TRUE(dir.write("marigold.it", timelineModule(18, 64, 6, 125))); // 3 s an order
    RigSoundServer pulse(dir, "pulse");
    if (!pulse.started) {
        if (rig::underCi())
            FAIL() << "the rig's sound server is needed under CI: " << pulse.output;
        GTEST_SKIP() << "no rig sound server: " << pulse.output;
    }
    rig::Process demo =
        rig::startOrrery(dir, server, {"SDL_AUDIODRIVER", "PULSE_SERVER=" + pulse.address()});
    ASSERT_TRUE(rig::waitUntil([&] { return demo.framesDrawn() >= 10 || !demo.running(); }, 30s));
    ASSERT_TRUE(demo.running()) << demo.wait(1s);
    ASSERT_EQ(kill(pulse.pid(), SIGKILL), 0);
    const rig::Outcome outcome = demo.wait(20s);
    EXPECT_FALSE(outcome.timedOut) << outcome;
    EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome;
    EXPECT_NE(outcome.err.find("orrery: the sound output failed: "), std::string::npos) << outcome;
    EXPECT_TRUE(rig::inDesktopMode(screen, server.display));
}

} // namespace
