// The offline player: the calls of player.h over libopenmpt with no audio device. The
// module is rendered only as the offline clock advances, every sample handed to the
// encoder, and the position reported is the decoder's after exactly that much audio.
#include "capture.h"
#include "module.h"
#include "player.h"

#include <algorithm>
#include <vector>

namespace {

// Samples are rendered and handed over in blocks of at most this many frames.
constexpr size_t blockFrames = 1024;

struct OfflinePlayer {
    int rate = 0;
    ModulePtr module;
    ModulePtr probe; // a second copy of the module, only ever seeked: order start times
    bool loop = false;
    double endSeconds = 0;
    bool playing = false;
    int64_t rendered = 0;  // frames rendered since the last play
    uint32_t position = 0; // order | row << 16, as the real player packs it
    std::vector<float> left, right;
};

bool started = false;
OfflinePlayer player;
std::string lastError;

int fail(std::string reason)
{
    lastError = std::move(reason);
    return 0;
}

int notStarted(const char *call) { return fail(std::string(call) + ": the player is not started"); }

} // namespace

int BASSMOD_Init(int, uint32_t rate, uint32_t)
{
    if (started)
        return fail("BASSMOD_Init: the player is already started");
    if (rate < 8000 || rate > 192000)
        return fail("BASSMOD_Init: rate " + std::to_string(rate) + " Hz is outside 8000..192000");
    player = OfflinePlayer();
    player.rate = int(rate);
    started = true;
    return 1;
}

int BASSMOD_MusicLoad(int mem, const void *file, uint32_t offset, uint32_t length, uint32_t flags)
{
    if (!started)
        return notStarted("BASSMOD_MusicLoad");
    std::string why;
    OpenedModule opened = openModule(mem, file, offset, length, flags, why);
    if (!opened.module)
        return fail(why);
    OpenedModule probe = openModule(mem, file, offset, length, flags, why);
    if (!probe.module)
        return fail(why);
    player.module = std::move(opened.module);
    player.probe = std::move(probe.module);
    player.loop = (flags & playerLoop) != 0;
    player.endSeconds = opened.endSeconds;
    player.playing = false;
    player.position = 0;
    return 1;
}

int BASSMOD_MusicPlay()
{
    if (!started)
        return notStarted("BASSMOD_MusicPlay");
    if (!player.module)
        return fail("BASSMOD_MusicPlay: no module is loaded");
    // As the real player does before its first buffer.
    openmpt_module_set_position_order_row(player.module.get(), 0, 0);
    player.playing = true;
    player.rendered = 0;
    player.position = 0;
    return 1;
}

uint32_t BASSMOD_MusicGetPosition()
{
    if (!started) {
        notStarted("BASSMOD_MusicGetPosition");
        return 0;
    }
    return player.position;
}

int BASSMOD_MusicStop()
{
    if (!started)
        return notStarted("BASSMOD_MusicStop");
    player.playing = false;
    return 1;
}

int BASSMOD_MusicFree()
{
    if (!started)
        return notStarted("BASSMOD_MusicFree");
    player.playing = false;
    player.module.reset();
    player.probe.reset();
    return 1;
}

int BASSMOD_Free()
{
    if (!started)
        return notStarted("BASSMOD_Free");
    player = OfflinePlayer();
    started = false;
    return 1;
}

const char *playerErrorText() { return lastError.c_str(); }

// As the real player: past the end of a module that does not loop, the decoder renders
// a short fadeout while it reports order 0, so the last position before the end stays;
// after the fadeout, silence.
void renderMusicUntil(int64_t audioFrames)
{
    if (!started || !player.module || !player.playing)
        return;
    openmpt_module *module = player.module.get();
    player.left.resize(blockFrames);
    player.right.resize(blockFrames);
    while (player.rendered < audioFrames) {
        const size_t wanted = size_t(std::min<int64_t>(audioFrames - player.rendered, blockFrames));
        const bool pastEnd =
            !player.loop && openmpt_module_get_position_seconds(module) >= player.endSeconds;
        size_t got = openmpt_module_read_float_stereo(module, player.rate, wanted,
                                                      player.left.data(), player.right.data());
        std::fill(player.left.begin() + std::ptrdiff_t(got),
                  player.left.begin() + std::ptrdiff_t(wanted), 0.0f);
        std::fill(player.right.begin() + std::ptrdiff_t(got),
                  player.right.begin() + std::ptrdiff_t(wanted), 0.0f);
        if (got > 0 && !pastEnd)
            player.position = packPosition(openmpt_module_get_current_order(module),
                                           openmpt_module_get_current_row(module));
        submitSound(player.left.data(), player.right.data(), int(wanted));
        player.rendered += int64_t(wanted);
    }
}

int musicRate() { return player.rate; }

double musicSecondsAtOrder(int order)
{
    if (!started || !player.probe)
        return -1;
    if (order >= openmpt_module_get_num_orders(player.probe.get()))
        return -1;
    return openmpt_module_set_position_order_row(player.probe.get(), order, 0);
}
