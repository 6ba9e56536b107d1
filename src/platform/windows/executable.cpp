// Windows' answer to where the running executable lies: the module file name of the
// process, with its backslashes turned into slashes, which Windows takes as well.
#include "platform.h"

#include <windows.h>

#include <cstring>

bool executableFolder(char *folder, size_t size)
{
    if (size < 2 || size > 0x7fffffff)
        return false;
    const DWORD length = GetModuleFileNameA(nullptr, folder, DWORD(size));
    if (length == 0 || length >= size)
        return false;
    for (char *c = folder; *c; c++)
        if (*c == '\\')
            *c = '/';
    char *slash = strrchr(folder, '/');
    if (slash == nullptr)
        return false;
    // A drive's root keeps its slash ("C:/").
    slash[slash == folder || slash[-1] == ':' ? 1 : 0] = '\0';
    return true;
}
