// Rooms in metres, checked by hand: a box room seen by a known camera, its
// surfaces' outlines and quadrilaterals projected exactly, so that planes,
// the scale from the ceiling height, areas and a door's height are known.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/RoomGeometry.h"
#include "creation/SurfacePlanes.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

namespace rg = room_geometry;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kFocal = 600.0;
// Camera 1.5 m above the floor, ceiling 1.0 m above it (a 2.5 m room), back
// wall 6 m ahead, side walls 2 m to each side; y points down.
constexpr double kFloor = 1.5;
constexpr double kCeiling = -1.0;
constexpr double kBack = 6.0;
constexpr double kSide = 2.0;

RoomCamera camera() {
    RoomCamera c;
    c.focal = kFocal;
    c.centre = {399.5, 299.5};
    return c;
}

PhotoPoint project(double x, double y, double z) {
    return {399.5 + kFocal * x / z, 299.5 + kFocal * y / z};
}

PhotoPolygon polygon(std::initializer_list<Vec3> corners) {
    PhotoPolygon out;
    for (const Vec3& c : corners) {
        out.push_back(project(c.x, c.y, c.z));
    }
    return out;
}

PhotoQuad quad(Vec3 origin, Vec3 u, Vec3 v) {
    const Vec3 c[4] = {origin, origin + u, origin + u + v, origin + v};
    PhotoQuad q;
    for (int i = 0; i < 4; ++i) {
        q[i] = project(c[i].x, c[i].y, c[i].z);
    }
    return q;
}

// Floor, back wall, left wall and a ceiling without quadrilateral (paints
// only), each from z = 2 (in front of the camera) to the back wall.
std::vector<SurfaceOutline> boxRoom() {
    std::vector<SurfaceOutline> s(4);
    s[0].outline = polygon({{-kSide, kFloor, 2}, {kSide, kFloor, 2}, {kSide, kFloor, kBack},
                            {-kSide, kFloor, kBack}});
    s[0].quad = quad({0, kFloor, 3}, {1, 0, 0}, {0, 0, 1});
    s[1].outline = polygon({{-kSide, kCeiling, kBack}, {kSide, kCeiling, kBack},
                            {kSide, kFloor, kBack}, {-kSide, kFloor, kBack}});
    s[1].quad = quad({0, 0, kBack}, {1, 0, 0}, {0, 1, 0});
    s[2].outline = polygon({{-kSide, kCeiling, 2}, {-kSide, kCeiling, kBack},
                            {-kSide, kFloor, kBack}, {-kSide, kFloor, 2}});
    s[2].quad = quad({-kSide, 0, 3}, {0, 0, 1}, {0, 1, 0});
    s[3].outline = polygon({{-kSide, kCeiling, 2}, {kSide, kCeiling, 2},
                            {kSide, kCeiling, kBack}, {-kSide, kCeiling, kBack}});
    return s;
}

// The mask of a polygon on the raster (inside: 255).
Image maskOf(const PhotoPolygon& outline) {
    Image mask(kWidth, kHeight, 1, false);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            mask.getData()[y * kWidth + x] = containsPoint(outline, {x + 0.0, y + 0.0}) ? 255 : 0;
        }
    }
    return mask;
}

rg::Geometry placedBox(const std::optional<rg::GivenLength>& length = std::nullopt) {
    return placeSurfaces(camera(), kWidth, kHeight, 0, 0, kWidth, kHeight, boxRoom(), length);
}

TEST(SurfacePlanesTest, PlacesABoxRoomAndTakesItsScaleFromTheCeilingHeight) {
    const rg::Geometry geometry = placedBox();
    ASSERT_EQ(geometry.surfaces.size(), 4u);
    const char* kinds[] = {"floor", "wall", "wall", "ceiling"};
    // Distances in the room's unit (the camera's height above the floor).
    const double distances[] = {1.0, kBack / kFloor, kSide / kFloor, -kCeiling / kFloor};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(geometry.surfaces[i].kind, kinds[i]);
        ASSERT_TRUE(geometry.surfaces[i].placed);
        EXPECT_NEAR(geometry.surfaces[i].distance, distances[i], 1e-6);
    }
    ASSERT_TRUE(geometry.hasScale());
    EXPECT_EQ(geometry.scaleSource, rg::kScaleFromCeiling);
    EXPECT_NEAR(geometry.metresPerUnit, kFloor, 1e-6);
}

TEST(SurfacePlanesTest, MeasuresAKnownRectangleInPerspective) {
    const rg::Geometry geometry = placedBox();
    // A 2 m x 2 m rug on the floor, from 3 m to 5 m ahead, and the whole back
    // wall (4 m x 2.5 m) less a 1 m x 1 m keep-area.
    const Image rug = maskOf(polygon({{-1, kFloor, 3}, {1, kFloor, 3}, {1, kFloor, 5},
                                      {-1, kFloor, 5}}));
    const Image wall = maskOf(boxRoom()[1].outline);
    const Image keep = maskOf(polygon({{0, 0, kBack}, {1, 0, kBack}, {1, 1, kBack},
                                       {0, 1, kBack}}));
    const std::vector<rg::SurfaceMeasure> measures =
        rg::measureSurfaces(geometry, {&rug, &wall}, &keep);
    ASSERT_EQ(measures.size(), 2u);
    const double m2 = geometry.metresPerUnit * geometry.metresPerUnit;
    EXPECT_NEAR(measures[0].faceArea * m2, 4.0, 4.0 * 0.01);
    EXPECT_NEAR(measures[1].faceArea * m2, 10.0, 10.0 * 0.01);
    EXPECT_NEAR(measures[1].area * m2, 9.0, 9.0 * 0.01);
    EXPECT_NEAR(measures[1].width * geometry.metresPerUnit, 4.0, 0.02);
    EXPECT_NEAR(measures[1].height * geometry.metresPerUnit, 2.5, 0.02);
    EXPECT_FALSE(measures[1].cutByPhotoEdge);
}

TEST(SurfacePlanesTest, TakesItsScaleFromADoorOfKnownHeight) {
    // A door 2.0 m high in the back wall, drawn along its edge: the room is
    // then in metres whatever its ceiling.
    const PhotoPoint bottom = project(1, kFloor, kBack);
    const PhotoPoint top = project(1, kFloor - 2.0, kBack);
    rg::GivenLength door{bottom.x, bottom.y, top.x, top.y, 2.0};
    rg::Geometry geometry = placedBox(door);
    EXPECT_EQ(geometry.scaleSource, rg::kScaleFromLength);
    EXPECT_NEAR(geometry.metresPerUnit, kFloor, 1e-6);
    door.metres = 2.2;  // a taller door makes a larger room
    geometry = placedBox(door);
    EXPECT_NEAR(geometry.metresPerUnit, kFloor * 1.1, 1e-6);
}

TEST(SurfacePlanesTest, TakesNoLengthThatMakesNoSense) {
    const PhotoPoint bottom = project(1, kFloor, kBack);
    const PhotoPoint top = project(1, kFloor - 2.0, kBack);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const rg::GivenLength bad[] = {
        {bottom.x, bottom.y, top.x, top.y, 0.0},
        {bottom.x, bottom.y, top.x, top.y, -2.0},
        {bottom.x, bottom.y, top.x, top.y, nan},
        {bottom.x, bottom.y, top.x, top.y, infinity},
        {bottom.x, bottom.y, top.x, top.y, 1000.0},
        {bottom.x, bottom.y, bottom.x + 2.0, bottom.y + 2.0, 2.0},
        {nan, bottom.y, top.x, top.y, 2.0},
    };
    for (const rg::GivenLength& length : bad) {
        EXPECT_FALSE(rg::isSensibleLength(length));
        // The ceiling height stands in for a length refused.
        EXPECT_EQ(placedBox(length).scaleSource, rg::kScaleFromCeiling);
    }
}

class SetRoomLengthTest : public ::testing::Test {
protected:
    void SetUp() override {
        room = temp / "Den";
        std::filesystem::create_directories(room + "/mask");
        support::writeFile(room + "/room.jpg", "a picture");
        const std::vector<SurfaceOutline> box = boxRoom();
        for (std::size_t i = 0; i < box.size(); ++i) {
            FILE* file = std::fopen((room + "/mask/mask" + std::to_string(i) + ".png").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(writePng(maskOf(box[i].outline), file, 60), 1);
            std::fclose(file);
        }
        rg::Geometry geometry = placedBox();
        geometry.metresPerUnit = 0.0;  // no ceiling seen, say
        geometry.scaleSource.clear();
        ASSERT_TRUE(rg::writeGeometry(room, geometry));
        const PhotoPoint bottom = project(1, kFloor, kBack);
        const PhotoPoint top = project(1, kFloor - 2.0, kBack);
        door = {bottom.x, bottom.y, top.x, top.y, 2.0};
    }

    const char* setLength(const std::string& directory, const rg::GivenLength& length) {
        double scale = 0.0;
        std::string message;
        const char* refusal = setRoomLength(directory, length, scale, message);
        EXPECT_EQ(refusal == nullptr, message.empty()) << message;
        return refusal;
    }

    TempDir temp{"set-length"};
    std::string room;
    rg::GivenLength door;
};

TEST_F(SetRoomLengthTest, RewritesTheScaleOnly) {
    EXPECT_EQ(setLength(room, door), nullptr);
    std::string why;
    const std::optional<rg::Geometry> geometry = rg::readGeometry(room, why);
    ASSERT_TRUE(geometry) << why;
    EXPECT_NEAR(geometry->metresPerUnit, kFloor, 1e-6);
    EXPECT_EQ(geometry->scaleSource, rg::kScaleFromLength);
    EXPECT_EQ(rg::toJson(*geometry), support::readFile(room + "/geometry.json"));
}

TEST_F(SetRoomLengthTest, RefusesWithItsReason) {
    rg::GivenLength zero = door;
    zero.metres = 0.0;
    rg::GivenLength kilometre = door;
    kilometre.metres = 1000.0;
    rg::GivenLength nan = door;
    nan.metres = std::numeric_limits<double>::quiet_NaN();
    rg::GivenLength dot = door;
    dot.x2 = dot.x1 + 1.0;
    dot.y2 = dot.y1;
    rg::GivenLength outside = door;  // beyond the raster
    outside.x1 = outside.x2 = 900.0;
    EXPECT_STREQ(setLength(room, zero), length_refusal::kLength);
    EXPECT_STREQ(setLength(room, kilometre), length_refusal::kLength);
    EXPECT_STREQ(setLength(room, nan), length_refusal::kLength);
    EXPECT_STREQ(setLength(room, dot), length_refusal::kLength);
    EXPECT_STREQ(setLength(room, outside), length_refusal::kGeometry);
    EXPECT_STREQ(setLength(temp / "Elsewhere", door), length_refusal::kRoom);
    std::filesystem::remove(room + "/geometry.json");
    EXPECT_STREQ(setLength(room, door), length_refusal::kGeometry);
    support::writeFile(room + "/geometry.json", "{\"format\": 1, \"focal\": \"far\"}");
    EXPECT_STREQ(setLength(room, door), length_refusal::kGeometry);
}

}  // namespace
