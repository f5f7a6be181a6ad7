/*
 * Writes files so a target is never left half written: replaceFile creates a temporary file beside
 * the target, fills it through a callback, closes it and renames it over the target, unlinking the
 * temporary on any failure. copyFileSafely and writeFileSafely both go through it and print one
 * line on stderr when it fails. makeDirectories creates each prefix of a path in turn.
 * ScratchDirectory holds a private directory made with mkdtemp, with an xml subdirectory, and
 * removes it with its contents when destroyed.
 */
#include "host/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/TempDirectory.h"

namespace {

constexpr std::size_t kCopyBlockSize = 1 << 16;

// Owns one descriptor and closes it when destroyed; copying is deleted so it is closed once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    // Closes now; false when the close reports an error.
    bool closeNow() {
        const int held = fd;
        fd = -1;
        return held < 0 || close(held) == 0;
    }

private:
    int fd;
};

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // write may store fewer bytes than asked or be interrupted; the loop advances by what was
    // written and retries on EINTR until all bytes are out.
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Creates a fresh file beside `target` (O_EXCL, never through a link) and
// returns its descriptor, its name in `temporary`; -1 on failure.
int createTemporaryBeside(const std::string& target, std::string& temporary) {
    temporary = target + ".tmp-XXXXXX";
    // The random suffix and exclusive creation give a new file in the target's directory, so the
    // later rename stays within one filesystem.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
        // mkostemp makes the file 0600; give it the mode a plain creation gives.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

// Writes through `fill` into a temporary file beside `target`, then renames it
// over `target`. Returns 0, or the errno of the failure.
template <typename Fill>
int replaceFile(const std::string& target, Fill fill) {
    std::string temporary;
    FileDescriptor out(createTemporaryBeside(target, temporary));
    if (out.get() < 0) {
        return errno;
    }
    // A fill that fails without setting errno reports EIO, so a failure never comes back as 0.
    int error = fill(out.get()) ? 0 : (errno != 0 ? errno : EIO);
    // close is checked before the rename because close can report a write error; a failed close
    // keeps the old target.
    if (error == 0 && !out.closeNow()) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    // On any failure the temporary is unlinked and the target keeps its old contents.
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

}  // namespace

bool copyFileSafely(const std::string& from, const std::string& to) {
    const auto refuse = [&](int error) {
        printLine("roomtint: cannot copy " + from + " to " + to + ": " + std::strerror(error));
        return false;
    };
    FileDescriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (in.get() < 0) {
        return refuse(errno);
    }
    if (fstat(in.get(), &status) != 0) {
        return refuse(errno);
    }
    // Only regular files are copied; a directory or device is refused with EINVAL.
    if (!S_ISREG(status.st_mode)) {
        return refuse(EINVAL);
    }
    const int error = replaceFile(to, [&](int out) {
        char buffer[kCopyBlockSize];
        for (;;) {
            // Blocks of 64 KiB are read; a read of 0 ends the copy with success, a negative one
            // other than EINTR with failure.
            const ssize_t count = read(in.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return count == 0;
            }
            if (!writeAll(out, buffer, static_cast<std::size_t>(count))) {
                return false;
            }
        }
    });
    // refuse prints the line and returns false, so the result is true only when error is 0.
    return error == 0 || refuse(error);
}

bool writeFileSafely(const std::string& path, const std::string& bytes) {
    const int error =
        replaceFile(path, [&](int out) { return writeAll(out, bytes.data(), bytes.size()); });
    if (error != 0) {
        printLine("roomtint: cannot write " + path + ": " + std::strerror(error));
        return false;
    }
    return true;
}

bool makeDirectories(const std::string& path, unsigned mode) {
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 skips a leading slash: "/a/b" gives the prefixes "/a" and "/a/b";
        // an empty prefix or one ending in a slash, as "a/" from "a//b", is skipped.
        at = path.find('/', at + 1);
        const std::string prefix = path.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        // EEXIST is accepted for every prefix, so the final stat decides whether the whole path is
        // a directory.
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

ScratchDirectory::ScratchDirectory() {
    std::string temporary = temporaryDirectory();
    // Trailing slashes are dropped, keeping a lone "/", so "/tmp/" gives the pattern
    // "/tmp/roomtint-XXXXXX".
    while (temporary.size() > 1 && temporary.back() == '/') {
        temporary.pop_back();
    }
    std::string pattern = temporary + "/roomtint-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        printLine("roomtint: cannot create a private work directory in " + temporary + ": " +
                  std::strerror(errno));
        // On failure directory stays empty, which the destructor reads as nothing to remove.
        return;
    }
    directory = pattern;
    // The xml subdirectory is private to the owner, mode 0700.
    mkdir((directory + "/xml").c_str(), 0700);
}

ScratchDirectory::~ScratchDirectory() {
    if (!directory.empty()) {
        std::error_code ignored;
        // The error_code overload reports removal errors instead of throwing them, and they are
        // dropped.
        std::filesystem::remove_all(directory, ignored);
    }
}
