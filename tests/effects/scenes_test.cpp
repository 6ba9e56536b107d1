// The scene routines: each sphere scene's state calls around its two drawings, the
// one-time loads of its first frame, a scene the timeline passes in one frame, and the
// end picture's state, projection and quad.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/freeglut.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "assets.h"
#include "doubles.h"
#include "effects.h"
#include "frames.h"
#include "shell.h"

using frames::Vec3;

namespace {

// A call as expected; `anyArgs` skips the arguments.
struct Expected {
    // Compared with ASSERT_STREQ, so a wrong name stops the check: every later call would be
    // misaligned anyway.
    const char *name;
    // Compared as a whole vector against the recorded arguments, count included; {} therefore
    // demands a call recorded with no arguments. Float literals such as -1.3f are widened to
    // double, so they match arguments the code sent as floats.
    std::vector<double> args;
    bool anyArgs = false;
};

// Checks that the calls from index `from` onward begin with `want`, in order; calls past the last
// wanted one are not looked at here. Its ASSERTs return from this function only, so the calling
// test goes on.
void expectCalls(const std::vector<GlCall> &calls, size_t from, const std::vector<Expected> &want)
{
    // For example, from 5 with 21 wanted calls needs at least 26 recorded ones.
    ASSERT_GE(calls.size(), from + want.size());
    for (size_t k = 0; k < want.size(); k++) {
        const GlCall &c = calls[from + k];
        ASSERT_STREQ(c.name, want[k].name) << "call " << from + k;
        if (!want[k].anyArgs) {
            EXPECT_EQ(std::vector<double>(c.args, c.args + c.argCount), want[k].args)
                << "call " << from + k << " " << c.name;
        }
    }
}

// Index of the first call with this name, or calls.size() when there is none, a value past every
// real index.
size_t indexOf(const char *name)
{
    const std::vector<GlCall> &calls = doubles().calls;
    for (size_t k = 0; k < calls.size(); k++)
        if (!std::strcmp(calls[k].name, name))
            return k;
    return calls.size();
}

// The names of the files opened in a directory, in order, as the kernel reports them.
class OpenWatch {
public:
    // Non-blocking, so read() in opened() returns -1 once the queue is empty instead of waiting.
    // IN_OPEN reports every open in the directory, repeated opens included.
    explicit OpenWatch(const std::filesystem::path &directory) : fd_(inotify_init1(IN_NONBLOCK))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, directory.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { close(fd_); }
    // A copy would close the same descriptor a second time.
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Drains the queued events, so each call returns only the opens since the previous call; the
    // tests call it after each phase for that reason.
    std::vector<std::string> opened()
    {
        std::vector<std::string> names;
        // Aligned so that the cast below reads whole inotify_event headers.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + n;) {
                const inotify_event *event = reinterpret_cast<const inotify_event *>(at);
                // len is 0 for events about the watched directory itself; for a file, name is its
                // name within the directory.
                if (event->len > 0)
                    names.push_back(event->name);
                // Events vary in length: a fixed header followed by len bytes of name.
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd_;
};

// Fixture files: every stored pixel of an image is the same three bytes, and every
// height of a map the same value, so each load shows in what it leaves behind.
const std::vector<unsigned char> sphereImagePixel = {10, 20, 30};
const std::vector<unsigned char> endImagePixel = {40, 50, 60};
const unsigned char plainHeight = 100;  // "tesilmap.tga"
const unsigned char mappedHeight = 200; // "tesilmapc.tga"
// 256 x 128 pixels of 3 bytes, 98304 bytes.
const int imageBytes = 256 * 128 * 3;

// Each file starts with its own run of 0xEE bytes (44, 18, 54, 786); data read from the wrong
// offset would bring 0xEE into heightMap or the upload and fail the checks. Each height map has
// 2048 heights.
void writeFixtures(const frames::ScratchDirectory &dir)
{
    dir.write("cmap.tga", 44, sphereImagePixel, imageBytes);
    dir.write("color2.tga", 18, endImagePixel, imageBytes);
    dir.write("tesilmap.tga", 54, {plainHeight}, 2048);
    dir.write("tesilmapc.tga", 786, {mappedHeight}, 2048);
}

bool heightsAre(unsigned char value)
{
    return std::all_of(std::begin(heightMap), std::end(heightMap),
                       [value](unsigned char h) { return h == value; });
}

// True only for an upload of exactly imageBytes bytes in which every 3-byte group equals `pixel`.
bool uploadIs(const std::vector<unsigned char> &upload, const std::vector<unsigned char> &pixel)
{
    if (upload.size() != size_t(imageBytes))
        return false;
    for (size_t at = 0; at < upload.size(); at += 3)
        if (!std::equal(pixel.begin(), pixel.end(), upload.begin() + at))
            return false;
    return true;
}

struct SphereSceneCase {
    const char *name;
    void (*scene)(int);
    int number; // loadedSceneAssets after its first frame
    // Set before the first frame so that the scene finds its own assets not yet loaded.
    int before; // the marker as the scene before it leaves it
    const char *heightFile;
    unsigned char height;
    // A reordering of the stored sphereImagePixel, so the test checks the byte order the scene
    // uploads in.
    std::vector<unsigned char> texel; // every uploaded texel
    // The call made on GL_BLEND right after the field's glEnd.
    const char *blendingAfterField;
    // Whether a glScalef with arguments left unchecked follows the glRotatef.
    bool pulse;
    float fieldColor[4];
    // glVertex3f calls of the field, rays x perRay x 3: Orange 201 x 200 x 3 = 120600, Blue
    // 120300, Green 63900.
    long fieldVertices;
};

void PrintTo(const SphereSceneCase &c, std::ostream *out) { *out << c.name; }

const SphereSceneCase sphereSceneCases[] = {
    {"Orange",
     sceneOrange,
     1,
     0,
     "tesilmapc.tga",
     mappedHeight,
     {10, 30, 20},
     "glDisable",
     false,
     {1.0f, 0.7f, 0.1f, 0.2f},
     120600},
    {"Blue",
     sceneBlue,
     2,
     1,
     "tesilmapc.tga",
     mappedHeight,
     {20, 30, 10},
     "glDisable",
     true,
     {0.1f, 0.7f, 1.0f, 0.2f},
     120300},
    {"Green",
     sceneGreen,
     3,
     2,
     "tesilmap.tga",
     plainHeight,
     {30, 10, 20},
     "glEnable",
     true,
     {0.1f, 0.9f, 0.1f, 0.2f},
     63900},
};

class SphereSceneTest : public ::testing::TestWithParam<SphereSceneCase> {};

TEST_P(SphereSceneTest, StateAroundTheFieldAndTheSphere)
{
    const SphereSceneCase &c = GetParam();
    resetDoubles();
    // Vertex and texture coordinate calls are then only counted in callCount and left out of
    // calls, so calls holds the state sequence alone.
    doubles().recordGeometry = false;
    // The scene's own marker: it finds its assets loaded and reads nothing.
    loadedSceneAssets = c.number;
    c.scene(1000);

    std::vector<Expected> want = {
        {"glMatrixMode", {GL_PROJECTION}},
        {"glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}},
        {"glDisable", {GL_DEPTH_TEST}},
        {"glDisable", {GL_TEXTURE_2D}},
        {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE}},
        {"glEnable", {GL_BLEND}},
        {"glLoadIdentity", {}},
        {"glScalef", {0.75, 1, 1}},
        {"glBegin", {GL_TRIANGLES}},
        {"glColor4f", {c.fieldColor[0], c.fieldColor[1], c.fieldColor[2], c.fieldColor[3]}},
        {"glEnd", {}},
        {c.blendingAfterField, {GL_BLEND}},
        {"glEnable", {GL_DEPTH_TEST}},
        {"glColor4f", {1, 1, 1, 1}},
        {"glLoadIdentity", {}},
        {"glScalef", {0.375, 0.5, 0.5}},
        {"glRotatef", {100, 1, 1, 1}},
    };
    if (c.pulse)
        want.push_back({"glScalef", {}, true});
    want.push_back({"glEnable", {GL_TEXTURE_2D}});
    // 31 triangle strips, then 2 fans.
    for (int k = 0; k < 33; k++) {
        want.push_back({"glBegin", {double(k < 31 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN)}});
        want.push_back({"glEnd", {}});
    }
    want.push_back({"glutSwapBuffers", {}});
    expectCalls(doubles().calls, 0, want);
    EXPECT_EQ(doubles().calls.size(), want.size());
    // The unrecorded calls are the field's vertices plus a glTexCoord2f and a glVertex3f for each
    // of the 4160 sphere vertices. Orange: 85 listed calls + 120600 + 8320 = 129005.
    EXPECT_EQ(doubles().callCount, long(want.size()) + c.fieldVertices + 2 * 4160);
    EXPECT_EQ(loadedSceneAssets, c.number);
}

// The first frame reads the height map, then the image, before it clears the screen;
// the frames after it read nothing.
TEST_P(SphereSceneTest, LoadsItsAssetsInItsFirstFrameOnly)
{
    const SphereSceneCase &c = GetParam();
    // Becomes the working directory, so the scene's relative file names resolve inside it.
    frames::ScratchDirectory dir;
    writeFixtures(dir);
    // Made after the fixtures are written, so their own opens are not reported.
    OpenWatch watch(dir.path());
    resetDoubles();
    doubles().recordGeometry = false;
    loadedSceneAssets = c.before;

    c.scene(0);
    EXPECT_EQ(watch.opened(), (std::vector<std::string>{c.heightFile, "cmap.tga"}));
    EXPECT_TRUE(heightsAre(c.height));
    ASSERT_EQ(doubles().uploads.size(), 1u);
    EXPECT_TRUE(uploadIs(doubles().uploads[0], c.texel));
    // The first recorded call is still glMatrixMode: loading records no GL call ahead of it, yet
    // the upload comes before glClear.
    EXPECT_EQ(indexOf("glMatrixMode"), 0u);
    EXPECT_LT(indexOf("glTexImage2D"), indexOf("glClear"));
    EXPECT_EQ(countCalls("glutSwapBuffers"), 1);
    EXPECT_EQ(loadedSceneAssets, c.number);

    // A reload would overwrite these 7s and fail heightsAre(7) below.
    std::memset(heightMap, 7, sizeof heightMap);
    for (int ms : {16, 33, 5000}) {
        c.scene(ms);
        EXPECT_TRUE(watch.opened().empty()) << ms << " ms";
    }
    EXPECT_TRUE(heightsAre(7));
    // The counts run on from the first frame, since the doubles are not reset: 1 swap + 3 = 4.
    EXPECT_EQ(countCalls("glGenTextures"), 1);
    EXPECT_EQ(doubles().uploads.size(), 1u);
    EXPECT_EQ(countCalls("glutSwapBuffers"), 4);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SphereSceneTest, ::testing::ValuesIn(sphereSceneCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The music jumps to order 10 in the second frame: the blue scene is current for that
// one frame only, and still loads and draws all of it.
TEST(SceneTimeline, SceneCurrentForOneFrameStillLoadsAndDraws)
{
    frames::ScratchDirectory dir;
    writeFixtures(dir);
    OpenWatch watch(dir.path());
    resetDoubles();
    currentScene = 0;
    sceneStartMs = 0;
    loadedSceneAssets = 0;
    // Any value other than 4, the marker the end picture leaves after its load.
    endPictureLoaded = 99;
    // One music position for each displayFrame call in the loop below.
    doubles().positions = {0, 10, 10};

    for (const SphereSceneCase &c : sphereSceneCases) {
        // Counts below cover this frame's calls only.
        const size_t before = doubles().calls.size();
        displayFrame();
        // The scenes become current in turn: 0, 1, then 2.
        EXPECT_EQ(currentScene, c.number - 1);
        EXPECT_EQ(loadedSceneAssets, c.number);
        EXPECT_EQ(watch.opened(), (std::vector<std::string>{c.heightFile, "cmap.tga"})) << c.name;
        EXPECT_TRUE(heightsAre(c.height)) << c.name;
        // back() is this frame's upload; uploads keep accumulating across frames.
        EXPECT_TRUE(uploadIs(doubles().uploads.back(), c.texel)) << c.name;
        long vertices = 0, swaps = 0;
        for (size_t k = before; k < doubles().calls.size(); k++) {
            vertices += !std::strcmp(doubles().calls[k].name, "glVertex3f");
            swaps += !std::strcmp(doubles().calls[k].name, "glutSwapBuffers");
        }
        // Geometry is recorded here: Orange gives 120600 + 4160 = 124760.
        EXPECT_EQ(vertices, c.fieldVertices + 4160) << c.name;
        EXPECT_EQ(swaps, 1) << c.name;
    }
    EXPECT_EQ(doubles().uploads.size(), 3u);
}

// The frame after any load: the quad lies at z = -1.3 under a 60 degree, 4:3 perspective with
// depth range 1 to 300.
std::vector<Expected> endPictureFrame()
{
    return {
        {"glDisable", {GL_BLEND}},
        {"glClear", {GL_COLOR_BUFFER_BIT}},
        {"glMatrixMode", {GL_PROJECTION}},
        {"glLoadIdentity", {}},
        {"gluPerspective", {60.0, 1.3333333333333333, 1.0, 300.0}},
        {"glMatrixMode", {GL_MODELVIEW}},
        {"glLoadIdentity", {}},
        {"glDisable", {GL_DEPTH_TEST}},
        {"glEnable", {GL_TEXTURE_2D}},
        {"glColor3f", {1, 1, 1}},
        {"glBegin", {GL_QUADS}},
        {"glTexCoord2f", {0, 1}},
        {"glVertex3f", {-1, -0.75, -1.3f}},
        {"glTexCoord2f", {1, 1}},
        {"glVertex3f", {1, -0.75, -1.3f}},
        {"glTexCoord2f", {1, 0}},
        {"glVertex3f", {1, 0.75, -1.3f}},
        {"glTexCoord2f", {0, 0}},
        {"glVertex3f", {-1, 0.75, -1.3f}},
        {"glEnd", {}},
        {"glutSwapBuffers", {}},
    };
}

// The same frame whatever the time: the picture does not move.
TEST(EndPicture, SameStateProjectionAndQuadEveryFrame)
{
    const std::vector<Expected> want = endPictureFrame();
    // Negative and INT_MAX times included; the marker 4 keeps any load out.
    for (int ms : {0, 5000, -7, INT_MAX}) {
        resetDoubles();
        endPictureLoaded = 4;
        sceneEndPicture(ms);
        expectCalls(doubles().calls, 0, want);
        EXPECT_EQ(doubles().calls.size(), want.size()) << ms << " ms";
    }
}

TEST(EndPicture, LoadsThePictureInItsFirstFrameOnly)
{
    frames::ScratchDirectory dir;
    writeFixtures(dir);
    OpenWatch watch(dir.path());
    resetDoubles();
    endPictureLoaded = 99;
    // Checks that the end picture leaves the sphere scenes' marker alone.
    loadedSceneAssets = 3;

    sceneEndPicture(0);
    EXPECT_EQ(watch.opened(), std::vector<std::string>{"color2.tga"});
    ASSERT_EQ(doubles().uploads.size(), 1u);
    // The stored {40, 50, 60} comes back with its bytes reversed.
    EXPECT_TRUE(uploadIs(doubles().uploads[0], {60, 50, 40}));
    EXPECT_EQ(endPictureLoaded, 4);
    EXPECT_EQ(loadedSceneAssets, 3);
    // The first glDisable opens the frame proper, so every load call must come before it.
    const size_t load = indexOf("glDisable");
    EXPECT_LT(indexOf("glTexImage2D"), load);
    expectCalls(doubles().calls, load, endPictureFrame());

    sceneEndPicture(40);
    sceneEndPicture(80);
    EXPECT_TRUE(watch.opened().empty());
    EXPECT_EQ(countCalls("glGenTextures"), 1);
    EXPECT_EQ(countCalls("glutSwapBuffers"), 3);
}

// Through the recorded perspective the quad reaches past the outermost pixel centres of
// the 640 x 480 view on every side, the image's first row at the top, s = 0 at the left.
TEST(EndPicture, QuadCoversTheWholeViewUpright)
{
    resetDoubles();
    endPictureLoaded = 4;
    sceneEndPicture(0);
    const frames::Matrix projection = frames::recordedTransform();
    const std::vector<frames::TexturedVertex> quad = frames::texturedVertices();
    ASSERT_EQ(quad.size(), 4u);
    for (const frames::TexturedVertex &corner : quad) {
        const Vec3 device = frames::apply(projection, {corner.x, corner.y, corner.z});
        // The outermost pixel centres lie half a pixel, 1/640 of the device range, inside the
        // edge. Corner (1, 0.75, -1.3): f = 1/tan 30° = 1.732, x = 1.732/1.333 / 1.3 = 0.99926 >
        // 0.99844.
        EXPECT_GT(std::fabs(device.x), 1 - 1.0 / 640);
        EXPECT_GT(std::fabs(device.y), 1 - 1.0 / 480);
        EXPECT_LT(std::fabs(device.x), 1 + 1.0 / 640);
        EXPECT_LT(std::fabs(device.y), 1 + 1.0 / 480);
        EXPECT_LT(std::fabs(device.z), 1);
        // s = 1 only on the right, and t = 0 only at the top, so the image is upright.
        EXPECT_EQ(device.x > 0, corner.s == 1.0f);
        EXPECT_EQ(device.y > 0, corner.t == 0.0f);
    }
}

} // namespace
