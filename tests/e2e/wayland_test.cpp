// The real demo on Wayland desktops through Xwayland (the rig's headless sway and mutter):
// a full-screen window on its output with the 640x480 picture in the largest centred 4:3
// rectangle and black bars beside it, every scene in its colour there, a key and SIGTERM
// ending it with status 0, and the desktop and any other output left as they were.
#include "itwriter.h"
#include "rig.h"

#include <csignal>
#include <cmath>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// What the rig's sway shows where no window covers an output (its background colour).
const rig::Rgb desktopColour{0x2e, 0x5a, 0x88};

// A channel above this is light, not the black of the clear colour.
const int litLevel = 24;

// One rig compositor: the output the demo's window goes full screen on (sway and mutter put
// a new window on their first output) and where the picture lies in it, largest 4:3 and
// centred. Where `composited`, grim shows what the compositor shows (sway); mutter offers
// no such reading, and there the window's own contents are read instead.
struct Desktop {
    const char *server;
    rig::Rect output;
    rig::Rect picture;
    bool composited;
};

const Desktop desktops[] = {
    {"sway1080", {0, 0, 1920, 1080}, {240, 0, 1440, 1080}, true},
    {"sway1280", {0, 0, 1280, 1024}, {0, 32, 1280, 960}, true},
    {"sway640", {0, 0, 640, 480}, {0, 0, 640, 480}, true},
    {"swaytwo", {0, 0, 1920, 1080}, {240, 0, 1440, 1080}, true},
    {"mutter1080", {0, 0, 1920, 1080}, {240, 0, 1440, 1080}, false},
    {"mutter1280", {0, 0, 1280, 1024}, {0, 32, 1280, 960}, false},
};

// Each module loops inside one scene (its position jump goes back before the next cue), so
// only a key or a signal ends the demo.
struct Scene {
    const char *name;
    int jumpAtOrder;
    int jumpTo;
    char brightest; // 'r', 'g' or 'b' of the lit pixels' mean; 0 for the end picture
};

const Scene scenes[] = {
    {"orange", 3, 0, 'r'},
    {"blue", 9, 4, 'b'},
    {"green", 13, 10, 'g'},
    {"endPicture", 16, 14, 0},
};

// The end picture of the test's own making: four quadrants of one colour each, so that the
// picture's place, shape and orientation show. 256x128, rows stored top first, blue, green,
// red per pixel, after an 18-byte header the demo skips.
struct Quadrant {
    const char *name;
    int column, row; // 0 or 1: left or right, top or bottom
    rig::Rgb colour;
};

const Quadrant quadrants[] = {
    {"top left", 0, 0, {255, 0, 0}},
    {"top right", 1, 0, {0, 255, 0}},
    {"bottom left", 0, 1, {0, 0, 255}},
    {"bottom right", 1, 1, {255, 255, 0}},
};

std::vector<uint8_t> quadrantPicture()
{
    const int width = 256, height = 128;
    std::vector<uint8_t> bytes(18, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (const Quadrant &q : quadrants)
                if (q.column == x * 2 / width && q.row == y * 2 / height) {
                    bytes.push_back(uint8_t(q.colour.b));
                    bytes.push_back(uint8_t(q.colour.g));
                    bytes.push_back(uint8_t(q.colour.r));
                }
    return bytes;
}

// The demo's data files with a module that stays in the scene (and, for the end picture,
// the quadrant picture).
testing::AssertionResult prepare(rig::WorkDir &dir, const Scene &scene)
{
    if (!dir.copyAllData())
        return testing::AssertionFailure()
               << "cannot copy the data files from " << rig::dataPath("");
    if (!dir.write("marigold.it", jumpModule(18, scene.jumpAtOrder, scene.jumpTo)))
        return testing::AssertionFailure() << "cannot write marigold.it into " << dir.path();
    if (!scene.brightest && !dir.write("color2.tga", quadrantPicture()))
        return testing::AssertionFailure() << "cannot write color2.tga into " << dir.path();
    return testing::AssertionSuccess();
}

// Whether every output other than the demo's own shows only the desktop (sway), as read
// now; with `demoToo`, the demo's output as well.
testing::AssertionResult desktopShows(const rig::Server &server, const rig::WorkDir &dir,
                                      const Desktop &desktop,
                                      const std::vector<rig::Output> &outputs, bool demoToo)
{
    for (const rig::Output &output : outputs) {
        if (!demoToo && output.place == desktop.output)
            continue;
        std::string why;
        const rig::Image shot = rig::grabCompositor(server, dir, output.place, why);
        if (!why.empty())
            return testing::AssertionFailure() << output << ": " << why;
        const double share = rig::shareNear(shot, 0, 0, shot.width, shot.height, desktopColour, 0);
        if (share != 1.0)
            return testing::AssertionFailure()
                   << output << " shows the desktop's colour in a share of " << share << " only";
    }
    return testing::AssertionSuccess();
}

// The desktop before a run: the outputs as the compositor set them up, and, where it can
// be read, nothing but the desktop on every output (bounded wait: the rig's compositor may
// still be painting its background when the first test begins).
testing::AssertionResult desktopBefore(rig::Screen &screen, const rig::Server &server,
                                       const rig::WorkDir &dir, const Desktop &desktop,
                                       std::vector<rig::Output> &outputs)
{
    if (!screen.connected())
        return testing::AssertionFailure() << "cannot open " << server.display;
    outputs = screen.outputs();
    bool found = false;
    for (const rig::Output &output : outputs)
        found = found || output.place == desktop.output;
    if (!found)
        return testing::AssertionFailure()
               << "no output at " << desktop.output << " on " << server.display;
    if (!desktop.composited ||
        rig::waitUntil([&] { return bool(desktopShows(server, dir, desktop, outputs, true)); },
                       20s))
        return testing::AssertionSuccess();
    return desktopShows(server, dir, desktop, outputs, true);
}

// A demo drawing in its full-screen window: the window on the output, marked full screen
// and holding the keyboard, and `frames` frames drawn since it was first seen so (bounded
// waits). The window may start larger than the output (on two outputs, the screen's size)
// and be resized by the full-screen request; frames drawn before are not counted.
testing::AssertionResult drawingFullScreen(rig::Process &demo, rig::Screen &screen,
                                           const Desktop &desktop, long frames,
                                           rig::WindowPlace &window)
{
    const auto placed = [&] {
        if (!demo.running())
            return true;
        window = screen.findWindow("Orrery");
        return window.id && window.place == desktop.output && screen.isFullScreen(window.id) &&
               screen.hasFocus(window.id);
    };
    if (!rig::waitUntil(placed, 60s) || !demo.running()) {
        std::ostringstream seen;
        if (window.id)
            seen << "window at " << window.place
                 << (screen.isFullScreen(window.id) ? ", full screen" : ", not full screen")
                 << (screen.hasFocus(window.id) ? ", with focus" : ", without focus");
        else
            seen << "no window titled Orrery";
        return testing::AssertionFailure()
               << "not full screen on " << desktop.output << ": " << seen.str() << "; "
               << (demo.running() ? "still running" : "ended: ") << demo.wait(1s);
    }
    const long placedAt = demo.framesDrawn();
    if (!rig::waitUntil([&] { return demo.framesDrawn() >= placedAt + frames || !demo.running(); },
                        60s) ||
        !demo.running())
        return testing::AssertionFailure()
               << "no " << frames << " frames drawn in place: " << demo.wait(1s);
    return testing::AssertionSuccess();
}

// The output as the demo shows it: what the compositor shows there, or the window's own
// contents.
testing::AssertionResult shotOfOutput(rig::Screen &screen, const rig::Server &server,
                                      const rig::WorkDir &dir, const Desktop &desktop,
                                      const rig::WindowPlace &window, rig::Image &shot)
{
    std::string why;
    shot = desktop.composited ? rig::grabCompositor(server, dir, desktop.output, why)
                              : screen.grabWindow(window.id);
    if (!why.empty())
        return testing::AssertionFailure() << why;
    if (shot.width != desktop.output.width || shot.height != desktop.output.height)
        return testing::AssertionFailure() << "the shot is " << shot.width << "x" << shot.height;
    return testing::AssertionSuccess();
}

// After the demo: its window gone, the outputs as before and, where the compositor can
// be read, only the desktop on every output again (bounded wait for the compositor to
// paint what the window covered).
testing::AssertionResult desktopAsBefore(rig::Screen &screen, const rig::Server &server,
                                         const rig::WorkDir &dir, const Desktop &desktop,
                                         const std::vector<rig::Output> &outputs)
{
    const auto same = [&] {
        return !screen.findWindow("Orrery").id && screen.outputs() == outputs &&
               (!desktop.composited || desktopShows(server, dir, desktop, outputs, true));
    };
    if (rig::waitUntil(same, 20s))
        return testing::AssertionSuccess();
    if (screen.findWindow("Orrery").id)
        return testing::AssertionFailure() << "the demo's window is still there";
    if (!(screen.outputs() == outputs))
        return testing::AssertionFailure()
               << "the outputs changed: " << testing::PrintToString(screen.outputs());
    return desktopShows(server, dir, desktop, outputs, true);
}

// The rectangle's pixels brighter than `level` in some channel, and their mean colour.
struct Lit {
    long count = 0;
    rig::Rgb mean;
};

Lit litIn(const rig::Image &shot, rig::Rect area)
{
    long r = 0, g = 0, b = 0;
    Lit lit;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const rig::Rgb pixel = shot.at(x, y);
            if (pixel.r <= litLevel && pixel.g <= litLevel && pixel.b <= litLevel)
                continue;
            r += pixel.r;
            g += pixel.g;
            b += pixel.b;
            ++lit.count;
        }
    if (lit.count)
        lit.mean = rig::Rgb{int(r / lit.count), int(g / lit.count), int(b / lit.count)};
    return lit;
}

char brightestChannel(rig::Rgb colour)
{
    if (colour.r >= colour.g && colour.r >= colour.b)
        return 'r';
    return colour.g >= colour.b ? 'g' : 'b';
}

// The share of the disc at the picture's centre that is lit. The sphere always covers a
// disc of 50 of the picture's 480 rows around the centre.
double sphereCoreLit(const rig::Image &shot, rig::Rect picture)
{
    const double centreX = picture.x + picture.width / 2.0;
    const double centreY = picture.y + picture.height / 2.0;
    const double radius = picture.height * 50.0 / 480.0;
    long inside = 0, lit = 0;
    for (int y = picture.y; y < picture.y + picture.height; ++y)
        for (int x = picture.x; x < picture.x + picture.width; ++x)
            if (std::hypot(x + 0.5 - centreX, y + 0.5 - centreY) < radius) {
                ++inside;
                const rig::Rgb pixel = shot.at(x, y);
                lit += pixel.r > litLevel || pixel.g > litLevel || pixel.b > litLevel;
            }
    return inside ? double(lit) / double(inside) : 0.0;
}

// The end picture's quad spans x from -1 to 1 and y from -0.75 to 0.75 at z = -1.3, where
// the 60-degree 4:3 view is 1.3 tan 30 = 0.75056 half high: the quad covers 0.99926 of the
// view each way. The pixels whose centres lie in it are drawn; across more than about 1350
// pixels the outermost one on each side is left.
const double pictureQuadReach = 0.75 / (1.3 * std::tan(M_PI / 6));

int pixelsCovered(int size)
{
    int covered = 0;
    for (int i = 0; i < size; ++i)
        covered += std::abs((i + 0.5) * 2 / size - 1) <= pictureQuadReach;
    return covered;
}

struct Row {
    Desktop desktop;
    Scene scene;
};

std::vector<Row> everySceneOnEveryDesktop()
{
    std::vector<Row> rows;
    for (const Desktop &desktop : desktops)
        for (const Scene &scene : scenes)
            rows.push_back(Row{desktop, scene});
    return rows;
}

std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return std::string(info.param.scene.name) + "_" + info.param.desktop.server;
}

class WaylandScene : public testing::TestWithParam<Row> {};

TEST_P(WaylandScene, ShowsInTheCentredPictureWithBlackBarsAndAKeyEndsItCleanly)
{
    const Desktop &desktop = GetParam().desktop;
    const Scene &scene = GetParam().scene;
    RIG_REQUIRE_SERVER(server, desktop.server);
    rig::Screen screen(server.display);
    rig::WorkDir dir;
    std::vector<rig::Output> outputs;
    ASSERT_TRUE(desktopBefore(screen, server, dir, desktop, outputs));
    ASSERT_TRUE(prepare(dir, scene));

    rig::Process demo = rig::startOrrery(dir, server);
    rig::WindowPlace window;
    ASSERT_TRUE(drawingFullScreen(demo, screen, desktop, 20, window));
    rig::Image shot;
    ASSERT_TRUE(shotOfOutput(screen, server, dir, desktop, window, shot));
    rig::writePng(rig::shotPath(std::string("wayland-") + scene.name + "-" + desktop.server), shot);
    if (desktop.composited) {
        EXPECT_TRUE(desktopShows(server, dir, desktop, outputs, false))
            << "another output changed while the demo ran";
    }

    // Outside the picture, the bars: black to the last bit.
    const rig::Rect p = desktop.picture;
    EXPECT_EQ(rig::countLit(shot, p.x, p.y, p.width, p.height, 0).outside, 0)
        << "pixels other than black outside " << p;
    const Lit lit = litIn(shot, p);
    if (scene.brightest) {
        EXPECT_GE(double(lit.count) / (double(p.width) * p.height), 0.1)
            << "mean lit colour " << lit.mean;
        EXPECT_EQ(brightestChannel(lit.mean), scene.brightest) << "mean lit colour " << lit.mean;
        EXPECT_GE(sphereCoreLit(shot, p), 0.8) << "no sphere at the centre of " << p;
    } else {
        // The end picture fills the rectangle, upright and unstretched: every pixel its
        // quad covers lit, and each quadrant's colour over its quarter, away from the
        // filtered lines between them.
        EXPECT_EQ(lit.count, long(pixelsCovered(p.width)) * pixelsCovered(p.height))
            << "pixels of the clear colour in " << p;
        for (const Quadrant &q : quadrants) {
            const int w = p.width / 2, h = p.height / 2, inset = p.height / 20;
            const int x = p.x + q.column * w + inset, y = p.y + q.row * h + inset;
            EXPECT_GE(rig::shareNear(shot, x, y, w - 2 * inset, h - 2 * inset, q.colour, 3), 0.99)
                << q.name << " is not " << q.colour << ", e.g. " << shot.at(x + w / 2, y + h / 2);
        }
    }

    ASSERT_TRUE(screen.pressKey());
    const rig::Outcome outcome = demo.wait(20s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(desktopAsBefore(screen, server, dir, desktop, outputs));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandScene, testing::ValuesIn(everySceneOnEveryDesktop()),
                         rowName);

std::string desktopName(const testing::TestParamInfo<Desktop> &info) { return info.param.server; }

class WaylandSigterm : public testing::TestWithParam<Desktop> {};

TEST_P(WaylandSigterm, ExitsZeroAndLeavesTheDesktopAsItWas)
{
    const Desktop &desktop = GetParam();
    RIG_REQUIRE_SERVER(server, desktop.server);
    rig::Screen screen(server.display);
    rig::WorkDir dir;
    std::vector<rig::Output> outputs;
    ASSERT_TRUE(desktopBefore(screen, server, dir, desktop, outputs));
    ASSERT_TRUE(prepare(dir, scenes[0]));

    rig::Process demo = rig::startOrrery(dir, server);
    rig::WindowPlace window;
    ASSERT_TRUE(drawingFullScreen(demo, screen, desktop, 5, window));
    demo.signal(SIGTERM);
    const rig::Outcome outcome = demo.wait(20s);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(desktopAsBefore(screen, server, dir, desktop, outputs));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandSigterm, testing::ValuesIn(desktops), desktopName);

} // namespace
