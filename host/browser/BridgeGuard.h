#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The checks that keep the bridge to the person at this machine: a secret
// token per run, the Host (and Origin) that a browser names for our own
// loopback address, and the files a page may read.

// 128 random bits from the system's random source as 32 lower-case hex digits;
// empty when no random source can be read.
std::string makeAccessToken();

// Compares in a time that does not depend on where the texts differ.
bool sameToken(std::string_view given, std::string_view expected);

// True when `host` (a Host header) names this server: "127.0.0.1:PORT" or
// "localhost:PORT" (letter case ignored) with our port. Names that other
// sites could point at this machine, and missing ports, are refused.
bool isOwnHost(std::string_view host, int port);
// True when `origin` (an Origin header) is our own http origin on 127.0.0.1 or
// localhost with our port.
bool isOwnOrigin(std::string_view origin, int port);

// Kinds of picture the bridge serves, told by the file's first bytes.
enum class PictureKind { None, Jpeg, Png };
PictureKind sniffPicture(std::string_view firstBytes);
// True when data starts with a JPEG start-of-image marker (FF D8 FF).
bool startsAsJpeg(std::string_view data);

// Resolves `path` (relative paths from the first directory) with every
// symbolic link and "..", and returns it when it names an existing file that
// lies inside one of `directories` (also resolved), compared component by
// component; otherwise the empty text.
std::string resolveInside(const std::string& path, const std::vector<std::string>& directories);
// True when canonical path `inner` is `outer` or lies below it, component-wise.
bool isWithin(const std::string& inner, const std::string& outer);

// Opens canonical path `path` (as resolveInside gives it) for reading what it
// holds: without following a final link and without waiting on a FIFO or a
// device, checked again through the opened descriptor (so that a directory
// swapped for a link meanwhile cannot lead outside `directories`), a regular
// file of at most `largest` bytes. Returns the descriptor with `size` set, or
// -1 when refused.
int openRegularFileInside(const std::string& path, const std::vector<std::string>& directories,
                          std::size_t largest, std::size_t& size);

// An open file descriptor (-1: none), closed with its owner.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const int fd;
};

// Reads up to `length` bytes at `offset` of an open file; the count read, or -1.
long readAt(int fd, char* data, std::size_t length, std::size_t offset);

// Reads a regular file of at most `largest` bytes, without waiting on a FIFO
// or a device and, unless `followLink`, not through a final symbolic link.
// False (content unspecified) when refused or unreadable.
bool readRegularFile(const std::string& path, std::size_t largest, bool followLink,
                     std::string& content);
// The same for a file inside one of `directories`, opened as
// openRegularFileInside opens it.
bool readRegularFileInside(const std::string& path, const std::vector<std::string>& directories,
                           std::size_t largest, std::string& content);
