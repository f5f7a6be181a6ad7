// The lock that processes sharing a root take on what they write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/FileLock.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

TEST(FileLockTest, OneHolderPerNameAcrossProcesses) {
    TempDir dir;
    const std::string root = dir.path().string();
    auto held = FileLock::acquire(root, "Flat 2.1", 0ms);
    ASSERT_TRUE(held.has_value());

    // flock is per open file: another process (here a child) cannot take it,
    // neither can it take it after waiting a little; another name is free.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool busy = false;
        const bool same = FileLock::acquire(root, "Flat 2.1", 50ms, &busy).has_value();
        const bool other = FileLock::acquire(root, "Flat 2", 0ms).has_value();
        _exit(!same && busy && other ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Released with its holder: the next one gets it at once.
    held.reset();
    EXPECT_TRUE(FileLock::acquire(root, "Flat 2.1", 0ms).has_value());
}

TEST(FileLockTest, WaitsForAHolderThatLetsGo) {
    TempDir dir;
    const std::string root = dir.path().string();
    // The child is made before the lock is taken: a forked child shares its
    // parent's open lock file and would hold the lock itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) {
            _exit(2);
        }
        bool busy = false;
        const bool early = FileLock::acquire(root, "a_thumb", 0ms, &busy).has_value();
        const bool waited = FileLock::acquire(root, "a_thumb", 5000ms).has_value();
        _exit(!early && busy && waited ? 0 : 1);
    }
    auto held = FileLock::acquire(root, "a_thumb", 0ms);
    ASSERT_TRUE(held.has_value());
    ASSERT_EQ(write(ready[1], "x", 1), 1);
    usleep(200 * 1000);
    held.reset();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(FileLockTest, NamesNeverLeaveTheLockDirectory) {
    TempDir dir;
    const std::string root = dir.path().string();
    for (const char* name : {"../escape", "/abs", "", ".", "a/b"}) {
        const std::string path = FileLock::lockPath(root, name);
        EXPECT_EQ(path.rfind(root + "/.roomtint-locks/", 0), 0u) << name;
        EXPECT_EQ(path.find('/', root.size() + 17), std::string::npos) << name;
        EXPECT_TRUE(FileLock::acquire(root, name, 0ms).has_value()) << name;
    }
}

TEST(FileLockTest, UnwritableDirectoryIsNoLockNotBusy) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only directories";
    }
    TempDir dir;
    const std::string root = dir.path().string();
    ASSERT_EQ(chmod(root.c_str(), 0555), 0);
    bool busy = true;
    EXPECT_FALSE(FileLock::acquire(root, "room", 0ms, &busy).has_value());
    EXPECT_FALSE(busy);
    chmod(root.c_str(), 0755);
}

}  // namespace
