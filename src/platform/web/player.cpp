// The web player: the calls of player.h over libopenmpt and the page's Web Audio. The
// module is opened as the native players open it (module.cpp: the same load flags as
// decoder settings) and rendered in blocks that the page queues for its audio worklet,
// about three quarters of a second ahead, from a timer of its own: the sound never waits
// for the frame loop. The position reported is the one being heard, from the frames the
// page says have reached the output.
#include "module.h"
#include "player.h"

#include <emscripten.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

// The page's audio (page/audio.js): open gives the output's sample rate, 0 when it cannot
// play (its reason then in the page's error); queue hands over a block of planar float
// stereo; ahead and heard count frames since the last start.
EM_JS(int, webAudioOpen, (), {
    const audio = Module['audio'];
    return audio ? audio.open() : 0;
});
EM_JS(const char *, webAudioError, (), {
    const audio = Module['audio'];
    const text = audio && audio.error ? audio.error : 'the page has no audio output';
    return stringToNewUTF8(text);
});
EM_JS(void, webAudioStart, (),
      { Module['audio'].start(function() { Module['_webPlayerPump'](); }); });
EM_JS(void, webAudioQueue, (const float *left, const float *right, int frames), {
    Module['audio'].queue(HEAPF32.slice(left >> 2, (left >> 2) + frames),
                          HEAPF32.slice(right >> 2, (right >> 2) + frames));
});
EM_JS(double, webAudioAhead, (), { return Module['audio'].ahead(); });
EM_JS(double, webAudioHeard, (), { return Module['audio'].heard(); });
EM_JS(void, webAudioStop, (), { Module['audio'].stop(); });
EM_JS(void, webAudioClose, (), { Module['audio'].close(); });

namespace {

// Rendered in blocks of 1024 frames, each in eight slices; the position at each slice's
// start is kept with the frame it begins at, as the native player keeps them.
constexpr size_t blockFrames = 1024;
constexpr size_t sliceFrames = 128;
// Rendered this far ahead of what is heard. Less ran dry on a busy machine's browser.
constexpr double aheadSeconds = 0.75;
// Blocks rendered by one call of the pump at most: 0.2 s at 44.1 kHz, five times what the
// timer's period needs.
constexpr int maxBlocksPerPump = 8;

struct HeardSlice {
    int64_t frame;     // frames since the start at which the slice begins
    uint32_t position; // order | row << 16 at its start
};

struct WebPlayer {
    int rate = 0;
    ModulePtr module;
    bool loop = false;
    double endSeconds = 0;
    bool playing = false;
    bool ended = false;   // a module that does not loop has been rendered to its end
    int64_t rendered = 0; // frames handed to the page since the last play
    std::deque<HeardSlice> slices;
    uint32_t lastHeard = 0;
    std::vector<float> left, right;
};

bool started = false;
WebPlayer player;
std::string lastError;

int fail(std::string reason)
{
    lastError = std::move(reason);
    return 0;
}

int notStarted(const char *call) { return fail(std::string(call) + ": the player is not started"); }

// One block: the slices up to the module's end (a short slice), silence after it. Past
// the end of a module that does not loop, the decoder renders a short fadeout while it
// reports order 0: such slices keep no position, so the last one heard stays.
void renderBlock()
{
    openmpt_module *module = player.module.get();
    std::fill(player.left.begin(), player.left.end(), 0.0f);
    std::fill(player.right.begin(), player.right.end(), 0.0f);
    size_t done = 0;
    while (done < blockFrames && !player.ended) {
        const uint32_t start = packPosition(openmpt_module_get_current_order(module),
                                            openmpt_module_get_current_row(module));
        const bool pastEnd =
            !player.loop && openmpt_module_get_position_seconds(module) >= player.endSeconds;
        const size_t got =
            openmpt_module_read_float_stereo(module, player.rate, sliceFrames,
                                             player.left.data() + done, player.right.data() + done);
        if (got > 0 && !pastEnd)
            player.slices.push_back({player.rendered + int64_t(done), start});
        done += got;
        player.ended = got < sliceFrames;
    }
    webAudioQueue(player.left.data(), player.right.data(), int(blockFrames));
    player.rendered += int64_t(blockFrames);
}

} // namespace

// Called by the page's timer and at each play: renders on until enough is queued.
extern "C" EMSCRIPTEN_KEEPALIVE void webPlayerPump()
{
    if (!started || !player.module || !player.playing)
        return;
    // At most a few blocks a call, so that a call never holds the page for long.
    const double wanted = aheadSeconds * player.rate;
    for (int block = 0; block < maxBlocksPerPump && webAudioAhead() < wanted && !player.ended;
         block++)
        renderBlock();
}

int BASSMOD_Init(int, uint32_t rate, uint32_t)
{
    if (started)
        return fail("BASSMOD_Init: the player is already started");
    if (rate < 8000 || rate > 192000)
        return fail("BASSMOD_Init: rate " + std::to_string(rate) + " Hz is outside 8000..192000");
    // The module is rendered at the output's own rate, so that the browser need not
    // resample it again; the decoder renders any rate alike.
    const int outputRate = webAudioOpen();
    if (outputRate <= 0) {
        const char *why = webAudioError();
        fail(std::string("cannot open the audio output: ") + why);
        free(const_cast<char *>(why));
        return 0;
    }
    player = WebPlayer();
    player.rate = outputRate;
    player.left.resize(blockFrames);
    player.right.resize(blockFrames);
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
    if (player.playing)
        webAudioStop();
    player.module = std::move(opened.module);
    player.loop = (flags & playerLoop) != 0;
    player.endSeconds = opened.endSeconds;
    player.playing = false;
    player.slices.clear();
    player.lastHeard = 0;
    return 1;
}

int BASSMOD_MusicPlay()
{
    if (!started)
        return notStarted("BASSMOD_MusicPlay");
    if (!player.module)
        return fail("BASSMOD_MusicPlay: no module is loaded");
    if (player.playing)
        webAudioStop();
    openmpt_module_set_position_order_row(player.module.get(), 0, 0);
    player.playing = true;
    player.ended = false;
    player.rendered = 0;
    player.slices.clear();
    player.lastHeard = 0;
    webAudioStart();
    webPlayerPump();
    return 1;
}

uint32_t BASSMOD_MusicGetPosition()
{
    if (!started) {
        notStarted("BASSMOD_MusicGetPosition");
        return 0;
    }
    if (!player.playing)
        return player.lastHeard;
    const double heard = webAudioHeard();
    while (!player.slices.empty() && double(player.slices.front().frame) <= heard) {
        player.lastHeard = player.slices.front().position;
        player.slices.pop_front();
    }
    return player.lastHeard;
}

int BASSMOD_MusicStop()
{
    if (!started)
        return notStarted("BASSMOD_MusicStop");
    if (player.playing)
        webAudioStop();
    player.playing = false;
    return 1;
}

int BASSMOD_MusicFree()
{
    if (!started)
        return notStarted("BASSMOD_MusicFree");
    BASSMOD_MusicStop();
    player.module.reset();
    player.slices.clear();
    return 1;
}

int BASSMOD_Free()
{
    if (!started)
        return notStarted("BASSMOD_Free");
    BASSMOD_MusicFree();
    webAudioClose();
    player = WebPlayer();
    started = false;
    return 1;
}

const char *playerErrorText() { return lastError.c_str(); }
