// What the demo asks of the system it runs on, beyond GLUT, GL and the player. Each system
// answers it from a folder of its own (linux/, windows/, web/); the build picks one.
#pragma once
#include <cstddef>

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

// The absolute path of the folder that holds the running executable, without a trailing
// slash (the root folder is "/"), into `folder` of `size` bytes. False when the system
// cannot tell or the path does not fit.
bool executableFolder(char *folder, size_t size);

// Whether the screen of the named display (null: $DISPLAY) really switches video modes.
// Where it only pretends to (Xwayland), or where there is no screen to switch, the demo
// draws into a window at the screen's size instead of entering game mode.
bool screenSwitchesModes(const char *displayName);
