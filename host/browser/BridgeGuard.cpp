#include "host/browser/BridgeGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "common/Files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTokenBytes = 16;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// "NAME:PORT" with NAME 127.0.0.1 or localhost and our port.
bool isOwnAuthority(std::string_view authority, int port) {
    // The last colon splits name from port, so "[::1]:8080" yields the name "[::1]" and is
    // refused; the port is compared as text, so "localhost:08080" fails for port 8080.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view name = authority.substr(0, colon);
    if (authority.substr(colon + 1) != std::to_string(port)) {
        return false;
    }
    return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

}  // namespace

std::string makeAccessToken() {
    unsigned char bytes[kTokenBytes];
    const FileHolder random = openFile("/dev/urandom", "rb");
    // The system random device is tried first; std::random_device is used only when that open or
    // full read fails.
    bool filled = random && std::fread(bytes, 1, sizeof bytes, random.get()) == sizeof bytes;
    if (!filled) {
        try {
            std::random_device device;
            // Each draw yields 4 bytes, little end first, so kTokenBytes must stay a multiple of 4
            // to keep i + k inside bytes.
            for (std::size_t i = 0; i < sizeof bytes; i += 4) {
                const unsigned value = device();
                for (std::size_t k = 0; k < 4; ++k) {
                    bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
                }
            }
            filled = true;
        } catch (const std::exception&) {
            // A random_device that throws leaves no random source, so the empty token is returned.
            return {};
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two hex digits, high nibble first: 0x3c becomes "3c", and 16 bytes give 32
    // digits.
    for (const unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view expected) {
    // Every byte of `expected` is looked at whatever `given` holds.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    // An empty expected token never matches anything, not even an empty given text.
    return difference == 0 && !expected.empty();
}

bool isOwnHost(std::string_view host, int port) {
    return isOwnAuthority(host, port);
}

bool isOwnOrigin(std::string_view origin, int port) {
    constexpr std::string_view kScheme = "http://";
    return origin.substr(0, kScheme.size()) == kScheme &&
           isOwnAuthority(origin.substr(kScheme.size()), port);
}

PictureKind sniffPicture(std::string_view firstBytes) {
    if (startsAsJpeg(firstBytes)) {
        return PictureKind::Jpeg;
    }
    // Input shorter than eight bytes yields a shorter substring, which never equals the signature.
    if (firstBytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return PictureKind::Png;
    }
    return PictureKind::None;
}

bool startsAsJpeg(std::string_view data) {
    return data.substr(0, 3) == std::string_view("\xff\xd8\xff", 3);
}

bool isWithin(const std::string& inner, const std::string& outer) {
    const fs::path in(inner);
    const fs::path out(outer);
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        // std::filesystem iterates "/a/b/" as "/", "a", "b", "", so the empty last element is
        // skipped rather than demanded of inner.
        if (o->empty() && std::next(o) == out.end()) {
            break;  // a trailing separator
        }
        // Components are compared whole: "/a/bc" is not within "/a/b", although it is a string
        // prefix match.
        if (i == in.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

std::string resolveInside(const std::string& path, const std::vector<std::string>& directories) {
    if (path.empty() || directories.empty()) {
        return {};
    }
    std::error_code error;
    fs::path wanted(path);
    if (wanted.is_relative()) {
        wanted = fs::path(directories.front()) / wanted;
    }
    // canonical fails on a path that does not exist, so missing files are refused here, and it
    // resolves every link and "..".
    const fs::path resolved = fs::canonical(wanted, error);
    if (error || !fs::is_regular_file(resolved, error)) {
        return {};
    }
    for (const std::string& directory : directories) {
        // A canonical call that succeeds clears error, so a directory that cannot be resolved only
        // skips itself, not the ones after it.
        const fs::path base = fs::canonical(directory, error);
        if (!error && isWithin(resolved.string(), base.string())) {
            return resolved.string();
        }
    }
    return {};
}

int openRegularFileInside(const std::string& path, const std::vector<std::string>& directories,
                          std::size_t largest, std::size_t& size) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW refuses a
    // final symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    // Type and size are taken from the open descriptor, so they describe the file actually opened,
    // not whatever the path names afterwards.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::size_t>(status.st_size) > largest) {
        close(fd);
        return -1;
    }
    // Resolving the descriptor's /proc entry gives the real path of the opened file, and the
    // directory list {"/"} accepts any location.
    const std::string opened = resolveInside("/proc/self/fd/" + std::to_string(fd), {"/"});
    // The real path must resolve to itself inside one of directories, so a file reached through a
    // swapped-in link elsewhere is refused.
    if (opened.empty() || resolveInside(opened, directories) != opened) {
        close(fd);
        return -1;
    }
    // size is written only on success, so callers must ignore it when -1 is returned.
    size = static_cast<std::size_t>(status.st_size);
    return fd;
}

OpenFile::~OpenFile() {
    // fd is const, so the descriptor given at construction is the one closed, and -1 means there
    // is nothing to close.
    if (fd >= 0) {
        close(fd);
    }
}

long readAt(int fd, char* data, std::size_t length, std::size_t offset) {
    ssize_t count;
    // pread leaves the file offset unmoved, and a read interrupted by a signal is retried instead
    // of reported.
    do {
        count = pread(fd, data, length, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

namespace {

// Reads the whole of an open regular file, `size` bytes as fstat gave them.
bool readOpenFile(const OpenFile& file, std::size_t size, std::string& content) {
    content.resize(size);
    std::size_t done = 0;
    while (done < content.size()) {
        const long count = readAt(file.fd, content.data() + done, content.size() - done, done);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            // A file truncated after fstat ends early: with 100 bytes expected and 60 left, the
            // read returns 60, then 0, and content is resized to 60.
            break;  // shorter than it was a moment ago
        }
        done += static_cast<std::size_t>(count);
    }
    content.resize(done);
    return true;
}

}  // namespace

bool readRegularFile(const std::string& path, std::size_t largest, bool followLink,
                     std::string& content) {
    // When followLink is false, O_NOFOLLOW makes the open fail on a final symbolic link.
    const int noLink = followLink ? 0 : O_NOFOLLOW;
    const OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noLink));
    struct stat status;
    // Each early return still closes the descriptor through OpenFile's destructor.
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < 0 || static_cast<std::size_t>(status.st_size) > largest) {
        return false;
    }
    return readOpenFile(file, static_cast<std::size_t>(status.st_size), content);
}

bool readRegularFileInside(const std::string& path, const std::vector<std::string>& directories,
                           std::size_t largest, std::string& content) {
    std::size_t size = 0;
    const OpenFile file(openRegularFileInside(path, directories, largest, size));
    // The size checked when the file was opened bounds the read, so a file that grows meanwhile is
    // not read past it.
    return file.fd >= 0 && readOpenFile(file, size, content);
}
