// Recording GL, GLU and GLUT, and a scripted module player, for the unit tests.
// Each double has the real header's signature, so the product code links unchanged.
#include "doubles.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/freeglut.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform.h"
#include "player.h"

// The single shared state that every double reads and writes. Tests reach it through doubles() and
// clear it with resetDoubles(). Scripted answers and the call log therefore carry over from one
// test to the next unless a test resets them.
static Doubles theDoubles;

Doubles &doubles() { return theDoubles; }

// Assigning a default-constructed Doubles restores every field's initializer: an empty log, record
// and recordGeometry on, the clock at 0, texture names from 1, a 1920 by 1080 screen, and player
// results of 1.
void resetDoubles() { theDoubles = Doubles(); }

// callCount rises for every call, even while record is false, but a GlCall entry is appended only
// while record is on. Numeric arguments are widened to double and kept in order. The pointer
// itself is stored, not the data it points to.
static void note(const char *name, std::initializer_list<double> args,
                 const void *pointer = nullptr)
{
    theDoubles.callCount++;
    if (!theDoubles.record)
        return;
    GlCall call{name, {}, 0, pointer};
    // argCount starts at 0 from the brace initializer and ends as the number of arguments copied
    // into args.
    for (double a : args)
        call.args[call.argCount++] = a;
    theDoubles.calls.push_back(call);
}

// Per-vertex calls, which a frame makes by the hundred thousand.
static void noteGeometry(const char *name, std::initializer_list<double> args)
{
    // With recordGeometry off, vertices and texture coordinates still raise callCount but never
    // reach note, so the log holds only the state-changing calls. With it on, note still honours
    // record.
    if (theDoubles.recordGeometry)
        note(name, args);
    else
        theDoubles.callCount++;
}

static void writeCallsToStderr()
{
    // The whole line is built first and written with one fputs. For example, a log of glClear then
    // glEnd gives "calls: glClear glEnd" and a newline.
    std::string line = "calls:";
    for (const GlCall &c : theDoubles.calls)
        line += std::string(" ") + c.name;
    line += "\n";
    fputs(line.c_str(), stderr);
}

// The writer is registered with atexit, so it runs on a normal exit (exit, or a return from main)
// but not after _exit or a fatal signal.
void reportCallsAtExit() { atexit(writeCallsToStderr); }

// Names are compared with strcmp rather than by pointer, so a name matches whichever literal the
// test passes.
std::vector<GlCall> callsNamed(const char *name)
{
    std::vector<GlCall> out;
    for (const GlCall &c : theDoubles.calls)
        if (std::strcmp(c.name, name) == 0)
            out.push_back(c);
    return out;
}

long countCalls(const char *name)
{
    long n = 0;
    for (const GlCall &c : theDoubles.calls)
        n += std::strcmp(c.name, name) == 0;
    return n;
}

std::vector<std::string> callNames()
{
    std::vector<std::string> out;
    for (const GlCall &c : theDoubles.calls)
        out.push_back(c.name);
    return out;
}

extern "C" {

void glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    note("glViewport", {double(x), double(y), double(w), double(h)});
}
void glMatrixMode(GLenum mode) { note("glMatrixMode", {double(mode)}); }
void glLoadIdentity() { note("glLoadIdentity", {}); }
void glShadeModel(GLenum mode) { note("glShadeModel", {double(mode)}); }
void glEnable(GLenum cap) { note("glEnable", {double(cap)}); }
void glDisable(GLenum cap) { note("glDisable", {double(cap)}); }
void glClear(GLbitfield mask) { note("glClear", {double(mask)}); }
void glBlendFunc(GLenum s, GLenum d) { note("glBlendFunc", {double(s), double(d)}); }
void glBegin(GLenum mode) { note("glBegin", {double(mode)}); }
void glEnd() { note("glEnd", {}); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { note("glColor4f", {r, g, b, a}); }
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { note("glColor3f", {r, g, b}); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { noteGeometry("glVertex3f", {x, y, z}); }
void glTexCoord2f(GLfloat s, GLfloat t) { noteGeometry("glTexCoord2f", {s, t}); }
void glScalef(GLfloat x, GLfloat y, GLfloat z) { note("glScalef", {x, y, z}); }
void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) { note("glRotatef", {a, x, y, z}); }

// Names are handed out consecutively from nextTexture, which starts at 1 after a reset, so a test
// can predict them. The log keeps the count and only the first name.
void glGenTextures(GLsizei n, GLuint *names)
{
    for (GLsizei i = 0; i < n; i++)
        names[i] = theDoubles.nextTexture++;
    note("glGenTextures", {double(n), double(names[0])});
}

void glBindTexture(GLenum target, GLuint name)
{
    note("glBindTexture", {double(target), double(name)});
}
void glTexParameteri(GLenum target, GLenum pname, GLint v)
{
    note("glTexParameteri", {double(target), double(pname), double(v)});
}

void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                  GLenum format, GLenum type, const void *pixels)
{
    const unsigned char *p = static_cast<const unsigned char *>(pixels);
    // The pixels are copied into uploads at upload time, so a test can inspect them after the
    // caller reuses its buffer. The copy is w*h*3 bytes, with no row padding, whatever format and
    // type say.
    theDoubles.uploads.emplace_back(p, p + size_t(w) * size_t(h) * 3);
    note("glTexImage2D",
         {double(target), double(level), double(internal), double(w), double(h), double(border),
          double(format), double(type)},
         pixels);
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    note("gluPerspective", {fovy, aspect, zNear, zFar});
}

// Only the argument count is logged, read through argc. argv is kept as the pointer argument.
void glutInit(int *argc, char **argv) { note("glutInit", {double(*argc)}, argv); }
void glutInitDisplayMode(unsigned int mode) { note("glutInitDisplayMode", {double(mode)}); }
void glutGameModeString(const char *mode) { note("glutGameModeString", {}, mode); }

// Answers are chosen in this order. GLUT_GAME_MODE_ACTIVE follows gameModeActive unless the test
// scripted it. A scripted answer wins next. Width and height then default to 640 and 480, and any
// other query gives 1. For example, after a glutEnterGameMode that succeeds, an unscripted ACTIVE
// query gives 1.
int glutGameModeGet(GLenum query)
{
    note("glutGameModeGet", {double(query)});
    if (query == GLUT_GAME_MODE_ACTIVE && !theDoubles.gameModeAnswers.count(query))
        return theDoubles.gameModeActive;
    auto it = theDoubles.gameModeAnswers.find(query);
    if (it != theDoubles.gameModeAnswers.end())
        return it->second;
    if (query == GLUT_GAME_MODE_WIDTH)
        return 640;
    if (query == GLUT_GAME_MODE_HEIGHT)
        return 480;
    return 1;
}

int glutEnterGameMode()
{
    note("glutEnterGameMode", {});
    // Entering sets the active flag as well as returning it, so a later unscripted
    // glutGameModeGet(GLUT_GAME_MODE_ACTIVE) agrees with this result.
    theDoubles.gameModeActive = !theDoubles.enterGameModeFails;
    return theDoubles.gameModeActive;
}

void glutInitWindowPosition(int x, int y)
{
    note("glutInitWindowPosition", {double(x), double(y)});
}
void glutInitWindowSize(int width, int height)
{
    note("glutInitWindowSize", {double(width), double(height)});
}
int glutCreateWindow(const char *title)
{
    note("glutCreateWindow", {}, title);
    // Every created window gets the id 1. The title is logged only as a pointer.
    return 1;
}
void glutFullScreen() { note("glutFullScreen", {}); }

void glutDisplayFunc(void (*f)())
{
    note("glutDisplayFunc", {}, reinterpret_cast<const void *>(f));
}
void glutReshapeFunc(void (*f)(int, int))
{
    note("glutReshapeFunc", {}, reinterpret_cast<const void *>(f));
}
void glutIdleFunc(void (*f)()) { note("glutIdleFunc", {}, reinterpret_cast<const void *>(f)); }
void glutKeyboardFunc(void (*f)(unsigned char, int, int))
{
    note("glutKeyboardFunc", {}, reinterpret_cast<const void *>(f));
}
void glutSetCursor(int cursor) { note("glutSetCursor", {double(cursor)}); }
void glutMainLoop() { note("glutMainLoop", {}); }
void glutPostRedisplay() { note("glutPostRedisplay", {}); }
void glutSwapBuffers() { note("glutSwapBuffers", {}); }

// Stands in for glibc's, which the idle call uses to give free heap pages back.
int malloc_trim(size_t pad) noexcept
{
    // The pad is logged and 1 is returned, which in glibc's contract means memory was released.
    // The idle path can therefore be checked without touching the heap.
    note("malloc_trim", {double(pad)});
    return 1;
}

int glutGet(GLenum query)
{
    // Screen width and height come from the fields. Any other query, elapsed time included, starts
    // from clockNow.
    int value = query == GLUT_SCREEN_WIDTH    ? theDoubles.screenWidth
                : query == GLUT_SCREEN_HEIGHT ? theDoubles.screenHeight
                                              : theDoubles.clockNow;
    // For elapsed time, a queued reading replaces the value and becomes the new clockNow. Once the
    // queue is empty, the last reading repeats. For example, the readings {100, 250} give 100,
    // 250, 250, 250.
    if (query == GLUT_ELAPSED_TIME && !theDoubles.clockReadings.empty()) {
        value = theDoubles.clockReadings.front();
        theDoubles.clockReadings.pop_front();
        theDoubles.clockNow = value;
    }
    // The returned value is logged as the second argument, so a test can see each clock reading
    // the code took.
    note("glutGet", {double(query), double(value)});
    return value;
}

} // extern "C"

bool screenSwitchesModes(const char *displayName)
{
    note("screenSwitchesModes", {}, displayName);
    // The display name is logged as a pointer, and the scripted screenSwitches is the answer.
    return theDoubles.screenSwitches;
}

bool executableFolder(char *folder, size_t size)
{
    const std::string &place = theDoubles.executableFolder;
    // The folder is copied only when it fits with its terminator, so size must exceed the length
    // by at least one. A 10-character folder needs size 11. An empty folder is reported as
    // failure.
    if (place.empty() || place.size() >= size)
        return false;
    place.copy(folder, place.size());
    folder[place.size()] = '\0';
    return true;
}

int BASSMOD_Init(int device, uint32_t rate, uint32_t flags)
{
    note("BASSMOD_Init", {double(device), double(rate), double(flags)});
    return theDoubles.initResult;
}

int BASSMOD_MusicLoad(int mem, const void *file, uint32_t offset, uint32_t length, uint32_t flags)
{
    // A load from memory (mem nonzero) leaves loadedFile empty. Otherwise file is read as a C
    // string naming the file.
    theDoubles.loadedFile = mem ? "" : static_cast<const char *>(file);
    note("BASSMOD_MusicLoad", {double(mem), double(offset), double(length), double(flags)}, file);
    return theDoubles.loadResult;
}

int BASSMOD_MusicPlay()
{
    note("BASSMOD_MusicPlay", {});
    return 1;
}

uint32_t BASSMOD_MusicGetPosition()
{
    // Each query takes the next scripted position. Once the queue is empty, lastPosition repeats;
    // it starts at 0 after a reset. For example, {5, 9} gives 5, 9, 9.
    if (!theDoubles.positions.empty()) {
        theDoubles.lastPosition = theDoubles.positions.front();
        theDoubles.positions.pop_front();
    }
    note("BASSMOD_MusicGetPosition", {double(theDoubles.lastPosition)});
    return theDoubles.lastPosition;
}

int BASSMOD_MusicStop()
{
    note("BASSMOD_MusicStop", {});
    return 1;
}
int BASSMOD_MusicFree()
{
    note("BASSMOD_MusicFree", {});
    return 1;
}
int BASSMOD_Free()
{
    note("BASSMOD_Free", {});
    return 1;
}
// The pointer stays valid only until errorText changes or resetDoubles runs.
const char *playerErrorText() { return theDoubles.errorText.c_str(); }
