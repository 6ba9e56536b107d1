// The one question the demo asks the X server itself: whether a video-mode switch is
// real. Xwayland only pretends to switch, and stretches the switched window over its
// output; it is told by the names of its RandR outputs ("XWAYLAND0", ...).
#include "platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

static const char xwaylandOutputPrefix[] = "XWAYLAND";

static bool hasXwaylandOutput(Display *display)
{
    XRRScreenResources *resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr)
        return false;
    bool found = false;
    for (int i = 0; i < resources->noutput && !found; i++) {
        XRROutputInfo *output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output == nullptr)
            continue;
        found = strncmp(output->name, xwaylandOutputPrefix, sizeof xwaylandOutputPrefix - 1) == 0;
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

bool screenSwitchesModes(const char *displayName)
{
    Display *display = XOpenDisplay(displayName);
    if (display == nullptr)
        return true; // GLUT has already said why it cannot open the display
    int eventBase = 0, errorBase = 0;
    const bool xwayland =
        XRRQueryExtension(display, &eventBase, &errorBase) && hasXwaylandOutput(display);
    XCloseDisplay(display);
    return !xwayland;
}
