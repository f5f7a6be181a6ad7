/*
 * Tests the shared image reader and writer returned by getImageFile(), which picks JPEG or PNG
 * only from the ending of the file name, ignoring case. Each test saves small gradient pictures
 * into its own temporary directory. It then checks the written bytes, the size or pixels read
 * back, or the exact error text on stderr. Further cases cover depth conversion on save, failed
 * writes that must leave the old file and no temporary behind, links planted at the target name,
 * and refusal to read FIFOs and devices.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/ImageFile.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using support::pixels;
using support::readFileBytes;

// A smooth picture: channel k of pixel (x, y) is x * 6 + y * 5 + k * 30 (below 256 up to 16 x 8).
std::unique_ptr<Image> makePicture(unsigned width, unsigned height, unsigned depth) {
    // Bytes go row by row, then pixel, then channel. For example, channel 1 of pixel (3, 2) is 18
    // + 10 + 30 = 58. At the largest size used, 16 x 8 x 4, the top value is 90 + 35 + 90 = 215,
    // so the cast never wraps.
    auto image = std::make_unique<Image>(width, height, depth, false);
    uint8_t* data = image->getData();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned k = 0; k < depth; ++k) {
                *data++ = static_cast<uint8_t>(x * 6 + y * 5 + k * 30);
            }
        }
    }
    return image;
}

// A fresh directory for one test, removed afterwards.
class ImageFileTest : public testing::Test {
protected:
    // The fixture reads the directory path once; path() joins a bare name onto it, so every file a
    // test makes lands in that directory.
    void SetUp() override { directory = temp.path(); }
    std::string path(const std::string& name) const { return (directory / name).string(); }

    TempDir temp{"imagefile"};
    fs::path directory;
};

TEST_F(ImageFileTest, ChoosesCodecByEndingIgnoringCase) {
    enum Type { kJpeg, kPng, kUnknown };
    struct Case {
        const char* name;
        Type type;
    };
    // "photojpg" counts as JPEG because only the ending is compared, with no dot needed.
    // "mask.png.bak" is unknown because its ending is ".bak".
    const Case cases[] = {
        {"photo.JPG", kJpeg},      {"photo.Jpeg", kJpeg},      {"photo.jpeg", kJpeg},
        {"photojpg", kJpeg},       {"mask.PNG", kPng},         {"mask.png", kPng},
        {"picture.gif", kUnknown}, {"mask.png.bak", kUnknown},
    };
    const std::unique_ptr<Image> picture = makePicture(4, 8, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        // For an unknown name, save returns false. The next assertion and the kUnknown branch
        // still require an empty file to be left at the name.
        EXPECT_EQ(getImageFile().save(*picture, file, 90), c.type != kUnknown);
        ASSERT_TRUE(fs::exists(file));
        const Bytes written = readFileBytes(file);
        const std::unique_ptr<Image> loaded = getImageFile().load(file);
        switch (c.type) {
            case kJpeg:
                ASSERT_GE(written.size(), 2u);
                // 0xFF 0xD8 is the JPEG start-of-image marker.
                EXPECT_EQ(written[0], 0xff);
                EXPECT_EQ(written[1], 0xd8);
                break;
            case kPng:
                ASSERT_GE(written.size(), 4u);
                // Bytes 1 to 3 of the PNG signature spell "PNG".
                EXPECT_EQ(std::string(written.begin() + 1, written.begin() + 4), "PNG");
                break;
            case kUnknown:
                EXPECT_TRUE(written.empty());
                EXPECT_EQ(loaded, nullptr);
                // load returned null here, so the size checks below are skipped.
                continue;
        }
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getWidth(), 4u);
        EXPECT_EQ(loaded->getHeight(), 8u);
        EXPECT_EQ(loaded->getDepth(), 3u);
    }
}

// Only the name decides: PNG content under a GIF name is not read.
TEST_F(ImageFileTest, LoadIgnoresContentOfUnknownName) {
    const std::unique_ptr<Image> picture = makePicture(4, 8, 3);
    ASSERT_TRUE(getImageFile().save(*picture, path("a.png"), 60));
    // The copy holds valid PNG bytes, so only its .gif name can make load return null.
    fs::copy_file(path("a.png"), path("a.gif"));
    EXPECT_EQ(getImageFile().load(path("a.gif")), nullptr);
}

// Names shorter than the endings they are compared with are of no known type.
TEST_F(ImageFileTest, ShortRelativeNamesAreNotMistaken) {
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    const std::unique_ptr<Image> picture = makePicture(4, 8, 3);
    EXPECT_FALSE(getImageFile().save(*picture, "pg", 90));
    EXPECT_FALSE(getImageFile().save(*picture, "", 90));
    // "png" is exactly as long as the ending, so it still counts as a PNG name.
    EXPECT_TRUE(getImageFile().save(*picture, "png", 90));
    EXPECT_TRUE(getImageFile().save(*picture, "jpg", 90));
    EXPECT_NE(getImageFile().load("png"), nullptr);
    fs::current_path(previous);
}

TEST_F(ImageFileTest, SavesDepth4AsJpegFromFirstThreeChannels) {
    const std::unique_ptr<Image> rgba = makePicture(16, 8, 4);
    ASSERT_TRUE(getImageFile().save(*rgba, path("render.jpg"), 100));
    const std::unique_ptr<Image> loaded = getImageFile().load(path("render.jpg"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getDepth(), 3u);
    const std::unique_ptr<Image> rgb = makePicture(16, 8, 3);
    const Bytes expected = pixels(*rgb);
    const Bytes actual = pixels(*loaded);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // JPEG is lossy even at quality 100, so each byte may differ by up to 3.
        EXPECT_NEAR(actual[i], expected[i], 3) << "byte " << i;
    }
}

TEST_F(ImageFileTest, SavesDepth2AsGreyWithAlphaPng) {
    const std::unique_ptr<Image> shadow = makePicture(5, 3, 2);
    ASSERT_TRUE(getImageFile().save(*shadow, path("shadow.png"), 60));
    // Offset 25 is 8 signature bytes, plus 4 length and 4 "IHDR" bytes, plus 4 width and 4 height
    // bytes, plus 1 bit-depth byte.
    EXPECT_EQ(readFileBytes(path("shadow.png"))[25], 4);  // IHDR colour type: grey with alpha
    const std::unique_ptr<Image> loaded = getImageFile().load(path("shadow.png"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getDepth(), 2u);
    // PNG is lossless, so the bytes must match exactly.
    EXPECT_EQ(pixels(*loaded), pixels(*shadow));
}

TEST_F(ImageFileTest, ReportsFilesItCannotOpenOrWrite) {
    const std::unique_ptr<Image> picture = makePicture(4, 8, 3);
    // The parent directory does not exist, so both the read and the write fail.
    const std::string missing = path("no-such-directory/photo.jpg");
    EXPECT_EQ(getImageFile().load(missing), nullptr);
    EXPECT_FALSE(getImageFile().save(*picture, missing, 90));

    // Data the disk does not take (here: beyond the file size limit): the
    // codec or the final flush notices, and the old file stays as it was.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // test process.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{64, limit.rlim_max};
    for (const char* name : {"full.png", "full.jpg"}) {
        SCOPED_TRACE(name);
        // "old" is 3 bytes, well below the limit, so the test can check that it survives.
        support::writeFile(path(name), "old");
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The failing save prints an error; capturing stderr keeps it out of the test output and
        // discards it.
        testing::internal::CaptureStderr();
        const bool saved = getImageFile().save(*picture, path(name), 90);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_FALSE(saved);
        EXPECT_EQ(support::readFile(path(name)), "old");
    }
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // The directory must not be empty, or the loop below would pass without checking anything.
    EXPECT_EQ(fs::directory_iterator(directory) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(directory)) {
        // rfind with position 0 tests whether the name starts with the prefix; npos means it does
        // not.
        EXPECT_EQ(entry.path().filename().string().rfind(".roomtint-", 0), std::string::npos)
            << "a temporary file was left: " << entry.path();
    }

    testing::internal::CaptureStderr();
    // A depth-2 picture is rejected for JPEG before anything is written.
    EXPECT_FALSE(getImageFile().save(*makePicture(4, 8, 2), path("grey.jpg"), 90));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "writeJpeg - Error - Depth must be 1 or 3 (here 2)\n");
}

// A link planted at the name is replaced by the picture, never written
// through; reading follows a link (the user's own pictures may be links) but
// refuses a FIFO or a device without blocking.
TEST_F(ImageFileTest, SavesOverALinkAndReadsOnlyRegularFiles) {
    const std::unique_ptr<Image> picture = makePicture(4, 8, 3);
    const support::OutsideFile outside{path("outside.txt"), "precious"};
    support::writeFile(outside.path, outside.content);
    for (const char* name : {"link.png", "link.jpg"}) {
        SCOPED_TRACE(name);
        // The picture name now links to the outside file. Writing through the link would overwrite
        // "precious".
        support::plantLink(path(name), outside.path);
        EXPECT_TRUE(getImageFile().save(*picture, path(name), 90));
        EXPECT_TRUE(outside.untouched());
        // The name is no longer a link, so the save replaced the link itself.
        EXPECT_FALSE(support::isLink(path(name)));
        const std::unique_ptr<Image> loaded = getImageFile().load(path(name));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getWidth(), 4u);
    }
    // A link to a real picture must still load.
    fs::create_symlink(path("link.png"), path("alias.png"));
    EXPECT_NE(getImageFile().load(path("alias.png")), nullptr);

    ASSERT_TRUE(support::plantFifo(path("fifo.jpg")));
    // /dev/zero is a character device that never reaches end of file; here it is reached through a
    // link.
    fs::create_symlink("/dev/zero", path("zero.jpg"));
    for (const char* name : {"fifo.jpg", "zero.jpg"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        // The test waits here if load opens the FIFO before checking its type.
        EXPECT_EQ(getImageFile().load(path(name)), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "openForReading - Error - Not a regular file: " + path(name) + "\n");
    }
}

TEST_F(ImageFileTest, SharesOneInstance) {
    // Every call returns the same object.
    EXPECT_EQ(&getImageFile(), &getImageFile());
}

}  // namespace
