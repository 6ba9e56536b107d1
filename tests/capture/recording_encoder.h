// A recording encoder linked in place of the capture's real one: it keeps every picture's
// frame number and whether it shows anything, and every sample of the soundtrack.
#pragma once
#include <cstdint>
#include <vector>

struct RecordedCapture {
    int width = 0, height = 0, fps = 0, sampleRate = 0;
    bool started = false;
    std::vector<int64_t> pictureFrames; // the frame number of each picture, in order
    std::vector<long> litPixels;        // per picture: pixels with any channel above 24
    std::vector<float> sound;           // interleaved stereo
};

RecordedCapture &recorded();
