// The capture tests' module: orders 0..17 of equal, known length, each opening with a
// falling whistle, so that the cue orders' times are known and the soundtrack has one
// unmistakable alignment; and libopenmpt's own render of it, as the demo's flags set it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Two rows at speed 6 and tempo 125: 12 ticks of 20 ms, 0.24 s (10584 frames at
// 44.1 kHz) per order, so order 17 begins at 4.08 s.
const int cueOrderCount = 18;
const double cueOrderSeconds = 0.24;

std::vector<uint8_t> cueModule();
// The first video frame at which the capture reads order `order` of the cue module: the
// first whose audio, frame × rate / fps frames, runs past the order's first sample.
int64_t firstFrameOfOrder(int order, int fps, int rate);
// Interleaved stereo float at `rate`, `frames` long, with the settings the demo's load
// flags stand for: looping, the decoder's default interpolation and volume ramping.
std::vector<float> referenceRender(const std::vector<uint8_t> &module, int rate, size_t frames);
