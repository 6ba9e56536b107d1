// The recording encoder: the encoder calls of capture.h, kept in memory. At exit, a
// finished or abandoned run says so on standard error with what it recorded, for the
// death tests to match.
#include "recording_encoder.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "capture.h"

// Every encoder call below fills this one record, and recorded() hands it to the tests; a test
// resets it by assigning a fresh RecordedCapture before a run.
static RecordedCapture theCapture;
// The picture the capture draws into: four bytes per pixel, sized by startEncoder, so picturePlace
// has room to offer only after startEncoder has run.
static std::vector<uint8_t> pixels;

RecordedCapture &recorded() { return theCapture; }

bool reserveOutput(const std::string &, std::string &) { return true; }

bool startEncoder(int width, int height, int fps, int sampleRate, std::string &)
{
    theCapture.width = width;
    theCapture.height = height;
    theCapture.fps = fps;
    theCapture.sampleRate = sampleRate;
    theCapture.started = true;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    return true;
}

uint8_t *picturePlace() { return pixels.data(); }

// A pixel counts as lit when any of its first three bytes exceeds 24; the fourth byte is ignored,
// and the scan covers the bytes startEncoder sized.
void submitPicture(uint8_t *place, int64_t frame)
{
    long lit = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        lit += place[i] > 24 || place[i + 1] > 24 || place[i + 2] > 24;
    theCapture.pictureFrames.push_back(frame);
    theCapture.litPixels.push_back(lit);
}

void submitSound(const float *left, const float *right, int count)
{
    for (int i = 0; i < count; ++i) {
        theCapture.sound.push_back(left[i]);
        theCapture.sound.push_back(right[i]);
    }
}

bool encoderHealthy(std::string &) { return true; }

// Prints the two lines the death tests match: the count, first and last frame numbers (-1 when
// there are none) and stereo frames of sound, then whether the numbers run 0, 1, 2… and the lowest
// lit count (0 when empty).
bool finishOutput(std::string &)
{
    const auto &frames = theCapture.pictureFrames;
    fprintf(stderr, "finished: %zu pictures, frames %lld to %lld, %zu sound frames\n",
            frames.size(), frames.empty() ? -1LL : (long long)frames.front(),
            frames.empty() ? -1LL : (long long)frames.back(), theCapture.sound.size() / 2);
    bool consecutive = true;
    for (size_t i = 0; i < frames.size(); ++i)
        consecutive = consecutive && frames[i] == int64_t(i);
    const auto darkest = std::min_element(theCapture.litPixels.begin(), theCapture.litPixels.end());
    fprintf(stderr, "%s, darkest picture: %ld lit pixels\n",
            consecutive ? "consecutive" : "not consecutive",
            darkest == theCapture.litPixels.end() ? 0L : *darkest);
    return true;
}

// Reports only how many pictures were submitted before the run was given up.
void abandonOutput()
{
    fprintf(stderr, "abandoned: %zu pictures\n", theCapture.pictureFrames.size());
}
