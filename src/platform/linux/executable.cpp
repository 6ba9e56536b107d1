// The Linux platform's answer to where the running executable lies: the kernel's link
// /proc/self/exe names it.
#include "platform.h"

#include <unistd.h>

#include <cstring>

bool executableFolder(char *folder, size_t size)
{
    if (size < 2)
        return false;
    const ssize_t length = readlink("/proc/self/exe", folder, size - 1);
    if (length <= 0 || size_t(length) >= size - 1)
        return false;
    folder[length] = '\0';
    char *slash = strrchr(folder, '/');
    if (slash == nullptr)
        return false;
    // The root folder keeps its slash.
    slash[slash == folder ? 1 : 0] = '\0';
    return true;
}
