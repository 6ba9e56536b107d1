// Music playback: starting the module at start-up, and the shutdown sequence shared
// by the timeline's last row and the keyboard.
#include "music.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "player.h"
#include "shell.h"

static const char musicFile[] = "marigold.it";
static const uint32_t musicLoadFlags = playerRamp | playerLoop | playerInterpolate; // 261

// Says what failed on standard error and to a user without a terminal.
static void tellFailure(const char *what, const char *why)
{
    fprintf(stderr, "orrery: %s: %s\n", what, why);
    char message[1024];
    snprintf(message, sizeof message, "orrery: %s: %s\n", what, why);
    showMessage(message);
}

void startMusic()
{
    if (!BASSMOD_Init(-1, 44100, 0)) {
        tellFailure("cannot start the music player", playerErrorText());
        exit(1);
    }
    if (!BASSMOD_MusicLoad(0, musicFile, 0, 0, musicLoadFlags)) {
        char what[64];
        snprintf(what, sizeof what, "cannot load %s", musicFile);
        tellFailure(what, playerErrorText());
        BASSMOD_Free();
        exit(1);
    }
    BASSMOD_MusicPlay();
    sceneStartMs = glutGet(GLUT_ELAPSED_TIME);
}

void quitDemo(int)
{
    BASSMOD_MusicStop();
    BASSMOD_MusicFree();
    BASSMOD_Free();
    exit(0);
}
