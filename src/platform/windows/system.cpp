// The operating system's part on Windows: binary-mode files, the C runtime's heap trim, game mode
// left at exit, and messages in a message box.
#include "platform.h"

#include <GL/freeglut.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cstdlib>

// Windows' named pipes never hold an open: one without a server fails to open.
int openForReading(const char *name) { return _open(name, _O_RDONLY | _O_BINARY); }

// A program of the desktop has no console and gets no stop signals. Closing its window
// (Alt+F4, the task manager) goes to freeglut, which ends the program through exit, and
// so through the handler that leaves game mode.
void catchStopRequests() {}

bool stopRequested() { return false; }

void trimHeap() { _heapmin(); }

// freeglut on Windows takes a DISPLAY it finds (set for an X server's tools, or passed
// on by Wine) as the name of a display device, and then fails.
void prepareWindowSystem() { _putenv("DISPLAY="); }

// freeglut on Windows registers no exit handler, and the system keeps the switched mode.
// When freeglut ends the program itself (its window closed), it has left game mode and
// shut down before exit: nothing is left to do then.
static void leaveGameMode()
{
    if (glutGet(GLUT_INIT_STATE))
        glutLeaveGameMode();
}

void leaveGameModeAtExit() { atexit(leaveGameMode); }

// A full-screen window would hide the box: game mode is left first.
void showMessage(const char *text)
{
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        glutLeaveGameMode();
    MessageBoxA(nullptr, text, "Orrery", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
