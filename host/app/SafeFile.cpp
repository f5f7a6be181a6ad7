/*
 * Writes host files under temporary names that are then renamed into place, creates chains of
 * directories, and owns a per-process scratch directory. The copy and write helpers print their
 * own failure line, so callers only test the result.
 */
#include "host/app/SafeFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Message.h"
#include "host/app/TempDirectory.h"

namespace {

// The reason of the last failed call, for a message.
std::string lastError() {
    // errno 0 means the failing call set no reason, so a generic reason is given instead.
    return errno != 0 ? std::strerror(errno) : "input/output error";
}

}  // namespace

bool copyFileSafely(const std::string& from, const std::string& to) {
    const auto refuse = [&](const std::string& why) {
        printLine(stderr, "roomtint: cannot copy " + from + " to " + to + ": " + why + "\n");
        return false;
    };
    // Cleared so that a stale errno from earlier calls is not reported as this failure's reason.
    errno = 0;
    // A regular file only: a FIFO or device at from never blocks the copy.
    FileHolder in = openForReading(from, kMaxPictureFileBytes, LinkRule::kFollow);
    if (!in) {
        return refuse(errno != 0 ? lastError() : std::strerror(EINVAL));
    }
    ReplacingFile out(to);
    if (!out.get() || !copyContent(in.get(), out.get()) || !out.commit()) {
        return refuse(lastError());
    }
    return true;
}

bool writeFileSafely(const std::string& path, const std::string& bytes) {
    errno = 0;
    if (!replaceFile(path, bytes)) {
        printLine(stderr, "roomtint: cannot write " + path + ": " + lastError() + "\n");
        return false;
    }
    return true;
}

bool makeDirectories(const std::string& path, unsigned mode) {
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Each pass takes the prefix up to the next '/'. For "/a/b" the prefixes are "/a" and then
        // "/a/b"; empty prefixes, and ones ending in '/' (from "//" or a trailing slash), are
        // skipped.
        at = path.find('/', at + 1);
        const std::string prefix = path.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        // EEXIST is accepted for every prefix; only the final stat checks that the full path is a
        // directory.
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

ScratchDirectory::ScratchDirectory() {
    std::string temporary = temporaryDirectory();
    // Trailing slashes are removed so that the pattern has a single '/', but a root "/" is kept.
    while (temporary.size() > 1 && temporary.back() == '/') {
        temporary.pop_back();
    }
    std::string pattern = temporary + "/roomtint-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        printLine(stderr, "roomtint: cannot create a private work directory in " + temporary + ": " +
                              std::strerror(errno) + "\n");
        return;
    }
    directory = pattern;
    mkdir((directory + "/xml").c_str(), 0700);
}

ScratchDirectory::~ScratchDirectory() {
    if (!directory.empty()) {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(directory, ignored);
    }
}
