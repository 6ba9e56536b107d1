// orrery_datagen FOLDER: writes the five data files of the demo into FOLDER;
// orrery_datagen --icon SIZE FILE: writes the demo's icon, SIZE pixels square, as FILE.
#include "datagen.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Pairs an output name with the function that builds its bytes; a file's bytes are built only when
// its turn to be written comes.
struct DataFile {
  const char *name;
  std::vector<uint8_t> (*build)();
};

// Files are written in this order, and main stops at the first failure, so the files after it are
// not written.
constexpr DataFile dataFiles[] = {
    {"cmap.tga", cmapImage},          {"color2.tga", endImage},
    {"tesilmap.tga", rollingHeights}, {"tesilmapc.tga", ridgedHeights},
    {"marigold.it", marigoldModule},
};

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "orrery_datagen: opening %s failed: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  // A short write, fewer bytes accepted than asked for, counts as a failure.
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!written)
    std::fprintf(stderr, "orrery_datagen: writing %s failed: %s\n", path.c_str(),
                 std::strerror(errno));
  // Closing can report an error from buffered data. It is reported only if the write itself
  // succeeded, so each file gets at most one message.
  if (std::fclose(file) != 0 && written) {
    std::fprintf(stderr, "orrery_datagen: closing %s failed: %s\n", path.c_str(),
                 std::strerror(errno));
    written = false;
  }
  return written;
}

// The icon's sizes: those a desktop's icon theme looks for.
bool writeIcon(const char *sizeText, const std::string &path)
{
  // A size that is not a number parses as 0 and is rejected by the range check below; for example,
  // "big" gives 0.
  const int size = std::atoi(sizeText);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "orrery_datagen: icon size %s is not from 16 to 1024\n", sizeText);
    return false;
  }
  const std::vector<uint8_t> png = iconImage(size);
  if (png.empty()) {
    std::fprintf(stderr, "orrery_datagen: compressing the %d-pixel icon failed\n", size);
    return false;
  }
  return writeFile(path, png);
}

} // namespace

int main(int argc, char **argv)
{
  // The icon form needs exactly four arguments. Any count other than 2 for the folder form prints
  // the usage and returns 2, which is kept apart from the failure code 1.
  if (argc == 4 && std::string(argv[1]) == "--icon")
    return writeIcon(argv[2], argv[3]) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: orrery_datagen FOLDER\n       orrery_datagen --icon SIZE FILE\n");
    return 2;
  }
  std::string folder = argv[1];
  // For example, the folder "out" gives "out/cmap.tga" first and "out/marigold.it" last.
  for (const DataFile &file : dataFiles)
    if (!writeFile(folder + "/" + file.name, file.build()))
      return 1;
  return 0;
}
