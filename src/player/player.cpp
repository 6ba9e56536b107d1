// The module player's core: libopenmpt renders the module on the output's thread, slice by
// slice, and the order and row of the slice reaching the listener are published to the
// caller. The output is the sound server's own where one answers, SDL2's otherwise.
#include "player.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "heard.h"
#include "module.h"
#include "output.h"
#include "platform.h"

namespace {

// The position is kept at each slice's start, so that the one reported follows the ear
// within a slice (128 frames, 3 ms at 44100 Hz) and an order shorter than a buffer is
// still reported while it sounds.
constexpr size_t sliceFrames = 128;
constexpr int channelCount = 2;
// The range of output rates libopenmpt renders at.
constexpr uint32_t lowestRate = 8000;
constexpr uint32_t highestRate = 192000;

// What the output's thread works on. The caller's thread changes the plain fields only
// while it holds the output's lock, so the renderer sees them unchanged for a whole call.
struct Playback {
    openmpt_module *module = nullptr; // owned by Player::module
    bool playing = false;
    bool restart = false;  // seek to the start before the next slice
    bool loop = false;     // the module starts over at its end
    double endSeconds = 0; // without loop: where the module ends and its fadeout begins
    HeardClock heard;
};

// The output's thread: renders `frames` frames of float stereo, silence when nothing plays
// or the module has ended, and records the position at each slice's start. Past the end of
// a module that does not loop, the decoder renders a short fadeout while it reports order 0
// row 0; such slices record nothing, so the last position heard stays.
void renderStream(void *core, float *out, size_t frames)
{
    Playback &playback = *static_cast<Playback *>(core);
    size_t rendered = 0;
    if (playback.module != nullptr && playback.playing) {
        if (playback.restart) {
            // Order 0 row 0 always exists; the seconds it returns are of no use here.
            openmpt_module_set_position_order_row(playback.module, 0, 0);
            playback.restart = false;
        }
        // A slice that comes back short is the module's end: the rest stays silent.
        while (rendered < frames) {
            const size_t wanted = std::min(sliceFrames, frames - rendered);
            const uint32_t start = packPosition(openmpt_module_get_current_order(playback.module),
                                                openmpt_module_get_current_row(playback.module));
            const bool pastEnd = !playback.loop && openmpt_module_get_position_seconds(
                                                       playback.module) >= playback.endSeconds;
            const size_t got = openmpt_module_read_interleaved_float_stereo(
                playback.module, playback.heard.rate, wanted, out + rendered * channelCount);
            if (pastEnd) {
                heardSkip(playback.heard, int64_t(got));
            } else if (got > 0) {
                heardAppend(playback.heard, start, int64_t(got));
            }
            rendered += got;
            if (got < wanted) {
                break;
            }
        }
    }
    std::fill(out + rendered * channelCount, out + frames * channelCount, 0.0f);
    heardSkip(playback.heard, int64_t(frames - rendered));
}

void noteHeard(void *core, int64_t steadyNs, int64_t frame, bool moving)
{
    heardAnchor(static_cast<Playback *>(core)->heard, steadyNs, frame, moving);
}

// Members are released in reverse order of their making: the output first (its thread
// stops), then the module it rendered.
struct Player {
    Playback playback;
    ModulePtr module;
    SoundOutput output;
    Player() = default;
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    ~Player()
    {
        if (output.close != nullptr) {
            output.close(output.self);
        }
    }
};

// Holds the output's lock for a scope; never start or stop the output inside one.
struct OutputLock {
    explicit OutputLock(const SoundOutput &held) : output(held) { output.lock(output.self); }
    OutputLock(const OutputLock &) = delete;
    OutputLock &operator=(const OutputLock &) = delete;
    ~OutputLock() { output.unlock(output.self); }
    const SoundOutput &output;
};

std::unique_ptr<Player> player;
std::string lastError;

int fail(std::string reason)
{
    lastError = std::move(reason);
    return 0;
}

int notStarted(const char *call) { return fail(std::string(call) + ": the player is not started"); }

// Whether the caller asked for SDL's output by naming one of its drivers.
bool sdlDriverNamed()
{
    const char *driver = getenv("SDL_AUDIODRIVER");
    return driver != nullptr && driver[0] != '\0';
}

// The seven calls cannot tell the demo that its sound is gone mid-run; the player says so
// itself and ends the program, whose exit handlers put the screen back.
void endWithoutSound(const char *why)
{
    lastError = std::string("the sound output failed: ") + why;
    const std::string message = "orrery: " + lastError + "\n";
    fputs(message.c_str(), stderr);
    showMessage(message.c_str());
    exit(1);
}

} // namespace

int BASSMOD_Init(int device, uint32_t rate, uint32_t)
{
    if (player) {
        return fail("BASSMOD_Init: the player is already started");
    }
    if (rate < lowestRate || rate > highestRate) {
        return fail("BASSMOD_Init: rate " + std::to_string(rate) + " Hz is outside " +
                    std::to_string(lowestRate) + ".." + std::to_string(highestRate));
    }
    auto started = std::make_unique<Player>();
    started->playback.heard.rate = static_cast<int32_t>(rate);
    const SoundSource source{&started->playback, renderStream, noteHeard};
    std::string why;
    // The server's own output first, unless a device of SDL's list or an SDL driver is
    // asked for; where no server answers, SDL's.
    const bool serverOpened =
        device == -1 && !sdlDriverNamed() && openServerOutput(source, rate, started->output, why);
    if (!serverOpened && !openSdlOutput(source, device, rate, started->output, why)) {
        return fail(why);
    }
    player = std::move(started);
    return 1;
}

int BASSMOD_MusicLoad(int mem, const void *file, uint32_t offset, uint32_t length, uint32_t flags)
{
    if (!player) {
        return notStarted("BASSMOD_MusicLoad");
    }
    std::string why;
    OpenedModule opened = openModule(mem, file, offset, length, flags, why);
    if (!opened.module) {
        return fail(why);
    }
    ModulePtr module = std::move(opened.module);
    const double endSeconds = opened.endSeconds;
    // The new module replaces the old one, stopped; the old one is released outside the lock.
    const bool loop = (flags & playerLoop) != 0;
    const SoundOutput &output = player->output;
    output.stop(output.self);
    {
        OutputLock lock(output);
        player->playback.module = module.get();
        player->playback.playing = false;
        player->playback.restart = false;
        player->playback.loop = loop;
        player->playback.endSeconds = endSeconds;
        heardReset(player->playback.heard, 0);
    }
    player->module.swap(module);
    return 1;
}

int BASSMOD_MusicPlay()
{
    if (!player) {
        return notStarted("BASSMOD_MusicPlay");
    }
    if (!player->module) {
        return fail("BASSMOD_MusicPlay: no module is loaded");
    }
    // What is queued (silence, or the module before) is dropped, so that the module starts
    // as soon as the output can play it.
    const SoundOutput &output = player->output;
    output.stop(output.self);
    {
        OutputLock lock(output);
        player->playback.restart = true;
        player->playback.playing = true;
        heardReset(player->playback.heard, 0);
    }
    output.play(output.self);
    return 1;
}

uint32_t BASSMOD_MusicGetPosition()
{
    if (!player) {
        notStarted("BASSMOD_MusicGetPosition");
        return 0;
    }
    if (const char *why = player->output.failure(player->output.self)) {
        endWithoutSound(why);
    }
    return heardPosition(player->playback.heard, steadyNowNs());
}

int BASSMOD_MusicStop()
{
    if (!player) {
        return notStarted("BASSMOD_MusicStop");
    }
    const SoundOutput &output = player->output;
    {
        // The position heard at the stop stays, rather than running on through what the
        // output still held.
        OutputLock lock(output);
        player->playback.playing = false;
        heardReset(player->playback.heard, heardPosition(player->playback.heard, steadyNowNs()));
    }
    output.stop(output.self);
    return 1;
}

int BASSMOD_MusicFree()
{
    if (!player) {
        return notStarted("BASSMOD_MusicFree");
    }
    const SoundOutput &output = player->output;
    output.stop(output.self);
    {
        OutputLock lock(output);
        player->playback.module = nullptr;
        player->playback.playing = false;
        heardReset(player->playback.heard, 0);
    }
    player->module.reset();
    return 1;
}

int BASSMOD_Free()
{
    if (!player) {
        return notStarted("BASSMOD_Free");
    }
    player.reset();
    return 1;
}

const char *playerErrorText() { return lastError.c_str(); }
