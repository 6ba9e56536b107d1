// Counts a program's frames for the end-to-end tests: loaded with LD_PRELOAD, it stands
// in front of freeglut's glutSwapBuffers, appends one byte per swap to the file named
// by RIG_FRAME_LOG, then swaps. With RIG_FRAME_STAMPS naming a file, it also appends a
// line per swap: the steady clock in nanoseconds and the mean red, green and blue of the
// frame's central 64x64 pixels, read back just before the swap.
#include <GL/freeglut.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int openLog(const char *variable)
{
    const char *path = std::getenv(variable);
    return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
}

constexpr int stampSide = 64; // pixels

void writeStamp(int stamps)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    static unsigned char pixels[stampSide * stampSide * 3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(view[0] + view[2] / 2 - stampSide / 2, view[1] + view[3] / 2 - stampSide / 2,
                 stampSide, stampSide, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    long sum[3] = {0, 0, 0};
    for (int i = 0; i < stampSide * stampSide * 3; ++i)
        sum[i % 3] += pixels[i];
    const long count = stampSide * stampSide;
    char line[96];
    const int length = snprintf(line, sizeof line, "%lld %ld %ld %ld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                sum[0] / count, sum[1] / count, sum[2] / count);
    if (write(stamps, line, size_t(length)) != length)
        close(stamps);
}

} // namespace

extern "C" void glutSwapBuffers()
{
    static void (*const swap)() = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    static const int log = openLog("RIG_FRAME_LOG");
    static const int stamps = openLog("RIG_FRAME_STAMPS");
    if (log >= 0 && write(log, "f", 1) != 1)
        close(log);
    if (stamps >= 0)
        writeStamp(stamps);
    if (swap)
        swap();
}
