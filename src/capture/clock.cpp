// The offline clock: video frames at exact multiples of 1 / fps, and the audio rendered
// by each, in integer arithmetic so that no frame drifts from its time.
#include "capture.h"

#include <cmath>

int clockMsAtFrame(int64_t frame, int fps) { return int(frame * 1000 / fps); }

int64_t audioFramesAtFrame(int64_t frame, int fps, int rate) { return frame * rate / fps; }

int64_t firstFrameAfter(double seconds, int fps) { return int64_t(std::floor(seconds * fps)) + 1; }
