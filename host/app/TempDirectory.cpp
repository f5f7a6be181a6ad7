/*
 * Decides which temporary directory this run uses, sharing that choice process-wide through
 * claimedDirectory. A claim makes TMP/roomtint, opens it without following a link, checks owner
 * and mode on the opened descriptor and tries a non-blocking exclusive flock; on success it keeps
 * the descriptor, holding the lock. When another run holds the lock, it makes a private directory
 * with mkdtemp and publishes it, so temporaryDirectory returns it instead of $TMPDIR. The
 * destructor unpublishes and removes that directory, then closes the descriptor, which releases
 * the lock.
 */
#include "host/app/TempDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Guards claimedDirectory between temporaryDirectory callers and the claim.
std::mutex claimMutex;
std::string claimedDirectory;  // the private directory of the live claim, if any

std::string environmentTemporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || value[0] == '\0') {
        return "/tmp";
    }
    return value;
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

std::string temporaryDirectory() {
    {
        std::lock_guard<std::mutex> lock(claimMutex);
        if (!claimedDirectory.empty()) {
            return claimedDirectory;
        }
    }
    return environmentTemporaryDirectory();
}

TemporaryDirectoryClaim::TemporaryDirectoryClaim() {
    const std::string temporary = withoutTrailingSeparators(environmentTemporaryDirectory());
    const std::string shared = temporary + "/roomtint";
    mkdir(shared.c_str(), 0700);  // an existing one is checked below
    // Checking through the opened descriptor means the directory checked is the very one locked.
    const int fd = open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;  // the start-up makes a private work directory of its own
    }
    struct stat status;
    const bool ours = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
                      status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // Another user's directory is neither locked nor used by this run.
    if (!ours) {
        close(fd);
        return;
    }
    int locked;
    // Retried only when a signal interrupts it.
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        lockFd = fd;
        return;
    }
    // Only EWOULDBLOCK means another run holds the lock; any other failure keeps using the shared
    // directory unlocked.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (!held) {
        return;  // no locks on this file system: shared as before
    }
    std::string pattern = temporary + "/roomtint-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        printLine("roomtint: another run uses " + shared +
                  " and no private directory can be made: " + std::strerror(errno));
        return;
    }
    ownDirectory = pattern;
    // Published only after mkdtemp has made the directory.
    std::lock_guard<std::mutex> lock(claimMutex);
    claimedDirectory = ownDirectory;
}

TemporaryDirectoryClaim::~TemporaryDirectoryClaim() {
    if (!ownDirectory.empty()) {
        {
            std::lock_guard<std::mutex> lock(claimMutex);
            // Unpublished before removal, so temporaryDirectory stops naming the directory before
            // it disappears.
            claimedDirectory.clear();
        }
        std::error_code ignored;
        std::filesystem::remove_all(ownDirectory, ignored);  // links are removed, not followed
    }
    if (lockFd >= 0) {
        close(lockFd);
    }
}
