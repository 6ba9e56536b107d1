// The seam between the player's core and a sound output: the core renders the stream and
// keeps what is heard; an output plays the stream and tells when its frames reach the ear.
// Outputs: the sound server's own (src/platform/<system>/) first, SDL2's as the fallback.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// What the core offers an output, called on the output's own thread under its lock.
struct SoundSource {
    void *core;
    // Renders `frames` frames of interleaved float stereo into `out`, the stream's next.
    void (*render)(void *core, float *out, size_t frames);
    // Stream frame `frame` (counted from the first frame rendered) reaches the listener at
    // `steadyNs` on the steady clock, and the stream moves on from there while `moving`.
    void (*heardAt)(void *core, int64_t steadyNs, int64_t frame, bool moving);
};

// What an output offers the core; `self` is the output's own state. All calls come from
// the caller's thread.
struct SoundOutput {
    void *self = nullptr;
    // Excludes the output's thread (and so render and heardAt) while held.
    void (*lock)(void *self) = nullptr;
    void (*unlock)(void *self) = nullptr;
    // Starts or stops playing; stopping drops what is queued and not yet heard. The
    // output opens stopped.
    void (*play)(void *self) = nullptr;
    void (*stop)(void *self) = nullptr;
    // Null while the output plays on; once its device or server is gone, what failed.
    const char *(*failure)(void *self) = nullptr;
    // Stops its thread and releases everything it holds.
    void (*close)(void *self) = nullptr;
};

// The output of the system's sound server, at `rate` frames per second of float stereo.
// False, with `why` saying why, when no server answers; the player then uses SDL's.
bool openServerOutput(const SoundSource &source, uint32_t rate, SoundOutput &output,
                      std::string &why);

// SDL2's output on device `device` (-1: SDL's default, otherwise an index in SDL's list).
// False, with `why` saying what failed, when no device opens.
bool openSdlOutput(const SoundSource &source, int device, uint32_t rate, SoundOutput &output,
                   std::string &why);

// The steady clock in nanoseconds, as heardAt takes it.
inline int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
