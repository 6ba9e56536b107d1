// Opening a module for the players: the file's bytes (or a window of memory) decoded by
// libopenmpt, with the load flags turned into the decoder's repeat count, interpolation
// and volume ramping.
#include "module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "player.h"

namespace {

struct OpenmptStringDeleter {
    void operator()(const char *text) const { openmpt_free_string(text); }
};
using OpenmptString = std::unique_ptr<const char, OpenmptStringDeleter>;

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Collects the decoder's messages while a module loads; the last one explains a failure.
struct LoadLog {
    std::string last;
};

void keepLogMessage(const char *message, void *user)
{
    if (message != nullptr) {
        static_cast<LoadLog *>(user)->last = message;
    }
}

struct Bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// Reads `length` bytes (0: all that follow) from `offset` of the named file. The file is
// read here rather than by the decoder's file loader because the window of offset and
// length is ours to honour.
bool readFileWindow(const char *name, uint32_t offset, uint32_t length, Bytes &bytes,
                    std::string &why)
{
    const std::string what = std::string("cannot read ") + name + ": ";
    // A named pipe with no writer is refused below as not a regular file instead of
    // holding the caller until a writer comes.
    const int descriptor = openForReading(name);
    if (descriptor < 0) {
        why = what + strerror(errno);
        return false;
    }
    FilePtr file(fdopen(descriptor, "rb"));
    if (!file) {
        why = what + strerror(errno);
        close(descriptor);
        return false;
    }
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0) {
        why = what + strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = what + "not a regular file";
        return false;
    }
    const off_t fileSize = status.st_size;
    if (fileSize == 0) {
        why = what + "the file is empty";
        return false;
    }
    const auto size = static_cast<unsigned long>(fileSize);
    if (offset >= size) {
        why = what + "offset " + std::to_string(offset) + " is at or past its end (" +
              std::to_string(size) + " bytes)";
        return false;
    }
    const size_t wanted = length != 0 ? length : size - offset;
    if (wanted > size - offset) {
        why = what + "it holds " + std::to_string(size - offset) + " bytes from offset " +
              std::to_string(offset) + ", not " + std::to_string(wanted);
        return false;
    }
    if (fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
        why = what + strerror(errno);
        return false;
    }
    bytes.data.reset(new (std::nothrow) char[wanted]);
    if (!bytes.data) {
        why = what + "out of memory for " + std::to_string(wanted) + " bytes";
        return false;
    }
    bytes.size = fread(bytes.data.get(), 1, wanted, file.get());
    if (bytes.size != wanted) {
        why = what + (ferror(file.get()) ? strerror(errno) : "the file ended early");
        return false;
    }
    return true;
}

// Decodes a module from memory and sets it up for the load flags; null on failure.
ModulePtr decodeModule(const void *data, size_t size, uint32_t flags, const std::string &source,
                       std::string &why)
{
    // Plugins are never needed by our modules, and skipping them avoids decoder paths
    // known to misread malformed files.
    const openmpt_module_initial_ctl ctls[] = {{"load.skip_plugins", "1"}, {nullptr, nullptr}};
    LoadLog log;
    int error = OPENMPT_ERROR_OK;
    const char *errorMessage = nullptr;
    ModulePtr module(openmpt_module_create_from_memory2(data, size, keepLogMessage, &log, nullptr,
                                                        nullptr, &error, &errorMessage, ctls));
    const OpenmptString errorText(errorMessage);
    if (!module) {
        std::string reason = errorText ? errorText.get() : log.last;
        if (reason.empty()) {
            reason = "error " + std::to_string(error);
        }
        why = "cannot decode " + source + ": " + reason;
        return nullptr;
    }
    // Later messages come from the rendering thread, where nobody reads them.
    openmpt_module_set_log_func(module.get(), openmpt_log_func_silent, nullptr);
    const bool loop = (flags & playerLoop) != 0;
    const bool interpolate = (flags & playerInterpolate) != 0;
    const bool ramp = (flags & playerRamp) != 0;
    if (!openmpt_module_set_repeat_count(module.get(), loop ? -1 : 0)) {
        why = "cannot set the repeat count of " + source;
        return nullptr;
    }
    // Filter length 0 is the decoder's default interpolation, 1 none.
    if (!openmpt_module_set_render_param(
            module.get(), OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, interpolate ? 0 : 1)) {
        why = "cannot set the interpolation of " + source;
        return nullptr;
    }
    // Ramping strength -1 is the decoder's default, 0 none.
    if (!openmpt_module_set_render_param(module.get(), OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                         ramp ? -1 : 0)) {
        why = "cannot set the volume ramping of " + source;
        return nullptr;
    }
    return module;
}

} // namespace

OpenedModule openModule(int mem, const void *file, uint32_t offset, uint32_t length, uint32_t flags,
                        std::string &why)
{
    OpenedModule opened{nullptr, 0};
    if (file == nullptr) {
        why = mem ? "cannot load a module from memory at a null address"
                  : "cannot load a module: no file name";
        return opened;
    }
    if (mem) {
        if (length == 0) {
            why = "cannot load a module from memory: no length given";
            return opened;
        }
        opened.module = decodeModule(static_cast<const char *>(file) + offset, length, flags,
                                     "the module in memory", why);
    } else {
        const char *name = static_cast<const char *>(file);
        Bytes bytes;
        if (!readFileWindow(name, offset, length, bytes, why)) {
            return opened;
        }
        opened.module = decodeModule(bytes.data.get(), bytes.size, flags, name, why);
    }
    if (!opened.module) {
        return opened;
    }
    opened.endSeconds = openmpt_module_get_duration_seconds(opened.module.get());
    if (!(opened.endSeconds > 0)) {
        why = "cannot load the module: the decoder finds it lasts no time";
        opened.module.reset();
    }
    return opened;
}

uint32_t packPosition(int32_t order, int32_t row)
{
    const auto clamp16 = [](int32_t value) {
        return static_cast<uint32_t>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
    };
    return clamp16(order) | clamp16(row) << 16;
}
