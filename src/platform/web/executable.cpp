// The web platform's answer to where the executable lies: a page has no such folder. The
// page writes the data files into the working folder before the demo starts, so the demo
// never needs to look anywhere else.
#include "shell.h"

bool executableFolder(char *, size_t) { return false; }
