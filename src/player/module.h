// Opening a module for the players: reading the file (or a window of memory), decoding it
// with libopenmpt and applying the load flags to the decoder's settings. Shared by the
// real-time player and the capture's offline one, so both render the same samples.
#pragma once
#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <memory>
#include <string>

struct ModuleDeleter {
    void operator()(openmpt_module *module) const { openmpt_module_destroy(module); }
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

struct OpenedModule {
    ModulePtr module;  // null when the module could not be opened
    double endSeconds; // where the module ends when played once
};

// As BASSMOD_MusicLoad takes its arguments: the file named `file` when mem is 0,
// otherwise `length` bytes at `file` + `offset`; length 0 means the whole file from
// offset. The flags (playerLoop, playerInterpolate, playerRamp) set the repeat count,
// interpolation and volume ramping. On failure, `why` says what failed.
OpenedModule openModule(int mem, const void *file, uint32_t offset, uint32_t length, uint32_t flags,
                        std::string &why);

// A position as the players report it: order in the low 16 bits, row in the high 16,
// each held within 0..0xFFFF.
uint32_t packPosition(int32_t order, int32_t row);
