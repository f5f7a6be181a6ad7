// The photo as the surface finder reads it: the EXIF orientation of a JPEG
// file, and the picture turned by it.
#include <gtest/gtest.h>

#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"
#include "host/app/UprightPhoto.h"

namespace {

// An APP1 EXIF block holding one orientation entry, in either byte order.
std::string exifBlock(int orientation, bool little) {
    // u16 and u32 write integers in the block's byte order. For example, 42 becomes 2A 00
    // little-endian and 00 2A big-endian, and u32 is two u16 halves with the low half first when
    // little.
    const auto u16 = [little](unsigned v) {
        return little ? std::string{char(v & 0xff), char(v >> 8)}
                      : std::string{char(v >> 8), char(v & 0xff)};
    };
    const auto u32 = [little, &u16](unsigned v) {
        return little ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
    };
    // The TIFF part is a byte-order mark, the number 42, an offset of 8 to the first entry
    // directory and an entry count of one.
    std::string tiff = little ? std::string("II") : std::string("MM");
    tiff += u16(42) + u32(8) + u16(1);
    // The entry is tag 0x0112, type 3 and count 1, followed by the 16-bit value padded with zero
    // to four bytes; the next-directory offset of 0 ends the chain.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    tiff += u32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 header bytes plus 26 TIFF
    // bytes plus 2 gives 34.
    const unsigned length = static_cast<unsigned>(payload.size() + 2);
    return std::string{char(0xFF), char(0xE1), char(length >> 8), char(length & 0xff)} + payload;
}

// Inserts the block right after the two-byte start-of-image marker, leaving the rest of the file
// as it was.
std::string withExif(const std::string& jpeg, int orientation, bool little) {
    return jpeg.substr(0, 2) + exifBlock(orientation, little) + jpeg.substr(2);
}

TEST(UprightPhoto, ReadsTheExifOrientation) {
    hosttest::TemporaryTree tree;
    const std::string plain = tree.path + "/plain.jpg";
    ASSERT_TRUE(hosttest::writeImage(plain, hosttest::gradientPhoto(40, 20)));
    const std::string jpeg = hosttest::readFile(plain);
    struct Case {
        const char* name;
        std::string bytes;
        int orientation;
    };
    // A value of 9, a file cut to 20 bytes and plain text all read as 1, the same as a file with
    // no EXIF block.
    const Case cases[] = {
        {"no EXIF block", jpeg, 1},
        {"little-endian 6", withExif(jpeg, 6, true), 6},
        {"big-endian 8", withExif(jpeg, 8, false), 8},
        {"mirrored 2", withExif(jpeg, 2, true), 2},
        {"out of range", withExif(jpeg, 9, true), 1},
        {"cut short", withExif(jpeg, 6, true).substr(0, 20), 1},
        {"not a JPEG", "plain text", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpegOrientation(c.bytes), c.orientation);
    }
}

TEST(UprightPhoto, TurnsThePhotoAsItsFileOrTheEditorSays) {
    hosttest::TemporaryTree tree;
    const std::string plain = tree.path + "/plain.jpg";
    ASSERT_TRUE(hosttest::writeImage(plain, hosttest::gradientPhoto(40, 20)));
    hosttest::writeFile(tree.path + "/turned.jpg", withExif(hosttest::readFile(plain), 6, true));
    struct Case {
        const char* name;
        std::string file;
        PhotoTurn turn;
        unsigned width;
        unsigned height;
    };
    // From a 40x20 gradient, EXIF orientation 6 and an editor turn of 270 swap width and height,
    // and 180 keeps them. A default PhotoTurn follows the file, while a given turn overrides its
    // EXIF value.
    const Case cases[] = {
        {"as stored", "plain.jpg", {}, 40, 20},
        {"EXIF turns a quarter", "turned.jpg", {}, 20, 40},
        {"the editor's turn instead of EXIF", "turned.jpg", {false, 180}, 40, 20},
        {"the editor's quarter turn", "plain.jpg", {false, 270}, 20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UprightPhoto photo;
        std::string error;
        ASSERT_TRUE(readUprightPhoto(tree.path + "/" + c.file, 800, c.turn, photo, error)) << error;
        EXPECT_EQ(photo.fullWidth, c.width);
        EXPECT_EQ(photo.fullHeight, c.height);
        EXPECT_EQ(photo.picture->getWidth(), c.width);
        EXPECT_EQ(photo.picture->getHeight(), c.height);
    }
    UprightPhoto photo;
    std::string error;
    // A missing file makes the read fail and leaves an error containing cannot read.
    EXPECT_FALSE(readUprightPhoto(tree.path + "/missing.jpg", 800, {}, photo, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
