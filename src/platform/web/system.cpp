// The web platform's answers to what the demo asks of its system: a page reads the files
// the page wrote into its file system, gets no stop signals, has no executable's folder
// and no video modes, and shows the demo's messages itself.
#include "platform.h"

#include <fcntl.h>

int openForReading(const char *name) { return open(name, O_RDONLY); }

// A page is ended by the page (its end control, a key, the tab closed), never by a signal.
void catchStopRequests() {}

bool stopRequested() { return false; }

// The page's memory never shrinks once grown: there is nothing to give back.
void trimHeap() {}

void prepareWindowSystem() {}

// There is no game mode in a page; the web GLUT's own exit routine ends the frames.
void leaveGameModeAtExit() {}

// The page shows what the demo wrote on standard error.
void showMessage(const char *) {}

// A page has no such folder. The page writes the data files into the working folder
// before the demo starts, so the demo never needs to look anywhere else.
bool executableFolder(char *, size_t) { return false; }

// A browser page has no video modes to switch: the demo takes the windowed path.
bool screenSwitchesModes(const char *) { return false; }
