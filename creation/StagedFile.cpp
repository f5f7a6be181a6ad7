/*
 * Holds a file's content under a hidden name beside its target until place() renames it into
 * place. create() opens that name exclusively and tries fresh names while the one it tries already
 * exists; finishWriting() flushes the stream and starts writeback; place() fsyncs, closes and
 * renames. The destructor unlinks the staged file only when this holder made it, or was told
 * through setWritten() that it holds it, and it was never placed. DirectoryFlush collects each
 * placed file's directory once and syncs them all when it goes.
 */
#include "creation/StagedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "common/AtomicFile.h"

namespace {

// How many taken names create() replaces with fresh ones before it gives up with no stream.
constexpr int kCreateAttempts = 100;

std::atomic<unsigned> stagedCounter{0};

// A hidden name beside path, unique within the process.
std::string stagedNameFor(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The process id keeps the names of different processes apart and the counter keeps names
    // within one process apart; the target's own name stays at the end.
    return directory + ".roomtint-staged-" + std::to_string(::getpid()) + "-" +
           std::to_string(stagedCounter.fetch_add(1)) + "-" + name;
}

}  // namespace

StagedFile::StagedFile(std::string path) : target(std::move(path)), staged(stagedNameFor(target)) {}

StagedFile::~StagedFile() {
    // The stream is closed before the unlink, so no descriptor stays open on the removed file.
    stream.reset();
    if (ours && !placed) {
        ::unlink(staged.c_str());
    }
}

void StagedFile::setWritten(bool ok) {
    written = ok;
    // ours never goes back to false here: a later setWritten(false) still lets the destructor
    // remove what was written there.
    ours = ours || ok;
}

std::FILE* StagedFile::create() {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const int descriptor =
            ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno != EEXIST) {
                noteWriteFailure(errno);
                return nullptr;
            }
            // A name that is already taken belongs to another file, which is left alone; ours
            // stays false and the counter gives the next name.
            staged = stagedNameFor(target);  // a name left by someone else
            continue;
        }
        ours = true;
        stream.reset(::fdopen(descriptor, "w"));
        // When fdopen fails the descriptor is closed and nullptr is returned, but ours is already
        // true, so the empty staged file is still removed by the destructor.
        if (stream == nullptr) {
            ::close(descriptor);
        }
        return stream.get();
    }
    return nullptr;
}

bool StagedFile::finishWriting() {
    written = stream != nullptr && std::fflush(stream.get()) == 0 && std::ferror(stream.get()) == 0;
    if (!written) {
        noteWriteFailure(errno);
    } else {
        // Advice only: the flush in place() waits for whatever is left.
        ::sync_file_range(::fileno(stream.get()), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return written;
}

bool StagedFile::place() {
    if (!written) {
        return false;
    }
    if (stream != nullptr) {
        // The close is tried even when the sync failed, and either failure leaves the staged file
        // for the destructor to remove.
        const bool synced = ::fsync(::fileno(stream.get())) == 0;
        if (!synced) {
            noteWriteFailure(errno);
        }
        if (!closeWritten(stream) || !synced) {
            return false;
        }
    }
    // Content recorded through setWritten() has no stream, so for it only the rename is done.
    if (std::rename(staged.c_str(), target.c_str()) != 0) {
        return false;
    }
    placed = true;
    return true;
}

DirectoryFlush::~DirectoryFlush() {
    for (const std::string& directory : directories) {
        syncDirectory(directory);
    }
}

void DirectoryFlush::note(const StagedFile& placed) {
    const std::string& path = placed.path();
    const std::size_t slash = path.rfind('/');
    // A bare name lies in the current directory, hence ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
        directories.push_back(directory);
    }
}
