// What the demo asks of the operating system, beyond GLUT and the player: one small
// implementation per system (posix.cpp, windows.cpp), the build picks one.
#pragma once

// Opens the named file for reading its bytes unchanged; -1 when it cannot (errno says
// why). A named pipe without a writer reads as empty instead of holding the caller.
int openForReading(const char *name);

// From now on a request from outside to stop (SIGINT, SIGTERM and SIGHUP) only marks the
// stop, which stopRequested() then answers; the demo's own loop shuts down.
void catchStopRequests();
bool stopRequested();

// Gives the heap's whole free pages back to the system.
void trimHeap();

// Readies the environment for glutInit.
void prepareWindowSystem();

// Makes every exit from now on leave game mode, where GLUT does not do so itself.
void leaveGameModeAtExit();

// Shows a message that was just written to standard output or error to a user who may
// have no terminal to read it on.
void showMessage(const char *text);
