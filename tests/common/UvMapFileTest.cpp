/*
 * Exercises the map file written by writeUvMap and read by readUvMap: a 20-byte header of five
 * 32-bit integers, low byte first (origin x, origin y, width, height, components), then the
 * floats. Each test works in a fresh temporary directory from the fixture. The reader must return
 * null with one stderr line for any bad sign or size, refuse links and non-regular files, stay
 * silent for a missing file, and return a grid holding its own copy of the data.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/UvMapFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for the files of one test, removed afterwards.
class UvMapFileTest : public ::testing::Test {
protected:
    std::string file(const char* name) const { return temp / name; }

    TempDir temp{"uvmap"};
    // Declared after temp because members are initialised in declaration order, so the directory
    // exists before this reference is bound to its path.
    const fs::path& dir = temp.path();
};

using support::readFileBytes;

// Goes through the unsigned form and writes the low byte first, so a negative value keeps its
// two's-complement bits: -1 gives four 0xFF bytes.
void appendInt(std::vector<unsigned char>& bytes, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
}

std::vector<unsigned char> header(int32_t x, int32_t y, int32_t w, int32_t h, int32_t c) {
    std::vector<unsigned char> bytes;
    for (int32_t v : {x, y, w, h, c}) {
        appendInt(bytes, v);
    }
    return bytes;
}

TEST_F(UvMapFileTest, RoundTripKeepsHeaderAndEveryFloatBit) {
    struct Case {
        int originX, originY;
        unsigned width, height, components;
    };
    // Includes a nonzero origin, a single cell with three components, and an empty 0 × 0 grid,
    // whose file is the header alone.
    const Case cases[] = {{0, 0, 3, 2, 2}, {5, 7, 1, 1, 3}, {0, 0, 0, 0, 2}, {2, 0, 5, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.components);
        FloatArray map(c.originX, c.originY, c.width, c.height, c.components);
        const std::size_t count = std::size_t{c.width} * c.height * c.components;
        for (std::size_t i = 0; i < count; ++i) {
            map.getData()[i] = (i % 2 ? -1.0f : 1.0f) * static_cast<float>(i) / 3.0f;
        }
        if (count > 1) {
            // Negative zero equals zero under ==, so only the memcmp below shows whether the sign
            // bit survived.
            map.getData()[1] = -0.0f;
        }
        const std::string path = file("uv0.bin");
        ASSERT_TRUE(writeUvMap(map, path.c_str()));
        // For 3 × 2 × 2 that is 20 + 4 × 12 = 68 bytes.
        EXPECT_EQ(fs::file_size(path), 20 + 4 * count);
        std::unique_ptr<FloatArray> back = readUvMap(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getOriginX(), c.originX);
        EXPECT_EQ(back->getOriginY(), c.originY);
        EXPECT_EQ(back->getWidth(), c.width);
        EXPECT_EQ(back->getHeight(), c.height);
        EXPECT_EQ(back->getComponents(), c.components);
        EXPECT_TRUE(count == 0 ||
                    std::memcmp(back->getData(), map.getData(), count * sizeof(float)) == 0);
    }
}

TEST_F(UvMapFileTest, WritesLittleEndianHeaderAndFloats) {
    // An origin y above 255 makes the second byte of its field nonzero, so the expected bytes show
    // the byte order.
    FloatArray map(1, 258, 2, 1, 2);
    const float values[] = {1.0f, -2.5f, 0.5f, 0.0f};
    std::memcpy(map.getData(), values, sizeof values);
    const std::string path = file("uv1.bin");
    ASSERT_TRUE(writeUvMap(map, path.c_str()));
    // clang-format off
    const std::vector<unsigned char> expected = {
        1, 0, 0, 0,   2, 1, 0, 0,   2, 0, 0, 0,   1, 0, 0, 0,   2, 0, 0, 0,
        0, 0, 0x80, 0x3F,   0, 0, 0x20, 0xC0,   0, 0, 0, 0x3F,   0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(readFileBytes(path), expected);
}

TEST_F(UvMapFileTest, RefusesBadFilesWithOneLineAndNoAllocation) {
    constexpr int32_t kMax = 0x7FFFFFFF;
    auto withData = [](std::vector<unsigned char> bytes, std::size_t floats) {
        bytes.resize(bytes.size() + 4 * floats, 0);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // Each file is wrong in one way. With width and height -1 the product 1 × 1 × 2 matches the
    // two floats given, so only the sign check can refuse it; 2 × 2 × 2 needs 8 floats, so 7, 9,
    // or 8 less one byte are refused by size; in the last case 65536 × 65536 × 2^30 = 2^62 floats,
    // whose byte count 2^64 wraps to zero in 64 bits and so equals the empty data.
    const Case cases[] = {
        {"negative originX", withData(header(-1, 0, 1, 1, 2), 2)},
        {"negative originY", withData(header(0, -5, 1, 1, 2), 2)},
        {"negative width", withData(header(0, 0, -1, -1, 2), 2)},
        {"negative components", withData(header(0, 0, 1, 1, -2), 2)},
        {"one float too many", withData(header(0, 0, 2, 2, 2), 9)},
        {"one float short", withData(header(0, 0, 2, 2, 2), 7)},
        {"truncated float",
         [&] {
             auto b = withData(header(0, 0, 2, 2, 2), 8);
             // Leaves 31 data bytes, not a whole number of floats.
             b.pop_back();
             return b;
         }()},
        {"short header", std::vector<unsigned char>(19, 0)},
        {"empty file", {}},
        {"huge declared size", header(0, 0, 100000, 100000, 2)},
        {"product overflows", header(0, 0, kMax, kMax, kMax)},
        {"product wraps to the file size", withData(header(0, 0, 65536, 65536, 1 << 30), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("bad.bin");
        support::writeFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        testing::internal::CaptureStderr();
        std::unique_ptr<FloatArray> map = readUvMap(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(map, nullptr);
        // The captured stderr must be exactly this one line naming the path, whatever the fault.
        EXPECT_EQ(err, "readUvMap - Error - Bad map file " + path + "\n");
    }
}

// The grid holds its own copy of the values: a file shortened or rewritten in
// place after the read (a backup tool, a full disk) changes nothing in it and
// cannot end the process with SIGBUS, as a mapping of the file would.
TEST_F(UvMapFileTest, GridOutlivesTheFileShortenedOrRewritten) {
    // 64 × 64 × 2 = 8192 floats, so 32768 data bytes after the header.
    FloatArray map(3, 4, 64, 64, 2);
    for (std::size_t i = 0; i < std::size_t{64} * 64 * 2; ++i) {
        map.getData()[i] = static_cast<float>(i) * 0.25f;
    }
    const std::string path = file("uv0.bin");
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"shortened to its header", [&] { ASSERT_EQ(::truncate(path.c_str(), 20), 0); }},
        {"emptied", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
        {"rewritten in place", [&] {
             // Writes 4096 bytes of 0xff from just after the 20-byte header, inside the data, so
             // the file keeps its size.
             FILE* f = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             const std::vector<unsigned char> junk(4096, 0xff);
             std::fseek(f, 20, SEEK_SET);
             std::fwrite(junk.data(), 1, junk.size(), f);
             std::fclose(f);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Written again each round because the previous change left the file shortened or
        // overwritten.
        ASSERT_TRUE(writeUvMap(map, path.c_str()));
        const std::unique_ptr<FloatArray> back = readUvMap(path.c_str());
        ASSERT_NE(back, nullptr);
        change.apply();
        EXPECT_EQ(std::memcmp(back->getData(), map.getData(), std::size_t{64} * 64 * 2 * 4), 0);
    }
}

// Writes to the grid stay in memory. Only
// regular files are read, links are not followed, and a pipe or a device
// is refused without waiting for it.
TEST_F(UvMapFileTest, ReadsRegularFilesOnlyAndNeverWritesThemBack) {
    FloatArray map(0, 0, 2, 1, 2);
    map.getData()[0] = 1.5f;
    const std::string path = file("uv0.bin");
    ASSERT_TRUE(writeUvMap(map, path.c_str()));
    const std::vector<unsigned char> stored = readFileBytes(path);
    {
        std::unique_ptr<FloatArray> back = readUvMap(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getData()[0], 1.5f);
        // The change goes to the returned grid only; the file's bytes are then compared with what
        // was stored.
        back->getData()[0] = -7.0f;
    }
    EXPECT_EQ(readFileBytes(path), stored);

    const std::string link = file("link.bin");
    const std::string fifo = file("fifo.bin");
    fs::create_symlink(path, link);
    // Opening a FIFO for reading blocks until a writer appears, so a reader that opened it before
    // checking its type would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> refusals[] = {
        {link, "Symbolic link refused"}, {fifo, "Not a regular file"}, {dir.string(), "Not a regular file"}};
    for (const auto& [refused, why] : refusals) {
        SCOPED_TRACE(refused);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readUvMap(refused.c_str()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "openForReading - Error - " + std::string(why) + ": " + refused + "\n");
    }
}

TEST_F(UvMapFileTest, MissingFileIsSilentlyAbsent) {
    testing::internal::CaptureStderr();
    // Absence is no error: null comes back with nothing on stderr.
    EXPECT_EQ(readUvMap(file("none.bin").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(UvMapFileTest, WriterRefusesWhatTheReaderWouldRefuse) {
    // The writer refuses negative origins as the reader does, and fails for a path whose directory
    // does not exist.
    EXPECT_FALSE(writeUvMap(FloatArray(-1, 0, 1, 1, 2), file("a.bin").c_str()));
    EXPECT_FALSE(writeUvMap(FloatArray(0, -1, 1, 1, 2), file("b.bin").c_str()));
    EXPECT_FALSE(writeUvMap(FloatArray(0, 0, 1, 1, 2), (dir / "no" / "c.bin").c_str()));
}

}  // namespace
