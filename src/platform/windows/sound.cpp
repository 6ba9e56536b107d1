// The sound server's output on Windows: there is none the player plays through, so it
// always takes SDL2's (WASAPI or DirectSound underneath).
#include "output.h"

bool openServerOutput(const SoundSource &, uint32_t, SoundOutput &, std::string &why)
{
    why = "no sound server output on Windows";
    return false;
}
