// The scene builder: scaling, thumbnails, masks and the room files it writes.
// Over 450 lines: each stage's cases use the same small built scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/Rounding.h"
#include "common/XMLObject.h"
#include "creation/Curve.h"
#include "creation/DirectProxy.h"
#include "creation/TestFiles.h"
#include "support/Usage.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLabels[] = {
    "load and rotate picture   : ", "scale image               : ", "save dummy image          : ",
    "save thumb                : ", "create and save masks     : ", "create and save shadowmap : ",
    "create and save uvmap     : ",
};

// A curve read from XML, so that its attributes (paint, blur, ...) can be set.
std::unique_ptr<Curve> curveOf(const std::string& xml) {
    XMLObject element;
    EXPECT_TRUE(element.loadFromBuffer(xml.c_str()));
    return fromXML(element);
}

// The rectangle x0..x1, y0..y1 as a curve element with the given attributes.
std::string rectangle(float x0, float y0, float x1, float y1, const std::string& attributes = "") {
    std::ostringstream xml;
    xml << "<curve" << attributes << "><point x=\"" << x0 << "\" y=\"" << y0 << "\" /><point x=\""
        << x1 << "\" y=\"" << y0 << "\" /><point x=\"" << x1 << "\" y=\"" << y1
        << "\" /><point x=\"" << x0 << "\" y=\"" << y1 << "\" /></curve>";
    return xml.str();
}

// A picture of one grey level with, when split > 0, the columns from split on
// at another level.
Image twoTonePicture(unsigned width, unsigned height, uint8_t left, uint8_t right, unsigned split) {
    Image picture(width, height, 3, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = picture.getData() + (static_cast<std::size_t>(y) * width + x) * 3;
            std::fill(pixel, pixel + 3, split > 0 && x >= split ? right : left);
        }
    }
    return picture;
}

// Grey vertical stripes 50 columns wide with a slight slope down the rows, so
// that a crop one column off shows (grey, so that JPEG's halved colour
// resolution does not blur them).
Image stripedPicture(unsigned width, unsigned height) {
    Image picture(width, height, 3, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = picture.getData() + (static_cast<std::size_t>(y) * width + x) * 3;
            std::fill(pixel, pixel + 3,
                      static_cast<uint8_t>(((x / 50) % 2 == 0 ? 30 : 210) + y % 16));
        }
    }
    return picture;
}

uint8_t redAt(const Image& image, unsigned x, unsigned y) {
    return image.getData()[(static_cast<std::size_t>(y) * image.getWidth() + x) * image.getDepth()];
}

bool allZero(const Image& image) {
    const std::size_t size =
        static_cast<std::size_t>(image.getWidth()) * image.getHeight() * image.getDepth();
    return std::all_of(image.getData(), image.getData() + size, [](uint8_t b) { return b == 0; });
}

// Largest byte difference between two images of one size and depth.
int largestDifference(const Image& a, const Image& b) {
    const std::size_t size = static_cast<std::size_t>(a.getWidth()) * a.getHeight() * a.getDepth();
    int largest = 0;
    for (std::size_t i = 0; i < size; ++i) {
        largest = std::max(largest, std::abs(a.getData()[i] - b.getData()[i]));
    }
    return largest;
}

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden files (a name starting with '.') anywhere under directory.
std::vector<std::string> hiddenFilesUnder(const std::string& directory) {
    std::vector<std::string> names;
    if (!fs::exists(directory)) {
        return names;
    }
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.') {
            names.push_back(entry.path().string());
        }
    }
    return names;
}

// Whether text is prefix, a non-negative float as a stream writes it by
// default ("0", "0.012", "1.5e-05"), then suffix.
bool isSecondsText(const std::string& text, const std::string& prefix, const std::string& suffix) {
    if (text.size() <= prefix.size() + suffix.size() || text.rfind(prefix, 0) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string number =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (number.find_first_not_of("0123456789.e-") != std::string::npos ||
        !std::isdigit(static_cast<unsigned char>(number[0]))) {
        return false;
    }
    std::istringstream in(number);
    float value = -1.0f;
    in >> value;
    std::ostringstream again;
    again << value;
    return in.eof() && !in.fail() && again.str() == number;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class SceneBuilder : public testing::Test {
protected:
    std::string picture(const Image& image, const std::string& name = "photo.jpg") {
        const std::string path = dir / name;
        EXPECT_TRUE(getImageFile().save(image, path, 95));
        return path;
    }
    std::string room(const std::string& relative) const { return dataDir + "/room/" + relative; }

    // createScene on the "room" scene with default thumbnail 120 x 90; stderr
    // is kept in `log`.
    bool build(const std::string& path, unsigned width, unsigned height, int rotation,
               unsigned thumbWidth = 120, unsigned thumbHeight = 90) {
        std::vector<float> blurs;
        std::vector<int> points;
        for (const std::unique_ptr<Curve>& curve : inclusion) {
            int x = -1;
            int y = -1;
            curve->getColors(x, y);
            blurs.push_back(curve->getBlur());
            points.push_back(x);
            points.push_back(y);
        }
        scales.clear();
        testing::internal::CaptureStderr();
        const bool built =
            builder.createScene(path.c_str(), "room", width, height, thumbWidth, thumbHeight,
                                inclusion, exclusion, mats, blurs, points, rotation, 1.0f, scales);
        log = testing::internal::GetCapturedStderr();
        return built;
    }

    void SetUp() override { fs::create_directories(dataDir); }

    TempDir dir;
    const std::string dataDir = dir / "data";
    DirectProxy builder{dataDir.c_str(), "png", "jpg"};
    CurveList inclusion;
    CurveList exclusion;
    CurveList mats;
    std::vector<float> scales;
    std::string log;
};

}  // namespace

// The photo is turned, fitted into the canvas with its aspect kept and
// centred with truncated offsets; the rest of the canvas is white. The clip
// box of every curve becomes the photo's rectangle.
TEST_F(SceneBuilder, PlacesThePhotoOnTheCanvas) {
    struct Case {
        const char* label;
        unsigned width;
        unsigned height;
        unsigned split;  // first column of the bright part of the photo (0: none)
        int rotation;
        float clip[4];  // minX, minY, maxX, maxY
        // (x, y, bright?) checks of the room picture
        std::vector<std::tuple<unsigned, unsigned, bool>> pixels;
    };
    const Case cases[] = {
        {"1600 x 600: halved, white bands above and below",
         1600,
         600,
         0,
         0,
         {0, 150, 800, 450},
         {{400, 149, true},
          {400, 150, false},
          {0, 0, true},
          {799, 449, false},
          {400, 450, true},
          {799, 599, true}}},
        {"600 x 800 turned a quarter: fills the canvas",
         600,
         800,
         0,
         90,
         {0, 0, 800, 600},
         {{0, 0, false}, {799, 0, false}, {0, 599, false}, {799, 599, false}}},
        {"canvas size: neither scaled nor moved",
         800,
         600,
         400,
         0,
         {0, 0, 800, 600},
         {{399, 300, false}, {400, 300, true}, {0, 0, false}, {799, 599, true}}},
        {"size rounded half up, offset truncated",
         1600,
         601,
         0,
         0,
         {0, 149, 800, 450},
         {{400, 148, true}, {400, 149, false}, {400, 449, false}, {400, 450, true}}},
        {"narrow photo: white bands left and right",
         300,
         600,
         0,
         0,
         {250, 0, 550, 600},
         {{249, 300, true}, {250, 300, false}, {549, 300, false}, {550, 300, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inclusion.clear();
        exclusion.clear();
        inclusion.push_back(curveOf(rectangle(10, 10, 20, 20, " paint=\"true\"")));
        exclusion.push_back(curveOf(rectangle(30, 30, 40, 40)));
        mats.clear();
        mats.push_back(nullptr);
        const std::string path = picture(twoTonePicture(c.width, c.height, 20, 235, c.split));
        ASSERT_TRUE(build(path, 800, 600, c.rotation)) << log;
        for (const CurveList* curves : {&inclusion, &exclusion}) {
            float box[4];
            (*curves)[0]->getClipBox(box[0], box[1], box[2], box[3]);
            EXPECT_EQ(std::vector<float>(box, box + 4), std::vector<float>(c.clip, c.clip + 4));
        }
        const std::unique_ptr<Image> roomPicture = getImageFile().load(room("room.jpg"));
        ASSERT_NE(roomPicture, nullptr);
        EXPECT_EQ(roomPicture->getWidth(), 800u);
        EXPECT_EQ(roomPicture->getHeight(), 600u);
        EXPECT_EQ(roomPicture->getDepth(), 3u);
        for (const auto& [x, y, bright] : c.pixels) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            EXPECT_EQ(redAt(*roomPicture, x, y) > 128, bright);
        }
    }
}

// The thumbnail covers its size and is cropped to its centre: 1000 x 500 for
// 120 x 90 is scaled by 0.18 to 180 x 90 and cropped at (30, 0).
TEST_F(SceneBuilder, CropsTheThumbnailFromTheScaledPhoto) {
    struct Case {
        const char* label;
        unsigned width;
        unsigned height;
        unsigned coverWidth;
        unsigned coverHeight;
        unsigned x;
        unsigned y;
    };
    const Case cases[] = {
        {"wide photo", 1000, 500, 180, 90, 30, 0},
        {"tall photo", 500, 1000, 120, 240, 0, 75},
        {"odd margin halved down", 1010, 500, 182, 90, 31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = picture(stripedPicture(c.width, c.height));
        ASSERT_TRUE(build(path, 800, 600, 0)) << log;
        const std::unique_ptr<Image> thumb = getImageFile().load(room("thumb.jpg"));
        ASSERT_NE(thumb, nullptr);
        ASSERT_EQ(thumb->getWidth(), 120u);
        ASSERT_EQ(thumb->getHeight(), 90u);

        const std::unique_ptr<Image> source = getImageFile().load(path);
        source->scale(c.coverWidth, c.coverHeight);
        Image expected = source->copy();
        expected.crop(c.x, c.y, 120, 90);
        EXPECT_LE(largestDifference(*thumb, expected), 12);
        if (c.x > 0) {
            Image shifted = source->copy();
            shifted.crop(c.x - 1, c.y, 120, 90);
            EXPECT_GT(largestDifference(*thumb, shifted), 40);
        }
    }
}

// No inclusion curves: the directories, the picture files, an all-zero
// exclusion mask and shadow map, no mask or uv file; the progress of the four
// picture steps only.
TEST_F(SceneBuilder, BuildsARoomWithoutSurfaces) {
    const std::string path = picture(twoTonePicture(64, 48, 90, 90, 0));
    builder.setProgress(40.0f);
    ASSERT_TRUE(build(path, 64, 48, 0, 16, 12)) << log;
    EXPECT_EQ(filesIn(dataDir + "/room"),
              (std::vector<std::string>{"mask", "room.jpg", "shadowmap", "thumb.jpg", "uv"}));
    EXPECT_EQ(filesIn(room("mask")), std::vector<std::string>{"exclude.png"});
    EXPECT_TRUE(filesIn(room("uv")).empty());
    const std::unique_ptr<Image> exclude = getImageFile().load(room("mask/exclude.png"));
    const std::unique_ptr<Image> shadow = getImageFile().load(room("shadowmap/shadowmap.png"));
    ASSERT_NE(exclude, nullptr);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(exclude->getDepth(), 1u);
    EXPECT_EQ(shadow->getDepth(), 2u);
    EXPECT_EQ(shadow->getWidth(), 64u);
    EXPECT_EQ(shadow->getHeight(), 48u);
    EXPECT_TRUE(allZero(*exclude));
    EXPECT_TRUE(allZero(*shadow));
    EXPECT_FLOAT_EQ(builder.getProgress(), 10.0f);
    EXPECT_TRUE(scales.empty());
}

// The masks are drawn as soon as the photo's header is read, for where its
// full size would lie on the canvas. A photo more than twice the import size
// is decoded halved by libjpeg: 5761 x 25 becomes 2881 x 13, which lies 4
// rows high on the canvas where the full size would give 3. The masks follow
// the photo as decoded.
TEST_F(SceneBuilder, MasksFollowThePhotoAsDecoded) {
    inclusion.push_back(curveOf(rectangle(10, 10, 790, 590)));
    mats.push_back(curveOf(rectangle(10, 10, 790, 590)));
    exclusion.push_back(curveOf(rectangle(300, 200, 500, 400)));
    ASSERT_TRUE(build(picture(stripedPicture(5761, 25)), 800, 600, 0)) << log;
    float box[4] = {};
    inclusion[0]->getClipBox(box[0], box[1], box[2], box[3]);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 298, 800, 302}));
    struct Case {
        const char* file;
        const Curve& curve;
    };
    const Case cases[] = {{"mask/mask0.png", *inclusion[0]}, {"mask/exclude.png", *exclusion[0]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::unique_ptr<Image> mask = getImageFile().load(room(c.file));
        ASSERT_NE(mask, nullptr);
        Image expected(800, 600, 1, false);
        expected.fillCurve(c.curve);
        EXPECT_EQ(std::vector<uint8_t>(mask->getData(), mask->getData() + 800 * 600),
                  std::vector<uint8_t>(expected.getData(), expected.getData() + 800 * 600));
        EXPECT_EQ(redAt(*mask, 400, 301), 255);
    }
    EXPECT_EQ(hiddenFilesUnder(dataDir + "/room"), std::vector<std::string>{});
}

// Per surface a mask, per textured surface a uv map; progress 2.5 x 4, 5 for
// the exclusion areas, 5 for the masks, 60 for the shadow map and 20/n per uv
// map written.
TEST_F(SceneBuilder, WritesEverySurfaceAndCountsItsProgress) {
    struct Case {
        const char* label;
        int exclusions;
        bool secondIsPaint;
        float progress;
        std::vector<std::string> uvFiles;
    };
    const Case cases[] = {
        {"exclusion, all textured", 1, false, 100.0f, {"uv0.bin", "uv1.bin"}},
        {"no exclusion", 0, false, 95.0f, {"uv0.bin", "uv1.bin"}},
        {"two exclusions, one paint surface", 2, true, 90.0f, {"uv0.bin"}},
    };
    const std::string path = picture(stripedPicture(64, 48));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dataDir + "/room");
        inclusion.clear();
        exclusion.clear();
        mats.clear();
        inclusion.push_back(curveOf(rectangle(4, 4, 30, 40)));
        inclusion.push_back(
            curveOf(rectangle(34, 4, 60, 40, c.secondIsPaint ? " paint=\"true\"" : "")));
        mats.push_back(curveOf(rectangle(4, 4, 30, 40)));
        mats.push_back(curveOf(rectangle(34, 4, 60, 40)));
        for (int i = 0; i < c.exclusions; ++i) {
            exclusion.push_back(curveOf(rectangle(10.0f + 10 * i, 10, 14.0f + 10 * i, 14)));
        }
        ASSERT_TRUE(build(path, 64, 48, 0, 16, 12)) << log;
        EXPECT_EQ(filesIn(room("mask")),
                  (std::vector<std::string>{"exclude.png", "mask0.png", "mask1.png"}));
        EXPECT_EQ(filesIn(room("uv")), c.uvFiles);
        EXPECT_NEAR(builder.getProgress(), c.progress, 1e-4f);
        EXPECT_EQ(scales, std::vector<float>(4, 1.0f));
        const std::unique_ptr<Image> mask = getImageFile().load(room("mask/mask1.png"));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(redAt(*mask, 45, 20), 255);
        EXPECT_EQ(redAt(*mask, 20, 20), 0);
    }
}

// A picture that cannot be read: false at once with progress 0; the four
// directories exist and the first label stays without its result.
TEST_F(SceneBuilder, StopsAtAnUnreadablePicture) {
    writeFile(dir / "broken.jpg", "not a jpeg");
    for (const std::string& path : {dir / "missing.jpg", dir / "broken.jpg"}) {
        SCOPED_TRACE(path);
        builder.setProgress(50.0f);
        EXPECT_FALSE(build(path, 800, 600, 0));
        EXPECT_EQ(builder.getProgress(), 0.0f);
        EXPECT_EQ(log.rfind(kLabels[0], 0), 0u) << log;
        EXPECT_EQ(log.find("OK"), std::string::npos) << log;
        if (path == dir / "missing.jpg") {
            EXPECT_EQ(log, kLabels[0]);  // the codec has nothing to say
        }
        EXPECT_EQ(filesIn(dataDir + "/room"),
                  (std::vector<std::string>{"mask", "shadowmap", "uv"}));
    }
}

// Eight lines: four labels with "OK " or "OK", three timed ones with
// "OK (<seconds>s)", then "Elapsed time : <seconds>s".
TEST_F(SceneBuilder, LogsEightLinesOnStderr) {
    // With a colour point of its own: a surface without one has its reference
    // grey looked up with a message of its own.
    inclusion.push_back(curveOf(rectangle(4, 4, 30, 40, " color-x=\"10\" color-y=\"10\"")));
    mats.push_back(curveOf(rectangle(4, 4, 30, 40)));
    ASSERT_TRUE(build(picture(stripedPicture(64, 48)), 64, 48, 0, 16, 12));
    const std::vector<std::string> lines = linesOf(log);
    ASSERT_EQ(lines.size(), 8u) << log;
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(lines[0], std::string(kLabels[0]) + "OK ");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(lines[i], std::string(kLabels[i]) + "OK");
    }
    for (int i = 4; i < 7; ++i) {
        EXPECT_TRUE(isSecondsText(lines[i], std::string(kLabels[i]) + "OK (", "s)")) << lines[i];
    }
    EXPECT_TRUE(isSecondsText(lines[7], "Elapsed time : ", "s")) << lines[7];
    for (const char* label : kLabels) {
        EXPECT_EQ(std::string(label).size(), 28u) << label;
    }
}

// A uv map that cannot be written fails the build after the timed result of
// its step, without the elapsed time.
TEST_F(SceneBuilder, FailsWhenAUvMapCannotBeWritten) {
    inclusion.push_back(curveOf(rectangle(4, 4, 30, 40, " color-x=\"10\" color-y=\"10\"")));
    mats.push_back(curveOf(rectangle(4, 4, 30, 40)));
    fs::create_directories(room("uv/uv0.bin"));  // a directory where the file goes
    EXPECT_FALSE(build(picture(stripedPicture(64, 48)), 64, 48, 0, 16, 12));
    const std::vector<std::string> lines = linesOf(log);
    ASSERT_EQ(lines.size(), 7u) << log;
    EXPECT_EQ(lines[6].rfind(std::string(kLabels[6]) + "OK (", 0), 0u);
    EXPECT_TRUE(fs::exists(room("shadowmap/shadowmap.png")));
}

// Only the thumbnail's window of the scaled photo is made, byte for byte what
// scaling the whole photo and cropping it gives; the crop of a thin photo no
// longer needs its scaled whole, which would be billions of pixels.
TEST_F(SceneBuilder, MakesOnlyTheThumbnailsWindowOfTheScaledPhoto) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned thumbWidth;
        unsigned thumbHeight;
    };
    const Case cases[] = {
        {1000, 500, 120, 90}, {500, 1000, 120, 90}, {1010, 500, 121, 91},
        {64, 48, 1024, 1024}, {3, 200, 64, 64},     {200, 3, 64, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.thumbWidth
                                        << " x " << c.thumbHeight);
        const std::string path = picture(patternPicture(c.width, c.height));
        ASSERT_TRUE(build(path, 800, 600, 0, c.thumbWidth, c.thumbHeight)) << log;

        std::unique_ptr<Image> expected = getImageFile().load(path);
        const float w = static_cast<float>(c.width);
        const float h = static_cast<float>(c.height);
        const float scale = std::max(static_cast<float>(c.thumbWidth) / w,
                                     static_cast<float>(c.thumbHeight) / h);
        const unsigned coverWidth = roundSizeHalfUp(w * scale);
        const unsigned coverHeight = roundSizeHalfUp(h * scale);
        expected->scale(coverWidth, coverHeight);
        expected->crop((coverWidth - c.thumbWidth) >> 1, (coverHeight - c.thumbHeight) >> 1,
                       c.thumbWidth, c.thumbHeight);
        const std::string reference = dir / "reference.jpg";
        ASSERT_TRUE(getImageFile().save(*expected, reference, 100));
        EXPECT_EQ(readFile(room("thumb.jpg")), readFile(reference));
    }

    const support::Usage before = support::usageNow();
    ASSERT_TRUE(build(picture(patternPicture(4000, 2)), 800, 600, 0, 1024, 1024)) << log;
    const support::Usage after = support::usageNow();
    const std::unique_ptr<Image> thumb = getImageFile().load(room("thumb.jpg"));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getWidth(), 1024u);
    EXPECT_EQ(thumb->getHeight(), 1024u);
    EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 320);
}

namespace {

// Cancels the build at its nth progress report.
class CancellingBuilder : public DirectProxy {
public:
    using DirectProxy::DirectProxy;
    int reportsLeft = 0;

    void addProgress(float amount) override {
        DirectProxy::addProgress(amount);
        if (--reportsLeft == 0) {
            requestCancel();
        }
    }
};

}  // namespace

// A build cancelled at any of its progress reports stops at its next step
// (between stages, between surfaces, inside the per-surface loops) without
// finishing; a build whose reports all pass before the cancel is complete.
TEST_F(SceneBuilder, StopsAtTheNextStepOnceCancelled) {
    inclusion.push_back(curveOf(rectangle(4, 4, 30, 40, " color-x=\"10\" color-y=\"10\"")));
    inclusion.push_back(curveOf(rectangle(34, 4, 60, 40, " color-x=\"40\" color-y=\"10\"")));
    mats.push_back(curveOf(rectangle(4, 4, 30, 40)));
    mats.push_back(curveOf(rectangle(34, 4, 60, 40)));
    exclusion.push_back(curveOf(rectangle(10, 10, 14, 14)));
    const std::string path = picture(stripedPicture(64, 48));
    std::vector<float> blurs(2, 0.8f);
    const std::vector<int> points = {10, 10, 40, 10};
    // 4 picture steps, 1 keep area, 2 masks, 2 shadows, 2 uv maps.
    constexpr int kReports = 11;
    for (int at = 1; at <= kReports + 1; ++at) {
        SCOPED_TRACE(at);
        fs::remove_all(dataDir + "/room");
        CancellingBuilder cancelling(dataDir.c_str(), "png", "jpg");
        cancelling.reportsLeft = at;
        testing::internal::CaptureStderr();
        const bool built =
            cancelling.createScene(path.c_str(), "room", 64, 48, 16, 12, inclusion, exclusion,
                                   mats, blurs, points, 0, 1.0f, scales);
        const std::string stepLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(built, at > kReports);
        EXPECT_EQ(stepLog.find("Elapsed time") != std::string::npos, at > kReports);
        EXPECT_EQ(fs::exists(room("uv/uv1.bin")), at >= kReports);
        // Files written ahead of their turn go with the build.
        EXPECT_EQ(hiddenFilesUnder(dataDir + "/room"), std::vector<std::string>{});
        cancelling.clearCancel();
    }
}
