/*
 * acquire creates the lock directory, opens the name's lock file and repeats a non-blocking flock
 * every kRetryPause until it holds or the wait runs out. The open descriptor then lives in a
 * FileLock; closing it, in the destructor or a move-assignment, releases the lock.
 */
#include "common/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace {

constexpr const char* kLockDirectory = ".roomtint-locks";
constexpr std::chrono::milliseconds kRetryPause{10};

// Two lowercase hex digits per byte, high nibble first: "ab" gives "6162". Since hex never yields
// "-", the empty name's "-" file cannot clash with any other name.
std::string hexOf(std::string_view name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(name.size() * 2);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

// Assigning over a held lock closes its descriptor, releasing that lock before taking over the
// other; the moved-from object keeps -1 and closes nothing.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (descriptor >= 0) {
        ::close(descriptor);  // closing the last descriptor releases the lock
    }
}

std::string FileLock::lockPath(const std::string& directory, std::string_view name) {
    // An empty name still gets a file of its own.
    return directory + "/" + kLockDirectory + "/" + (name.empty() ? "-" : hexOf(name)) + ".lock";
}

std::optional<FileLock> FileLock::acquire(const std::string& directory, std::string_view name,
                                          std::chrono::milliseconds wait, bool* busy) {
    if (busy != nullptr) {
        *busy = false;
    }
    const std::string lockDirectory = directory + "/" + kLockDirectory;
    // An existing lock directory is fine; any other mkdir failure, such as a read-only root, gives
    // none with busy left false.
    if (::mkdir(lockDirectory.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    const std::string path = lockPath(directory, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    FileLock lock(fd);
    // With a zero wait the deadline has already passed after the first failed try, so that case
    // reports busy without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return lock;
        }
        // An interrupted call is retried like a taken lock; any other flock error ends the attempt
        // with busy false.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (busy != nullptr) {
                *busy = true;
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}
