#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// An exclusive lock on one named thing (a room, a simulation, a project) that
// every process working on the same root respects: flock on a lock file of its
// own in "<directory>/.roomtint-locks/", whose name is the thing's name in hex
// (so any name makes a plain file name). The lock is held while the object
// lives and is released by the system when the process ends, however it ends;
// lock files are never removed, since removing one while another process waits
// on it would let a third lock a new file of the same name. A child forked
// while the lock is held shares it until it execs or ends.
class FileLock {
public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Locks name in directory, waiting at most `wait` for another holder to
    // let go (zero: one try). None when the lock stays taken or its file
    // cannot be made (a read-only directory); busy then tells which.
    static std::optional<FileLock> acquire(const std::string& directory, std::string_view name,
                                           std::chrono::milliseconds wait,
                                           bool* busy = nullptr);

    // The lock file that acquire uses for name in directory.
    static std::string lockPath(const std::string& directory, std::string_view name);

private:
    explicit FileLock(int descriptor) : descriptor(descriptor) {}
    int descriptor = -1;
};
