// First start: the program, laid out as installed beside a sample set the
// test writes, fills the user's root (or a -C root with --seed) from it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/HostProcess.h"
#include "host/TestFiles.h"
#include "host/app/Seed.h"

namespace {

namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::writeFile;

class SeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        // The program and its libraries side by side (their RUNPATH is $ORIGIN),
        // the sample set where an installed program looks for it.
        const fs::path built = fs::path(ROOMTINT_BINARY).parent_path();
        fs::create_directories(base + "/inst/bin");
        for (const char* file : {"roomtint", "libroomforge.so", "libroomstage.so"}) {
            fs::copy_file(built / file, base + "/inst/bin/" + file);
        }
        samples = base + "/inst/share/roomtint/samples";
        fs::create_directories(samples + "/textures/sub");
        writeFile(samples + "/textures/sub/notes.txt", "catalogue file");
        fs::create_directories(base + "/home");
        fs::create_directories(base + "/tmp");
        userRoot = base + "/home/.local/share/roomtint";
    }

    // The program with HOME in the test's tree and no XDG_DATA_HOME.
    std::string program(const std::string& arguments) const {
        return "cd " + shellQuoted(base) +
               " && env -u XDG_DATA_HOME HOME=" + shellQuoted(base + "/home") +
               " TMPDIR=" + shellQuoted(base + "/tmp") + " " +
               shellQuoted(base + "/inst/bin/roomtint") + " " + arguments;
    }
    hosttest::ProcessOutcome run(const std::string& arguments) const {
        return hosttest::runShell(base, program(arguments));
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string samples;
    std::string userRoot;
};

// Without -C the user's root is made (private to the user) and filled: the
// catalogue copied, every sample room built with its category and preset;
// the next start leaves it as it is.
TEST_F(SeedTest, SeedsANewUserRootOnce) {
    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Kitchen", "kitchen", true));
    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Living room", "living", false));

    const hosttest::ProcessOutcome first = run("cmd 'simu roomList' kitchen");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "{\"var\": \"MFCobjetSimu.msg\", \"value\": \"<roomList custom=\\\"false\\\"><room "
              "name=\\\"Kitchen\\\" /></roomList>\"}\n");
    for (const char* line :
         {"roomtint: first start: filling ", "roomtint: copied the texture catalogue (1 files)\n",
          "roomtint: building sample room 1 of 2: Kitchen\n",
          "roomtint: building sample room 2 of 2: Living room\n",
          "roomtint: 2 sample rooms ready in "}) {
        EXPECT_NE(first.err.find(line), std::string::npos) << line << first.err;
    }
    struct stat status;
    ASSERT_EQ(stat(userRoot.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(userRoot + "/textures/sub/notes.txt"), "catalogue file");
    for (const char* file :
         {"Kitchen/room.jpg", "Kitchen/curves.xml", "Kitchen/uv/uv0.bin", "Kitchen/history.xml",
          "Kitchen/history.jpg", "Living room/curves.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(userRoot + "/data/" + file)) << file;
    }
    EXPECT_EQ(readFile(userRoot + "/data/Kitchen/data.xml"), "<data category=\"kitchen\" />\n");
    EXPECT_FALSE(fs::exists(userRoot + "/data/Living room/history.xml"));
    EXPECT_FALSE(fs::exists(userRoot + "/.seeding"));

    writeFile(userRoot + "/data/Kitchen/data.xml", "<data category=\"mine\" />");
    const hosttest::ProcessOutcome again = run("cmd 'simu roomList' mine");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("first start"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("Kitchen"), std::string::npos);
    EXPECT_EQ(readFile(userRoot + "/data/Kitchen/data.xml"), "<data category=\"mine\" />");
    // Seeding's private work directory is gone; `cmd` keeps the shared one.
    for (const fs::directory_entry& entry : fs::directory_iterator(base + "/tmp")) {
        EXPECT_EQ(entry.path().filename(), "roomtint");
    }
}

// A -C root is seeded only with --seed (and then made when missing) and only
// when it is empty, or when an interrupted seeding left its mark.
TEST_F(SeedTest, SeedsANamedRootWhenAskedAndEmpty) {
    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Kitchen", "kitchen", false));
    fs::create_directories(base + "/plain");
    fs::create_directories(base + "/used");
    writeFile(base + "/used/notes.txt", "mine");
    fs::create_directories(base + "/half/data/Kitchen");
    writeFile(base + "/half/.seeding", "");
    writeFile(base + "/half/data/Kitchen/stale.txt", "left over");

    struct Case {
        const char* arguments;
        const char* root;
        bool seeded;
    };
    const Case cases[] = {
        {"-C fresh/root --seed cmd getTmpDir", "fresh/root", true},
        {"--seed -C plain cmd getTmpDir", "plain", true},
        {"-C used --seed cmd getTmpDir", "used", false},
        {"--seed -C half play -", "half", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome outcome = run(c.arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string root = base + "/" + c.root;
        EXPECT_EQ(fs::exists(root + "/data/Kitchen/curves.xml"), c.seeded);
        EXPECT_EQ(outcome.err.find("first start") != std::string::npos, c.seeded) << outcome.err;
        EXPECT_FALSE(fs::exists(root + "/.seeding"));
    }
    EXPECT_FALSE(fs::exists(base + "/half/data/Kitchen/stale.txt"));
    EXPECT_EQ(readFile(base + "/used/notes.txt"), "mine");

    const hosttest::ProcessOutcome unasked = run("-C never cmd getTmpDir");
    EXPECT_EQ(unasked.status, 1);
    EXPECT_FALSE(fs::exists(base + "/never"));
    EXPECT_FALSE(fs::exists(userRoot));
}

// Whatever rooms the sample set holds, none included; a room that cannot be
// built is reported and the others are built.
TEST_F(SeedTest, SeedsWhateverRoomsThereAre) {
    const hosttest::ProcessOutcome none = run("-C none --seed cmd getTmpDir");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.err.find("roomtint: 0 sample rooms ready in "), std::string::npos) << none.err;
    EXPECT_EQ(readFile(base + "/none/textures/sub/notes.txt"), "catalogue file");

    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Bedroom", "bedroom", false));
    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Attic", "custom", false));
    fs::remove(samples + "/rooms/Attic/photo.jpg");
    fs::create_directories(samples + "/rooms/Cellar");
    const hosttest::ProcessOutcome some = run("-C some --seed cmd getTmpDir");
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_NE(some.err.find("roomtint: cannot copy " + samples + "/rooms/Attic/photo.jpg"),
              std::string::npos)
        << some.err;
    EXPECT_NE(some.err.find("roomtint: skipped " + samples +
                            "/rooms/Cellar: no readable "
                            "request.xml"),
              std::string::npos)
        << some.err;
    EXPECT_NE(some.err.find("roomtint: 1 sample room ready in "), std::string::npos) << some.err;
    EXPECT_TRUE(fs::exists(base + "/some/data/Bedroom/curves.xml"));
    EXPECT_FALSE(fs::exists(base + "/some/data/Attic"));
}

// Two first starts at once: one seeds while the other waits, and each then
// finds the rooms.
TEST_F(SeedTest, SeedsOnceForConcurrentStarts) {
    ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Kitchen", "kitchen", false));
    const std::string both = "cd " + shellQuoted(base) + "; (" +
                             program("cmd 'simu roomList' kitchen") + ") >a.out 2>a.err & (" +
                             program("cmd 'simu roomList' kitchen") +
                             ") >b.out 2>b.err; b=$?; wait $! && [ $b = 0 ]";
    const hosttest::ProcessOutcome outcome = hosttest::runShell(base, both);
    ASSERT_EQ(outcome.status, 0) << readFile(base + "/a.err") << readFile(base + "/b.err");
    const std::string errors = readFile(base + "/a.err") + readFile(base + "/b.err");
    const std::size_t first = errors.find("first start");
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("first start", first + 1), std::string::npos) << errors;
    for (const char* out : {"/a.out", "/b.out"}) {
        EXPECT_NE(readFile(base + out).find("Kitchen"), std::string::npos) << out;
    }
}

// A first start on a disk that fills up (a small tmpfs): the rooms that fit
// are built whole, each with its category, the line says the disk is full,
// the start fails and keeps its mark, and no half room is left. The next
// start, with room enough, builds what is missing and keeps what was built.
TEST_F(SeedTest, ResumesASeedingThatFilledTheDisk) {
    for (const char* name : {"Attic", "Bedroom", "Cellar", "Den"}) {
        ASSERT_TRUE(hosttest::writeSampleRoom(samples, name, "house", true));
    }
    const std::string disk = base + "/disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=10m") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: a full first start is not tried";
    }
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &disk, [](const std::string* path) { ::umount2(path->c_str(), MNT_DETACH); });
    const std::string root = disk + "/root";
    // Every room directory holds a whole room.
    const auto wholeRooms = [&] {
        std::vector<std::string> rooms;
        for (const fs::directory_entry& entry : fs::directory_iterator(root + "/data")) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '.') {
                continue;
            }
            for (const char* file : {"room.jpg", "uv/uv0.bin", "curves.xml", "data.xml",
                                     "history.xml", "history.jpg"}) {
                EXPECT_TRUE(fs::is_regular_file(entry.path() / file)) << name << "/" << file;
            }
            rooms.push_back(name);
        }
        std::sort(rooms.begin(), rooms.end());
        return rooms;
    };

    const hosttest::ProcessOutcome full = run("-C disk/root --seed cmd 'simu roomList' house");
    EXPECT_NE(full.status, 0) << full.err;
    EXPECT_NE(full.err.find("could not be built: the disk is full\n"), std::string::npos)
        << full.err;
    EXPECT_TRUE(fs::exists(root + "/.seeding"));
    const std::vector<std::string> first = wholeRooms();
    EXPECT_LT(first.size(), 4u);

    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, "size=40m"), 0);
    const hosttest::ProcessOutcome resumed =
        run("-C disk/root --seed cmd 'simu roomList' house");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    for (const std::string& room : first) {
        EXPECT_NE(resumed.err.find("roomtint: the sample room " + room + " is there already\n"),
                  std::string::npos)
            << resumed.err;
    }
    EXPECT_EQ(wholeRooms(), (std::vector<std::string>{"Attic", "Bedroom", "Cellar", "Den"}));
    EXPECT_FALSE(fs::exists(root + "/.seeding"));
    EXPECT_NE(resumed.out.find("<room name=\\\"Den\\\" />"), std::string::npos) << resumed.out;
}

// The user's root: an absolute XDG_DATA_HOME, else under HOME.
TEST(UserRootTest, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* dataHome;  // null: unset
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/data", "/home/ann", "/data/roomtint"},
        {nullptr, "/home/ann", "/home/ann/.local/share/roomtint"},
        {"", "/home/ann/", "/home/ann/.local/share/roomtint"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/roomtint"},
    };
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keptData = savedData != nullptr ? savedData : "";
    const std::string keptHome = savedHome != nullptr ? savedHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        if (c.dataHome != nullptr) {
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        setenv("HOME", c.home, 1);
        EXPECT_EQ(userRootDirectory(), c.root);
    }
    savedData != nullptr ? setenv("XDG_DATA_HOME", keptData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedHome != nullptr ? setenv("HOME", keptHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
