#include "creation/StagedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "creation/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The names in a directory, sorted.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

enum class Before { kNothing, kOldFile, kDirectory };
enum class Writing { kNone, kThroughStream, kElsewhere };

}  // namespace

// A staged file takes its name only when placed, whole; one that is not
// placed, or cannot be, leaves the name as it was and no staged file behind.
TEST(StagedFile, TakesItsNameOnlyWhenPlaced) {
    struct Case {
        const char* label;
        Before before;
        Writing writing;
        bool placeIt;
        bool placed;
        const char* content;  // at the name afterwards; none for a directory or nothing
    };
    const Case cases[] = {
        {"new file", Before::kNothing, Writing::kThroughStream, true, true, "new"},
        {"replaces the old file", Before::kOldFile, Writing::kThroughStream, true, true, "new"},
        {"written elsewhere", Before::kOldFile, Writing::kElsewhere, true, true, "new"},
        {"never placed", Before::kOldFile, Writing::kThroughStream, false, false, "old"},
        {"never written", Before::kOldFile, Writing::kNone, true, false, "old"},
        {"a directory at the name", Before::kDirectory, Writing::kThroughStream, true, false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = (dir.path() / "mask0.png").string();
        if (c.before == Before::kOldFile) {
            writeFile(path, "old");
        } else if (c.before == Before::kDirectory) {
            fs::create_directory(path);
        }
        {
            StagedFile file(path);
            EXPECT_EQ(fs::path(file.stagedPath()).parent_path(), dir.path());
            EXPECT_EQ(fs::path(file.stagedPath()).filename().string()[0], '.');
            if (c.writing == Writing::kThroughStream) {
                std::FILE* out = file.create();
                ASSERT_NE(out, nullptr);
                EXPECT_GE(std::fputs("new", out), 0);
                EXPECT_TRUE(file.finishWriting());
            } else if (c.writing == Writing::kElsewhere) {
                writeFile(file.stagedPath(), "new");
                file.setWritten(true);
            }
            if (c.placeIt) {
                EXPECT_EQ(file.place(), c.placed);
            }
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mask0.png"});
        if (c.content != nullptr) {
            EXPECT_EQ(readFile(path), c.content);
        } else if (c.before == Before::kDirectory) {
            EXPECT_TRUE(fs::is_directory(path));
        }
    }
}

// A file that cannot be made (no such directory) gives no stream and is never
// placed.
TEST(StagedFile, RefusesWhatItCannotWrite) {
    TempDir dir;
    const std::string path = (dir.path() / "missing" / "uv0.bin").string();
    StagedFile file(path);
    EXPECT_EQ(file.create(), nullptr);
    EXPECT_FALSE(file.finishWriting());
    EXPECT_FALSE(file.place());
    EXPECT_FALSE(exists(path));
}

// A file already at the staged name is someone else's: the holder takes
// another name and leaves that file alone.
TEST(StagedFile, LeavesAloneAFileItDidNotMake) {
    TempDir dir;
    const std::string path = (dir.path() / "room.jpg").string();
    std::string taken;
    {
        StagedFile file(path);
        taken = file.stagedPath();
        writeFile(taken, "someone else's");
        ASSERT_NE(file.create(), nullptr);
        EXPECT_NE(file.stagedPath(), taken);
    }
    EXPECT_EQ(readFile(taken), "someone else's");
    EXPECT_FALSE(exists(path));
}
