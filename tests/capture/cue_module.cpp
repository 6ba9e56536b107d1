// The capture tests' module and libopenmpt's reference render of it.
#include "cue_module.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

#include "itwriter.h"

std::vector<uint8_t> cueModule()
{
    ItModule module;
    module.title = "cues";
    module.initialSpeed = 6;
    module.initialTempo = 125;
    ItSample noise;
    noise.name = "noise burst";
    noise.c5Speed = 44100; // C-5 plays the samples as they are at 44.1 kHz
    uint32_t state = 12345;
    const int length = 4410; // 0.1 s, fading out
    for (int i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        const int value = int((state >> 16) & 0x7FFF) - 16384;
        noise.pcm.push_back(int16_t(value * (length - i) / length));
    }
    module.samples.push_back(noise);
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
