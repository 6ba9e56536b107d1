// A capture run from start to end: the settings, the output's temporary file, and the
// exit handler that completes the file on the demo's normal end (exit status 0) and
// removes it on any other.
#include "capture.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// The output's name as given, for the message of a failure at exit.
static std::string outputName;

// glibc's on_exit hands the handler the exit status, which atexit's would not know.
static void finishAtExit(int status, void *)
{
    if (status == 0) {
        std::string why;
        if (!finishOutput(why)) {
            endProgress(false);
            fprintf(stderr, "orrery-capture: cannot write %s: %s\n", outputName.c_str(),
                    why.c_str());
            closeCanvas();
            fflush(nullptr);
            _exit(1);
        }
        endProgress(true);
    } else {
        abandonOutput();
        endProgress(false);
    }
    closeCanvas();
}

bool startCapture(const CaptureSettings &settings, std::string &why)
{
    setCaptureSettings(settings);
    outputName = settings.output;
    if (!reserveOutput(settings.output, why))
        return false;
    if (on_exit(finishAtExit, nullptr) != 0) {
        abandonOutput();
        why = "cannot register the exit handler";
        return false;
    }
    return true;
}
