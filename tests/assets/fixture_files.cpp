// Fixture files for the loader tests.
#include "fixture_files.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

unsigned char patternByte(size_t i, int seed)
{
    // Bytes repeat only with a shift: 131 is odd, so i*131 cycles through every value each 256
    // bytes, and the (i >> 8) * 7 term moves each 256-byte block by 7. Example: i 1, seed 0 gives
    // 131 + 3 = 134.
    return (unsigned char)((i * 131 + (i >> 8) * 7 + size_t(seed) * 29 + 3) & 255);
}

std::string patternBytes(size_t length, int seed)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++)
        bytes[i] = char(patternByte(i, seed));
    return bytes;
}

void writeFile(const std::string &name, const std::string &bytes)
{
    std::ofstream out(name, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << "writing " << name;
}

void InTempDir::SetUp()
{
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    // mkdtemp rewrites the Xs in place, so pattern then names the new folder.
    char pattern[] = "/tmp/orrery-assets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
}

// Returns to the folder SetUp kept in previous.
void InTempDir::TearDown() { ASSERT_EQ(chdir(previous.c_str()), 0); }
