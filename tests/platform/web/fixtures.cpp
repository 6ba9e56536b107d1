// What the browser tests compare the web edition with, made natively: small timeline
// modules, libopenmpt's render of a module as the players open it (the same load flags,
// the same blocks and slices), and scene frames drawn by the demo's own scene routines on
// Mesa's offscreen GL (OSMesa, llvmpipe), the renderer of the native capture.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/freeglut.h>
#include <GL/osmesa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "effects.h"
#include "itwriter.h"
#include "module.h"
#include "player.h"

namespace {

const char usage[] = "usage: web_fixtures module ROWS FILE\n"
                     "       web_fixtures render MODULE RATE FRAMES FILE\n"
                     "       web_fixtures frames FOLDER SCENE:MS...   (run in the data folder)\n";

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "web_fixtures: %s\n", what.c_str());
    exit(1);
}

void writeFile(const std::string &name, const void *data, size_t size)
{
    std::ofstream out(name, std::ios::binary);
    out.write(static_cast<const char *>(data), std::streamsize(size));
    if (!out)
        fail("cannot write " + name);
}

// 18 orders of ROWS rows at speed 6 and tempo 125 (0.12 s a row), a tone at each start.
int writeModule(int rows, const char *file)
{
    const std::vector<uint8_t> bytes = timelineModule(18, rows, 6, 125);
    writeFile(file, bytes.data(), bytes.size());
    return 0;
}

// Interleaved float stereo, as the web player renders: blocks of 1024 frames, each in
// slices of 128, planar, with the demo's load flags (261).
int writeRender(const char *moduleFile, int rate, long frames, const char *file)
{
    std::string why;
    OpenedModule opened =
        openModule(0, moduleFile, 0, 0, playerRamp | playerLoop | playerInterpolate, why);
    if (!opened.module)
        fail(why);
    std::vector<float> out(size_t(frames) * 2, 0.0f);
    float left[128], right[128];
    for (long done = 0; done < frames;) {
        const size_t got =
            openmpt_module_read_float_stereo(opened.module.get(), rate, 128, left, right);
        if (got == 0)
            break;
        for (size_t i = 0; i < got && done < frames; i++, done++) {
            out[size_t(done) * 2] = left[i];
            out[size_t(done) * 2 + 1] = right[i];
        }
    }
    writeFile(file, out.data(), out.size() * sizeof(float));
    return 0;
}

struct SceneName {
    const char *name;
    void (*run)(int);
};

const SceneName scenes[] = {
    {"orange", sceneOrange}, {"blue", sceneBlue}, {"green", sceneGreen}, {"end", sceneEndPicture}};

// Each SCENE:MS drawn in turn into a 640x480 picture, as the demo's reshape sets the
// view for a switched screen, and written as FOLDER/SCENE-MS.ppm (top row first).
int writeFrames(const char *folder, int count, char **frames)
{
    const int width = 640, height = 480;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (context == nullptr ||
        !OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, width, height))
        fail("cannot make an OSMesa context");
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.3333333333333333, 0.1, 300.0);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < count; i++) {
        const char *colon = strchr(frames[i], ':');
        const SceneName *scene = nullptr;
        for (const SceneName &candidate : scenes)
            if (colon != nullptr &&
                std::string(frames[i], size_t(colon - frames[i])) == candidate.name)
                scene = &candidate;
        if (scene == nullptr)
            fail(std::string("no such scene: ") + frames[i]);
        const int ms = atoi(colon + 1);
        scene->run(ms);
        glFinish();
        std::string ppm = "P6\n640 480\n255\n";
        for (int y = height - 1; y >= 0; y--)
            for (int x = 0; x < width; x++)
                ppm.append(reinterpret_cast<const char *>(&pixels[(size_t(y) * width + x) * 4]), 3);
        writeFile(std::string(folder) + "/" + scene->name + "-" + std::to_string(ms) + ".ppm",
                  ppm.data(), ppm.size());
    }
    OSMesaDestroyContext(context);
    return 0;
}

} // namespace

// The scenes swap buffers; the picture is read from the context's own memory instead.
void glutSwapBuffers() {}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "module") == 0)
        return writeModule(atoi(argv[2]), argv[3]);
    if (argc == 6 && strcmp(argv[1], "render") == 0)
        return writeRender(argv[2], atoi(argv[3]), atol(argv[4]), argv[5]);
    if (argc >= 4 && strcmp(argv[1], "frames") == 0)
        return writeFrames(argv[2], argc - 3, argv + 3);
    fputs(usage, stderr);
    return 2;
}
