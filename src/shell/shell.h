// Demo shell: start-up, the GLUT callbacks and the scene timeline that picks the
// current scene from the music's order number.
#pragma once

typedef void (*SceneFn)(int elapsedMs);

struct SceneEntry {
    int startOrder; // music order from which the row is current
    SceneFn run;
};

extern const SceneEntry sceneTable[5];
extern int currentScene; // row of sceneTable, only ever grows by one
extern int sceneStartMs; // GLUT clock when the current row became current

// Runs the whole start-up and enters the GLUT main loop; main calls it.
void startDemo(int *argc, char **argv);

// Makes the folder that holds the data files the working folder, before startDemo: the
// working folder itself when it holds any of them, else "../share/orrery" from the
// executable's folder when that holds any. Where neither does, says so on standard error,
// naming both places, and exits with status 1. `program` opens the message.
void enterDataFolder(const char *program);

// The viewport of the largest 4:3 rectangle centred in a window of that size, in whole
// pixels: the picture unstretched, with black bars where the window is wider or taller.
void centrePicture(int width, int height);

void displayFrame();
void reshapeWindow(int width, int height);
void idleRedisplay();
void keyPressed(unsigned char key, int x, int y);
