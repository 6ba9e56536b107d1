// orrery-capture: the whole demo rendered offline into a video file. Reads its arguments,
// makes the output's temporary file and starts the demo's own start-up over the offline
// platform; the file is finished when the demo ends normally (exit status 0).
#include "capture.h"
#include "shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char usage[] = "usage: orrery-capture [--size WxH] [--fps N] FILE.mp4\n"
                            "  Renders the demo from the data files in the working directory\n"
                            "  (or the installed ones) into FILE.mp4 (H.264 and AAC): every\n"
                            "  frame at its exact time.\n"
                            "  --size WxH  the video's size, even numbers, 16x16 to 7680x4320 "
                            "(default 640x480);\n"
                            "              the picture keeps its 4:3 shape, with black bars\n"
                            "  --fps N     frames per second, 1 to 240 (default 60)\n";

// The limits of the video's size and frame rate.
static const int smallestSide = 16;
static const int widestSide = 7680;
static const int tallestSide = 4320;
static const int fastestRate = 240;

static void badArguments(const char *why)
{
    fprintf(stderr, "orrery-capture: %s\n%s", why, usage);
    exit(2);
}

// A whole decimal number from `from` up to `end` (null: up to the text's end), or -1.
static long wholeNumber(const char *from, const char *end)
{
    if (from == end || *from < '0' || *from > '9')
        return -1;
    errno = 0;
    char *stop = nullptr;
    const long value = strtol(from, &stop, 10);
    if (errno != 0 || stop != (end != nullptr ? end : from + strlen(from)))
        return -1;
    return value;
}

static void readSize(const char *text, CaptureSettings &settings)
{
    const char *times = strchr(text, 'x');
    const long width = times != nullptr ? wholeNumber(text, times) : -1;
    const long height = times != nullptr ? wholeNumber(times + 1, nullptr) : -1;
    if (width < smallestSide || height < smallestSide || width > widestSide || height > tallestSide)
        badArguments("--size takes WIDTHxHEIGHT within 16x16 to 7680x4320");
    if (width % 2 != 0 || height % 2 != 0)
        badArguments("--size takes even numbers (H.264 halves the colour resolution)");
    settings.width = int(width);
    settings.height = int(height);
}

static void readRate(const char *text, CaptureSettings &settings)
{
    const long fps = wholeNumber(text, nullptr);
    if (fps < 1 || fps > fastestRate)
        badArguments("--fps takes a whole number from 1 to 240");
    settings.fps = int(fps);
}

static CaptureSettings readArguments(int argc, char **argv)
{
    CaptureSettings settings;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            fputs(usage, stdout);
            exit(0);
        }
        if (argument == "--size" || argument == "--fps") {
            if (i + 1 >= argc)
                badArguments((argument + " needs a value").c_str());
            (argument == "--size" ? readSize : readRate)(argv[++i], settings);
        } else if (argument.size() > 1 && argument[0] == '-') {
            badArguments(("unknown option " + argument).c_str());
        } else if (!settings.output.empty()) {
            badArguments("only one output file");
        } else {
            settings.output = argument;
        }
    }
    if (settings.output.empty())
        badArguments("no output file named");
    return settings;
}

int main(int argc, char **argv)
{
    const CaptureSettings settings = readArguments(argc, argv);
    std::string why;
    if (!startCapture(settings, why)) {
        fprintf(stderr, "orrery-capture: cannot write %s: %s\n", settings.output.c_str(),
                why.c_str());
        return 1;
    }
    // The output's place is fixed by now: the data folder may be elsewhere.
    enterDataFolder("orrery-capture");
    // The demo sees no arguments of the capture's.
    int demoArgc = 1;
    char *demoArgv[] = {argv[0], nullptr};
    startDemo(&demoArgc, demoArgv);
    return 0;
}
