// The web platform's own routines, shared by its GLUT, GL and player: what the demo is
// linked with to run in a browser page, in place of GLUT's window, OpenGL and SDL.
#pragma once

// Builds the WebGL program that the GL calls draw with; glutCreateWindow calls it once
// the page's canvas has a WebGL context.
void startWebGl();

// After a lost context is given back: builds the program again and makes again every
// texture, capability and setting the demo gave; false when the context is lost again
// meanwhile (the next restoration tries again).
bool restoreWebGl();
