// Reading a capture back for the tests: the streams' description, every decoded picture
// (as RGB) and the soundtrack (decoded, with the encoder's priming removed as the file's
// edit list says), and the encoded video packets for comparing two files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rig.h"

struct VideoFile {
    std::string why; // empty when the file was read in full
    std::string videoCodec, pixelFormat, audioCodec;
    int width = 0, height = 0;
    int frameRateNum = 0, frameRateDen = 1; // the stream's average frame rate
    int sampleRate = 0, channels = 0;
    bool indexFirst = false;       // the index ("moov") comes before the media ("mdat")
    std::vector<int64_t> framePts; // in frames, in presentation order
    std::vector<rig::Image> frames;
    std::vector<float> sound; // interleaved by channel
    std::vector<std::vector<uint8_t>> videoPackets;
};

// With `decode` false only the description and the packets are read.
VideoFile readVideoFile(const std::string &path, bool decode);
