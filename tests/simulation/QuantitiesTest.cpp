// What a surface takes of a material, as a table of cases, and what the
// catalogue says of a material's real size and sale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "simulation/Quantities.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two coats: the litres needed are area * 2 / coverage, and each case expects the least total the
// can sizes can make that still covers it. For example, 34 m² at 10 m²/l needs 6.8 l, and 5 + 1 +
// 1 = 7 l beats 5 + 2.5 = 7.5 l. At 36 m² it needs 7.2 l, and 7.5 l in two cans beats 8 l.
TEST(QuantitiesTest, PaintsTwoCoatsInTheCansThatHoldTheLeastEnough) {
    // Can sizes in litres; each expected can list names the larger size first.
    const std::vector<double> cans = {1.0, 2.5, 5.0};
    const struct {
        double area;
        double coverage;
        double litres;
        std::vector<CanCount> cans;
    } cases[] = {
        {6.0, 12.0, 1.0, {{1.0, 1}}},                     // exactly one litre
        {6.1, 12.0, 2.0, {{1.0, 2}}},                     // 1.02 l: two 1 l cans
        {12.5, 10.0, 2.5, {{2.5, 1}}},                    // 2.5 l: one can, not three
        {30.0, 10.0, 6.0, {{5.0, 1}, {1.0, 1}}},          // 6 l
        {34.0, 10.0, 7.0, {{5.0, 1}, {1.0, 2}}},          // 6.8 l: 7 l beats 7.5 l
        {36.0, 10.0, 7.5, {{5.0, 1}, {2.5, 1}}},          // 7.2 l: 7.5 l in two cans
        {0.0, 10.0, 0.0, {}},                             // nothing to paint
    };
    for (const auto& c : cases) {
        // The area names the failing row, since every case shares one loop.
        SCOPED_TRACE(c.area);
        const std::optional<Quantity> q = paintQuantity(c.area, c.coverage, cans);
        // ASSERT rather than EXPECT, so an empty result is never dereferenced below.
        ASSERT_TRUE(q);
        EXPECT_EQ(q->unit, "l");
        EXPECT_EQ(q->coats, 2);
        EXPECT_DOUBLE_EQ(q->amount, c.litres);
        // Sizes are checked first so that the loop never indexes past either list.
        ASSERT_EQ(q->cans.size(), c.cans.size());
        for (std::size_t i = 0; i < c.cans.size(); ++i) {
            EXPECT_DOUBLE_EQ(q->cans[i].litres, c.cans[i].litres);
            EXPECT_EQ(q->cans[i].count, c.cans[i].count);
        }
    }
    // Zero or NaN coverage, no can sizes, and a NaN or negative area each give no quantity. A zero
    // area is still valid: the last row gives 0 l and no cans.
    EXPECT_FALSE(paintQuantity(10.0, 0.0, cans));
    EXPECT_FALSE(paintQuantity(10.0, kNaN, cans));
    EXPECT_FALSE(paintQuantity(10.0, 10.0, {}));
    EXPECT_FALSE(paintQuantity(kNaN, 10.0, cans));
    EXPECT_FALSE(paintQuantity(-1.0, 10.0, cans));
}

// Drops are width / roll width, rounded up, and each drop is the height plus the repeat. Per roll
// is the roll length / drop, rounded down, and rolls are drops / per roll, rounded up. For
// example, 4.0 / 0.53 = 7.55 gives 8 drops; 10.05 / 3.03 = 3.3 gives 3 a roll; 8 / 3 gives 3
// rolls. At 5.3 m, 5.3 / 0.53 is exactly 10, so no eleventh drop is added.
TEST(QuantitiesTest, CountsWallpaperByDrops) {
    const struct {
        double width, height, repeat;
        int drops, perRoll;
        double rolls;
    } cases[] = {
        // 10.05 m rolls 0.53 m wide.
        {4.0, 2.5, 0.0, 8, 4, 2.0},    // 7.5 drops of 2.5 m, four to a roll
        {4.0, 2.5, 0.53, 8, 3, 3.0},   // a 0.53 m repeat: drops of 3.03 m, three a roll
        {5.3, 2.4, 0.64, 10, 3, 4.0},  // exactly ten widths
        {0.3, 2.5, 0.0, 1, 4, 1.0},    // a strip still takes a drop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Every case uses the same roll, 0.53 m wide and 10.05 m long.
        const std::optional<Quantity> q = rollQuantity(c.width, c.height, 0.53, 10.05, c.repeat);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->unit, "roll");
        EXPECT_EQ(q->drops, c.drops);
        EXPECT_EQ(q->perRoll, c.perRoll);
        EXPECT_DOUBLE_EQ(q->amount, c.rolls);
    }
    // An 11 m drop can't fit a 10.05 m roll, so no roll count exists. A zero roll width and a NaN
    // height are refused too.
    EXPECT_FALSE(rollQuantity(4.0, 11.0, 0.53, 10.05, 0.0));  // a drop longer than a roll
    EXPECT_FALSE(rollQuantity(4.0, 2.5, 0.0, 10.05, 0.0));
    EXPECT_FALSE(rollQuantity(4.0, kNaN, 0.53, 10.05, 0.0));
}

// Pieces are area * 1.1 / (width * height), rounded up. At 9 m², 9.9 / 0.09 is exactly 110, so no
// extra piece is added at an exact fit.
TEST(QuantitiesTest, AddsTenPerCentWasteToPiecesAndFlooring) {
    const struct {
        double area, width, height, pieces;
    } cases[] = {
        {1.0, 0.3, 0.3, 13.0},   // 1.1 m² / 0.09 = 12.2
        {9.0, 0.3, 0.3, 110.0},  // exactly 110
        {2.0, 0.2, 1.2, 10.0},   // planks: 2.2 / 0.24 = 9.2
    };
    for (const auto& c : cases) {
        const std::optional<Quantity> q = pieceQuantity(c.area, c.width, c.height);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->unit, "piece");
        EXPECT_DOUBLE_EQ(q->amount, c.pieces);
        // The waste is reported as a fraction, not a percentage.
        EXPECT_DOUBLE_EQ(q->waste, 0.1);
    }
    // A zero or NaN piece side gives no quantity, because a count can't be divided out.
    EXPECT_FALSE(pieceQuantity(1.0, 0.0, 0.3));
    EXPECT_FALSE(pieceQuantity(1.0, kNaN, 0.3));
    const std::optional<Quantity> floor = flooringQuantity(12.34);
    ASSERT_TRUE(floor);
    EXPECT_EQ(floor->unit, "m2");
    // 12.34 * 1.1 = 13.574 is rounded up at the second decimal, and NEAR allows for the binary
    // error in that product.
    EXPECT_NEAR(floor->amount, 13.58, 1e-9);  // 13.574 rounded up
    EXPECT_FALSE(flooringQuantity(kNaN));
}

// Family attributes fill in what a material leaves out, and a material's own attributes replace
// the family's. Sizes that aren't usable numbers are recorded per material as refusals.
TEST(QuantitiesTest, ReadsTheCatalogueWithFamiliesGivingWhatMaterialsLack) {
    TempDir temp{"catalogue"};
    const std::string path = temp / "textures.xml";
    // The catalogue is written to a real file in a temporary directory, because the reader takes a
    // path.
    support::writeFile(
        path,
        "<textures><family flag=\"paints\" coverage=\"12\" cans=\"1 2.5\">"
        "<material flag=\"255\" label=\"Blue\" />"
        "<material flag=\"65280\" coverage=\"8\" cans=\"5 x\" /></family>"
        "<family flag=\"tiles\" sold=\"piece\">"
        "<material flag=\"TLSQ01\" width-m=\"0.6\" height-m=\"0.6\" piece-width=\"0.15\" "
        "piece-height=\"0.15\" />"
        "<material flag=\"TLZERO\" width-m=\"0\" height-m=\"0.6\" />"
        "<material flag=\"TLNAN\" width-m=\"NaN\" height-m=\"0.6\" /></family></textures>");
    const MaterialCatalogue catalogue = readMaterialCatalogue(path);
    const MaterialFacts* blue = factsOf(catalogue, "255");
    ASSERT_NE(blue, nullptr);
    // Blue gives no coverage or cans, so it takes the family's 12 and "1 2.5".
    EXPECT_EQ(blue->coverage, 12.0);
    EXPECT_EQ(blue->cans, (std::vector<double>{1.0, 2.5}));
    const MaterialFacts* green = factsOf(catalogue, "65280");
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->coverage, 8.0);
    // Green's own "5 x" replaces the family cans. The "x" is not a number, so only 5 is kept and
    // one refusal is recorded.
    EXPECT_EQ(green->cans, (std::vector<double>{5.0}));
    EXPECT_EQ(green->refused.size(), 1u);
    // A flag with a dash and suffix still finds TLSQ01's facts, as the "tinted" note says.
    const MaterialFacts* tiles = factsOf(catalogue, "TLSQ01-16711680");  // tinted
    ASSERT_NE(tiles, nullptr);
    EXPECT_TRUE(hasRealSize(*tiles));
    EXPECT_EQ(tiles->sold, "piece");
    // The repeat comes from width-m (0.6), not from the 0.15 piece width.
    EXPECT_EQ(*tiles->repeatWidth, 0.6);
    // A zero width and a NaN width both keep the material in the catalogue, but without a real
    // size and with one refusal each.
    for (const char* refused : {"TLZERO", "TLNAN"}) {
        const MaterialFacts* facts = factsOf(catalogue, refused);
        ASSERT_NE(facts, nullptr);
        EXPECT_FALSE(hasRealSize(*facts)) << refused;
        EXPECT_EQ(facts->refused.size(), 1u) << refused;
    }
    EXPECT_EQ(factsOf(catalogue, "NOPE01"), nullptr);
    // A missing file gives an empty catalogue, not a failure.
    EXPECT_TRUE(readMaterialCatalogue(temp / "missing.xml").empty());
}

}  // namespace
