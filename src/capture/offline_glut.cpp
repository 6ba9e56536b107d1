// The offline GLUT: the GLUT calls the demo makes, over an offscreen Mesa context of the
// capture's size, and a main loop that draws frame after frame at the offline clock's
// times, advancing the music to each and handing every picture to the encoder.
#include "capture.h"
#include "platform.h"
#include "shell.h"

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <GL/freeglut.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Progress on a terminal is one line written again at most this often; elsewhere a
// line is added every few seconds.
const double terminalInterval = 0.25;
const double logInterval = 5.0;

struct Canvas {
    CaptureSettings settings;
    OSMesaContext context = nullptr;
    std::vector<uint8_t> pixels; // the context's own buffer; pictures are read back apart
    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*idle)() = nullptr;
    bool redisplay = true; // a new window is drawn once without being asked
    int64_t frame = 0;
    int64_t lastSwapped = -1;
};

Canvas canvas;

struct Progress {
    Clock::time_point start;
    double lastReport = -1e9;
    int64_t total = 0; // frames up to the quit cue; 0 when unknown
    bool terminal = false;
    bool lineOpen = false; // a terminal line waits to be written over
};

Progress progress;

void fail(const std::string &what)
{
    fprintf(stderr, "orrery-capture: %s\n", what.c_str());
    exit(1);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The order at which the timeline's last row (the quit cue) begins.
int quitOrder() { return sceneTable[sizeof sceneTable / sizeof sceneTable[0] - 1].startOrder; }

void startProgress()
{
    progress.start = Clock::now();
    progress.terminal = isatty(STDERR_FILENO) != 0;
    const double quitSeconds = musicSecondsAtOrder(quitOrder());
    progress.total = quitSeconds >= 0 ? firstFrameAfter(quitSeconds, canvas.settings.fps) : 0;
}

void reportProgress(int64_t done)
{
    const double elapsed = secondsSince(progress.start);
    if (done == 0 ||
        elapsed - progress.lastReport < (progress.terminal ? terminalInterval : logInterval))
        return;
    progress.lastReport = elapsed;
    const double videoSeconds = double(done) / canvas.settings.fps;
    const double speed = elapsed > 0 ? videoSeconds / elapsed : 0;
    char line[160];
    if (progress.total > 0) {
        const int64_t left = progress.total > done ? progress.total - done : 0;
        const double secondsLeft = done > 0 ? double(left) * elapsed / double(done) : 0;
        snprintf(line, sizeof line, "frame %lld of %lld (%d%%), %.2fx real time, %.0f s left",
                 (long long)done, (long long)progress.total, int(done * 100 / progress.total),
                 speed, secondsLeft);
    } else {
        snprintf(line, sizeof line, "frame %lld, %.2fx real time", (long long)done, speed);
    }
    if (progress.terminal) {
        fprintf(stderr, "\rorrery-capture: %s\033[K", line);
        progress.lineOpen = true;
    } else {
        fprintf(stderr, "orrery-capture: %s\n", line);
    }
}

} // namespace

void setCaptureSettings(const CaptureSettings &settings) { canvas.settings = settings; }

int64_t currentFrame() { return canvas.frame; }

void endProgress(bool finished)
{
    if (progress.lineOpen)
        fputc('\n', stderr);
    progress.lineOpen = false;
    if (!finished)
        return;
    const double elapsed = secondsSince(progress.start);
    const double videoSeconds = double(canvas.frame) / canvas.settings.fps;
    fprintf(stderr, "orrery-capture: wrote %s: %lld frames, %.2f s in %.1f s, %.2fx real time\n",
            canvas.settings.output.c_str(), (long long)canvas.frame, videoSeconds, elapsed,
            elapsed > 0 ? videoSeconds / elapsed : 0);
}

void drawFrame(int64_t frame)
{
    canvas.frame = frame;
    renderMusicUntil(audioFramesAtFrame(frame, canvas.settings.fps, musicRate()));
    if (canvas.idle != nullptr)
        canvas.idle();
    if (canvas.redisplay && canvas.display != nullptr) {
        canvas.redisplay = false;
        canvas.display();
    }
}

void closeCanvas()
{
    if (canvas.context != nullptr)
        OSMesaDestroyContext(canvas.context);
    canvas.context = nullptr;
}

// The capture has no screen to switch: the demo draws into a window of the canvas's
// size, which it takes for the whole screen.
bool screenSwitchesModes(const char *) { return false; }

extern "C" {

void glutInit(int *, char **) {}
void glutInitDisplayMode(unsigned int) {}
void glutGameModeString(const char *) {}
int glutGameModeGet(GLenum query) { return query == GLUT_GAME_MODE_WIDTH ? -1 : 0; }
int glutEnterGameMode() { return 0; }
void glutInitWindowPosition(int, int) {}
void glutInitWindowSize(int, int) {}
void glutFullScreen() {}
void glutSetCursor(int) {}
void glutKeyboardFunc(void (*)(unsigned char, int, int)) {}
void glutDisplayFunc(void (*display)()) { canvas.display = display; }
void glutReshapeFunc(void (*reshape)(int, int)) { canvas.reshape = reshape; }
void glutIdleFunc(void (*idle)()) { canvas.idle = idle; }
void glutPostRedisplay() { canvas.redisplay = true; }

// A BGRA colour buffer with a 24-bit depth buffer, as the demo asks GLUT for.
int glutCreateWindow(const char *)
{
    const int width = canvas.settings.width, height = canvas.settings.height;
    canvas.context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (canvas.context == nullptr)
        fail("cannot make an offscreen GL context: OSMesaCreateContextExt failed");
    canvas.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    if (!OSMesaMakeCurrent(canvas.context, canvas.pixels.data(), GL_UNSIGNED_BYTE, width, height))
        fail("cannot make an offscreen GL context: OSMesaMakeCurrent failed");
    return 1;
}

int glutGet(GLenum query)
{
    switch (query) {
    case GLUT_ELAPSED_TIME:
        return clockMsAtFrame(canvas.frame, canvas.settings.fps);
    case GLUT_SCREEN_WIDTH:
    case GLUT_WINDOW_WIDTH:
        return canvas.settings.width;
    case GLUT_SCREEN_HEIGHT:
    case GLUT_WINDOW_HEIGHT:
        return canvas.settings.height;
    default:
        return 0;
    }
}

// The frame's picture goes to the encoder, stamped with the frame's number; a second
// swap within one frame would show nothing new and is not kept.
void glutSwapBuffers()
{
    if (canvas.lastSwapped == canvas.frame)
        return;
    canvas.lastSwapped = canvas.frame;
    uint8_t *place = picturePlace();
    glReadPixels(0, 0, canvas.settings.width, canvas.settings.height, GL_BGRA, GL_UNSIGNED_BYTE,
                 place);
    submitPicture(place, canvas.frame);
}

// Never returns: the demo ends the process itself, at its quit cue.
void glutMainLoop()
{
    const CaptureSettings &settings = canvas.settings;
    std::string why;
    if (canvas.context == nullptr)
        fail("no window was made before the main loop");
    if (!startEncoder(settings.width, settings.height, settings.fps, musicRate(), why))
        fail("cannot write " + settings.output + ": " + why);
    if (canvas.reshape != nullptr)
        canvas.reshape(settings.width, settings.height);
    startProgress();
    for (int64_t frame = 0;; frame++) {
        drawFrame(frame);
        if (!encoderHealthy(why))
            fail("cannot write " + settings.output + ": " + why);
        reportProgress(frame + 1);
    }
}

} // extern "C"
