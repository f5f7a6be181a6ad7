/*
 * Checks the start-up code against a real file system. makeWorkDirectory must choose or create a
 * private work directory under a temporary directory, and must refuse when nothing can be made.
 * startUp must derive the directories, create them and hand them to a SimuAccess and a Request.
 * The fixture gives each test a fresh directory from mkdtemp and removes it in TearDown. The
 * start-up test also changes the current directory and TMPDIR, and it restores both before its
 * first assertion, so a failure cannot leave them changed for later tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "creation/Request.h"
#include "host/app/Startup.h"
#include "simulation/SimuAccess.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under the test's temporary directory, removed afterwards.
class StartupTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's in the buffer itself and creates the directory, so the name is
    // read back from pattern afterwards; if it fails, the assertion ends SetUp before base is set.
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/startup-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
    }
    // Removal errors are swallowed so that leftover entries cannot turn a passing test into a
    // failing one.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Uses lstat, not stat, so a symbolic link to a directory is not reported as a directory.
    static bool isDirectory(const std::string& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    std::string base;
};

// The work directory is TMP/roomtint only when that is a private directory of
// the current user; anything else gets a fresh TMP/roomtint-XXXXXX.
TEST_F(StartupTest, MakesThePrivateWorkDirectory) {
    // Each case sets up TMP/roomtint in one way; usesRoomtint says whether that name must be
    // chosen or a fresh roomtint-XXXXXX sibling made instead.
    struct Case {
        const char* label;
        void (*prepare)(const std::string& temporary);
        bool usesRoomtint;
    };
    const Case cases[] = {
        {"missing: created", [](const std::string&) {}, true},
        {"private directory: used",
         [](const std::string& t) { mkdir((t + "/roomtint").c_str(), 0700); }, true},
        {"symbolic link: not followed",
         [](const std::string& t) {
             mkdir((t + "/elsewhere").c_str(), 0700);
             EXPECT_EQ(symlink((t + "/elsewhere").c_str(), (t + "/roomtint").c_str()), 0);
         },
         false},
        {"plain file", [](const std::string& t) { std::ofstream(t + "/roomtint") << "x"; }, false},
        {"writable by others",
         [](const std::string& t) {
             mkdir((t + "/roomtint").c_str(), 0700);
             chmod((t + "/roomtint").c_str(), 0777);
         },
         false},
        {"owned by another user",
         [](const std::string& t) {
             mkdir((t + "/roomtint").c_str(), 0700);
             // Only root can give the directory away; under root it goes to uid and gid 65534, so
             // its owner differs from the effective user.
             if (geteuid() == 0) {
                 EXPECT_EQ(chown((t + "/roomtint").c_str(), 65534, 65534), 0);
             } else {
                 chmod((t + "/roomtint").c_str(), 0770);  // no chown without root: group-writable
             }
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own temporary directory t0, t1, and so on, so one case's roomtint
        // entry cannot affect the next.
        const std::string temporary = base + "/t" + std::to_string(n++);
        ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
        c.prepare(temporary);

        const std::string work = makeWorkDirectory(temporary);
        if (c.usesRoomtint) {
            EXPECT_EQ(work, temporary + "/roomtint");
        } else {
            // A fresh name is the prefix plus six characters: for temporary /x/t3 a result such as
            // /x/t3/roomtint-ab12CD is 16 characters longer than temporary.
            EXPECT_EQ(work.rfind(temporary + "/roomtint-", 0), 0u) << work;
            EXPECT_EQ(work.size(), temporary.size() + std::string("/roomtint-XXXXXX").size());
        }
        EXPECT_TRUE(isDirectory(work));
        // Whichever directory is chosen must already hold its xml subdirectory when the call
        // returns.
        EXPECT_TRUE(isDirectory(work + "/xml"));
        struct stat status;
        ASSERT_EQ(lstat(work.c_str(), &status), 0);
        // No group or other permission bits may be set on the chosen directory.
        EXPECT_EQ(status.st_mode & 077, 0u);
        // In the link case, nothing may have been created through the link inside its target.
        EXPECT_FALSE(fs::exists(temporary + "/elsewhere/xml"));
    }
}

// A missing parent makes every choice fail: the result is empty, and one line naming the directory
// and the system error text goes to standard error.
TEST_F(StartupTest, RefusesWhenNoWorkDirectoryCanBeMade) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(makeWorkDirectory(base + "/missing"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Startup - Error - cannot create a private work directory in " + base +
                  "/missing: No such file or directory\n");
}

// Start-up derives the directories from the current one, creates the missing
// ones (keeping what exists) and hands them to both engines.
TEST_F(StartupTest, DerivesCreatesAndHandsOverTheDirectories) {
    // Pre-filled data and projects directories check that existing content is kept and that the
    // old .crb project is picked up.
    const std::string root = base + "/root";
    const std::string temporary = base + "/tmp";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/data").c_str(), 0755), 0);
    std::ofstream(root + "/data/keep.txt") << "kept";
    ASSERT_EQ(mkdir((root + "/projects").c_str(), 0755), 0);
    std::ofstream(root + "/projects/old.crb") << "<p />";

    // The current directory and TMPDIR are process-wide, so both are saved here and put back
    // before any assertion can end the test.
    const fs::path previous = fs::current_path();
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string savedTmpValue = savedTmp != nullptr ? savedTmp : "";
    ASSERT_EQ(chdir(root.c_str()), 0);
    setenv("TMPDIR", (temporary + "/").c_str(), 1);  // a trailing separator is dropped

    SimuAccess simu;
    Request request;
    Directories directories;
    const bool started = startUp(simu, request, directories);

    fs::current_path(previous);
    if (savedTmp != nullptr) {
        setenv("TMPDIR", savedTmpValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    ASSERT_TRUE(started);
    EXPECT_EQ(directories.root, root);
    EXPECT_EQ(directories.simulations, root + "/simulations");
    EXPECT_EQ(directories.data, root + "/data");
    EXPECT_EQ(directories.textures, root + "/textures");
    EXPECT_EQ(directories.work, temporary + "/roomtint");
    // projects and current_project must be created as well, although they are not among the
    // checked Directories fields.
    for (const char* name : {"simulations", "data", "textures", "projects", "current_project"}) {
        EXPECT_TRUE(isDirectory(root + "/" + name)) << name;
    }
    EXPECT_TRUE(fs::exists(root + "/data/keep.txt"));
    EXPECT_TRUE(isDirectory(temporary + "/roomtint/xml"));
    EXPECT_EQ(simu.simuDirectory, directories.simulations);
    EXPECT_EQ(simu.dataDirectory, directories.data);
    EXPECT_EQ(simu.textureDirectory, directories.textures);
    EXPECT_EQ(simu.workDirectory, directories.work);
    // The creation engine works in the root directory; the old project was renamed.
    EXPECT_TRUE(fs::exists(root + "/projects/old.xml"));
    EXPECT_FALSE(fs::exists(root + "/projects/old.crb"));
    // getCreaList writes at most sizeof list bytes; the expected list names the project old,
    // without its extension.
    char list[128] = "";
    request.getCreaList("", list, sizeof list);
    EXPECT_STREQ(list, "<creaList open=\"\" ><crea name=\"old\" /></creaList>");
    EXPECT_TRUE(request.setCopyrightAccepted());
    EXPECT_TRUE(fs::exists(root + "/user.ini"));
}

}  // namespace
