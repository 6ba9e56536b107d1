// End-to-end test support: servers from the rig's state files, processes run in temporary
// directories (as a compositor's user where it has one), and the screen, keys, outputs and
// video mode through Xlib, XTest, RandR and XF86VidMode, or a compositor's picture through grim.
#include "rig.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rig {

namespace {

namespace fs = std::filesystem;

// The demo's data files, as it reads them from its working directory.
const char *const demoDataFiles[] = {"cmap.tga", "color2.tga", "tesilmap.tga", "tesilmapc.tga",
                                     "marigold.it"};

// The last X error seen; a test reads the outcome of its calls, Xlib's default handler
// would end the whole test program instead.
int lastXError = 0;

// Installed process-wide by Screen's constructor. It returns 0 so that Xlib carries on. Callers
// that care reset lastXError to 0, call XSync so any error is delivered, and then test the value.
int recordXError(Display *, XErrorEvent *event)
{
    lastXError = event->error_code;
    return 0;
}

// The state text is scanned line by line. The first line that starts with the key followed by '='
// wins. With key "display", "display=:1" yields ":1", while "displays=2" does not match. A missing
// key gives an empty string, which callers treat as unset.
std::string stateValue(const std::string &state, const std::string &key)
{
    std::istringstream lines(state);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The lowest set bit of a channel mask and the channel's width, to read a pixel
// whatever the visual's layout.
int maskShift(unsigned long mask)
{
    // Counts trailing zero bits. For example, the mask 0xff00 gives 8. A zero mask gives 0 without
    // looping.
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask means the visual has no such channel, so the function returns 0 rather than
    // dividing by zero.
    if (!mask)
        return 0;
    unsigned long value = (pixel & mask) >> maskShift(mask);
    unsigned long top = mask >> maskShift(mask);
    // The raw value is scaled against the channel's maximum to 0..255. With a 5-bit mask 0xf800,
    // the value 31 gives 255 and 16 gives 16*255/31 = 131.
    return int(value * 255 / top);
}

void putBigEndian(std::string &out, uint32_t value)
{
    // Writes the most significant byte first, as PNG needs for lengths, sizes and checksums.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

void putChunk(std::string &out, const char *type, const std::string &data)
{
    // The length counts the data only. The CRC covers the type and the data but not the length,
    // which is why body joins those two. Only the first four characters of type are used.
    putBigEndian(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(
        out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// Reads a drawable's w by h pixels into an image; empty when the server refuses.
Image readImage(Display *display, Drawable drawable, int width, int height)
{
    Image image;
    XImage *shot =
        XGetImage(display, drawable, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // When XGetImage fails, the default-constructed image is returned unchanged.
    if (!shot)
        return image;
    image.width = width;
    image.height = height;
    // The result is packed RGB, three bytes per pixel, row by row, whatever the server's depth.
    // XGetPixel and the visual's masks cope with the layout.
    image.rgb.resize(size_t(width) * size_t(height) * 3);
    uint8_t *out = image.rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            *out++ = uint8_t(channel(pixel, shot->red_mask));
            *out++ = uint8_t(channel(pixel, shot->green_mask));
            *out++ = uint8_t(channel(pixel, shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

// The account a server's clients run as when it is not the test's own: `other` is false
// for the test's own. An unknown user gives uid -1, which the child then fails to become.
struct Account {
    bool other = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account accountOf(const Server &server)
{
    Account account;
    // An empty user means the test's own account, with other false. A name getpwnam cannot find
    // still counts as other, with ids of -1, so the child's setuid fails and it exits with 126. A
    // user whose uid is the effective uid is not other.
    if (server.user.empty())
        return account;
    const passwd *entry = getpwnam(server.user.c_str());
    account.other = !entry || entry->pw_uid != geteuid();
    account.uid = entry ? entry->pw_uid : uid_t(-1);
    account.gid = entry ? entry->pw_gid : gid_t(-1);
    return account;
}

// Gives a folder and everything in it to the account, so that its programs can read and
// write there; false when a file cannot be handed over.
bool handOver(const std::string &folder, const Account &account)
{
    if (!account.other)
        return true;
    // The folder is changed first, then every entry below it. The chown is placed before the &&
    // with handed, so every entry is tried even after a failure. An iteration error ends the loop
    // and is returned as false.
    bool handed = chown(folder.c_str(), account.uid, account.gid) == 0;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder, error))
        handed = chown(entry.path().c_str(), account.uid, account.gid) == 0 && handed;
    return handed && !error;
}

// Forks a child that runs `words` (the first a path, or a name looked up on PATH) in
// `folder` with its output in the two files, the `settings` applied to the environment
// ("NAME=value" sets, "NAME" alone removes) and, for another account, with that account's
// ids and no supplementary groups.
pid_t spawn(std::vector<std::string> words, const std::string &folder,
            const std::vector<std::string> &settings, const Account &account,
            const std::string &outPath, const std::string &errPath)
{
    // argv points into words, a by-value copy that lives until exec, so the pointers stay valid.
    // execvp needs the null terminator.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // All stdio buffers are flushed before fork, so nothing buffered is written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails. Callers treat a pid of 0 or less as
    // never started.
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe work would be strictly right after fork, but the
    // test program has a single thread here.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input is read from /dev/null. Setup failures exit with 126, so they can be told
    // apart from 127, which means exec itself failed.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    // Groups are dropped first, then the gid, then the uid. Once the uid changes, the process may
    // no longer change its groups or gid.
    if (account.other &&
        (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)) {
        std::fprintf(stderr, "rig: cannot become uid %d: %s\n", int(account.uid),
                     std::strerror(errno));
        _exit(126);
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "rig: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
        _exit(126);
    }
    // Settings are applied in order, so a later setting for the same name overrides an earlier
    // one. For example, "DISPLAY=:1" sets a variable and "DISPLAY" alone unsets it.
    for (const std::string &setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos)
            unsetenv(setting.c_str());
        else
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    // execvp searches PATH only when the first word has no slash. The lines after it run only if
    // exec fails.
    execvp(words[0].c_str(), argv.data());
    std::fprintf(stderr, "rig: cannot run %s: %s\n", words[0].c_str(), std::strerror(errno));
    _exit(127);
}

// Puts a copy of the file at `path` into the folder `stage` under `base` (made when needed)
// and gives the copy's path (a base with spaces or colons will not do for a preload); a copy
// already there is used again, since it may be running. Empty when it cannot be copied.
std::string stageFile(const std::string &path, const std::string &base)
{
    std::error_code error;
    const fs::path folder = fs::path(base) / "stage";
    // The copy's name has no spaces or colons either, for LD_PRELOAD's sake.
    std::string name = fs::path(path).filename().string();
    // For example, "my lib:2.so" becomes "my-lib-2.so".
    for (char &c : name)
        if (c == ' ' || c == ':')
            c = '-';
    const fs::path copy = folder / name;
    fs::create_directories(folder, error);
    // An existing copy is reused without comparing its contents. Only a missing copy is made, and
    // a failed copy gives an empty path.
    if (!fs::exists(copy, error) && !fs::copy_file(path, copy, error))
        return std::string();
    // The copy and the stage folder are opened for reading and running by all, so that another
    // account can load them. Permission errors are ignored.
    fs::permissions(copy, fs::perms(0755), error);
    fs::permissions(folder, fs::perms(0755), error);
    return copy.string();
}

// A binary PPM (P6, maxval 255) as an image; empty when the text is not one.
Image parsePpm(const std::string &bytes)
{
    Image image;
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    // Only maxval 255 is accepted, so each sample is exactly one byte.
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255 ||
        width <= 0 || height <= 0)
        return image;
    // tellg points just past maxval. For "P6\n2 1\n255\n", tellg is 10, the pixels start at 11,
    // and a 2 by 1 image needs 11 + 6 = 17 bytes in all.
    const size_t start = size_t(in.tellg()) + 1; // one whitespace byte ends the header
    const size_t size = size_t(width) * size_t(height) * 3;
    // Text shorter than the header plus the pixels gives an empty image.
    if (bytes.size() < start + size)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start + size));
    return image;
}

} // namespace

Server server(const std::string &name)
{
    Server found;
    found.name = name;
    const std::string statePath = std::string(RIG_STATE_DIR) + "/server-" + name + ".state";
    const std::string state = readFile(statePath);
    // readFile returns an empty string both for a missing file and for an empty one.
    if (state.empty()) {
        found.why =
            "no state file " + statePath + " (run the test through ctest, which starts the server)";
        return found;
    }
    // A reason the server starter recorded under "unavailable" comes first. A missing display
    // gives a reason only when none was recorded. A missing pid reads as 0 through atoi.
    found.why = stateValue(state, "unavailable");
    found.display = stateValue(state, "display");
    found.pid = std::atoi(stateValue(state, "pid").c_str());
    found.user = stateValue(state, "user");
    found.runtimeDir = stateValue(state, "runtime");
    found.wayland = stateValue(state, "wayland");
    if (found.display.empty() && found.why.empty())
        found.why = "state file " + statePath + " names no display";
    return found;
}

bool underCi()
{
    const char *ci = std::getenv("CI");
    // Only the exact value "true" counts; "1" or "TRUE" do not.
    return ci && std::strcmp(ci, "true") == 0;
}

std::ostream &operator<<(std::ostream &out, Rgb colour)
{
    return out << "rgb(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

std::ostream &operator<<(std::ostream &out, Rect rect)
{
    // Prints WxH+X+Y, for example 640x480+0+0.
    return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

std::ostream &operator<<(std::ostream &out, const Output &output)
{
    return out << output.name << " " << output.place;
}

std::ostream &operator<<(std::ostream &out, VideoMode mode)
{
    return out << mode.width << "x" << mode.height;
}

Rgb Image::at(int x, int y) const
{
    // Pixels are stored row by row, three bytes each. x and y must lie within width and height,
    // since they are not checked here.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

double shareNear(const Image &image, int x, int y, int w, int h, Rgb colour, int tolerance)
{
    // A rectangle that is empty or not wholly inside the image gives 0.0 rather than a partial
    // share.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > image.width || y + h > image.height)
        return 0.0;
    long near = 0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            // Each channel must lie within the tolerance on its own. For example, 15 matching
            // pixels in a 4 by 5 rectangle give 0.75.
            const Rgb pixel = image.at(column, row);
            if (std::abs(pixel.r - colour.r) <= tolerance &&
                std::abs(pixel.g - colour.g) <= tolerance &&
                std::abs(pixel.b - colour.b) <= tolerance)
                ++near;
        }
    return double(near) / (double(w) * double(h));
}

LitCount countLit(const Image &image, int x, int y, int w, int h, int threshold)
{
    LitCount count;
    // The whole image is scanned, not just the rectangle. A pixel is lit when any channel exceeds
    // the threshold, and each lit pixel counts as inside or outside. The rectangle may reach
    // beyond the image.
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            const Rgb pixel = image.at(column, row);
            if (pixel.r <= threshold && pixel.g <= threshold && pixel.b <= threshold)
                continue;
            const bool inside = column >= x && column < x + w && row >= y && row < y + h;
            ++(inside ? count.inside : count.outside);
        }
    return count;
}

LitLook litLook(const Image &image, int x, int y, int w, int h, int threshold)
{
    long r = 0, g = 0, b = 0, lit = 0;
    LitLook look;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            const Rgb pixel = image.at(column, row);
            if (pixel.r <= threshold && pixel.g <= threshold && pixel.b <= threshold)
                continue;
            // Lit pixels outside the rectangle are only counted. Only lit pixels inside feed the
            // mean and the share.
            if (column < x || column >= x + w || row < y || row >= y + h) {
                ++look.outside;
                continue;
            }
            r += pixel.r;
            g += pixel.g;
            b += pixel.b;
            ++lit;
        }
    // The mean uses integer division and is left at its default when nothing inside is lit. The
    // share divides by the rectangle's area: 50 lit pixels in a 10 by 10 rectangle give 0.5.
    if (lit)
        look.mean = Rgb{int(r / lit), int(g / lit), int(b / lit)};
    if (w > 0 && h > 0)
        look.share = double(lit) / (double(w) * h);
    return look;
}

// zlib does the compression and the checksums; only PNG's few chunks are put together here.
bool writePng(const std::string &path, const Image &image)
{
    std::string raw;
    // Each row is prefixed with one filter byte, so the raw data takes height*(width*3+1) bytes. A
    // 2 by 2 image needs 14.
    raw.reserve(size_t(image.height) * (size_t(image.width) * 3 + 1));
    for (int row = 0; row < image.height; ++row) {
        raw.push_back('\0'); // filter: none
        raw.append(reinterpret_cast<const char *>(image.rgb.data()) +
                       size_t(row) * size_t(image.width) * 3,
                   size_t(image.width) * 3);
    }
    // compressBound gives the worst-case size. compress2 writes the actual size back into
    // packedSize, and the buffer is shrunk to that.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&packed[0]), &packedSize,
                  reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::string header;
    putBigEndian(header, uint32_t(image.width));
    putBigEndian(header, uint32_t(image.height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    // IEND carries no data, but it still needs its length and CRC.
    putChunk(png, "IEND", "");

    std::ofstream file(path, std::ios::binary);
    file.write(png.data(), std::streamsize(png.size()));
    // The result is false when the file could not be opened or written.
    return bool(file);
}

std::string shotPath(const std::string &name)
{
    // Without an error_code, create_directories throws a filesystem_error when the folder cannot
    // be made.
    fs::create_directories(RIG_SHOT_DIR);
    return std::string(RIG_SHOT_DIR) + "/" + name + ".png";
}

Screen::Screen(const std::string &display)
{
    // The error handler is set for the whole process before connecting. The constructor then tries
    // up to 100 times, 20 ms apart, for a server that is still starting. On failure display_ stays
    // null, and every method gives an empty answer.
    XSetErrorHandler(recordXError);
    for (int attempt = 0; attempt < 100 && !display_; ++attempt) {
        display_ = XOpenDisplay(display.c_str());
        if (!display_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Screen::~Screen()
{
    if (display_)
        XCloseDisplay(display_);
}

Image Screen::grab()
{
    if (!display_)
        return Image();
    // The whole root window is read at the default screen's size, which can differ from the video
    // mode in use.
    const VideoMode size = desktop();
    return readImage(display_, DefaultRootWindow(display_), size.width, size.height);
}

VideoMode Screen::desktop()
{
    if (!display_)
        return {};
    const int screen = DefaultScreen(display_);
    return VideoMode{DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

VideoMode Screen::mode()
{
    if (!display_)
        return {};
    int dotClock = 0;
    XF86VidModeModeLine line = {};
    if (!XF86VidModeGetModeLine(display_, DefaultScreen(display_), &dotClock, &line))
        return {};
    // The mode line may carry private data that the call allocated; it is freed here.
    if (line.privsize > 0)
        XFree(line.c_private);
    return VideoMode{line.hdisplay, line.vdisplay};
}

std::vector<VideoMode> Screen::modes()
{
    std::vector<VideoMode> all;
    if (!display_)
        return all;
    int count = 0;
    XF86VidModeModeInfo **infos = nullptr;
    if (!XF86VidModeGetAllModeLines(display_, DefaultScreen(display_), &count, &infos))
        return all;
    for (int i = 0; i < count; ++i)
        all.push_back(VideoMode{infos[i]->hdisplay, infos[i]->vdisplay});
    XFree(infos);
    return all;
}

bool Screen::switchTo(VideoMode mode)
{
    if (!display_)
        return false;
    const int screen = DefaultScreen(display_);
    int count = 0;
    XF86VidModeModeInfo **infos = nullptr;
    if (!XF86VidModeGetAllModeLines(display_, screen, &count, &infos))
        return false;
    bool switched = false;
    // The first mode with a matching size is used. The viewport is moved to 0,0. XSync waits for
    // the server, so a refused switch reaches lastXError before it is checked.
    for (int i = 0; i < count && !switched; ++i)
        if (infos[i]->hdisplay == mode.width && infos[i]->vdisplay == mode.height) {
            lastXError = 0;
            switched = XF86VidModeSwitchToMode(display_, screen, infos[i]) &&
                       XF86VidModeSetViewPort(display_, screen, 0, 0);
            XSync(display_, False);
            switched = switched && lastXError == 0;
        }
    XFree(infos);
    return switched;
}

bool Screen::pressKey(const char *keysymName)
{
    if (!display_)
        return false;
    // A name Xlib does not know gives NoSymbol, which maps to keycode 0 and so to false.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    if (!code)
        return false;
    lastXError = 0;
    // Sends a press and then a release, each with no delay.
    const bool sent =
        XTestFakeKeyEvent(display_, code, True, 0) && XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    return sent && lastXError == 0;
}

std::vector<Output> Screen::outputs()
{
    std::vector<Output> all;
    if (!display_)
        return all;
    XRRScreenResources *resources =
        XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
    if (!resources)
        return all;
    // Only outputs with an active CRTC are listed, with that CRTC's position and size. Outputs
    // without one are skipped. Each info structure is freed within the loop.
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo *output = XRRGetOutputInfo(display_, resources, resources->outputs[i]);
        if (!output)
            continue;
        XRRCrtcInfo *crtc =
            output->crtc ? XRRGetCrtcInfo(display_, resources, output->crtc) : nullptr;
        if (crtc) {
            all.push_back(
                Output{output->name, Rect{crtc->x, crtc->y, int(crtc->width), int(crtc->height)}});
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return all;
}

namespace {

// The viewable window titled `title` among `window` and all below it; 0 when none.
Window findTitled(Display *display, Window window, const std::string &title)
{
    char *name = nullptr;
    XWindowAttributes attributes;
    // The search is depth-first. A matching window that is not viewable is skipped, but its
    // children are still searched, and the first match found ends the search.
    const bool titled = XFetchName(display, window, &name) && name && title == name;
    if (name)
        XFree(name);
    if (titled && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable)
        return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findTitled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

} // namespace

WindowPlace Screen::findWindow(const std::string &title)
{
    WindowPlace found;
    if (!display_)
        return found;
    // lastXError is reset so that an error, such as the window vanishing partway through, makes
    // the result empty.
    lastXError = 0;
    const Window root = DefaultRootWindow(display_);
    const Window window = findTitled(display_, root, title);
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    // XTranslateCoordinates gives the window's origin in root coordinates, so the place is
    // absolute even inside a frame.
    if (!window || !XGetWindowAttributes(display_, window, &attributes) ||
        !XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child) || lastXError)
        return found;
    found.id = window;
    found.place = Rect{x, y, attributes.width, attributes.height};
    return found;
}

Image Screen::grabWindow(unsigned long window)
{
    XWindowAttributes attributes;
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes))
        return Image();
    // The image is read at the window's own size from its origin.
    return readImage(display_, window, attributes.width, attributes.height);
}

bool Screen::isFullScreen(unsigned long window)
{
    if (!display_)
        return false;
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads up to 64 atoms of _NET_WM_STATE. The window counts as full screen only when the
    // fullscreen atom is listed and the property has 32-bit format.
    if (XGetWindowProperty(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return false;
    bool found = false;
    for (unsigned long i = 0; i < count && format == 32; ++i)
        found = found || reinterpret_cast<const Atom *>(data)[i] == fullScreen;
    XFree(data);
    return found;
}

bool Screen::hasFocus(unsigned long window)
{
    if (!display_)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The focus may lie on the window or on one of its children.
    const Window root = DefaultRootWindow(display_);
    // Walks from the focus window up through its parents until it reaches none, the root or
    // PointerRoot. A focus on a child of the window returns true after one step, and a failed
    // XQueryTree gives false.
    while (focus && focus != root && focus != PointerRoot) {
        if (focus == window)
            return true;
        Window top = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, focus, &top, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        focus = parent;
    }
    return false;
}

// Returns a gtest AssertionResult, so an assertion on it prints which step failed and for which
// display.
testing::AssertionResult inDesktopMode(Screen &screen, const std::string &display)
{
    if (!screen.connected())
        return testing::AssertionFailure() << "cannot open " << display;
    if (!screen.restoreDesktopMode())
        return testing::AssertionFailure() << "cannot put back the desktop mode on " << display;
    return testing::AssertionSuccess();
}

WorkDir::WorkDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orrery-e2e-XXXXXX";
    // mkdtemp fills in the X's in place. Programs run in "run" below the base, while logs, frame
    // files and the stage sit beside it in the base. If mkdtemp fails, base_ and path_ stay empty.
    if (mkdtemp(&pattern[0])) {
        base_ = pattern;
        path_ = base_ + "/run";
        fs::create_directory(path_);
    }
}

WorkDir::~WorkDir()
{
    std::error_code ignored;
    // The base is removed with everything in it, and errors are ignored. Nothing is removed when
    // mkdtemp failed.
    if (!base_.empty())
        fs::remove_all(base_, ignored);
}

bool WorkDir::copyData(const std::string &name)
{
    std::error_code error;
    // An existing file is overwritten. A failure gives false rather than an exception.
    return fs::copy_file(dataPath(name), path_ + "/" + name, fs::copy_options::overwrite_existing,
                         error);
}

bool WorkDir::copyAllData()
{
    bool copied = true;
    for (const char *name : demoDataFiles)
        copied = copyData(name) && copied;
    return copied;
}

bool WorkDir::write(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::ofstream file(path_ + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

std::ostream &operator<<(std::ostream &out, const Outcome &outcome)
{
    if (outcome.timedOut)
        out << "timed out (killed)";
    else if (outcome.exited)
        out << "exited with status " << outcome.status;
    else
        out << "ended by signal " << outcome.signal << " (" << strsignal(outcome.signal) << ")";
    return out << "\n--- stdout ---\n" << outcome.out << "--- stderr ---\n" << outcome.err << "---";
}

Process::Process(const std::string &program, const std::vector<std::string> &arguments,
                 const WorkDir &dir, const Server &server,
                 const std::vector<std::string> &environment)
{
    // The serial is shared by every Process in the test program, so several processes in one
    // WorkDir get distinct output and frame files.
    static int serial = 0;
    ++serial;
    outPath_ = dir.base() + "/stdout-" + std::to_string(serial);
    errPath_ = dir.base() + "/stderr-" + std::to_string(serial);
    framePath_ = dir.base() + "/frames-" + std::to_string(serial);

    // What the program loads comes from the rig's stage beside the work directory. The
    // dynamic loader splits LD_PRELOAD at spaces and colons, and a clone may sit in a path
    // with spaces, so the frame counter is always loaded from a copy there
    // ($RIG_FRAME_COUNTER names another counter). A program run as another account is
    // copied there as well: that account may not enter the folders of the build tree (a
    // clone under /root or in a mode-700 home). The copy is the built file itself, byte
    // for byte.
    const char *counterOverride = std::getenv("RIG_FRAME_COUNTER");
    const std::string counter = stageFile(
        counterOverride && *counterOverride ? counterOverride : RIG_FRAME_COUNTER, dir.base());
    if (counter.empty())
        std::fprintf(stderr, "rig: cannot stage the frame counter\n");
    const Account account = accountOf(server);
    std::string runnable = program;
    // Only a program given as a path is staged. A bare name is left for execvp to find on PATH.
    if (account.other && program.find('/') != std::string::npos) {
        runnable = stageFile(program, dir.base());
        if (runnable.empty())
            std::fprintf(stderr, "rig: cannot stage %s\n", program.c_str());
    }
    // If staging fails, the original program path is used.
    std::vector<std::string> words{runnable.empty() ? program : runnable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // AddressSanitizer wants its runtime first in the load order, before the counter.
    const char *asanOptions = std::getenv("ASAN_OPTIONS");
    // RIG_PRELOAD: more libraries to preload after the counter (the sanitized stage keeps
    // Mesa's driver loaded this way, so that its leaks stay nameable at exit).
    const char *morePreload = std::getenv("RIG_PRELOAD");
    // Without RIG_PRELOAD, LD_PRELOAD names only the staged counter; with it, the result is
    // "counter:more". Existing ASAN_OPTIONS are kept, and verify_asan_link_order=0 is appended.
    std::vector<std::string> settings{
        "DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy",
        "LD_PRELOAD=" + counter +
            (morePreload && *morePreload ? std::string(":") + morePreload : ""),
        "RIG_FRAME_LOG=" + framePath_,
        std::string("ASAN_OPTIONS=") +
            (asanOptions && *asanOptions ? std::string(asanOptions) + ":" : "") +
            "verify_asan_link_order=0"};
    if (account.other) {
        // HOME points at the base, so the other account has a home it can write to. The whole
        // base, stage copies included, is handed to that account.
        settings.push_back("HOME=" + dir.base());
        if (!handOver(dir.base(), account))
            std::fprintf(stderr, "rig: cannot hand %s over to %s\n", dir.base().c_str(),
                         server.user.c_str());
    }
    // The caller's entries come last, so spawn applies them after the rig's and they win for the
    // same name.
    settings.insert(settings.end(), environment.begin(), environment.end());
    // pid_ is -1 when fork fails. running() and wait then treat the process as never started.
    pid_ = spawn(words, dir.path(), settings, account, outPath_, errPath_);
}

Process::~Process()
{
    if (!running())
        return;
    // A process still running at destruction gets SIGTERM and up to 2 s to end. After that, wait
    // kills it with SIGKILL.
    signal(SIGTERM);
    wait(std::chrono::milliseconds(2000));
}

void Process::reap(int waitStatus)
{
    ended_ = true;
    // A normal exit sets exited and the status. A fatal signal sets only the signal number.
    if (WIFEXITED(waitStatus)) {
        outcome_.exited = true;
        outcome_.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        outcome_.signal = WTERMSIG(waitStatus);
    }
}

bool Process::running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int waitStatus = 0;
    // WNOHANG polls without blocking. Once the process is reaped, ended_ stops any later waitpid
    // on that pid.
    if (waitpid(pid_, &waitStatus, WNOHANG) == pid_)
        reap(waitStatus);
    return !ended_;
}

void Process::signal(int number)
{
    // Signals go only to a process that has not been reaped, so none reach a pid the system may
    // have reused.
    if (running())
        kill(pid_, number);
}

Outcome Process::wait(std::chrono::milliseconds timeout)
{
    // running() is polled every 20 ms. On timeout, SIGKILL and a blocking waitpid follow and
    // timedOut is set. The output files are read in either case.
    if (pid_ > 0 && !waitUntil([this] { return !running(); }, timeout)) {
        kill(pid_, SIGKILL);
        int waitStatus = 0;
        waitpid(pid_, &waitStatus, 0);
        reap(waitStatus);
        outcome_.timedOut = true;
    }
    outcome_.out = out();
    outcome_.err = err();
    return outcome_;
}

std::string Process::out() const { return readFile(outPath_); }

std::string Process::err() const { return readFile(errPath_); }

long Process::framesDrawn() const
{
    std::error_code error;
    // The frame log's size in bytes is the count returned. A missing log gives 0.
    const auto size = fs::file_size(framePath_, error);
    return error ? 0 : long(size);
}

std::string shellWord(const std::string &text)
{
    // Wraps the text in single quotes for a shell, turning each ' into '\'' (close, escaped quote,
    // reopen). For example, it's becomes 'it'\''s'.
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string orreryPath()
{
    // The environment variable replaces the build-time path only when it is set and not empty.
    const char *override = std::getenv("ORRERY_BINARY");
    return override && *override ? override : ORRERY_BINARY;
}

std::string dataPath(const std::string &name)
{
    const char *override = std::getenv("ORRERY_DATA_DIR");
    return std::string(override && *override ? override : ORRERY_DATA_DIR) + "/" + name;
}

Process startOrrery(const WorkDir &dir, const Server &server,
                    const std::vector<std::string> &environment)
{
    return Process(orreryPath(), {}, dir, server, environment);
}

Image grabCompositor(const Server &server, const WorkDir &dir, Rect area, std::string &why)
{
    static int serial = 0;
    ++serial;
    const std::string file = dir.base() + "/compositor-" + std::to_string(serial) + ".ppm";
    const std::string errPath = dir.base() + "/compositor-" + std::to_string(serial) + ".err";
    const Account account = accountOf(server);
    // grim runs as the server's account with the server's Wayland variables. The base is handed
    // over so that grim can write its file there.
    if (!handOver(dir.base(), account)) {
        why = "cannot hand " + dir.base() + " over to " + server.user;
        return Image();
    }
    std::ostringstream geometry;
    // grim's geometry form is "x,y wxh", for example "0,0 640x480".
    geometry << area.x << "," << area.y << " " << area.width << "x" << area.height;
    const pid_t pid =
        spawn({"grim", "-t", "ppm", "-g", geometry.str(), file}, dir.base(),
              {"XDG_RUNTIME_DIR=" + server.runtimeDir, "WAYLAND_DISPLAY=" + server.wayland},
              account, "/dev/null", errPath);
    int waitStatus = 0;
    const bool ended =
        pid > 0 && waitUntil([&] { return waitpid(pid, &waitStatus, WNOHANG) == pid; },
                             std::chrono::seconds(20));
    // A grim that is still running after 20 s is killed and reaped before returning.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &waitStatus, 0);
        why = "grim did not finish within 20 s";
        return Image();
    }
    // A pid below 0 means fork failed. A non-zero or abnormal exit brings grim's error output into
    // why.
    if (pid < 0 || !WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
        why = "grim failed: " + readFile(errPath);
        return Image();
    }
    Image image = parsePpm(readFile(file));
    std::error_code ignored;
    fs::remove(file, ignored);
    // A picture of the wrong size is still returned, with why set, so callers should check both.
    if (image.width != area.width || image.height != area.height)
        why = "grim gave no picture of the area";
    return image;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is checked before the deadline, so a true condition wins even with a zero
        // timeout. It is polled every 20 ms.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A missing or unreadable file gives an empty string.
    text << file.rdbuf();
    return text.str();
}

} // namespace rig
