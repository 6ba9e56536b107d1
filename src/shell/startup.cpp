// Start-up of the demo and the three small GLUT callbacks around the frame:
// reshape, idle and keyboard.
#include "shell.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets.h"
#include "music.h"
#include "platform.h"

static const char noModeMessage[] = "To run this you must be able to run 640x480 16bit mode\n(in "
                                    "other words your computer sucks)\n";

// No 640x480 full-screen mode: say so once and end before anything is drawn.
static void noFullScreenMode()
{
    fputs(noModeMessage, stdout);
    fflush(stdout);
    showMessage(noModeMessage);
    exit(1);
}

// freeglut answers the mode string's own width even when no mode matches it, so
// the switch is also asked whether it is possible and whether it happened.
static void enterFullScreen()
{
    if (glutGameModeGet(GLUT_GAME_MODE_WIDTH) == -1 || !glutGameModeGet(GLUT_GAME_MODE_POSSIBLE))
        noFullScreenMode();
    glutEnterGameMode();
    if (!glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        noFullScreenMode();
}

// 1 when the picture is drawn into a full-screen window of the screen's own size
// rather than onto a switched 640x480 screen.
static int drawsInWindow = 0;

// Where a mode switch is only a pretence, the picture goes into an ordinary window at
// the screen's size, which the window manager makes full screen; the reshape callback
// keeps the picture's 4:3 shape inside it. No pointer grab and no warp.
static void openFullScreenWindow()
{
    glutInitWindowPosition(0, 0);
    const int width = glutGet(GLUT_SCREEN_WIDTH);
    const int height = glutGet(GLUT_SCREEN_HEIGHT);
    glutInitWindowSize(width, height);
    glutCreateWindow("Orrery");
    glutFullScreen();
}

// The display named by a "-display NAME" option, which glutInit takes out of the
// arguments; null for $DISPLAY.
static const char *displayOption(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "-display") == 0)
            return argv[i + 1];
    return nullptr;
}

void reshapeWindow(int width, int height)
{
    // A switched screen shows the window's top-left 640x480, whatever the window's
    // size: for a 640x480 window this is the origin. In a window the picture keeps its
    // shape, with black bars where the window is wider or taller than 4:3 (the scenes
    // clear the whole window).
    if (drawsInWindow)
        centrePicture(width, height);
    else
        glViewport(0, height - 480, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.3333333333333333, 0.1, 300.0);
    glMatrixMode(GL_MODELVIEW);
}

// The GL driver takes and frees blocks of hundreds of KiB every frame, now and then a
// megabyte, and glibc keeps the freed pages: only free memory at the top of the heap
// goes back by itself, so over minutes the holes left inside it add up. Every so many
// frames the idle call gives all whole free pages back (about a millisecond on the
// software renderer). A stop request from outside is carried out here, through the
// shutdown and exit that leave game mode: none of that may run in a signal handler.
static const int framesBetweenTrims = 1000;
static int framesSinceTrim = 0;

void idleRedisplay()
{
    if (stopRequested())
        quitDemo(0);
    if (++framesSinceTrim >= framesBetweenTrims) {
        framesSinceTrim = 0;
        trimHeap();
    }
    glutPostRedisplay();
}

void keyPressed(unsigned char, int, int) { quitDemo(0); }

void startDemo(int *argc, char **argv)
{
    catchStopRequests();
    const char *displayName = displayOption(*argc, argv);
    prepareWindowSystem();
    glutInit(argc, argv);
    leaveGameModeAtExit();
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutGameModeString("640x480:32");
    drawsInWindow = !screenSwitchesModes(displayName);
    if (drawsInWindow)
        openFullScreenWindow();
    else
        enterFullScreen();
    glutDisplayFunc(displayFrame);
    glutReshapeFunc(reshapeWindow);
    glutIdleFunc(idleRedisplay);
    glutKeyboardFunc(keyPressed);
    glutSetCursor(GLUT_CURSOR_NONE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    loadOrangeTexture();
    loadHeightMap();
    startMusic();
    glutMainLoop();
}
