// The sound server's output on Linux (PulseAudio, and PipeWire through its PulseAudio
// service): a playback stream kept half a second ahead of the ear, and the server's own
// word, sink latency included, on which frame the listener hears when.
#include "output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

constexpr int channelCount = 2;
constexpr size_t frameBytes = channelCount * sizeof(float);
// How far the stream runs ahead of the sink: deep enough that the server never plays
// silence while a busy machine keeps this process from its turn (with 250 ms, two demos
// and a compile side by side on two cores still starved it once for 150 ms).
constexpr pa_usec_t bufferAheadUs = 500 * PA_USEC_PER_MSEC;
// How long a server that answers the socket may take to accept a stream.
constexpr pa_usec_t connectTimeoutUs = 3 * PA_USEC_PER_SEC;

// The stream's state. The fields below `failed` belong to the mainloop's thread, or to
// whoever holds the mainloop's lock.
struct PulseOutput {
    SoundSource source{};
    uint32_t rate = 0;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::atomic<bool> failed{false};
    std::string why; // set once, before `failed`
    int64_t framesWritten = 0;
    bool corked = true;
    bool timingAsked = false; // a timing update is on its way
    bool timedOut = false;
    bool closing = false;
};

PulseOutput &of(void *self) { return *static_cast<PulseOutput *>(self); }

void noteFailure(PulseOutput &output, const std::string &what)
{
    if (!output.failed.load()) {
        output.why = what + ": " + pa_strerror(pa_context_errno(output.context));
        output.failed.store(true);
    }
    pa_threaded_mainloop_signal(output.loop, 0);
}

void contextChanged(pa_context *context, void *self)
{
    PulseOutput &output = of(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!output.closing && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)) {
        noteFailure(output, "the sound server connection ended");
    }
    pa_threaded_mainloop_signal(output.loop, 0);
}

void streamChanged(pa_stream *stream, void *self)
{
    PulseOutput &output = of(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!output.closing && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        noteFailure(output, "the sound server's stream ended");
    }
    pa_threaded_mainloop_signal(output.loop, 0);
}

void timingDone(pa_stream *, int, void *self) { of(self).timingAsked = false; }

void askTiming(PulseOutput &output)
{
    if (output.timingAsked) {
        return;
    }
    pa_operation *asked = pa_stream_update_timing_info(output.stream, timingDone, &output);
    if (asked != nullptr) {
        output.timingAsked = true;
        pa_operation_unref(asked);
    }
}

// The server asks for `bytes` more: render them straight into its buffer.
void writeStream(pa_stream *stream, size_t bytes, void *self)
{
    PulseOutput &output = of(self);
    while (bytes >= frameBytes) {
        void *data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || size < frameBytes) {
            noteFailure(output, "cannot write to the sound server's stream");
            return;
        }
        const size_t frames = size / frameBytes;
        output.source.render(output.source.core, static_cast<float *>(data), frames);
        if (pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            noteFailure(output, "cannot write to the sound server's stream");
            return;
        }
        output.framesWritten += int64_t(frames);
        bytes -= std::min(bytes, frames * frameBytes);
    }
    askTiming(output);
}

// New timing from the server: what it holds of ours, plus the sink's latency less the
// time the answer took to come, lies between the last frame written and the ear.
void timingUpdated(pa_stream *stream, void *self)
{
    PulseOutput &output = of(self);
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (output.corked || timing == nullptr || timing->write_index_corrupt ||
        timing->read_index_corrupt) {
        return;
    }
    const int64_t queuedFrames = (timing->write_index - timing->read_index) / int64_t(frameBytes);
    const int64_t delayUs = int64_t(timing->sink_usec) - int64_t(timing->transport_usec);
    const int64_t heard = output.framesWritten - queuedFrames - delayUs * output.rate / 1000000;
    output.source.heardAt(output.source.core, steadyNowNs(), heard, timing->playing != 0);
}

void connectTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    of(self).timedOut = true;
    pa_threaded_mainloop_signal(of(self).loop, 0);
}

// Drops a reply nobody waits for; false when the request could not be sent.
bool sent(pa_operation *operation)
{
    if (operation == nullptr) {
        return false;
    }
    pa_operation_unref(operation);
    return true;
}

void closeOutput(void *self)
{
    std::unique_ptr<PulseOutput> output(&of(self));
    if (output->loop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(output->loop);
    output->closing = true;
    if (output->stream != nullptr) {
        pa_stream_disconnect(output->stream);
        pa_stream_unref(output->stream);
    }
    if (output->context != nullptr) {
        pa_context_disconnect(output->context);
        pa_context_unref(output->context);
    }
    pa_threaded_mainloop_unlock(output->loop);
    pa_threaded_mainloop_stop(output->loop);
    pa_threaded_mainloop_free(output->loop);
}

// Corks or uncorks; stopping also drops what the server holds, so the sound ends now.
void setPlaying(PulseOutput &output, bool playing)
{
    pa_threaded_mainloop_lock(output.loop);
    output.corked = !playing;
    if (!output.failed.load()) {
        const bool done = sent(pa_stream_cork(output.stream, playing ? 0 : 1, nullptr, nullptr)) &&
                          (playing || sent(pa_stream_flush(output.stream, nullptr, nullptr)));
        if (!done) {
            noteFailure(output, playing ? "cannot start the sound server's stream"
                                        : "cannot stop the sound server's stream");
        }
        askTiming(output);
    }
    pa_threaded_mainloop_unlock(output.loop);
}

const SoundOutput pulseCalls = {
    nullptr,
    [](void *self) { pa_threaded_mainloop_lock(of(self).loop); },
    [](void *self) { pa_threaded_mainloop_unlock(of(self).loop); },
    [](void *self) { setPlaying(of(self), true); },
    [](void *self) { setPlaying(of(self), false); },
    [](void *self) -> const char * {
        return of(self).failed.load() ? of(self).why.c_str() : nullptr;
    },
    closeOutput,
};

// Waits, holding the mainloop's lock, until `ready` holds, a failure or the time runs out.
template <class Ready> bool waitFor(PulseOutput &output, Ready ready)
{
    while (!ready() && !output.failed.load() && !output.timedOut) {
        pa_threaded_mainloop_wait(output.loop);
    }
    return ready();
}

// Connects the context and the stream; false, with `why`, when the server does not take it.
bool connect(PulseOutput &output, std::string &why)
{
    output.context = pa_context_new(pa_threaded_mainloop_get_api(output.loop), "orrery");
    if (output.context == nullptr) {
        why = "cannot make a sound server context";
        return false;
    }
    pa_context_set_state_callback(output.context, contextChanged, &output);
    // A server that is not running stays so: the player then plays through SDL.
    if (pa_context_connect(output.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = std::string("no sound server answers: ") +
              pa_strerror(pa_context_errno(output.context));
        return false;
    }
    pa_time_event *deadline = pa_context_rttime_new(
        output.context, pa_rtclock_now() + connectTimeoutUs, connectTimedOut, &output);
    if (deadline == nullptr) {
        why = "cannot time the sound server's answer";
        return false;
    }
    const bool contextReady =
        waitFor(output, [&] { return pa_context_get_state(output.context) == PA_CONTEXT_READY; });
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, output.rate, channelCount};
    if (contextReady) {
        output.stream = pa_stream_new(output.context, "music", &sampleFormat, nullptr);
    }
    if (output.stream != nullptr) {
        pa_stream_set_state_callback(output.stream, streamChanged, &output);
        pa_stream_set_write_callback(output.stream, writeStream, &output);
        pa_stream_set_latency_update_callback(output.stream, timingUpdated, &output);
        // The server asks for more once half the buffer has played. It then also asks its
        // sink for no latency of its own (it would ask for the buffer less twice that
        // request), so that the music starts and ends as soon as the sink can play it.
        const uint32_t serverChooses = uint32_t(-1);
        const auto bufferBytes = uint32_t(pa_usec_to_bytes(bufferAheadUs, &sampleFormat));
        const pa_buffer_attr buffer{serverChooses, bufferBytes, serverChooses, bufferBytes / 2,
                                    serverChooses};
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(output.stream, nullptr, &buffer, flags, nullptr, nullptr) <
            0) {
            noteFailure(output, "cannot open a stream on the sound server");
        }
    }
    const bool streamReady = output.stream != nullptr && waitFor(output, [&] {
                                 return pa_stream_get_state(output.stream) == PA_STREAM_READY;
                             });
    pa_threaded_mainloop_get_api(output.loop)->time_free(deadline);
    if (streamReady) {
        return true;
    }
    why = output.failed.load()       ? output.why
          : output.timedOut          ? "the sound server did not answer in time"
          : output.stream == nullptr ? std::string("cannot make a stream: ") +
                                           pa_strerror(pa_context_errno(output.context))
                                     : "the sound server refused the stream";
    return false;
}

} // namespace

bool openServerOutput(const SoundSource &source, uint32_t rate, SoundOutput &output,
                      std::string &why)
{
    auto opened = std::make_unique<PulseOutput>();
    opened->source = source;
    opened->rate = rate;
    opened->loop = pa_threaded_mainloop_new();
    if (opened->loop == nullptr) {
        why = "cannot make the sound server's mainloop";
        return false;
    }
    if (pa_threaded_mainloop_start(opened->loop) < 0) {
        why = "cannot start the sound server's mainloop";
        pa_threaded_mainloop_free(opened->loop);
        opened->loop = nullptr;
        return false;
    }
    pa_threaded_mainloop_lock(opened->loop);
    const bool connected = connect(*opened, why);
    pa_threaded_mainloop_unlock(opened->loop);
    if (!connected) {
        closeOutput(opened.release());
        return false;
    }
    output = pulseCalls;
    output.self = opened.release();
    return true;
}
