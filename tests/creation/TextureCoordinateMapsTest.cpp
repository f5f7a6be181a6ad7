// Texture-coordinate maps: the quadrilateral mapping, shared edges and the map files.
// Over 450 lines: the cases share one fixture of hand-checked maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/UvMapFile.h"
#include "common/XMLObject.h"
#include "creation/QuadMapper.h"
#include "creation/TextureCoordinateMaps.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The values are x, y pairs, so the list must hold an even count. Each step reads one pair and
// advances by two.
std::unique_ptr<Curve> polygon(std::initializer_list<float> values) {
    auto curve = std::make_unique<Curve>();
    for (auto it = values.begin(); it != values.end(); it += 2) {
        curve->addPoint(*it, *(it + 1));
    }
    return curve;
}

// Copies the curve's flat coordinate values so that whole quadrilaterals can be compared with one
// EXPECT_EQ.
std::vector<float> valuesOf(const Curve& curve) {
    std::vector<float> values;
    for (int k = 0; k < curve.valueCount(); ++k) {
        values.push_back(curve.getValue(k));
    }
    return values;
}

// (u, v) of the canvas point under the quadrilateral's first four points.
void textureCoordinate(const Curve& quad, float x, float y, float& u, float& v) {
    QuadMapper mapper(1.0f);
    // The first eight values, the x and y of four corners in order, become the mapper's corners.
    // Any later points are ignored.
    for (int k = 0; k < 8; ++k) {
        mapper.setCorner(k, quad.getValue(k));
    }
    mapper.toUnitSquare(x, y, u, v);
}

// Expects the mean texture coordinate of a and b to agree in both frames.
void expectFramesAgree(const Curve& first, const Curve& second, float ax, float ay, float bx,
                       float by) {
    // Slots 0 and 1 hold a and b in the first frame, slots 2 and 3 in the second. Only the means
    // are compared, so the frames must place the segment at the same average (u, v), not
    // necessarily at each end alone.
    float u[4];
    float v[4];
    textureCoordinate(first, ax, ay, u[0], v[0]);
    textureCoordinate(first, bx, by, u[1], v[1]);
    textureCoordinate(second, ax, ay, u[2], v[2]);
    textureCoordinate(second, bx, by, u[3], v[3]);
    EXPECT_NEAR((u[0] + u[1]) / 2, (u[2] + u[3]) / 2, 1e-5);
    EXPECT_NEAR((v[0] + v[1]) / 2, (v[2] + v[3]) / 2, 1e-5);
}

// Two surfaces side by side sharing the edge x = 400 from y = 100 to 400; the
// larger (surface 1) is listed last. Their quadrilaterals disagree in scale,
// perspective and offset.
struct SideBySide {
    // `outlines[i]` and `quads[i]` belong to the same surface. Surface 0 is 150 x 300 pixels,
    // surface 1 is 300 x 300.
    CurveList outlines;
    CurveList quads;
    SideBySide() {
        outlines.push_back(polygon({400, 100, 550, 100, 550, 400, 400, 400}));
        outlines.push_back(polygon({100, 100, 400, 100, 400, 400, 100, 400}));
        quads.push_back(polygon({410, 150, 500, 150, 500, 300, 410, 300}));
        quads.push_back(polygon({120, 120, 380, 110, 390, 390, 110, 380}));
    }
};

TEST(TextureCoordinateMaps, EdgeDirectionTellsTheSideOfTheFrameASegmentRunsAlong) {
    struct Case {
        const char* name;
        float xa, ya, xb, yb;
        int expected;
    };
    // The frame of the square (100, 100)..(300, 300): 200 pixels per unit.
    const Case cases[] = {
        {"along u", 100, 100, 300, 100, -1},
        {"along u, backwards", 300, 120, 100, 130, -1},
        {"along v", 100, 100, 100, 300, 1},
        {"diagonal", 100, 100, 300, 300, 0},
        {"a point in texture space", 100, 100, 150, 120, 0},
        {"du exactly at the tolerance counts as along u", 100, 100, 200, 100, -1},
        {"outside the quadrilateral", 500, 600, 500, 100, 1},
    };
    std::unique_ptr<Curve> square = polygon({100, 100, 300, 100, 300, 300, 100, 300});
    // The square spans 200 pixels per unit. For "along u", du = 1 and dv = 0, giving -1. For "a
    // point in texture space", du = 0.25 and dv = 0.1, both under 0.5, giving 0. For "at the
    // tolerance", du = 0.5 and dv = 0, giving -1. For "outside", du = 0 and dv = -2.5, giving 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edgeDirection(*square, c.xa, c.ya, c.xb, c.yb, 0.5f), c.expected);
    }
}

TEST(TextureCoordinateMaps, SharedEdgeFindsTheLongestCommonSideOfTheFrame) {
    struct Case {
        const char* name;
        std::vector<float> parent, child, parentQuad, childQuad;
        int expected;
    };
    const std::vector<float> square = {0, 0, 200, 0, 200, 200, 0, 200};
    const std::vector<float> rightSquare = {200, 0, 400, 0, 400, 200, 200, 200};
    const std::vector<float> quarterTurn = {200, 200, 200, 0, 400, 0, 400, 200};
    // Expected values are the index of the parent's edge shared with the child, or -1. Traversed
    // in reverse, the edge is accepted whatever the child's frame. Traversed in the same
    // direction, it must lie on the same side of both frames. End points 1.9 pixels off still
    // match, 2 pixels do not.
    const Case cases[] = {
        {"reverse direction", square, {200, 200, 200, 0, 300, 0, 300, 200}, square, rightSquare, 1},
        {"same direction, same side of both frames",
         square,
         {200, 0, 200, 200, 300, 200, 300, 0},
         square,
         rightSquare,
         1},
        {"same direction, other side of the child's frame",
         square,
         {200, 0, 200, 200, 300, 200, 300, 0},
         square,
         quarterTurn,
         -1},
        {"reverse direction ignores the child's frame",
         square,
         {200, 200, 200, 0, 300, 0, 300, 200},
         square,
         quarterTurn,
         1},
        {"end points 1.9 pixels off",
         square,
         {201.9f, 198.1f, 201.9f, 1.9f, 300, 0, 300, 200},
         square,
         rightSquare,
         1},
        {"end points 2 pixels off",
         square,
         {202, 200, 202, 0, 300, 0, 300, 200},
         square,
         rightSquare,
         -1},
        {"edge diagonal in the parent's frame",
         {0, 0, 200, 200, 0, 200},
         {200, 200, 0, 0, 200, 0},
         square,
         square,
         -1},
        {"first of the longest of several",
         {0, 0, 200, 0, 200, 100, 0, 100},
         {0, 0, 200, 0, 200, 100, 0, 100},
         square,
         square,
         0},
        {"no common edge", square, {300, 0, 400, 0, 400, 200, 300, 200}, square, rightSquare, -1},
    };
    // Same as `polygon` but over the case's vectors. A trailing odd value would be dropped by the
    // `k + 1` bound.
    auto curveOf = [](const std::vector<float>& values) {
        auto curve = std::make_unique<Curve>();
        for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
            curve->addPoint(values[k], values[k + 1]);
        }
        return curve;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sharedEdge(*curveOf(c.parent), *curveOf(c.child), *curveOf(c.parentQuad),
                             *curveOf(c.childQuad)),
                  c.expected);
    }
}

TEST(TextureCoordinateMaps, PropagationShiftsTheSmallerFrameToAgreeAlongTheSharedEdge) {
    SideBySide room;
    const std::vector<float> largerBefore = valuesOf(*room.quads[1]);
    // Surface 0's quadrilateral as drawn, kept to compare with what propagation makes of it.
    std::unique_ptr<Curve> smallerBefore = polygon({410, 150, 500, 150, 500, 300, 410, 300});

    // A successful alignment writes nothing to stderr.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(propagateMatCurves(room.outlines, room.quads));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The larger surface is the root and keeps its quadrilateral unchanged.
    EXPECT_EQ(valuesOf(*room.quads[1]), largerBefore);
    ASSERT_EQ(room.quads[0]->pointCount(), 4u);
    // Along the shared edge x = 400, from y = 100 to 400, the moved frame now agrees with the
    // larger one.
    expectFramesAgree(*room.quads[1], *room.quads[0], 400, 100, 400, 400);
    // The new frame is the old one moved by a constant shift in texture space.
    float shift[2][2];
    // One point lies inside surface 0 and one far outside it. An equal (u, v) shift at both shows
    // the frame was translated in texture space, not reshaped.
    const float points[2][2] = {{450, 200}, {120, 570}};
    for (int k = 0; k < 2; ++k) {
        float oldU = 0.0f;
        float oldV = 0.0f;
        float newU = 0.0f;
        float newV = 0.0f;
        textureCoordinate(*smallerBefore, points[k][0], points[k][1], oldU, oldV);
        textureCoordinate(*room.quads[0], points[k][0], points[k][1], newU, newV);
        shift[k][0] = oldU - newU;
        shift[k][1] = oldV - newV;
    }
    EXPECT_NEAR(shift[0][0], shift[1][0], 1e-4);
    EXPECT_NEAR(shift[0][1], shift[1][1], 1e-4);
    // The shift is not zero, so the frames did disagree before and were moved.
    EXPECT_GT(std::fabs(shift[0][0]) + std::fabs(shift[0][1]), 0.1f);
}

TEST(TextureCoordinateMaps, PropagationLeavesSurfacesWithoutSharedEdgeAsDrawn) {
    CurveList outlines;
    CurveList quads;
    // The two squares are 100 pixels apart and the triangle lies below them, so no two outlines
    // share an edge.
    outlines.push_back(polygon({0, 0, 200, 0, 200, 200, 0, 200}));
    outlines.push_back(polygon({300, 0, 400, 0, 400, 200, 300, 200}));
    outlines.push_back(polygon({0, 300, 100, 300, 100, 350}));
    quads.push_back(polygon({10, 10, 190, 20, 180, 170, 5, 190}));
    quads.push_back(polygon({310, 20, 390, 10, 395, 180, 305, 170}));
    quads.push_back(polygon({0, 300, 50, 300, 50, 350, 0, 350}));
    std::vector<std::vector<float>> before;
    for (const auto& quad : quads) {
        before.push_back(valuesOf(*quad));
    }
    EXPECT_TRUE(propagateMatCurves(outlines, quads));
    for (std::size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(valuesOf(*quads[i]), before[i]);
    }
}

TEST(TextureCoordinateMaps, PropagationWithEqualAreasStartsFromTheLaterSurface) {
    CurveList outlines;
    CurveList quads;
    // Both squares are 200 x 200. With equal areas, index 1 is chosen as the root.
    outlines.push_back(polygon({0, 0, 200, 0, 200, 200, 0, 200}));
    outlines.push_back(polygon({200, 0, 400, 0, 400, 200, 200, 200}));
    quads.push_back(polygon({0, 0, 100, 0, 100, 100, 0, 100}));
    quads.push_back(polygon({230, 10, 330, 10, 330, 110, 230, 110}));
    const std::vector<float> laterBefore = valuesOf(*quads[1]);
    EXPECT_TRUE(propagateMatCurves(outlines, quads));
    EXPECT_EQ(valuesOf(*quads[1]), laterBefore);
    expectFramesAgree(*quads[1], *quads[0], 200, 0, 200, 200);
    // Quadrilateral 0 started at x = 0, so a changed first value shows it was shifted.
    EXPECT_NE(quads[0]->getValue(0), 0.0f);
}

TEST(TextureCoordinateMaps, PropagationGoesDeepFirstFromTheLargestNeighbour) {
    // A on the left; B (upper right) and C (lower right, larger than B) each
    // share an edge with A and with each other. C is reached from A, then B
    // from C: B's frame must agree with C's, not with A's.
    CurveList outlines;
    CurveList quads;
    // A's outline has an extra point at (300, 150). This splits its right side into the edge
    // shared with B and the edge shared with C.
    outlines.push_back(polygon({0, 0, 300, 0, 300, 150, 300, 300, 0, 300}));
    outlines.push_back(polygon({300, 0, 450, 0, 450, 150, 300, 150}));
    // C reaches y = 330 at its right side. That gives 150 x 165 = 24750 square pixels against B's
    // 22500, so C is the larger neighbour.
    outlines.push_back(polygon({300, 150, 450, 150, 450, 330, 300, 300}));
    quads.push_back(polygon({0, 0, 100, 0, 100, 100, 0, 100}));
    quads.push_back(polygon({310, 10, 370, 10, 370, 70, 310, 70}));
    quads.push_back(polygon({320, 160, 400, 170, 390, 250, 310, 240}));
    const std::vector<float> rootBefore = valuesOf(*quads[0]);
    EXPECT_TRUE(propagateMatCurves(outlines, quads));
    EXPECT_EQ(valuesOf(*quads[0]), rootBefore);
    // A, the largest at 300 x 300, is the root. C was aligned along x = 300 from y = 150 to 300.
    expectFramesAgree(*quads[0], *quads[2], 300, 150, 300, 300);
    // B was aligned to C along their common edge y = 150.
    expectFramesAgree(*quads[2], *quads[1], 300, 150, 450, 150);
    // The frames of A and B disagree along their edge: B was not aligned to A.
    float u[2];
    float v[2];
    textureCoordinate(*quads[0], 300, 0, u[0], v[0]);
    textureCoordinate(*quads[1], 300, 0, u[1], v[1]);
    EXPECT_GT(std::fabs(u[0] - u[1]) + std::fabs(v[0] - v[1]), 0.01f);
}

TEST(TextureCoordinateMaps, PropagationSkipsSurfacesWithoutUsableMatCurve) {
    struct Case {
        const char* name;
        // Case "three points" gives three entries, "fewer mat curves than surfaces" gives two.
        int entries;  // mat entries kept (the third surface's entry last)
        std::unique_ptr<Curve> third;
    };
    Case cases[] = {
        {"empty entry", 3, nullptr},
        {"three points", 3, polygon({400, 100, 500, 100, 500, 200})},
        {"fewer mat curves than surfaces", 2, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SideBySide room;
        // A third surface, next to the larger one, without a usable quadrilateral.
        room.outlines.push_back(polygon({100, 400, 400, 400, 400, 500, 100, 500}));
        if (c.entries == 3) {
            room.quads.push_back(std::move(c.third));
        }
        testing::internal::CaptureStderr();
        EXPECT_TRUE(propagateMatCurves(room.outlines, room.quads));
        // The unusable surface produces exactly one warning, and the rest of propagation still
        // runs.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "propagateMatCurves - Warning - No usable mat curve for surface 2\n");
        // The two usable surfaces are still aligned to each other.
        expectFramesAgree(*room.quads[1], *room.quads[0], 400, 100, 400, 400);
    }
}

TEST(TextureCoordinateMaps, PropagationKeepsAChildWhenTheParentFrameIsDegenerate) {
    SideBySide room;
    // Points 0, 1 and 3 of the larger surface's quadrilateral on one line.
    room.quads[1] = polygon({120, 120, 380, 120, 390, 390, 250, 120});
    const std::vector<float> childBefore = valuesOf(*room.quads[0]);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(propagateMatCurves(room.outlines, room.quads));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "propagateMatCurves - Warning - Can't align surface 0 to surface 1\n");
    // The child keeps its quadrilateral as drawn instead of being moved by a degenerate frame.
    EXPECT_EQ(valuesOf(*room.quads[0]), childBefore);
}

// A data directory with one room whose "uv" directory exists, removed afterwards.
class CreateUVMaps : public ::testing::Test {
protected:
    // Mask byte index is y * 8 + x.
    static constexpr unsigned kWidth = 8;
    static constexpr unsigned kHeight = 4;

    // `createUVMaps` writes into this directory. One case removes it to make writing fail.
    void SetUp() override { fs::create_directories(dataDir / "room" / "uv"); }
    std::string uvPath(int surface) const {
        return (dataDir / "room" / "uv" / ("uv" + std::to_string(surface) + ".bin")).string();
    }
    // A kWidth x kHeight mask with the given bytes set, the rest 0.
    static std::unique_ptr<Image> maskWith(std::initializer_list<std::pair<int, uint8_t>> set) {
        auto mask = std::make_unique<Image>(kWidth, kHeight, 1, false);
        for (const auto& [index, value] : set) {
            mask->getData()[index] = value;
        }
        return mask;
    }
    // A surface whose quadrilateral is the canvas itself: u = x / 8, v = y / 4.
    void addSurface(std::unique_ptr<Image> mask, bool paint = false) {
        // A curve with `paint="true"` makes a paint-only surface. Such a surface gets no map, as
        // the first fixture test shows.
        XMLObject element;
        EXPECT_TRUE(element.loadFromBuffer(
            paint ? "<curve paint=\"true\"><point x=\"0\" y=\"0\" /></curve>" : "<curve />"));
        outlines.push_back(fromXML(element));
        // The quadrilateral is the canvas itself, so a pixel (x, y) maps to (x / 8, y / 4).
        quads.push_back(polygon({0, 0, 8, 0, 8, 4, 0, 4}));
        masks.push_back(std::move(mask));
    }
    bool run() {
        std::vector<const Image*> view;
        for (const auto& mask : masks) {
            view.push_back(mask.get());
        }
        const std::string dir = dataDir.string();
        // The callback records each progress amount so the tests can count maps written.
        return createUVMaps(view, outlines, quads, dir.c_str(), "room", scales,
                            [this](float amount) { progress.push_back(amount); });
    }

    TempDir temp{"uvmaps"};
    // This reference binds to `temp`'s path. It works only because `temp` is declared, and
    // therefore constructed, first.
    const fs::path& dataDir = temp.path();
    CurveList outlines;
    CurveList quads;
    std::vector<std::unique_ptr<Image>> masks;
    // `createUVMaps` appends two entries per surface after any already present. They appear even
    // when the uv directory is missing: two surfaces leave four entries.
    std::vector<float> scales;
    std::vector<float> progress;
};

// Texture coordinates at (x, y) of a map read back, or (-9, -9) outside it.
std::pair<float, float> valueAt(const FloatArray& map, unsigned x, unsigned y) {
    // A map covers only its mask box, whose top-left is the origin. Canvas coordinates are shifted
    // into that box. The value -9 lies outside the 0..1 range of the canvas quadrilateral.
    const int column = static_cast<int>(x) - map.getOriginX();
    const int row = static_cast<int>(y) - map.getOriginY();
    if (column < 0 || row < 0 || column >= static_cast<int>(map.getWidth()) ||
        row >= static_cast<int>(map.getHeight())) {
        return {-9.0f, -9.0f};
    }
    // Cells are row-major, two floats each: u then v.
    const float* cell =
        map.getData() + (static_cast<std::size_t>(row) * map.getWidth() + column) * 2;
    return {cell[0], cell[1]};
}

bool isPositiveZero(float value) {
    // -0.0f compares equal to 0.0f, so the bits are checked instead. Only +0 has all 32 bits zero.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

}  // namespace

TEST_F(CreateUVMaps, WritesOneMapPerTexturedSurfaceAndTwoScalesPerSurface) {
    addSurface(maskWith({{0, 255}}));
    addSurface(maskWith({{0, 255}}), true);
    // Three surfaces, the middle one a paint surface: maps 0 and 2 are written, map 1 is not.
    addSurface(maskWith({{0, 255}}));
    scales.push_back(5.0f);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(uvPath(0)));
    EXPECT_FALSE(fs::exists(uvPath(1)));
    EXPECT_TRUE(fs::exists(uvPath(2)));
    // The existing 5 is kept, and two 1s are appended for each of the three surfaces.
    EXPECT_EQ(scales, (std::vector<float>{5, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(progress, (std::vector<float>{20.0f / 3.0f, 20.0f / 3.0f}));
}

TEST_F(CreateUVMaps, MapCoversTheMaskBoxWithCoordinatesWhereTheMaskIsSet) {
    struct Case {
        const char* name;
        bool computeBox;
        int originX, originY;
        unsigned width, height;
    };
    // Set: (3, 1) = 255, (6, 2) = 7, (2, 2) = 1. Masks keep the whole canvas
    // as their box unless it was computed from the pixels.
    const Case cases[] = {
        {"whole canvas", false, 0, 0, kWidth, kHeight},
        {"computed box", true, 2, 1, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outlines.clear();
        quads.clear();
        masks.clear();
        // Indices 11, 22 and 18 are the pixels (3, 1), (6, 2) and (2, 2).
        addSurface(maskWith({{1 * 8 + 3, 255}, {2 * 8 + 6, 7}, {2 * 8 + 2, 1}}));
        if (c.computeBox) {
            masks[0]->computeBoundingBox();
        }
        ASSERT_TRUE(run());
        // The file is 20 header bytes plus two 4-byte floats per pixel. The whole canvas gives 20
        // + 8 * 32 = 276 bytes. The computed box (x 2..6, y 1..2) gives 20 + 8 * 10 = 100 bytes.
        EXPECT_EQ(fs::file_size(uvPath(0)), 20u + 8u * c.width * c.height);
        std::unique_ptr<FloatArray> map = readUvMap(uvPath(0).c_str());
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getOriginX(), c.originX);
        EXPECT_EQ(map->getOriginY(), c.originY);
        EXPECT_EQ(map->getWidth(), c.width);
        EXPECT_EQ(map->getHeight(), c.height);
        EXPECT_EQ(map->getComponents(), 2u);
        // (3, 1) maps to u = 3 / 8 = 0.375 and v = 1 / 4 = 0.25. Values 7 and 1 count as set just
        // as 255 does.
        EXPECT_EQ(valueAt(*map, 3, 1), std::make_pair(0.375f, 0.25f));
        EXPECT_EQ(valueAt(*map, 6, 2), std::make_pair(0.75f, 0.5f));
        EXPECT_EQ(valueAt(*map, 2, 2), std::make_pair(0.25f, 0.5f));
        // Pixels where the mask is 0 hold (+0, +0), also where the frame gives
        // other coordinates.
        for (const auto& [x, y] : {std::pair{4u, 1u}, std::pair{2u, 1u}, std::pair{6u, 1u}}) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            const auto [u, v] = valueAt(*map, x, y);
            EXPECT_TRUE(isPositiveZero(u));
            EXPECT_TRUE(isPositiveZero(v));
        }
    }
}

TEST_F(CreateUVMaps, EmptyMaskBoxGivesAMapOfNoPixels) {
    addSurface(maskWith({}));
    masks[0]->computeBoundingBox();
    // A mask with no set pixel still gets a file, and the run still reports progress once.
    ASSERT_TRUE(run());
    std::unique_ptr<FloatArray> map = readUvMap(uvPath(0).c_str());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), 0u);
    EXPECT_EQ(map->getHeight(), 0u);
    EXPECT_EQ(progress.size(), 1u);
}

TEST_F(CreateUVMaps, UnwritableDirectoryAnswersFalseWithoutALine) {
    addSurface(maskWith({{0, 255}}));
    addSurface(maskWith({{0, 255}}));
    // Without the uv directory no map can be written.
    fs::remove_all(dataDir / "room" / "uv");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nothing was written, so no progress was reported.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(scales.size(), 4u);
}

TEST_F(CreateUVMaps, DegenerateQuadrilateralIsWrittenWithAWarning) {
    addSurface(maskWith({{1 * 8 + 3, 255}}));
    // (0, 0), (8, 0) and (4, 0) lie on y = 0, so the frame has no area.
    quads[0] = polygon({0, 0, 8, 0, 8, 4, 4, 0});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "createUVMaps - Warning - Degenerate quadrilateral for surface 0\n");
    std::unique_ptr<FloatArray> map = readUvMap(uvPath(0).c_str());
    ASSERT_NE(map, nullptr);
    // A set pixel under the degenerate frame gets a non-finite coordinate.
    EXPECT_FALSE(std::isfinite(valueAt(*map, 3, 1).first));
    // An unset pixel is still +0 even under the degenerate frame.
    EXPECT_TRUE(isPositiveZero(valueAt(*map, 4, 1).first));
}

TEST_F(CreateUVMaps, SurfaceWithoutUsableMatCurveGetsNoMap) {
    struct Case {
        const char* name;
        int entries;
        std::unique_ptr<Curve> second;
    };
    Case cases[] = {
        {"empty entry", 3, nullptr},
        {"three points", 3, polygon({0, 0, 8, 0, 8, 4})},
        {"fewer mat curves than surfaces", 2, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        outlines.clear();
        quads.clear();
        masks.clear();
        progress.clear();
        fs::remove_all(dataDir / "room" / "uv");
        fs::create_directories(dataDir / "room" / "uv");
        addSurface(maskWith({{0, 255}}));
        addSurface(maskWith({{0, 255}}));
        addSurface(maskWith({{0, 255}}));
        if (c.entries == 3) {
            // Moving from `c.second` leaves it empty, which is harmless because each case runs
            // once. Surface 1 gets either no curve or a three-point curve.
            quads[1] = std::move(c.second);
        } else {
            // Only surface 0 keeps a mat curve, so surfaces 1 and 2 each draw a warning.
            quads.resize(1);
        }
        testing::internal::CaptureStderr();
        EXPECT_TRUE(run());
        const std::string expected =
            c.entries == 3 ? "createUVMaps - Warning - No usable mat curve for surface 1\n"
                           : "createUVMaps - Warning - No usable mat curve for surface 1\n"
                             "createUVMaps - Warning - No usable mat curve for surface 2\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_TRUE(fs::exists(uvPath(0)));
        EXPECT_FALSE(fs::exists(uvPath(1)));
        EXPECT_EQ(fs::exists(uvPath(2)), c.entries == 3);
        // Progress is reported once per map written: two maps with three entries, one map
        // otherwise.
        EXPECT_EQ(progress.size(), c.entries == 3 ? 2u : 1u);
    }
}
