#include "common/UvMapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/AtomicFile.h"
#include "common/BufferAllocator.h"
#include "common/Files.h"
#include "common/Message.h"

namespace {

constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kHeaderFields = 5;
// Floats are converted in chunks when the host is not little-endian.
constexpr std::size_t kChunkFloats = 16384;
// The largest map file read: a 16384 x 16384 grid of (u, v) pairs.
constexpr uint64_t kMaxFileBytes = kHeaderBytes + uint64_t{16384} * 16384 * 2 * 4;

// A file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

uint32_t decodeLittleEndian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void encodeLittleEndian(uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Reads count bytes at offset; false on an error or an early end of file.
bool readFully(int fd, off_t offset, unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void reportBadFile(const char* path) {
    const std::string line = std::string("readUvMap - Error - Bad map file ") + path + "\n";
    printLine(stderr, line);
}

// Byte count of the values a header declares, or false when it overflows.
bool payloadBytes(uint64_t width, uint64_t height, uint64_t components, uint64_t& bytes) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Each factor is below 2^31, so width * height cannot overflow.
    const uint64_t cells = width * height;
    if (components != 0 && cells > kMax / 4 / components) {
        return false;
    }
    bytes = cells * components * 4;
    return true;
}

// Reads count little-endian floats at offset of the file into out; false
// when the file ends before them (it was shortened since it was measured).
bool readFloats(int fd, off_t offset, float* out, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        return readFully(fd, offset, reinterpret_cast<unsigned char*>(out), count * 4);
    } else {
        std::vector<unsigned char> bytes(kChunkFloats * 4);
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kChunkFloats, count - done);
            if (!readFully(fd, offset + static_cast<off_t>(done * 4), bytes.data(), n * 4)) {
                return false;
            }
            for (std::size_t i = 0; i < n; ++i) {
                out[done + i] = std::bit_cast<float>(decodeLittleEndian(&bytes[i * 4]));
            }
            done += n;
        }
        return true;
    }
}

bool writeFloats(std::FILE* file, const float* values, std::size_t count) {
    if (count == 0) {
        return true;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return std::fwrite(values, sizeof(float), count, file) == count;
    } else {
        std::vector<unsigned char> bytes(kChunkFloats * 4);
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kChunkFloats, count - done);
            for (std::size_t i = 0; i < n; ++i) {
                encodeLittleEndian(std::bit_cast<uint32_t>(values[done + i]), &bytes[i * 4]);
            }
            if (std::fwrite(bytes.data(), 4, n, file) != n) {
                return false;
            }
            done += n;
        }
        return true;
    }
}

}  // namespace

// The file is opened as every read is (no link followed, no wait on a device
// or pipe, a regular file of at most kMaxFileBytes), and is checked against its
// header before the grid is made. The values are read into the grid, never
// mapped: a map file shortened or rewritten in place while the room is open
// (a backup tool, a full disk) cannot take the process down with it.
std::unique_ptr<FloatArray> readUvMap(const char* path) {
    static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
    const Descriptor file(openDescriptorForReading(path, kMaxFileBytes));
    if (file.get() < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || status.st_size < static_cast<off_t>(kHeaderBytes)) {
        reportBadFile(path);
        return nullptr;
    }
    const auto length = static_cast<uint64_t>(status.st_size);
    unsigned char header[kHeaderBytes];
    if (::pread(file.get(), header, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes)) {
        reportBadFile(path);
        return nullptr;
    }
    int32_t fields[kHeaderFields];
    for (std::size_t i = 0; i < kHeaderFields; ++i) {
        fields[i] = static_cast<int32_t>(decodeLittleEndian(header + 4 * i));
        if (fields[i] < 0) {
            reportBadFile(path);
            return nullptr;
        }
    }
    const auto width = static_cast<uint32_t>(fields[2]);
    const auto height = static_cast<uint32_t>(fields[3]);
    const auto components = static_cast<uint32_t>(fields[4]);
    uint64_t bytes = 0;
    if (!payloadBytes(width, height, components, bytes) || bytes != length - kHeaderBytes) {
        reportBadFile(path);
        return nullptr;
    }
    // Room for the values, placed as every large grid is but not zeroed first:
    // the read fills it.
    const auto size = static_cast<std::size_t>(bytes);
    std::shared_ptr<void> storage(allocateBuffer(std::max<std::size_t>(size, 1)),
                                  [size](void* p) { freeBuffer(p, std::max<std::size_t>(size, 1)); });
    auto* values = static_cast<float*>(storage.get());
    if (!readFloats(file.get(), kHeaderBytes, values, size / 4)) {
        reportBadFile(path);
        return nullptr;
    }
    return std::make_unique<FloatArray>(fields[0], fields[1], width, height, components,
                                        std::move(storage), values);
}

bool writeUvMap(const FloatArray& map, const char* path) {
    constexpr uint32_t kMaxField = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (map.getOriginX() < 0 || map.getOriginY() < 0 || map.getWidth() > kMaxField ||
        map.getHeight() > kMaxField || map.getComponents() > kMaxField) {
        return false;
    }
    const uint32_t fields[kHeaderFields] = {static_cast<uint32_t>(map.getOriginX()),
                                            static_cast<uint32_t>(map.getOriginY()), map.getWidth(),
                                            map.getHeight(), map.getComponents()};
    unsigned char header[kHeaderBytes];
    for (std::size_t i = 0; i < kHeaderFields; ++i) {
        encodeLittleEndian(fields[i], header + 4 * i);
    }
    ReplacingFile file(path);
    if (file.get() == nullptr) {
        return false;
    }
    const std::size_t count =
        static_cast<std::size_t>(map.getWidth()) * map.getHeight() * map.getComponents();
    if (std::fwrite(header, 1, kHeaderBytes, file.get()) != kHeaderBytes ||
        !writeFloats(file.get(), map.getData(), count)) {
        noteWriteFailure(errno);
        return false;
    }
    return file.commit();
}
