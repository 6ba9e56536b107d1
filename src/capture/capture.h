// The offline platform that orrery-capture links the demo with, in place of GLUT's window
// and clock and the real-time player: a clock of whole video frames, GLUT over an offscreen
// Mesa context, a player that renders the module as the clock advances, and the encoder.
#pragma once
#include <cstdint>
#include <string>

// ---- The offline clock (clock.cpp): frame k is drawn k / fps seconds after the music's start.

// The GLUT clock while frame `frame` is drawn, in whole milliseconds (rounded down).
int clockMsAtFrame(int64_t frame, int fps);
// The audio frames rendered before frame `frame` is drawn: frame × rate / fps, rounded down.
int64_t audioFramesAtFrame(int64_t frame, int fps, int rate);
// The first video frame drawn after `seconds` of music (the frame at which a position that
// begins then is first read): floor(seconds × fps) + 1.
int64_t firstFrameAfter(double seconds, int fps);

// ---- The offline GLUT (glut.cpp): what the capture's main sets before starting the demo.

struct CaptureSettings {
    int width = 640; // the canvas, which the demo takes for the screen
    int height = 480;
    int fps = 60;
    std::string output; // the video file's name
};

// Sets up a run: the canvas and frame rate (glutGet(GLUT_SCREEN_WIDTH / HEIGHT) answers
// them), the output's temporary file, and the exit handler that completes the file when
// the process exits with status 0 and removes it on any other status. False with `why`
// when the output cannot be written; then nothing is left behind.
bool startCapture(const CaptureSettings &settings, std::string &why);
// The canvas and frame rate alone.
void setCaptureSettings(const CaptureSettings &settings);
// The frame being drawn now (0 before the first).
int64_t currentFrame();
// Draws frame `frame` as the main loop does: sets the clock to its time, renders the
// music on to it, then runs the idle and (when posted) the display callback.
void drawFrame(int64_t frame);
// Ends the progress line; with `finished`, says what was written and how fast.
void endProgress(bool finished);
// Releases the offscreen GL context.
void closeCanvas();

// ---- The offline player (player.cpp): the BASSMOD_* calls of player.h, plus these.

// Renders the module on to `audioFrames` frames since its start, handing the samples to
// the encoder; nothing when no module plays.
void renderMusicUntil(int64_t audioFrames);
// The rate BASSMOD_Init was given (0 before).
int musicRate();
// The time at which order `order` begins in the loaded module, in seconds; negative when
// no module is loaded or the module never reaches it.
double musicSecondsAtOrder(int order);

// ---- The encoder (encoder.cpp): H.264 and AAC in MP4, written on a thread of its own.

// Makes the temporary file beside `name` that the video is written to; false with `why`
// when it cannot be made there. A relative `name` is taken from the working folder of
// this call, wherever the working folder is later.
bool reserveOutput(const std::string &name, std::string &why);
// Sets up the streams and writes the header; false with `why` on failure.
bool startEncoder(int width, int height, int fps, int sampleRate, std::string &why);
// A picture buffer of width × height × 4 bytes (BGRA, bottom row first) to draw frame
// `frame` into; waits while the encoder is behind. Hand it back with submitPicture.
uint8_t *picturePlace();
void submitPicture(uint8_t *pixels, int64_t frame);
// Samples of the soundtrack, in order, left and right planes of `count` frames each.
void submitSound(const float *left, const float *right, int count);
// False, with `why`, once writing has failed.
bool encoderHealthy(std::string &why);
// Ends the streams, writes the index and gives the file its name; false with `why`.
bool finishOutput(std::string &why);
// Stops the encoder and removes the temporary file.
void abandonOutput();
