/*
 * Every read goes through openDescriptorForReading, which openForReading wraps in a FILE* and
 * readWholeFile drains under a size limit. Writers pass failed errno values to noteWriteFailure,
 * whose relaxed atomic counter any thread may read. copyToFile writes through a ReplacingFile, so
 * the destination changes only on commit. Renames, deletion and listings use std::filesystem with
 * error codes, never exceptions.
 */
#include "common/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Message.h"
#include "common/PathName.h"

namespace {

void refuseRead(const char* reason, const std::string& path) {
    printLine(stderr, std::string("openForReading - Error - ") + reason + ": " + path + "\n");
}

}  // namespace

FileHolder openFile(const std::string& path, const char* mode) {
    return FileHolder(std::fopen(path.c_str(), mode));
}

bool closeWritten(FileHolder& file) {
    if (!file) {
        return false;
    }
    // ferror must be read before fclose, after which the stream may not be touched; release
    // empties the holder so its deleter does not close the stream a second time.
    const bool written = std::ferror(file.get()) == 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed) {
        noteWriteFailure(errno);
    }
    return closed && written;
}

namespace {

std::atomic<unsigned long> spaceFailures{0};

}  // namespace

bool isOutOfSpace(int error) {
    return error == ENOSPC || error == EFBIG;
}

void noteWriteFailure(int error) {
    if (isOutOfSpace(error)) {
        spaceFailures.fetch_add(1, std::memory_order_relaxed);
    }
}

unsigned long writesFailedForSpace() {
    return spaceFailures.load(std::memory_order_relaxed);
}

int openDescriptorForReading(const std::string& path, std::uint64_t maxBytes, LinkRule links) {
    // O_NONBLOCK keeps open of a FIFO without a writer from waiting; it is cleared again once
    // fstat shows a regular file, so later reads block normally.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == LinkRule::kRefuse ? O_NOFOLLOW : 0);
    const int descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) {
        // With O_NOFOLLOW a link at the last component fails with ELOOP; ENOENT and ENOTDIR mean
        // nothing is there and stay silent.
        if (errno == ELOOP) {
            refuseRead("Symbolic link refused", path);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            refuseRead("Cannot open", path);
        }
        return -1;
    }
    // The checks run on the open descriptor, not on the name, so they describe the very file that
    // will be read.
    struct stat status {};
    const char* refusal = nullptr;
    if (::fstat(descriptor, &status) != 0) {
        refusal = "Cannot open";
    } else if (!S_ISREG(status.st_mode)) {
        refusal = "Not a regular file";
    } else if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        refusal = "File too large";
    } else {
        const int current = ::fcntl(descriptor, F_GETFL);
        if (current < 0 || ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK) != 0) {
            refusal = "Cannot open";
        }
    }
    if (refusal != nullptr) {
        refuseRead(refusal, path);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

FileHolder openForReading(const std::string& path, std::uint64_t maxBytes, LinkRule links) {
    const int descriptor = openDescriptorForReading(path, maxBytes, links);
    if (descriptor < 0) {
        return nullptr;
    }
    FileHolder file(::fdopen(descriptor, "rb"));
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

bool somethingAt(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    FileHolder file = openForReading(path, maxBytes);
    if (!file) {
        return false;
    }
    char buffer[1 << 16];
    std::size_t count = 0;
    // The loop stops as soon as bytes exceeds maxBytes, so at most one buffer past the limit is
    // read before the file is refused.
    while (bytes.size() <= maxBytes &&
           (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, count);
    }
    // A file that grew past the limit while it was read is refused too.
    if (std::ferror(file.get()) != 0 || bytes.size() > maxBytes) {
        bytes.clear();
        return false;
    }
    return true;
}

bool copyContent(std::FILE* from, std::FILE* to) {
    std::vector<char> buffer(1 << 16);
    std::size_t count = 0;
    // Ends at end of file or on a read error; only the error makes the result false, as ferror
    // tells afterwards.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) {
        if (std::fwrite(buffer.data(), 1, count, to) != count) {
            noteWriteFailure(errno);
            return false;
        }
    }
    return std::ferror(from) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // A path that does not exist makes equivalent report an error, which counts as not the same
    // file.
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool copyToFile(std::FILE* source, const std::string& sourcePath, const std::string& destination) {
    // Checked before anything is created, so copying a file onto itself makes no temporary file
    // and changes nothing.
    if (sameFile(sourcePath, destination)) {
        return true;
    }
    ReplacingFile target(destination);
    if (target.get() == nullptr) {
        return false;
    }
    // The new file's mode is 0666 less the umask; it keeps no permission the
    // source does not have.
    struct stat from {};
    struct stat made {};
    const int written = ::fileno(target.get());
    // Example: a new file made 0644 and a source of 0600 give 0600; the mode is set before any
    // byte is written.
    if (::fstat(::fileno(source), &from) != 0 || ::fstat(written, &made) != 0 ||
        ::fchmod(written, made.st_mode & from.st_mode & 0777) != 0) {
        return false;
    }
    return copyContent(source, target.get()) && target.commit();
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS mean the no-replace rename is not available here; any other error, EEXIST
    // included, is the answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the no-replace flag: check, then rename.
    std::error_code error;
    // symlink_status counts a dangling link as something there; a failed status check also refuses
    // the move.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error)) || error) {
        return false;
    }
    std::filesystem::rename(from, to, error);
    return !error;
}

bool deleteFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    bool deleted = false;
    // symlink_status keeps a link from being followed; a missing path or a directory leaves
    // deleted false and prints the error line.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        deleted = std::filesystem::remove(path, error) && !error;
    }
    if (!deleted) {
        printLine(stderr, "error deleting file: " + path + "\n");
    }
    return deleted;
}

std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    // An error while stepping ends the loop, keeping the names read so far.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}

void listBaseNames(const std::string& dir, const std::string& extension,
                   std::vector<std::string>& names) {
    const std::string suffix = extension.empty() ? "" : "." + extension;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    if (error) {
        return;
    }
    if (suffix.empty()) {
        // A listing by "*" also yields "." and "..", which name nothing.
        names.emplace_back();
        names.emplace_back();
    }
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string fileName = entry->path().filename().string();
        // With an empty suffix every entry matches; a matching entry is cut down by baseNameOf,
        // not by removing the suffix.
        if (fileName.size() >= suffix.size() &&
            fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(baseNameOf(fileName));
        }
    }
}
