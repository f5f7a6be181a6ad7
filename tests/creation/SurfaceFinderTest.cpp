// The surface finder on a rendered sample room whose faces are known, and on
// pictures that hold no room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "creation/ForegroundOutline.h"
#include "creation/SurfaceAccuracy.h"
#include "creation/SurfaceFinder.h"
#include "support/Files.h"

namespace {

// Built on the ROOMTINT_SOURCE_DIR macro, so the sample is found from wherever the test runs.
const std::string kBedroom = std::string(ROOMTINT_SOURCE_DIR) + "/samples/rooms/Bedroom";

TEST(SurfaceFinder, FindsTheFacesOfARenderedRoom) {
    // The read is limited to kMaxPictureFileBytes.
    FileHolder file = openForReading(kBedroom + "/photo.jpg", kMaxPictureFileBytes);
    ASSERT_TRUE(file);
    const std::unique_ptr<Image> photo = readJpeg(file.get());
    ASSERT_TRUE(photo);
    SurfaceFinder finder;
    // The photo's own width and height are passed for both size pairs.
    ASSERT_TRUE(finder.setPhoto(photo->getData(), photo->getWidth(), photo->getHeight(),
                                photo->getWidth(), photo->getHeight()));
    const KnownRoom room = knownRoomOfRequest(support::readFile(kBedroom + "/request.xml"));
    ASSERT_EQ(room.faces.size(), 5u);
    // The request's measurements are scaled by the photo width over the room's width.
    const SurfaceAccuracy accuracy =
        measureSurfaces(finder, room, static_cast<double>(photo->getWidth()) / room.width);
    ASSERT_FALSE(accuracy.clickIou.empty());
    std::vector<double> ious = accuracy.clickIou;
    std::sort(ious.begin(), ious.end());
    // Generous bounds: the figures of bench/README.md are the goals.
    EXPECT_GE(ious[ious.size() / 2], 0.9);
    EXPECT_LE(accuracy.pixelError, 0.05);
    // The keep-areas found take the bed and its like off the faces.
    std::vector<double> seen = accuracy.visibleIou;
    // visibleIou must hold exactly one figure for each clickIou figure.
    ASSERT_EQ(seen.size(), ious.size());
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(seen[seen.size() / 2], 0.75);

    // Every proposal is a polygon inside the photo with a quadrilateral.
    const Suggestion found = finder.findSurfaces();
    ASSERT_GE(found.surfaces.size(), 3u);
    for (const auto& surface : found.surfaces) {
        ASSERT_TRUE(surface.has_value());
        EXPECT_GE(surface->outline.size(), 3u);
        // Coordinates may equal the width or height, so points lying on the photo's edge pass.
        for (const PhotoPoint& p : surface->outline) {
            EXPECT_GE(p.x, 0.0);
            EXPECT_LE(p.x, photo->getWidth());
            EXPECT_GE(p.y, 0.0);
            EXPECT_LE(p.y, photo->getHeight());
        }
        EXPECT_TRUE(surface->quad.has_value());
        EXPECT_GE(surface->score, 0.0);
        EXPECT_LE(surface->score, 1.0);
    }
    ASSERT_FALSE(found.keepAreas.empty());
    // The same photo gives the same answer, on a new finder too.
    EXPECT_EQ(suggestionJson(finder.findSurfaces()), suggestionJson(found));
    SurfaceFinder again;
    again.setPhoto(photo->getData(), photo->getWidth(), photo->getHeight(), photo->getWidth(),
                   photo->getHeight());
    EXPECT_EQ(suggestionJson(again.findSurfaces()), suggestionJson(found));
    for (const PhotoPolygon& keep : found.keepAreas) {
        EXPECT_GE(keep.size(), 3u);
        for (const PhotoPoint& p : keep) {
            EXPECT_GE(p.x, 0.0);
            EXPECT_LE(p.x, photo->getWidth());
            EXPECT_GE(p.y, 0.0);
            EXPECT_LE(p.y, photo->getHeight());
        }
    }
}

TEST(SurfaceFinder, PicturesWithoutARoomGiveNoSurfaces) {
    struct Case {
        const char* name;
        int width;
        int height;
        int kind;  // 0 grey, 1 black, 2 noise, 3 soft gradient
    };
    const Case cases[] = {
        {"one pixel", 1, 1, 0},       {"blank grey", 640, 480, 0}, {"black", 800, 600, 1},
        {"noise", 400, 300, 2},       {"soft gradient", 300, 200, 3}, {"one row", 3000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every byte starts at 128, which is the grey case. The generator's fixed seed of 7 makes
        // the noise the same on every run.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * c.height * 3, 128);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            const std::size_t pixel = i / 3;
            switch (c.kind) {
                case 1: rgb[i] = 0; break;
                case 2: rgb[i] = static_cast<std::uint8_t>(random() & 0xff); break;
                // pixel % width is x, so the gradient climbs from 0 to 99 along each row and is
                // the same in every row.
                case 3: rgb[i] = static_cast<std::uint8_t>(pixel % c.width * 100 / c.width); break;
                default: break;
            }
        }
        SurfaceFinder finder;
        ASSERT_TRUE(finder.setPhoto(rgb.data(), c.width, c.height, c.width, c.height));
        const Suggestion found = finder.findSurfaces();
        // The suggestion must still report the photo's width even when it holds no surfaces.
        EXPECT_EQ(found.width, c.width);
        EXPECT_TRUE(found.surfaces.empty());
        // surfacesAt answers with one slot per query point, empty where nothing is found; (-1,0)
        // lies outside the photo.
        const Suggestion at = finder.surfacesAt({{0.5, 0.5}, {-1.0, 0.0}});
        ASSERT_EQ(at.surfaces.size(), 2u);
        EXPECT_FALSE(at.surfaces[0].has_value());
        EXPECT_FALSE(at.surfaces[1].has_value());
        // Three points given as a wall must not yield a quadrilateral on such pictures.
        EXPECT_FALSE(finder.fitQuad({{0, 0}, {1, 0}, {1, 1}}, SurfaceKind::kWall).has_value());
    }
    SurfaceFinder empty;
    // A null photo of size 0 is refused. The finder must then still answer every query with
    // nothing.
    EXPECT_FALSE(empty.setPhoto(nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(empty.findSurfaces().surfaces.empty());
    EXPECT_FALSE(empty.edgePathTo({1, 1}, true).has_value());
}

TEST(SurfaceFinder, AnswersOutsideThePhotoWithNull) {
    FileHolder file = openForReading(kBedroom + "/photo.jpg", kMaxPictureFileBytes);
    ASSERT_TRUE(file);
    const std::unique_ptr<Image> photo = readJpeg(file.get());
    ASSERT_TRUE(photo);
    SurfaceFinder finder;
    finder.setPhoto(photo->getData(), photo->getWidth(), photo->getHeight(), photo->getWidth(),
                    photo->getHeight());
    const Suggestion at =
        finder.surfacesAt({{-5.0, 10.0}, {800.0, 300.0}, {1600.0, 10.0}, {NAN, 3.0}});
    ASSERT_EQ(at.surfaces.size(), 4u);
    EXPECT_FALSE(at.surfaces[0].has_value());
    ASSERT_TRUE(at.surfaces[1].has_value());
    EXPECT_EQ(at.surfaces[1]->kind, SurfaceKind::kWall);
    EXPECT_FALSE(at.surfaces[2].has_value());
    EXPECT_FALSE(at.surfaces[3].has_value());
    const std::string json = suggestionJson(at);
    // rfind starting at position 0 can only match there, so this checks that the JSON begins with
    // the size, the first null and a wall.
    EXPECT_EQ(json.rfind("{\"width\": 1600, \"height\": 1200, \"surfaces\": [null, {\"kind\": \"wall\"", 0), 0u);
    EXPECT_NE(json.find("\"at\": [800, 300]"), std::string::npos);
    // The list must end with the last two empty answers, and surfacesAt must give no keep areas.
    EXPECT_NE(json.find("null, null], \"keepAreas\": []}"), std::string::npos);
}

// Objects on faces: a face lit unevenly (lightness falling across it) holds
// a dark box, a box of its own colour and nothing; only the dark box stands
// out, outlined within a few pixels, and a face beside it stays empty.
TEST(SurfaceFinder, OutlinesWhatDepartsFromAFacesColour) {
    constexpr int kWidth = 400, kHeight = 300;
    struct Case {
        const char* name;
        int shade;  // the box's grey, or -1 for none
        std::size_t objects;
    };
    const Case cases[] = {{"dark box", 60, 1}, {"box of the face's colour", -2, 0}, {"none", -1, 0}};
    const PhotoPolygon face{{0, 0}, {250, 0}, {250, 300}, {0, 300}};
    const PhotoPolygon beside{{250, 0}, {400, 0}, {400, 300}, {250, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // 200 at the left to 150 at the right, slightly bluish.
                const int grey = x < 250 ? 200 - x * 50 / 250 : 120;
                int value = grey;
                const bool inBox = x >= 80 && x < 160 && y >= 150 && y < 250;
                if (inBox && c.shade >= 0) {
                    value = c.shade;
                } else if (inBox && c.shade == -2) {
                    value = grey + 2;
                }
                std::uint8_t* p = &rgb[(y * kWidth + x) * 3];
                p[0] = static_cast<std::uint8_t>(value);
                p[1] = static_cast<std::uint8_t>(value);
                // Blue is 10 above red and green, capped at 255.
                p[2] = static_cast<std::uint8_t>(std::min(255, value + 10));
            }
        }
        const std::vector<PhotoPolygon> objects =
            outlineObjectsOnFaces(rgb.data(), kWidth, kHeight, {face, beside},
                                  ObjectThresholds{}, 400.0, 1.0);
        ASSERT_EQ(objects.size(), c.objects);
        if (c.objects == 1) {
            double x0 = kWidth, x1 = 0, y0 = kHeight, y1 = 0;
            for (const PhotoPoint& p : objects[0]) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            // The box covers x 80..159 and y 150..249, so its outline's extremes should lie near
            // 80, 160, 150 and 250, within 3 pixels.
            EXPECT_NEAR(x0, 80, 3);
            EXPECT_NEAR(x1, 160, 3);
            EXPECT_NEAR(y0, 150, 3);
            EXPECT_NEAR(y1, 250, 3);
        }
    }
}

}  // namespace
