/*
 * Replaces a file through a temporary file made exclusively in its directory: the constructor
 * creates it, the caller writes through get(), and commit() flushes, closes and renames it over
 * the target. Until that rename succeeds, the destructor unlinks the temporary file; replaceFile
 * runs the whole sequence for one byte string.
 */
#include "common/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

constexpr int kCreateAttempts = 100;

}  // namespace

bool syncDirectory(const std::string& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    // The descriptor is closed even when fsync failed, so it never leaks; true only when both
    // calls succeed.
    return ::close(descriptor) == 0 && synced;
}

ReplacingFile::ReplacingFile(const std::string& path, Durability durability)
    : target(path), durability(durability) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    // Examples: "a/b.xml" gives "a", "/x" gives "/" and "x" gives "."; the temporary file sits in
    // the target's directory so that rename never crosses file systems.
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string candidate = directory + "/.roomtint-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1)) + ".tmp";
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            // A name already taken is skipped; the pid and the shared counter make the next
            // candidate differ. After kCreateAttempts collisions the holder stays without a file
            // and get() answers null.
            if (errno == EEXIST) {
                continue;
            }
            noteWriteFailure(errno);
            return;
        }
        // temporary is set before fdopen, so even when fdopen fails the destructor still unlinks
        // the file that open created.
        temporary = std::move(candidate);
        file.reset(::fdopen(descriptor, "w"));
        if (file == nullptr) {
            ::close(descriptor);
        }
        return;
    }
}

ReplacingFile::~ReplacingFile() {
    // The stream is closed before its name is unlinked; after a successful commit temporary is
    // empty and nothing is removed.
    file.reset();
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
}

bool ReplacingFile::commit() {
    if (file == nullptr) {
        return false;
    }
    const bool durable = durability == Durability::kFlushedToDisk;
    const bool flushed =
        std::fflush(file.get()) == 0 && (!durable || ::fsync(::fileno(file.get())) == 0);
    if (!flushed) {
        noteWriteFailure(errno);
    }
    // closeWritten runs even when the flush failed, so the stream is released either way; any
    // failure returns before the rename, leaving the target untouched and the temporary file for
    // the destructor.
    if (!closeWritten(file) || !flushed) {
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        return false;
    }
    // Clearing marks the temporary name as used up, so the destructor does not unlink the file
    // that now stands at the target.
    temporary.clear();
    // The new content is in place; a directory that cannot be flushed only
    // leaves the rename less durable.
    if (durable) {
        syncDirectory(directory);
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    ReplacingFile out(path);
    if (out.get() == nullptr) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
        noteWriteFailure(errno);
        return false;
    }
    return out.commit();
}
