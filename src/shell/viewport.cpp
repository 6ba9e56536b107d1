// Where the picture goes in a window of any size: the largest 4:3 rectangle centred in
// it, as the demo's reshape callback and the frame benchmark's windowed mode set it.
#include <GL/gl.h>

#include "shell.h"

void centrePicture(int width, int height)
{
    int pictureWidth = width, pictureHeight = height;
    if (width * 3 > height * 4)
        pictureWidth = height * 4 / 3;
    else
        pictureHeight = width * 3 / 4;
    glViewport((width - pictureWidth) / 2, (height - pictureHeight) / 2, pictureWidth,
               pictureHeight);
}
