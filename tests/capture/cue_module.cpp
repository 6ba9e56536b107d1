// The capture tests' module and libopenmpt's reference render of it.
#include "cue_module.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

#include "itwriter.h"

std::vector<uint8_t> cueModule()
{
    ItModule module;
    module.title = "cues";
    module.initialSpeed = 6;
    module.initialTempo = 125;
    // A falling whistle: its pitch sweeps from 2 kHz to 200 Hz as it fades, so it matches
    // itself at one alignment only, and AAC keeps it closely (noise it would not).
    ItSample sweep;
    sweep.name = "sweep";
    sweep.c5Speed = 44100;   // C-5 plays the samples as they are at 44.1 kHz
    const int length = 4410; // 0.1 s
    double phase = 0;
    for (int i = 0; i < length; ++i) {
        const double hertz = 2000.0 - 1800.0 * i / length;
        phase += 2 * M_PI * hertz / 44100;
        sweep.pcm.push_back(int16_t(std::lround(20000 * std::sin(phase) * (length - i) / length)));
    }
    module.samples.push_back(sweep);
    for (int order = 0; order < cueOrderCount; ++order) {
        ItPattern pattern = itPattern(2, 1);
        ItCell &cell = itCell(pattern, 0, 0);
        cell.note = itMiddleC;
        cell.instrument = 1;
        module.patterns.push_back(pattern);
        module.orders.push_back(uint8_t(order));
    }
    return writeIt(module);
}

int64_t firstFrameOfOrder(int order, int fps, int rate)
{
    const int64_t orderStart = int64_t(std::llround(order * cueOrderSeconds * rate));
    int64_t frame = 0;
    while (frame * rate / fps <= orderStart)
        ++frame;
    return frame;
}

std::vector<float> referenceRender(const std::vector<uint8_t> &bytes, int rate, size_t frames)
{
    std::vector<float> out(frames * 2, 0.0f);
    openmpt_module *module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (module == nullptr)
        return {};
    openmpt_module_set_repeat_count(module, -1);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 0);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, -1);
    size_t done = 0;
    while (done < frames) {
        const size_t got = openmpt_module_read_interleaved_float_stereo(
            module, rate, std::min<size_t>(1024, frames - done), out.data() + done * 2);
        if (got == 0)
            break;
        done += got;
    }
    openmpt_module_destroy(module);
    return out;
}
