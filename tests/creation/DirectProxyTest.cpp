/*
 * Tests DirectProxy: its lock-guarded progress counter, its working-directory strings, picture
 * downsizing with limitPictureSize, mask writing with createMasksAux, and the texture-frame slots.
 * The fixture makes a fresh temporary tree with data/room/mask, so writes under dataDir succeed
 * unless a test blocks them. Curves are clipped to a 32×24 raster, and reference masks drawn with
 * Image::fillCurve are compared pixel by pixel with the builder's images and files. The
 * working-directory test changes the process's current directory and restores it before its own
 * temporary directory goes away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "creation/Curve.h"
#include "creation/DirectProxy.h"
#include "creation/TestFiles.h"

namespace {

// Raster size shared by every mask image, and the clip box given to every curve built by
// clippedPolygon.
constexpr unsigned kWidth = 32;
constexpr unsigned kHeight = 24;

// Takes the values two at a time; a trailing odd value is ignored, and an empty vector yields a
// curve with no points.
std::unique_ptr<Curve> clippedPolygon(const std::vector<float>& values) {
    auto curve = std::make_unique<Curve>();
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        curve->addPoint(values[i], values[i + 1]);
    }
    curve->setClipBox(0, 0, kWidth, kHeight);
    return curve;
}

// Single-channel reference mask, rendered the same way the builder is expected to render its
// masks.
Image maskOf(const Curve& curve) {
    Image mask(kWidth, kHeight, 1, false);
    mask.fillCurve(curve);
    return mask;
}

using support::samePixels;

std::unique_ptr<Image> loadPicture(const std::string& path) {
    return getImageFile().load(path);
}

class DirectProxyFiles : public testing::Test {
protected:
    // Only the room scene gets a mask directory, so the "missing" scene below has nowhere to
    // write.
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "data" / "room" / "mask");
        dataDir = dir / "data";
    }

    TempDir dir;
    std::string dataDir;
};

}  // namespace

// Two threads each add 0.25 twenty thousand times. Every partial sum is a multiple of 0.25 and
// exact in float, so the total equals 10000 only if no update is lost.
TEST(DirectProxy, ProgressIsSetAddedAndReadUnderItsLock) {
    DirectProxy builder("data", "png", "jpg");
    EXPECT_EQ(builder.getProgress(), 0.0f);
    builder.setProgress(12.5f);
    builder.addProgress(2.5f);
    EXPECT_EQ(builder.getProgress(), 15.0f);
    builder.setProgress(0.0f);
    auto work = [&builder] {
        for (int i = 0; i < 20000; ++i) {
            builder.addProgress(0.25f);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(builder.getProgress(), 10000.0f);
}

// The builder reads the current directory when it is constructed, so the directory is set before
// each builder is made. A root directory keeps its single "/" rather than gaining a second one,
// and the quoted form wraps the same path in double quotes.
TEST(DirectProxy, WorkingDirectoryEndsWithOneSeparator) {
    const std::filesystem::path previous = std::filesystem::current_path();
    TempDir dir;
    struct Case {
        std::filesystem::path where;
        std::string expected;
        std::string quoted;
    };
    const Case cases[] = {
        {dir.path(), dir.path().string() + "/", "\"" + dir.path().string() + "\""},
        {"/", "/", "\"/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::filesystem::current_path(c.where);
        DirectProxy builder("data", "png", "jpg");
        EXPECT_EQ(std::string(builder.getWorkingDir()), c.expected);
        EXPECT_EQ(std::string(builder.getQuotedWorkingDir()), c.quoted);
    }
    // The current directory is process-wide, so it is restored before dir is removed at the end of
    // the test.
    std::filesystem::current_path(previous);
}

TEST_F(DirectProxyFiles, LimitPictureSizeShrinksRoundingHalfUp) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned maxWidth;
        unsigned maxHeight;
        unsigned outWidth;
        unsigned outHeight;
    };
    const Case cases[] = {
        {30, 20, 12, 12, 12, 8},   // s = 0.4
        {10, 5, 3, 3, 3, 2},       // 1.5 rounds up
        {7, 5, 3, 3, 3, 2},        // s = 3/7
        {9, 4, 9, 4, 9, 4},        // exactly at the limit: kept
        {5, 3, 2880, 2880, 5, 3},  // smaller: kept, re-encoded
    };
    // The scale is min(maxWidth/width, maxHeight/height), and sizes round half up. For 10×5 into
    // 3×3, s=0.3 gives 3×1.5, which rounds to 3×2.
    DirectProxy builder(dataDir.c_str(), "png", "jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string source = dir / "source.png";
        const std::string destination = dir / "copy.png";
        ASSERT_TRUE(getImageFile().save(patternPicture(c.width, c.height), source, 60));
        // Removing the old copy ensures that the load below reads this case's output, not the
        // previous case's.
        std::filesystem::remove(destination);
        EXPECT_TRUE(
            builder.limitPictureSize(source.c_str(), destination.c_str(), c.maxWidth, c.maxHeight));
        std::unique_ptr<Image> copy = loadPicture(destination);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getWidth(), c.outWidth);
        EXPECT_EQ(copy->getHeight(), c.outHeight);
        // Only copies kept at their original size are compared pixel by pixel with the pattern.
        if (c.outWidth == c.width) {
            EXPECT_TRUE(samePixels(*copy, patternPicture(c.width, c.height)));
        }
    }
}

// Random bytes, an empty file, a 20-byte header, a broken PNG, valid JPEG data under a .gif name,
// a missing file, and a header claiming 40000×40000 must each return false and leave no
// destination file.
TEST_F(DirectProxyFiles, LimitPictureSizeRefusesWhatCannotBeDecoded) {
    DirectProxy builder(dataDir.c_str(), "png", "jpg");
    const std::string jpeg = dir / "good.jpg";
    ASSERT_TRUE(writeJpegFile(jpeg, 64, 48));
    const std::string whole = readFile(jpeg);
    writeFile(dir / "noise.jpg", std::string(300, '\x5a'));
    writeFile(dir / "empty.jpg", "");
    writeFile(dir / "header.jpg", whole.substr(0, 20));
    writeFile(dir / "noise.png", "\x89PNG\r\n\x1a\n garbage");
    writeFile(dir / "picture.gif", whole);
    writeFile(dir / "huge.jpg", withJpegSize(whole, 40000, 40000));
    for (const char* name : {"noise.jpg", "empty.jpg", "header.jpg", "noise.png", "picture.gif",
                             "missing.jpg", "huge.jpg"}) {
        SCOPED_TRACE(name);
        const std::string destination = dir / "out.jpg";
        EXPECT_FALSE(builder.limitPictureSize((dir / name).c_str(), destination.c_str(), 10, 10));
        EXPECT_FALSE(exists(destination));
    }
    // A picture cut short still decodes (as far as it goes) or is refused;
    // either way the process goes on.
    writeFile(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    builder.limitPictureSize((dir / "cut.jpg").c_str(), (dir / "cut-copy.jpg").c_str(), 10, 10);
}

// Each inclusion curve becomes masks[i] and mask<i>.png. The exclusion curves are merged by pixel
// maximum into exclusionMask and exclude.png. Success prints nothing to stdout.
TEST_F(DirectProxyFiles, CreateMasksAuxWritesEveryMaskAndTheExclusionUnion) {
    DirectProxy builder(dataDir.c_str(), "png", "jpg");
    CurveList inclusion;
    inclusion.push_back(clippedPolygon({2, 2, 20, 3, 18, 20, 3, 15}));
    inclusion.push_back(clippedPolygon({10, 10, 30, 10, 30, 22}));
    // A curve with no points still yields an all-zero mask, written as mask2.png.
    inclusion.push_back(clippedPolygon({}));
    CurveList exclusion;
    exclusion.push_back(clippedPolygon({5, 5, 12, 5, 12, 12, 5, 12}));
    // The second exclusion square overlaps the first on half-pixel coordinates, so the union check
    // depends on taking the maximum rather than overwriting.
    exclusion.push_back(clippedPolygon({8.5f, 8.5f, 16.5f, 8.5f, 16.5f, 16.5f, 8.5f, 16.5f}));
    std::vector<std::unique_ptr<Image>> masks;
    Image exclusionMask(kWidth, kHeight, 1, false);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(builder.createMasksAux(inclusion, exclusion, kWidth, kHeight, "room", masks,
                                       exclusionMask));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // 10 is 5 for the exclusion step plus 5 shared across the three inclusion masks.
    EXPECT_FLOAT_EQ(builder.getProgress(), 10.0f);

    Image expectedUnion = maskOf(*exclusion[0]);
    expectedUnion.maximum(maskOf(*exclusion[1]));
    EXPECT_TRUE(samePixels(exclusionMask, expectedUnion));
    std::unique_ptr<Image> exclude = loadPicture(dataDir + "/room/mask/exclude.png");
    ASSERT_NE(exclude, nullptr);
    EXPECT_TRUE(samePixels(*exclude, expectedUnion));

    ASSERT_EQ(masks.size(), 3u);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(i);
        const Image expected = maskOf(*inclusion[i]);
        EXPECT_TRUE(samePixels(*masks[i], expected));
        std::unique_ptr<Image> file =
            loadPicture(dataDir + "/room/mask/mask" + std::to_string(i) + ".png");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(samePixels(*file, expected));
    }
}

TEST_F(DirectProxyFiles, CreateMasksAuxWritesAnEmptyExclusionMaskWithoutExclusionCurves) {
    DirectProxy builder(dataDir.c_str(), "png", "jpg");
    CurveList inclusion;
    inclusion.push_back(clippedPolygon({2, 2, 20, 3, 18, 20}));
    std::vector<std::unique_ptr<Image>> masks;
    Image exclusionMask(kWidth, kHeight, 1, false);
    EXPECT_TRUE(
        builder.createMasksAux(inclusion, {}, kWidth, kHeight, "room", masks, exclusionMask));
    EXPECT_FLOAT_EQ(builder.getProgress(), 5.0f);
    std::unique_ptr<Image> exclude = loadPicture(dataDir + "/room/mask/exclude.png");
    ASSERT_NE(exclude, nullptr);
    EXPECT_TRUE(samePixels(*exclude, Image(kWidth, kHeight, 1, false)));
    EXPECT_EQ(masks.size(), 1u);
}

TEST_F(DirectProxyFiles, CreateMasksAuxStopsAtTheFileItCannotWrite) {
    struct Case {
        const char* scene;
        const char* blockedFile;  // made a directory so that it cannot be written
        std::string message;
        std::size_t masksKept;
        float progress;
    };
    // In the "missing" scene, exclude.png is the first write and it fails after 5 of progress,
    // with no masks kept. In room, mask0 adds 5/3 once written, while mask1 is already in masks
    // when its write fails, so two masks are kept and progress stays at 5+5/3.
    const Case cases[] = {
        {"missing", nullptr,
         "DirectProxy::createMasksAux - Error - Can't write file " + dataDir +
             "/missing/mask/exclude.png\n",
         0, 5.0f},
        {"room", "mask1.png",
         "DirectProxy::createMasksAux - Error - Can't write png file " + dataDir +
             "/room/mask/mask1.png\n",
         2, 5.0f + 5.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        if (c.blockedFile != nullptr) {
            // A directory in place of the file makes that one png write fail.
            std::filesystem::create_directory(dataDir + "/" + c.scene + "/mask/" + c.blockedFile);
        }
        DirectProxy builder(dataDir.c_str(), "png", "jpg");
        CurveList inclusion;
        for (int i = 0; i < 3; ++i) {
            inclusion.push_back(clippedPolygon({2, 2, 20, 3, 18, 20}));
        }
        CurveList exclusion;
        exclusion.push_back(clippedPolygon({5, 5, 12, 5, 12, 12}));
        std::vector<std::unique_ptr<Image>> masks;
        Image exclusionMask(kWidth, kHeight, 1, false);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(builder.createMasksAux(inclusion, exclusion, kWidth, kHeight, c.scene, masks,
                                            exclusionMask));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(masks.size(), c.masksKept);
        EXPECT_FLOAT_EQ(builder.getProgress(), c.progress);
        // Work stops at the first failed write, so no later mask file appears.
        EXPECT_FALSE(exists(dataDir + "/" + c.scene + "/mask/mask2.png"));
    }
}

// The texture-frame slots reach their free functions: uv maps under dataDir
// with the builder's progress, 20 shared by the maps of all masks.
TEST_F(DirectProxyFiles, TextureFrameSlotsWriteUnderTheDataDirectory) {
    // The fixture creates only the mask directory, so the uv directory is made here.
    std::filesystem::create_directories(dir.path() / "data" / "room" / "uv");
    DirectProxy builder(dataDir.c_str(), "png", "jpg");
    CurveList inclusion;
    CurveList mats;
    inclusion.push_back(clippedPolygon({2, 2, 12, 2, 12, 12, 2, 12}));
    inclusion.push_back(clippedPolygon({14, 2, 24, 2, 24, 12, 14, 12}));
    mats.push_back(clippedPolygon({2, 2, 12, 2, 12, 12, 2, 12}));
    mats.push_back(clippedPolygon({14, 2, 24, 2, 24, 12, 14, 12}));
    EXPECT_TRUE(builder.propagateMatCurves(inclusion, mats));
    EXPECT_TRUE(builder.alignMatCurves(inclusion, mats, kWidth, kHeight, 1, 1));
    std::vector<std::unique_ptr<Image>> masks;
    masks.push_back(std::make_unique<Image>(maskOf(*inclusion[0])));
    std::vector<float> scales;
    EXPECT_TRUE(builder.createUVMaps(masks, inclusion, mats, "room", 1.0f, scales));
    // Only one mask is passed, so only uv0.bin is written: a 20-byte header plus 8 bytes per pixel
    // of the 32×24 raster.
    EXPECT_EQ(std::filesystem::file_size(dataDir + "/room/uv/uv0.bin"),
              20u + 8u * kWidth * kHeight);
    EXPECT_FALSE(exists(dataDir + "/room/uv/uv1.bin"));
    EXPECT_FLOAT_EQ(builder.getProgress(), 20.0f);
    // Four scale entries are expected, each 1.0.
    EXPECT_EQ(scales, std::vector<float>(4, 1.0f));
}
