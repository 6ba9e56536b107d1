// Windows switches video modes for real: game mode is always the way.
#include "platform.h"

bool screenSwitchesModes(const char *) { return true; }
