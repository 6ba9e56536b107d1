// Finding the data folder: the working folder when it holds any of the data files,
// else the installed one beside the executable's folder, else a message naming both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

// The five data files; a case lists all of them, some of them or none for each folder.
const std::vector<std::string> allFiles = {"cmap.tga", "color2.tga", "tesilmap.tga",
                                           "tesilmapc.tga", "marigold.it"};

// What enterDataFolder should do: keep the working folder current, change into the installed
// folder, or exit with status 1 and a message.
enum class Outcome { stays, entersInstalled, exitsOne };

struct FolderCase {
    const char *name;
    std::vector<std::string> working;   // data files in the working folder
    std::vector<std::string> installed; // in <prefix>/share/orrery
    bool executableKnown;               // whether the platform says where it lies
    Outcome outcome;
};

// A single file in either folder is enough for it to be picked, and an unknown executable folder
// makes the installed files unreachable.
const FolderCase folderCases[] = {
    {"allInBoth", allFiles, allFiles, true, Outcome::stays},
    {"someInWorking", {"marigold.it"}, allFiles, true, Outcome::stays},
    {"onlyInstalled", {}, allFiles, true, Outcome::entersInstalled},
    {"oneInstalled", {}, {"cmap.tga"}, true, Outcome::entersInstalled},
    {"neither", {}, {}, true, Outcome::exitsOne},
    {"executableUnknown", {}, allFiles, false, Outcome::exitsOne},
};

// Gives an empty string when getcwd fails, so a comparison then fails instead of reading an unset
// buffer.
std::string currentFolder()
{
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? path : "";
}

class DataFolder : public testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override
    {
        resetDoubles();
        // mkdtemp replaces the Xs in place, so base takes the created name.
        char pattern[] = "/tmp/orrery-datafolder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        working = base + "/work";
        installed = base + "/prefix/share/orrery";
        fs::create_directories(working);
        fs::create_directories(installed);
        // prefix/bin stands as the executable's folder, so the installed folder is its
        // ../share/orrery.
        fs::create_directories(base + "/prefix/bin");
        for (const std::string &name : GetParam().working)
            std::ofstream(working + "/" + name) << name;
        for (const std::string &name : GetParam().installed)
            std::ofstream(installed + "/" + name) << name;
        // Otherwise executableFolder stays as resetDoubles left it.
        if (GetParam().executableKnown)
            doubles().executableFolder = base + "/prefix/bin";
        // Changed into last, after every file exists, so enterDataFolder starts from the working
        // folder.
        ASSERT_EQ(chdir(working.c_str()), 0);
    }
    void TearDown() override
    {
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::string base, working, installed;
};

TEST_P(DataFolder, PicksTheFolderOrSaysWhereItLooked)
{
    const FolderCase &c = GetParam();
    if (c.outcome == Outcome::exitsOne) {
        // EXPECT_EXIT matches its text as a regular expression, so the dots and parentheses of the
        // fixed wording are escaped.
        const std::string other =
            c.executableKnown
                ? installed
                : "\\.\\./share/orrery beside the executable's folder \\(which is unknown\\)";
        EXPECT_EXIT(enterDataFolder("orrery"), testing::ExitedWithCode(1),
                    "^orrery: cannot find the data files: neither " + working + " nor " + other);
        EXPECT_EQ(currentFolder(), working);
        return;
    }
    enterDataFolder("orrery");
    EXPECT_EQ(currentFolder(), c.outcome == Outcome::stays ? working : installed);
}

// Each case's name becomes its test's suffix, as in
// Cases/DataFolder.PicksTheFolderOrSaysWhereItLooked/neither.
INSTANTIATE_TEST_SUITE_P(Cases, DataFolder, testing::ValuesIn(folderCases),
                         [](const testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
