// The web platform's GLUT header under the name the demo includes: emscripten ships
// GLUT's standard declarations, which are all the demo uses.
#pragma once
#include <GL/freeglut_std.h>
