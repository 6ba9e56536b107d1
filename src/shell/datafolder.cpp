// Where the demo reads its five data files: the working folder when it holds any of
// them, else the installed folder beside the executable ("../share/orrery" from its
// folder), so an installed tree works at any prefix and wherever it is started.
#include "shell.h"

#include "platform.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char *const dataFiles[] = {"cmap.tga", "color2.tga", "tesilmap.tga", "tesilmapc.tga",
                                        "marigold.it"};

// The installed data folder, relative to the folder above the executable's, and how the
// message names it where the platform cannot tell where the executable lies.
static const char installedData[] = "share/orrery";
static const char unknownInstalledFolder[] = "../share/orrery beside the executable's folder "
                                             "(which is unknown)";

// Whether `folder` holds at least one of the data files; a folder that holds only some
// is still the data folder, and the loaders then deal with what is missing.
static bool holdsDataFiles(const char *folder)
{
    char path[PATH_MAX];
    for (const char *name : dataFiles) {
        const int length = snprintf(path, sizeof path, "%s/%s", folder, name);
        if (length > 0 && size_t(length) < sizeof path && access(path, F_OK) == 0)
            return true;
    }
    return false;
}

// The installed data folder of this executable into `folder`; false when the platform
// cannot tell where the executable lies.
static bool installedDataFolder(char *folder, size_t size)
{
    char executable[PATH_MAX];
    if (!executableFolder(executable, sizeof executable))
        return false;
    char *slash = strrchr(executable, '/');
    if (slash != nullptr)
        slash[1] = '\0';
    const int length = snprintf(folder, size, "%s%s", executable, installedData);
    return length > 0 && size_t(length) < size;
}

// Says why the data folder cannot be used, on standard error and where the platform
// shows messages (a program of the desktop has no terminal), and exits with status 1.
static void failDataFolder(const char *message)
{
    fputs(message, stderr);
    showMessage(message);
    exit(1);
}

void enterDataFolder(const char *program)
{
    if (holdsDataFiles("."))
        return;
    char working[PATH_MAX];
    if (getcwd(working, sizeof working) == nullptr)
        snprintf(working, sizeof working, "the working folder (%s)", strerror(errno));
    char installed[PATH_MAX];
    const bool placed = installedDataFolder(installed, sizeof installed);
    char message[3 * PATH_MAX];
    if (placed && holdsDataFiles(installed)) {
        if (chdir(installed) == 0)
            return;
        snprintf(message, sizeof message, "%s: cannot enter the data folder %s: %s\n", program,
                 installed, strerror(errno));
        failDataFolder(message);
    }
    if (!placed)
        snprintf(installed, sizeof installed, "%s", unknownInstalledFolder);
    snprintf(message, sizeof message,
             "%s: cannot find the data files: neither %s nor %s holds cmap.tga, color2.tga, "
             "tesilmap.tga, tesilmapc.tga or marigold.it\n",
             program, working, installed);
    failDataFolder(message);
}
