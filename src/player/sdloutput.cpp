// The SDL2 output, where no sound server answers (and on Windows): SDL's audio thread asks
// for a 1024-frame buffer at a time, which is counted as heard from when it is asked for,
// as SDL tells nothing of what lies between it and the ear.
#include "output.h"

#include <SDL.h>

#include <memory>

namespace {

// Frames per device buffer: 1024 frames at 44100 Hz are 23 ms.
constexpr Uint16 bufferFrames = 1024;
constexpr int channelCount = 2;

struct SdlOutput {
    SoundSource source{};
    SDL_AudioDeviceID device = 0;
    int64_t framesAsked = 0; // by SDL's thread, from the first buffer on
};

void fillBuffer(void *user, Uint8 *stream, int byteCount)
{
    SdlOutput &output = *static_cast<SdlOutput *>(user);
    const size_t frames = static_cast<size_t>(byteCount) / (channelCount * sizeof(float));
    output.source.heardAt(output.source.core, steadyNowNs(), output.framesAsked, true);
    output.source.render(output.source.core, reinterpret_cast<float *>(stream), frames);
    output.framesAsked += static_cast<int64_t>(frames);
}

SdlOutput &of(void *self) { return *static_cast<SdlOutput *>(self); }

// Leaves the audio subsystem; the player may be SDL's only user, and then nothing of
// SDL stays behind.
void quitAudio()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        SDL_Quit();
    }
}

const SoundOutput sdlCalls = {
    nullptr,
    [](void *self) { SDL_LockAudioDevice(of(self).device); },
    [](void *self) { SDL_UnlockAudioDevice(of(self).device); },
    [](void *self) { SDL_PauseAudioDevice(of(self).device, 0); },
    [](void *self) { SDL_PauseAudioDevice(of(self).device, 1); },
    [](void *) -> const char * { return nullptr; },
    [](void *self) {
        std::unique_ptr<SdlOutput> output(&of(self));
        SDL_CloseAudioDevice(output->device); // waits for the callback thread to end
        quitAudio();
    },
};

} // namespace

bool openSdlOutput(const SoundSource &source, int device, uint32_t rate, SoundOutput &output,
                   std::string &why)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("cannot start SDL audio: ") + SDL_GetError();
        return false;
    }
    const char *deviceName = nullptr; // SDL's default output
    if (device != -1) {
        const int count = SDL_GetNumAudioDevices(0);
        if (device < 0 || device >= count) {
            why = "no output device " + std::to_string(device) + ": SDL lists " +
                  std::to_string(count < 0 ? 0 : count);
            quitAudio();
            return false;
        }
        deviceName = SDL_GetAudioDeviceName(device, 0);
        if (deviceName == nullptr) {
            why = "cannot name output device " + std::to_string(device) + ": " + SDL_GetError();
            quitAudio();
            return false;
        }
    }
    auto opened = std::make_unique<SdlOutput>();
    opened->source = source;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = channelCount;
    wanted.samples = bufferFrames;
    wanted.callback = fillBuffer;
    wanted.userdata = opened.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device takes.
    opened->device = SDL_OpenAudioDevice(deviceName, 0, &wanted, &obtained, 0);
    if (opened->device == 0) {
        why = std::string("cannot open output device ") +
              (deviceName != nullptr ? deviceName : "(default)") + ": " + SDL_GetError();
        quitAudio();
        return false;
    }
    output = sdlCalls;
    output.self = opened.release();
    return true;
}
