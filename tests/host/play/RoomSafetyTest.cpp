// Rooms are never lost nor left half built: a build that fails, is killed,
// runs out of disk or races another process leaves the old room whole or the
// new one whole; a deletion that cannot be done whole changes nothing. The
// program runs headless in private roots; full disks and read-only folders
// are small mounts (the tests that need them skip without the right to mount).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/FileLock.h"
#include "common/Image.h"
#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::jsonString;
using hosttest::commandLine;
using hosttest::writeFile;
// Relative path → content of every file of a room.
using RoomFiles = std::map<std::string, std::string>;

std::string variableLine(const std::string& name, const std::string& value) {
    return "{\"var\": " + jsonString(name) + ", \"value\": " + jsonString(value) + "}\n";
}

// The create request of the room `name` from photo: `surfaces` textured
// surfaces side by side, and one keep area.
std::string createRequest(const std::string& photo, int surfaces = 2,
                          const std::string& name = "kitchen") {
    std::string inclusion;
    std::string mats;
    for (int i = 0; i < surfaces; ++i) {
        const int x0 = 20 + i * (760 / surfaces);
        const int x1 = x0 + 760 / surfaces - 10;
        inclusion += hosttest::rectangleCurve(x0, 20, x1, 580);
        mats += hosttest::rectangleCurve(x0, 20, x1, 580);
    }
    return "<create-request name=\"" + name + "\" image=\"" + photo +
           "\" width=\"1000\" height=\"750\" thumbWidth=\"120\" thumbHeight=\"90\" "
           "rotate=\"0\"><curves><inclusion-curves>" +
           inclusion + "</inclusion-curves><exclusion-curves>" +
           hosttest::rectangleCurve(100, 100, 150, 150) + "</exclusion-curves><mat-curves>" +
           mats + "</mat-curves></curves></create-request>";
}

// A PNG file without its time chunk, which tells when it was written.
std::string withoutTime(std::string png) {
    const std::size_t chunk = png.find("tIME");
    if (chunk != std::string::npos && chunk >= 4) {
        png.erase(chunk - 4, 4 + 4 + 7 + 4);
    }
    return png;
}

// Every file under directory (links and all), by path relative to it; two
// builds of one request give the same.
RoomFiles filesOf(const std::string& directory) {
    RoomFiles files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_directory()) {
            const std::string path = it->path().string();
            files[fs::relative(it->path(), directory).string()] =
                path.ends_with(".png") ? withoutTime(readFile(path)) : readFile(path);
        }
    }
    return files;
}

// What of the program's own work is left in directory: staged rooms and files
// and temporary files.
std::vector<std::string> leftoversIn(const std::string& directory) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".roomtint-staged-") ||
            (name.starts_with(".roomtint-") && name.ends_with(".tmp"))) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// A directory mounted for a test (a small tmpfs, a read-only bind), unmounted
// when the object goes; `mounted` false when this process may not mount.
class Mount {
public:
    Mount(const std::string& source, const std::string& target, const char* type,
          unsigned long flags, const std::string& options)
        : target(target) {
        mounted = ::mount(source.c_str(), target.c_str(), type, flags,
                          options.empty() ? nullptr : options.c_str()) == 0;
        if (mounted && (flags & MS_BIND) != 0 && (flags & MS_RDONLY) != 0) {
            // A bind mount takes its read-only flag on a remount.
            mounted = ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                              nullptr) == 0 ||
                      (::umount2(target.c_str(), MNT_DETACH), false);
        }
    }
    ~Mount() {
        if (mounted) {
            ::umount2(target.c_str(), MNT_DETACH);
        }
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted = false;

private:
    std::string target;
};

class RoomSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        root = base + "/root";
        fs::create_directories(root);
        fs::create_directories(base + "/tmp");
        for (const auto& [name, shift] : {std::pair{"a", 0u}, {"b", 70u}}) {
            Image photo = hosttest::gradientPhoto(1000, 750);
            for (std::size_t i = 0; i < std::size_t{1000} * 750 * 3; i += 3) {
                photo.getData()[i] = static_cast<uint8_t>(photo.getData()[i] + shift);
            }
            ASSERT_TRUE(hosttest::writeImage(base + "/" + name + ".jpg", photo));
        }
        writeFile(base + "/broken.jpg", "\xFF\xD8\xFF not a picture");
    }
    void TearDown() override {
        // A test that stopped early may leave a mount in the tree.
        for (const char* mounted : {"/root/data", "/root/data/kitchen/mask", "/disk"}) {
            ::umount2((base + mounted).c_str(), MNT_DETACH);
        }
    }

    std::string playCommand(const std::string& script, const std::string& tag,
                            const std::string& inRoot) const {
        writeFile(base + "/" + tag + ".script", script);
        return "cd " + shellQuoted(inRoot) + " && " + limits + "TMPDIR=" +
               shellQuoted(base + "/tmp") + " exec " + shellQuoted(ROOMTINT_BINARY) + " -C . play " +
               shellQuoted(base + "/" + tag + ".script") + " >" +
               shellQuoted(base + "/" + tag + ".out") + " 2>" + shellQuoted(base + "/" + tag + ".err");
    }
    // Runs "roomtint play" on the script in inRoot; its output, its stderr in `log`.
    std::string play(const std::string& script, const std::string& inRoot = {}) {
        const std::string command = playCommand(script, "run", inRoot.empty() ? root : inRoot);
        status = std::system(command.c_str());
        log = readFile(base + "/run.err");
        return readFile(base + "/run.out");
    }
    // Starts "roomtint play" on the script without waiting; its process.
    pid_t startPlay(const std::string& script, const std::string& tag) const {
        const std::string command = playCommand(script, tag, root);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    // The request of each photo: a.jpg with two surfaces, the others with
    // three, so that two builds differ in every file but the first mask.
    std::string create(const std::string& photo, int surfaces = 0) const {
        return commandLine("crea create",
                           createRequest(base + "/" + photo,
                                         surfaces != 0 ? surfaces : photo == "a.jpg" ? 2 : 3));
    }
    std::string roomList() const { return commandLine("simu roomList", "custom"); }
    std::string listed(bool kitchen) const {
        return variableLine("MFCobjetSimu.msg", kitchen ? "<roomList custom=\"true\"><room "
                                                          "name=\"kitchen\" /></roomList>"
                                                        : "<roomList custom=\"true\"></roomList>");
    }
    static std::string acknowledged() { return variableLine("MFCobjetCrea.msg", "<ACK/>"); }
    static std::string failed(const std::string& reason) {
        return variableLine("MFCobjetCrea.msg", "<create-failed reason=\"" + reason + "\" />");
    }
    RoomFiles kitchen() const { return filesOf(root + "/data/kitchen"); }

    // The room built whole from each photo, in a root of its own.
    RoomFiles builtFrom(const std::string& photo) {
        const std::string own = base + "/built-" + photo;
        fs::create_directories(own);
        EXPECT_EQ(play(create(photo), own), acknowledged()) << log;
        RoomFiles files = filesOf(own + "/data/kitchen");
        fs::remove_all(own);
        return files;
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string root;
    int status = 0;
    std::string log;
    // Shell commands run before the program (a file-size limit).
    std::string limits;
};

// A rebuild that fails changes nothing and says why: the old room stays as
// it was, listed, with its simulations; nothing of the failed build is left.
// One that succeeds replaces the room and removes its simulations.
TEST_F(RoomSafetyTest, AFailedRebuildKeepsTheOldRoom) {
    ASSERT_EQ(play(create("a.jpg")), acknowledged()) << log;
    const RoomFiles old = kitchen();
    ASSERT_TRUE(old.contains("curves.xml"));
    fs::create_directories(root + "/simulations");
    writeFile(root + "/simulations/mine.xml", "<simu room=\"kitchen\" />");

    struct Case {
        const char* what;
        std::string request;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {"a photo that cannot be read", create("broken.jpg"), "photo", nullptr},
        {"a missing photo", create("missing.jpg"), "photo", nullptr},
        {"65 surfaces", create("b.jpg", 65), "refused",
         "Request::create - Error - 65 surfaces, at most 64\n"},
        {"a request without curves",
         commandLine("crea create", "<create-request name=\"kitchen\" />"), "refused", nullptr},
        {"a name of the program's own",
         commandLine("crea create", createRequest(base + "/b.jpg", 2, ".roomtint-staged-1")),
         "name", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play(c.request + roomList()), failed(c.reason) + listed(true)) << log;
        EXPECT_EQ(status, 0) << log;
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        EXPECT_TRUE(kitchen() == old);
        EXPECT_TRUE(fs::exists(root + "/simulations/mine.xml"));
        EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});
    }

    EXPECT_EQ(play(create("b.jpg") + roomList()), acknowledged() + listed(true)) << log;
    EXPECT_FALSE(kitchen() == old);
    EXPECT_TRUE(kitchen() == builtFrom("b.jpg"));
    EXPECT_FALSE(fs::exists(root + "/simulations/mine.xml"));
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});
}

// Tens of kills at random points of a rebuild (SIGKILL, SIGTERM, SIGHUP):
// after each, the room is the old one whole or the new one whole, and the next
// start removes what the killed build left.
TEST_F(RoomSafetyTest, AKilledRebuildLeavesTheOldRoomOrTheNew) {
    const RoomFiles fromA = builtFrom("a.jpg");
    const auto started = std::chrono::steady_clock::now();
    const RoomFiles fromB = builtFrom("b.jpg");
    // How long a build takes here: the kills fall across it.
    const auto buildTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_FALSE(fromA == fromB);
    ASSERT_EQ(play(create("a.jpg")), acknowledged()) << log;

    std::mt19937 random(21);
    std::uniform_int_distribution<long long> delay(0, buildTime.count() * 5 / 4);
    const int signals[] = {SIGKILL, SIGTERM, SIGHUP};
    int replaced = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool toB = round % 2 == 0;
        const pid_t child = startPlay(create(toB ? "b.jpg" : "a.jpg") + roomList(), "killed");
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, signals[round % 3]);
        int ignored = 0;
        ::waitpid(child, &ignored, 0);
        const RoomFiles now = kitchen();
        EXPECT_TRUE(now == fromA || now == fromB) << now.size() << " files";
        replaced += now == (toB ? fromB : fromA) ? 1 : 0;
        if (now != fromA && now != fromB) {
            break;
        }
    }
    EXPECT_EQ(play(roomList()), listed(true)) << log;
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});
    RecordProperty("rebuilds_done_before_the_kill", replaced);
}

// The next start removes what interrupted runs left: staged rooms and files
// and temporary files, where the program writes; but not while another
// process works on the root, nor anything else.
TEST_F(RoomSafetyTest, TheNextStartSweepsWhatAnInterruptedRunLeft) {
    ASSERT_EQ(play(create("a.jpg")), acknowledged()) << log;
    const std::vector<std::string> leftovers = {
        "data/.roomtint-staged-99-0/room.jpg",   "data/.roomtint-staged-99-1-deleted-2/x",
        "data/kitchen/.roomtint-7-1.tmp",        "data/kitchen/uv/.roomtint-staged-7-3-uv0.bin",
        "simulations/.roomtint-8-0.tmp",         "projects/.roomtint-staged-9-0-plan.xml",
        "current_project/.roomtint-1-1.tmp",     ".roomtint-4-4.tmp"};
    const std::vector<std::string> kept = {"data/kitchen/.roomtint-notes", "data/.roomtint.tmp",
                                           "simulations/roomtint-8-0.tmp", "elsewhere/.roomtint-1-1.tmp"};
    for (const std::string& file : leftovers) {
        fs::create_directories(fs::path(root + "/" + file).parent_path());
        writeFile(root + "/" + file, "left");
    }
    for (const std::string& file : kept) {
        fs::create_directories(fs::path(root + "/" + file).parent_path());
        writeFile(root + "/" + file, "mine");
    }
    const RoomFiles room = kitchen();

    // While another process works on the root (it holds the root's shared
    // lock), nothing is swept.
    {
        const std::string presence = FileLock::lockPath(root, "roomtint-root");
        const int held = ::open(presence.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0) << presence;
        ASSERT_EQ(::flock(held, LOCK_SH), 0);
        EXPECT_EQ(play(roomList()), listed(true)) << log;
        EXPECT_EQ(leftoversIn(root).size(), leftovers.size() + 1);
        ::close(held);
    }
    EXPECT_EQ(play(roomList()), listed(true)) << log;
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{root + "/elsewhere/.roomtint-1-1.tmp"});
    for (const std::string& file : kept) {
        EXPECT_EQ(readFile(root + "/" + file), "mine") << file;
    }
    RoomFiles after = kitchen();
    after.erase(".roomtint-notes");
    RoomFiles before = room;
    before.erase(".roomtint-notes");
    before.erase(".roomtint-7-1.tmp");
    before.erase("uv/.roomtint-staged-7-3-uv0.bin");
    EXPECT_TRUE(after == before);
}

// Two processes building the same room on one root: the room is always one
// build's whole set of files, never one's photo with the other's masks; a
// build that found the room taken says so.
TEST_F(RoomSafetyTest, TwoProcessesBuildingOneRoomNeverMixTheirFiles) {
    const RoomFiles fromA = builtFrom("a.jpg");
    const RoomFiles fromB = builtFrom("b.jpg");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t first = startPlay(create("a.jpg"), "first");
        const pid_t second = startPlay(create("b.jpg"), "second");
        ASSERT_TRUE(first > 0 && second > 0);
        int statusA = 0;
        int statusB = 0;
        ::waitpid(first, &statusA, 0);
        ::waitpid(second, &statusB, 0);
        const RoomFiles now = kitchen();
        EXPECT_TRUE(now == fromA || now == fromB) << now.size() << " files";
        for (const char* tag : {"first", "second"}) {
            const std::string out = readFile(base + "/" + tag + ".out");
            EXPECT_TRUE(out == acknowledged() || out == failed("busy")) << out;
            if (out == failed("busy")) {
                EXPECT_NE(readFile(base + "/" + tag + ".err")
                              .find("Request::create - Error - The room kitchen is being written "
                                    "by another process\n"),
                          std::string::npos);
            }
        }
    }
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});

    // A room held by another process: the build waits a while, then is
    // refused, and the room stays as it was.
    const RoomFiles before = kitchen();
    {
        std::optional<FileLock> held =
            FileLock::acquire(root + "/data", "kitchen", std::chrono::milliseconds(0));
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(play(create("a.jpg") + commandLine("delete room", "kitchen")),
                  failed("busy") +
                      variableLine("MFCobjetSimu.msg", "<delete value=false reason=\"busy\"/>"))
            << log;
    }
    EXPECT_TRUE(kitchen() == before);
}

// A full disk (a small tmpfs): the rebuild fails as "disk-full" with a line
// and the old room stays whole.
TEST_F(RoomSafetyTest, AFullDiskKeepsTheOldRoom) {
    const std::string disk = base + "/disk";
    fs::create_directories(disk);
    Mount small("tmpfs", disk, "tmpfs", 0, "size=16m");
    if (small.mounted) {
        root = disk + "/root";
        fs::create_directories(root);
    }
    ASSERT_EQ(play(create("a.jpg")), acknowledged()) << log;
    const RoomFiles old = kitchen();
    if (!small.mounted) {
        // No tmpfs: a file-size limit (1 MiB, in the shell's 512-byte
        // blocks) fails the writes as a full disk does.
        if (std::system("ulimit -f 2048 2>/dev/null") != 0) {
            GTEST_SKIP() << "neither a tmpfs nor a file-size limit here: the full disk is not tried";
        }
        limits = "ulimit -f 2048 && trap '' XFSZ && ";
    }
    EXPECT_EQ(play(create("b.jpg") + roomList()), failed("disk-full") + listed(true)) << log;
    EXPECT_NE(log.find("Request::create - Error - The disk is full\n"), std::string::npos) << log;
    EXPECT_TRUE(kitchen() == old);
    limits.clear();
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});
}

// "delete room" where the room cannot be deleted whole (a read-only data
// folder, a read-only folder in the room): nothing is deleted, the room stays
// listed whole with its simulations, and the reply says why. Where it can,
// the room and its simulations go.
TEST_F(RoomSafetyTest, ARoomThatCannotBeDeletedWholeStays) {
    ASSERT_EQ(play(create("a.jpg")), acknowledged()) << log;
    fs::create_directories(root + "/simulations");
    writeFile(root + "/simulations/mine.xml", "<simu room=\"kitchen\" />");
    const RoomFiles old = kitchen();
    const std::string refused = "<delete value=false reason=\"read-only\"/>";
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {
        {"a read-only data folder", root + "/data"},
        {"a read-only folder in the room", root + "/data/kitchen/mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mount readOnly(c.folder, c.folder, nullptr, MS_BIND | MS_RDONLY, "");
        if (!readOnly.mounted) {
            GTEST_SKIP() << "cannot mount a read-only folder here: deletions are not tried";
        }
        EXPECT_EQ(play(commandLine("delete room", "kitchen") + roomList()),
                  variableLine("MFCobjetSimu.msg", refused) + listed(true))
            << log;
        EXPECT_NE(log.find("Simu::deleteRoom - Error - Cannot delete the room kitchen: "),
                  std::string::npos)
            << log;
        EXPECT_TRUE(kitchen() == old);
        EXPECT_TRUE(fs::exists(root + "/simulations/mine.xml"));
    }
    {
        Mount readOnly(root + "/data", root + "/data", nullptr, MS_BIND | MS_RDONLY, "");
        ASSERT_TRUE(readOnly.mounted);
        EXPECT_EQ(play(create("b.jpg")), failed("read-only")) << log;
        EXPECT_TRUE(kitchen() == old);
    }
    EXPECT_EQ(play(commandLine("delete room", "kitchen") + roomList()),
              variableLine("MFCobjetSimu.msg", "<room-deleted success=\"true\"/>") +
                  listed(false))
        << log;
    EXPECT_FALSE(fs::exists(root + "/data/kitchen"));
    EXPECT_FALSE(fs::exists(root + "/simulations/mine.xml"));
    EXPECT_EQ(leftoversIn(root), std::vector<std::string>{});
}

}  // namespace
