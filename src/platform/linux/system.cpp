// The operating system's part on Linux and other POSIX systems: open flags, the stop
// signals and glibc's heap trim. GLUT on X11 leaves game mode by itself at exit, and the
// messages have a terminal.
#include "platform.h"

#include <fcntl.h>
#include <malloc.h>

#include <csignal>

int openForReading(const char *name) { return open(name, O_RDONLY | O_NONBLOCK); }

static volatile sig_atomic_t stopMarked = 0;

static const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

static void stopSignalled(int) { stopMarked = 1; }

void catchStopRequests()
{
    struct sigaction action = {};
    action.sa_handler = stopSignalled;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : stopSignals)
        sigaction(signalNumber, &action, nullptr);
}

bool stopRequested() { return stopMarked != 0; }

// glibc keeps freed pages inside the heap; only this gives them back.
void trimHeap() { malloc_trim(0); }

void prepareWindowSystem() {}

// glutInit has registered freeglut's own exit handler, which leaves game mode.
void leaveGameModeAtExit() {}

void showMessage(const char *) {}
