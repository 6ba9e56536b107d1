// The operating system's part on Windows: binary-mode files, the console's stop events,
// the C runtime's heap trim, game mode left at exit, and messages in a message box.
#include "platform.h"

#include <GL/freeglut.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>

// Windows has no named pipes in the file system's namespace to block on.
int openForReading(const char *name) { return _open(name, _O_RDONLY | _O_BINARY); }

static std::atomic<bool> stopMarked{false};

// Runs on a thread of its own. The system ends the process soon after a console's
// closing event returns, so that one waits here for the demo's loop to exit first.
static BOOL WINAPI consoleEvent(DWORD event)
{
    stopMarked = true;
    if (event == CTRL_CLOSE_EVENT)
        Sleep(5000);
    return TRUE;
}

void catchStopRequests() { SetConsoleCtrlHandler(consoleEvent, TRUE); }

bool stopRequested() { return stopMarked; }

void trimHeap() { _heapmin(); }

// freeglut on Windows takes a DISPLAY it finds (set for an X server's tools, or passed
// on by Wine) as the name of a display device, and then fails.
void prepareWindowSystem() { _putenv("DISPLAY="); }

// freeglut on Windows registers no exit handler, and the system keeps the switched mode.
static void leaveGameMode() { glutLeaveGameMode(); }

void leaveGameModeAtExit() { atexit(leaveGameMode); }

// A full-screen window would hide the box: game mode is left first.
void showMessage(const char *text)
{
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        glutLeaveGameMode();
    MessageBoxA(nullptr, text, "Orrery", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
