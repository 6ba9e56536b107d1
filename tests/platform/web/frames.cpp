// The web side of the frame comparison: the demo's own scene routines drawn through the
// web platform's GLUT and GL into a 640x480 canvas, as web_fixtures draws them natively.
// The test page calls webDrawScene and reads the canvas back.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <emscripten.h>

#include "effects.h"

static void (*const scenes[])(int) = {sceneOrange, sceneBlue, sceneGreen, sceneEndPicture};

// Scene 0..3 (orange, blue, green, end picture) at `ms` milliseconds since it began.
extern "C" EMSCRIPTEN_KEEPALIVE void webDrawScene(int scene, int ms) { scenes[scene](ms); }

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutCreateWindow("frames");
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.3333333333333333, 0.1, 300.0);
    glMatrixMode(GL_MODELVIEW);
    return 0;
}
