/*
 * Tests Curve, a list of float x,y pairs with display attributes, read from XML through fromXML or
 * built point by point with addPoint. The tests cover the defaults, attribute and point parsing,
 * the point-in-polygon crossing rule with its limited ray and optional clip box, enclosure, cached
 * area and bounds, normalization, and the string and XML writers. Each test builds its own curves,
 * so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/XMLObject.h"
#include "creation/Curve.h"

namespace {

// Uses EXPECT rather than ASSERT, so a buffer that fails to load or a null result records a
// failure but the curve is still returned to the caller.
std::unique_ptr<Curve> curveFrom(const std::string& text) {
    XMLObject element;
    EXPECT_TRUE(element.loadFromBuffer(text.c_str()));
    std::unique_ptr<Curve> curve = fromXML(element);
    EXPECT_NE(curve, nullptr);
    return curve;
}

// Reads the values as consecutive x,y pairs; the iterator moves two at a time, so callers pass an
// even count.
std::unique_ptr<Curve> polygon(std::initializer_list<float> values) {
    auto curve = std::make_unique<Curve>();
    for (auto it = values.begin(); it != values.end(); it += 2) {
        curve->addPoint(*it, *(it + 1));
    }
    return curve;
}

// Corners (0,0),(1,0),(1,1),(0,1) in that order; several tests trace the crossing rule against
// these edges.
std::unique_ptr<Curve> unitSquare() {
    return polygon({0, 0, 1, 0, 1, 1, 0, 1});
}

}  // namespace

// The expected defaults are blur 0.8, group -1, both colors -1, all four clip-box values -1, and
// zero for the bounds and the area.
TEST(Curve, EmptyElementKeepsEveryDefault) {
    std::unique_ptr<Curve> curve = curveFrom("<curve />");
    EXPECT_EQ(curve->pointCount(), 0u);
    EXPECT_EQ(curve->valueCount(), 0);
    EXPECT_FLOAT_EQ(curve->getBlur(), 0.8f);
    EXPECT_EQ(curve->getGroup(), -1);
    EXPECT_FALSE(curve->isPaint());
    int colorX = 0;
    int colorY = 0;
    curve->getColors(colorX, colorY);
    EXPECT_EQ(colorX, -1);
    EXPECT_EQ(colorY, -1);
    EXPECT_EQ(curve->area(), 0.0f);
    EXPECT_FALSE(curve->contains(0.0f, 0.0f));
    EXPECT_FALSE(curve->contains(-3.0f, 7.5f));
    // The outputs start at 1, so a zero sum shows that getBounds overwrote them.
    float minX = 1, maxX = 1, minY = 1, maxY = 1;
    curve->getBounds(minX, maxX, minY, maxY);
    EXPECT_EQ(minX + maxX + minY + maxY, 0.0f);
    float clip[4];
    curve->getClipBox(clip[0], clip[1], clip[2], clip[3]);
    for (float value : clip) {
        EXPECT_EQ(value, -1.0f);
    }
}

TEST(Curve, ReadsAttributesOnlyWhenPresentAndNotEmpty) {
    struct Case {
        std::string attributes;
        int group;
        bool paint;
        float blur;
        int colorX;
        int colorY;
    };
    // Paint counts only for the exact text "true", an empty attribute keeps its default, and
    // attribute names are case-sensitive. Numbers take their leading numeric part: " -3x" gives
    // -3, "7.9" gives 7, "+5" gives 5 and "abc" gives a blur of 0.
    const Case cases[] = {
        {R"(group="2" paint="true" blur="1.5" color-x="12" color-y="34")", 2, true, 1.5f, 12, 34},
        {R"(paint="TRUE")", -1, false, 0.8f, -1, -1},
        {R"(paint="1")", -1, false, 0.8f, -1, -1},
        {R"(paint=" true")", -1, false, 0.8f, -1, -1},
        {R"(group="" blur="" color-x="")", -1, false, 0.8f, -1, -1},
        {R"(group=" -3x" blur="abc" color-x="7.9" color-y="+5")", -3, false, 0.0f, 7, 5},
        {R"(Group="4" colour-x="9")", -1, false, 0.8f, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::unique_ptr<Curve> curve = curveFrom("<curve " + c.attributes + " />");
        EXPECT_EQ(curve->getGroup(), c.group);
        EXPECT_EQ(curve->isPaint(), c.paint);
        EXPECT_EQ(curve->getBlur(), c.blur);
        int colorX = 0;
        int colorY = 0;
        curve->getColors(colorX, colorY);
        EXPECT_EQ(colorX, c.colorX);
        EXPECT_EQ(colorY, c.colorY);
    }
}

// Only children named point with both x and y present and non-empty are taken, and the root's name
// plays no part. Attribute order is free, "1.5e1" reads as 15, and an unparsable "q" reads as 0,
// which is why the third pair is (0, -2).
TEST(Curve, TakesPointChildrenWithBothCoordinatesInOrder) {
    std::unique_ptr<Curve> curve = curveFrom(
        "<shape>"
        "<point x=\"10\" y=\"20\" />"
        "<point x=\"5\" />"
        "<pt x=\"1\" y=\"1\" />"
        "<point x=\"\" y=\"3\" />"
        "<point y=\"1.5e1\" x=\"300.25\" />"
        "<point x=\"q\" y=\"-2\" />"
        "</shape>");
    // ASSERT stops the test here, so the loop never reads past the three stored points; getValue
    // indexes the flat x0,y0,x1,y1… array.
    ASSERT_EQ(curve->pointCount(), 3u);
    const float expected[] = {10, 20, 300.25f, 15, 0, -2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(curve->getValue(i), expected[i]) << i;
    }
}

TEST(Curve, UnitSquareQueries) {
    std::unique_ptr<Curve> square = unitSquare();
    EXPECT_TRUE(square->contains(0.5f, 0.5f));
    EXPECT_FALSE(square->contains(1.5f, 0.5f));
    EXPECT_FALSE(square->contains(-0.5f, 0.5f));
    EXPECT_EQ(square->area(), 1.0f);
    float minX, maxX, minY, maxY;
    square->getBounds(minX, maxX, minY, maxY);
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(maxX, 1.0f);
    EXPECT_EQ(minY, 0.0f);
    EXPECT_EQ(maxY, 1.0f);
}

// Inside means x0 < x <= x1 and y0 < y <= y1 for an axis-aligned rectangle:
// horizontal edges never count, a vertex on the ray's line counts only for
// the edge whose other end lies above it.
TEST(Curve, CrossingRuleOnBordersAndVertices) {
    std::unique_ptr<Curve> square = unitSquare();
    std::unique_ptr<Curve> diamond = polygon({0, -1, 1, 0, 0, 1, -1, 0});
    struct Case {
        const Curve* curve;
        float x;
        float y;
        bool inside;
    };
    // On the square, bottom (y=0) and left (x=0) borders are outside while the top and right
    // borders are inside. On the diamond, the top and bottom vertices are outside and the right
    // vertex (1,0) is inside.
    const Case cases[] = {
        {square.get(), 0.5f, 0.0f, false},   {square.get(), 0.5f, 1.0f, true},
        {square.get(), 0.0f, 0.5f, false},   {square.get(), 1.0f, 0.5f, true},
        {square.get(), 1.0f, 1.0f, true},    {square.get(), 0.0f, 0.0f, false},
        {diamond.get(), -0.5f, 0.0f, true},  {diamond.get(), -2.0f, 0.0f, false},
        {diamond.get(), 0.0f, -1.0f, false}, {diamond.get(), 0.0f, 1.0f, false},
        {diamond.get(), 0.5f, 0.0f, true},   {diamond.get(), 1.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(c.curve->contains(c.x, c.y), c.inside);
    }
}

TEST(Curve, ClipBoxCountsOnlyWhenFullySet) {
    struct Case {
        float box[4];
        float x;
        float y;
        bool inside;
    };
    // A single -1 in the box leaves it unused, so {0,0,-1,1} still gives inside. A box whose edges
    // all equal the point (0.5) still admits it, and the last case fails only because (1.5,0.5)
    // lies outside the square itself.
    const Case cases[] = {
        {{0, 0, 0.4f, 0.4f}, 0.5f, 0.5f, false}, {{0, 0, -1, 1}, 0.5f, 0.5f, true},
        {{-1, -1, -1, -1}, 0.5f, 0.5f, true},    {{0.5f, 0.5f, 0.5f, 0.5f}, 0.5f, 0.5f, true},
        {{0, 0, 0.49f, 1}, 0.5f, 0.5f, false},   {{-2, -2, 2, 2}, 1.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.box[0] << " " << c.box[1] << " " << c.box[2] << " " << c.box[3]);
        std::unique_ptr<Curve> square = unitSquare();
        square->setClipBox(c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_EQ(square->contains(c.x, c.y), c.inside);
    }
}

// The ray runs 5000 units toward +x, and only edges it reaches count. From x=100 it stops at 5100,
// short of the strip's right edge at 10000, so it sees no crossing; from 5000 it just reaches that
// edge and counts one.
TEST(Curve, RayStopsAfterFiveThousandUnits) {
    std::unique_ptr<Curve> strip = polygon({0, 0, 10000, 0, 10000, 1, 0, 1});
    EXPECT_FALSE(strip->contains(100.0f, 0.5f));
    EXPECT_FALSE(strip->contains(4999.0f, 0.5f));
    EXPECT_TRUE(strip->contains(5000.0f, 0.5f));
    EXPECT_TRUE(strip->contains(9000.0f, 0.5f));
    // A ray that reaches only the left edge of a square counts one crossing.
    std::unique_ptr<Curve> square = unitSquare();
    EXPECT_TRUE(square->contains(-4999.5f, 0.5f));
    EXPECT_FALSE(square->contains(-5000.5f, 0.5f));
}

// A curve encloses another when it contains each of the other's points. (12,2) falls outside the
// outer square, and an empty curve is enclosed by anything, even by itself.
TEST(Curve, EnclosesEveryPointOfTheOther) {
    std::unique_ptr<Curve> outer = polygon({0, 0, 10, 0, 10, 10, 0, 10});
    std::unique_ptr<Curve> inner = polygon({2, 2, 8, 2, 8, 8, 2, 8});
    std::unique_ptr<Curve> straying = polygon({2, 2, 12, 2, 8, 8, 2, 8});
    Curve empty;
    EXPECT_TRUE(outer->encloses(*inner));
    EXPECT_FALSE(outer->encloses(*straying));
    EXPECT_FALSE(inner->encloses(*outer));
    EXPECT_TRUE(outer->encloses(empty));
    EXPECT_TRUE(empty.encloses(empty));
    // The clip box plays no part.
    outer->setClipBox(0, 0, 1, 1);
    EXPECT_TRUE(outer->encloses(*inner));
}

// Each stored float is followed by one space inside the parentheses, in general notation, so 1e7
// prints as 1e+07.
TEST(Curve, ToStringListsEveryStoredFloat) {
    EXPECT_EQ(Curve().toString(), "()");
    EXPECT_EQ(polygon({1, 2, 3.5f, 4})->toString(), "(1 2 3.5 4 )");
    EXPECT_EQ(polygon({-0.125f, 1e7f})->toString(), "(-0.125 1e+07 )");
}

// Only the points are written: group, paint, blur and color are dropped, coordinates use fixed
// six-decimal notation, lines end in CRLF and children are tab-indented. A curve with no points
// becomes a self-closing element.
TEST(Curve, ToXMLWritesPointsWithSixDecimalsAndNoAttributes) {
    std::unique_ptr<Curve> curve = curveFrom(
        "<curve group=\"2\" paint=\"true\" blur=\"1.5\" color-x=\"1\">"
        "<point x=\"0.5\" y=\"2\" /><point x=\"-3\" y=\"1e6\" /></curve>");
    std::unique_ptr<XMLObject> element = curve->toXML();
    EXPECT_EQ(element->getName(), "curve");
    EXPECT_EQ(element->getAttribute("group"), "");
    EXPECT_EQ(element->getAttribute("paint"), "");
    EXPECT_EQ(element->getAttribute("blur"), "");
    EXPECT_EQ(element->toString(),
              "<?xml version=\"1.0\" ?>\r\n<curve>\r\n"
              "\t<point x=\"0.500000\" y=\"2.000000\" />\r\n"
              "\t<point x=\"-3.000000\" y=\"1000000.000000\" />\r\n"
              "</curve>");
    EXPECT_EQ(Curve().toXML()->toString(), "<?xml version=\"1.0\" ?>\r\n<curve />\r\n");
}

// Area and bounds are computed once and kept. Moving point 2 to (3,3) and adding (-4,0.5) leaves
// area 1 and bounds 0..1 until computeBounds reruns, after which minX is -4 and maxX is 3.
TEST(Curve, AreaAndBoundsStayCachedAfterPointsMove) {
    std::unique_ptr<Curve> square = unitSquare();
    EXPECT_EQ(square->area(), 1.0f);
    float minX, maxX, minY, maxY;
    square->getBounds(minX, maxX, minY, maxY);
    square->setPoint(2, 3.0f, 3.0f);
    square->addPoint(-4.0f, 0.5f);
    EXPECT_EQ(square->area(), 1.0f);
    square->getBounds(minX, maxX, minY, maxY);
    EXPECT_EQ(maxX, 1.0f);
    EXPECT_EQ(minX, 0.0f);
    // computeBounds itself always reads the points.
    square->computeBounds();
    square->getBounds(minX, maxX, minY, maxY);
    EXPECT_EQ(minX, -4.0f);
    EXPECT_EQ(maxX, 3.0f);
}

// Clockwise and counter-clockwise squares both give 100. The 4-by-3 right triangle gives 6, and
// two points enclose no area.
TEST(Curve, AreaIsTheAbsoluteTrapezoidSumForEitherOrientation) {
    EXPECT_EQ(polygon({10, 10, 20, 10, 20, 20, 10, 20})->area(), 100.0f);
    EXPECT_EQ(polygon({10, 20, 20, 20, 20, 10, 10, 10})->area(), 100.0f);
    EXPECT_EQ(polygon({0, 0, 4, 0, 0, 3})->area(), 6.0f);
    EXPECT_EQ(polygon({0, 0, 4, 0})->area(), 0.0f);
}

// x is divided by the first argument and y by the second, in double, and the result is rounded to
// float once. That is why 5/3 differs from the float product 5*(1/3f), and 300/600 comes out as
// exactly 0.5.
TEST(Curve, NormalizeUsesDoubleReciprocals) {
    std::unique_ptr<Curve> curve = polygon({5, 5, 400, 300});
    curve->normalize(3, 600);
    EXPECT_EQ(curve->getValue(0), static_cast<float>(5.0 / 3.0));
    EXPECT_NE(curve->getValue(0), 5.0f * (1.0f / 3.0f));
    EXPECT_EQ(curve->getValue(1), static_cast<float>(5.0 / 600.0));
    EXPECT_EQ(curve->getValue(2), static_cast<float>(400.0 / 3.0));
    EXPECT_EQ(curve->getValue(3), 0.5f);
}
