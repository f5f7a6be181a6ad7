// Room loading: the files of a room data set read back, and every refusal.
// Over 450 lines: one table of refused rooms per kind of file, kept together.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/UvMapFile.h"
#include "simulation/Layer.h"
#include "simulation/RoomFixture.h"
#include "simulation/SimuAccess.h"
#include "support/Planted.h"

namespace {

// Rooms on a 6 x 4 raster: small enough to check every pixel by hand.
constexpr unsigned kW = 6;
constexpr unsigned kH = 4;

// Each test gets its own RoomFixture, so a fresh temporary root, and a SimuAccess opened on its
// four directories; tables below reuse one room name and wipe its directory between cases instead.
class SimuRoom : public ::testing::Test {
protected:
    SimuRoom()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {}

    // Names the room and loads it the way a request for a new room does.
    bool load(const std::string& room) {
        // Clearing first drops whatever an earlier load in the same test left, so a case sees only
        // the files it wrote and not layers or groups kept from before.
        simu.clear();
        simu.roomName = room;
        simu.needsReinit = true;
        return simu.reinit();
    }
    // Returns the layer numbers in the order simu.layers holds them, so comparing with a sorted
    // vector also checks that layers come out in ascending number order.
    std::vector<int> layerNumbers() const {
        std::vector<int> numbers;
        for (const auto& layer : simu.layers) {
            numbers.push_back(layer->num);
        }
        return numbers;
    }
    // The state a refused room must leave behind: no layers, groups or pictures, and needsReinit
    // still true, which is what lets a later reinit load again without anyone setting it.
    void expectCleared() const {
        EXPECT_TRUE(simu.layers.empty());
        EXPECT_TRUE(simu.groups.empty());
        EXPECT_EQ(simu.render, nullptr);
        EXPECT_EQ(simu.background, nullptr);
        EXPECT_EQ(simu.backgroundOriginal, nullptr);
        EXPECT_EQ(simu.shadowMap, nullptr);
        EXPECT_EQ(simu.excludeMask, nullptr);
        EXPECT_TRUE(simu.needsReinit);
    }

    // Must stay declared before simu: members are built in declaration order, and simu's
    // initializer reads fx's directory strings, which would not yet exist if fx came second.
    RoomFixture fx;
    SimuAccess simu;
};

TEST_F(SimuRoom, LoadsLayersByMaskNumberUpTo99) {
    fx.writePhoto("r", kW, kH, {10, 20, 30});
    // The gap at 2 must not stop the scan, and 99 is the highest number expected to be read;
    // mask100 below is deliberately unloadable, so the load succeeding proves it is never opened.
    for (int i : {0, 1, 3, 99}) {
        fx.writeMask("r", i, kW, kH, {{0, 0, 1, 1}});
    }
    // Never looked at: a 3-channel mask would make the room fail.
    RoomFixture::writeImage(RoomFixture::filled(kW, kH, {1, 2, 3}),
                            fx.roomPath("r", "mask/mask100.png"));
    ASSERT_TRUE(load("r"));
    EXPECT_EQ(layerNumbers(), (std::vector<int>{0, 1, 3, 99}));
    EXPECT_EQ(simu.getLayer(2), nullptr);
    ASSERT_NE(simu.getLayer(3), nullptr);
    EXPECT_EQ(simu.getLayer(3)->num, 3);
    EXPECT_FALSE(simu.needsReinit);
    // Loading alone is expected to report half of the progress, the same value kept in loadShare.
    EXPECT_EQ(simu.getProgress(), 50.0f);
    EXPECT_EQ(simu.loadShare, 50.0f);
    EXPECT_EQ(simu.roomWidth, static_cast<int>(kW));
    EXPECT_EQ(simu.roomHeight, static_cast<int>(kH));
    // render is the photo; both backgrounds are it widened with alpha 255.
    ASSERT_NE(simu.render, nullptr);
    EXPECT_EQ(simu.render->getDepth(), 3u);
    // Only the first pixel is compared: its three photo bytes copied and a fourth byte of 255
    // added.
    for (const Image* background : {simu.background.get(), simu.backgroundOriginal.get()}) {
        ASSERT_NE(background, nullptr);
        ASSERT_EQ(background->getDepth(), 4u);
        ASSERT_EQ(background->getWidth(), kW);
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(background->getData()[k], simu.render->getData()[k]);
        }
        EXPECT_EQ(background->getData()[3], 255);
    }
    // The two backgrounds must be separate images, not two pointers to one buffer.
    EXPECT_NE(simu.background.get(), simu.backgroundOriginal.get());
    // Masks have their box of non-zero pixels; a room without the optional files lacks them.
    unsigned x0, x1, y0, y1;
    // The 1 x 1 rectangle at (0, 0) gives x0 = x1 = 0 and y0 = y1 = 0, so the box bounds are
    // inclusive.
    simu.getLayer(0)->mask->getBoundingBox(x0, x1, y0, y1);
    EXPECT_EQ(std::vector<unsigned>({x0, x1, y0, y1}), std::vector<unsigned>({0, 0, 0, 0}));
    // The room has only a photo and masks, so every optional map stays null rather than empty.
    EXPECT_EQ(simu.getLayer(0)->uvMap, nullptr);
    EXPECT_EQ(simu.shadowMap, nullptr);
    EXPECT_EQ(simu.excludeMask, nullptr);
    EXPECT_EQ(simu.colorRamp, nullptr);
}

TEST_F(SimuRoom, FindsTheSurfaceUnderAClick) {
    // Surface 0 covers columns 0-2, surface 3 columns 2-5 (overlapping at
    // column 2), surface 1 (no uv map) row 3 of columns 0-1 over surface 0.
    fx.writeRoom("r", kW, kH, {{{0, 0, 3, 3}}});
    fx.writeMask("r", 1, kW, kH, {{0, 3, 2, 1}});
    fx.writeMask("r", 3, kW, kH, {{2, 0, 4, 3}});
    fx.writeUvMap("r", 3, kW, kH, {{2, 0, 4, 3}});
    // Exclusion values: 255 at (4, 0) on surface 3, 254 at (5, 0), and 255 at (1, 0), which lies
    // on surface 0; the cases show only 255 excludes and that it wins over a covering mask.
    fx.writeExclude("r", kW, kH, {{4, 0, 1, 1, 255}, {5, 0, 1, 1, 254}, {1, 0, 1, 1, 255}});
    ASSERT_TRUE(load("r"));
    ASSERT_NE(simu.excludeMask, nullptr);
    EXPECT_EQ(simu.getLayer(1)->uvMap, nullptr);
    ASSERT_NE(simu.getLayer(3)->uvMap, nullptr);
    struct Case {
        int x, y;
        const char* material;
        int expected;
    };
    // Codes as the table reads them: a surface number when painted, -1 where the pixel is excluded
    // or no mask covers it, such as (3, 3), -2 where a named material meets a surface without a uv
    // map while a numeric colour still paints it, -3 outside the 6 x 4 raster on any side.
    const Case cases[] = {
        {0, 0, "wood", 0},  {0, 0, "255", 0},        {2, 1, "wood", 3},  // overlap: higher
        {0, 3, "wood", -2}, {1, 3, "65280", 1},      {4, 0, "255", -1},  // excluded
        {5, 0, "wood", 3},                                               // 254 does not
        {1, 0, "255", -1},  {3, 3, "wood", -1},      {-1, 0, "255", -3},
        {0, -1, "255", -3}, {int{kW}, 0, "255", -3}, {0, int{kH}, "255", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.material);
        EXPECT_EQ(simu.getSurfaceNum(c.x, c.y, c.material), c.expected);
    }
    // Without an exclusion mask the masks alone say what lies outside.
    simu.excludeMask.reset();
    // With the exclusion mask gone (4, 0) falls back to surface 3, while (6, 0) still lies past
    // the raster and stays -3.
    EXPECT_EQ(simu.getSurfaceNum(int{kW}, 0, "255"), -3);
    EXPECT_EQ(simu.getSurfaceNum(4, 0, "255"), 3);
}

TEST_F(SimuRoom, AppliesOnlySuitableOptionalFiles) {
    struct Case {
        const char* name;
        Image shadow;
        Image exclude;
        Image ramp;
        bool shadowKept, excludeKept, rampKept;
    };
    // Kept, as the first row shows: a two-channel shadow map, a one-channel exclusion mask and a
    // 256 x 1 three-channel ramp; each rejected row breaks several of these at once, so the table
    // shows that unsuitable files are dropped without refusing the room, not which condition alone
    // drops them.
    const Case cases[] = {
        {"suitable", RoomFixture::filled(kW, kH, {0, 9}), RoomFixture::filled(kW, kH, {0}),
         RoomFixture::filled(256, 1, {1, 2, 3}), true, true, true},
        {"wrong channels", RoomFixture::filled(kW, kH, {0}), RoomFixture::filled(kW, kH, {0, 9}),
         RoomFixture::filled(255, 2, {7}), false, false, false},
        {"ramp too wide", RoomFixture::filled(kW, kH, {0, 9, 9, 9}),
         RoomFixture::filled(kW, kH, {0, 0, 0}), RoomFixture::filled(257, 1, {7}), false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is the room directory, so cases never share files and names with spaces
        // are exercised too.
        fx.writeRoom(c.name, kW, kH, {{{0, 0, 1, 1}}});
        RoomFixture::writeImage(c.shadow, fx.roomPath(c.name, "shadowmap/shadowmap.png"));
        RoomFixture::writeImage(c.exclude, fx.roomPath(c.name, "mask/exclude.png"));
        RoomFixture::writeImage(c.ramp, fx.roomPath(c.name, "colorramp.png"));
        ASSERT_TRUE(load(c.name));
        EXPECT_EQ(simu.shadowMap != nullptr, c.shadowKept);
        EXPECT_EQ(simu.shadowMapOriginal != nullptr, c.shadowKept);
        EXPECT_EQ(simu.excludeMask != nullptr, c.excludeKept);
        EXPECT_EQ(simu.colorRamp != nullptr, c.rampKept);
        if (c.shadowKept) {
            // A kept shadow map must have its own original copy, and its second byte must read
            // back the strength 9 written.
            EXPECT_NE(simu.shadowMap.get(), simu.shadowMapOriginal.get());
            EXPECT_EQ(simu.shadowMap->getData()[1], 9);
        }
    }
}

TEST_F(SimuRoom, ReadsGroupsAsTheCreationEngineWritesThem) {
    fx.writeRoom("r", kW, kH, {{{0, 0, 1, 1}}, {{1, 0, 1, 1}}, {{2, 0, 1, 1}}, {{3, 0, 1, 1}}});
    // Entries 0, 2, -1, 3, -1 make two groups; writeGroups opens no third empty group after the
    // final -1.
    fx.writeGroups("r", {0, 2, -1, 3, -1});
    ASSERT_TRUE(load("r"));
    EXPECT_EQ(simu.groups, (std::vector<std::vector<int>>{{0, 2}, {3}}));
    ASSERT_EQ(simu.groupShadowMaps.size(), 2u);
    ASSERT_EQ(simu.groupBackgrounds.size(), 2u);
    // One shadow and one background slot per group, both null here because no group carries the
    // transparent attribute.
    EXPECT_EQ(simu.groupShadowMaps[0], nullptr);
    EXPECT_EQ(simu.groupBackgrounds[1], nullptr);
    struct Case {
        int surface;
        std::vector<int> expected;
    };
    // getGroupSurfaces appends rather than replaces, keeping the leading 7; a surface in no group,
    // even 42 which is no layer, yields only itself, and each call returns true.
    const Case cases[] = {{0, {0, 2}}, {2, {0, 2}}, {3, {3}}, {1, {1}}, {42, {42}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        std::vector<int> out = {7};
        EXPECT_TRUE(simu.getGroupSurfaces(c.surface, out));
        std::vector<int> expected = {7};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);
    }
    for (const auto& layer : simu.layers) {
        EXPECT_FALSE(layer->transparent);
    }
    // The two-line file of a request without groups, with CR LF line ends.
    RoomFixture::writeText(fx.roomPath("r", "groups.xml"), "<groups>\r\n</groups>\r\n");
    // loadGroups can run again on a loaded session; a file with no group empties both the groups
    // and their slots.
    EXPECT_TRUE(simu.loadGroups());
    EXPECT_TRUE(simu.groups.empty());
    EXPECT_TRUE(simu.groupShadowMaps.empty());
}

TEST_F(SimuRoom, TransparentGroupNeedsBothAlternativeFiles) {
    struct Case {
        const char* name;
        const char* value;
        bool shadow, shadowTwoChannels, background;
        bool transparent;
    };
    // "../shadowmap/glass" would reach shadowmap/glass.png and shadowmap/glass.jpg.
    const Case cases[] = {
        {"both", "glass", true, true, true, true},
        {"shadow only", "glass", true, true, false, false},
        {"background only", "glass", false, false, true, false},
        {"shadow of one channel", "glass", true, false, true, false},
        {"value leaves its directory", "../shadowmap/glass", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Wiping the room keeps one case's glass files from satisfying the next case.
        std::filesystem::remove_all(fx.roomDir("r"), ec);
        fx.writeRoom("r", kW, kH, {{{0, 0, 1, 1}}, {{1, 0, 1, 1}}, {{2, 0, 1, 1}}});
        RoomFixture::writeText(fx.roomPath("r", "groups.xml"),
                               std::string("<groups>\n\t<group transparent=\"") + c.value +
                                   "\">\n\t\t<surface num=\"0\" />\n\t\t<surface num=\"2\" "
                                   "/>\n\t</group>\n\t<group>\n\t\t<surface num=\"1\" "
                                   "/>\n\t</group>\n</groups>\n");
        if (c.shadow) {
            RoomFixture::writeImage(c.shadowTwoChannels ? RoomFixture::filled(kW, kH, {255, 40})
                                                        : RoomFixture::filled(kW, kH, {40}),
                                    fx.roomPath("r", "shadowmap/glass.png"));
        }
        if (c.background) {
            // Writing shadowmap/glass.jpg as well means the ".." value would find every file it
            // needs, so only the value climbing out of its directory can make that case fail.
            for (const char* path : {"background/glass.jpg", "shadowmap/glass.jpg"}) {
                RoomFixture::writeImage(RoomFixture::filled(kW, kH, {9, 9, 9}),
                                        fx.roomPath("r", path));
            }
        }
        ASSERT_TRUE(load("r"));
        ASSERT_EQ(simu.groups.size(), 2u);
        // Both group slots are set together or not at all, and the flag reaches layers 0 and 2 of
        // that group but never layer 1 of the plain group.
        EXPECT_EQ(simu.groupShadowMaps[0] != nullptr, c.transparent);
        EXPECT_EQ(simu.groupBackgrounds[0] != nullptr, c.transparent);
        EXPECT_EQ(simu.getLayer(0)->transparent, c.transparent);
        EXPECT_EQ(simu.getLayer(2)->transparent, c.transparent);
        EXPECT_FALSE(simu.getLayer(1)->transparent);
        EXPECT_EQ(simu.groupShadowMaps[1], nullptr);
    }
}

TEST_F(SimuRoom, BrokenGroupFileKeepsTheGroupsBeforeIt) {
    fx.writeRoom("r", kW, kH, {{{0, 0, 1, 1}}, {{1, 0, 1, 1}}});
    ASSERT_TRUE(load("r"));
    struct Case {
        const char* name;
        const char* text;
        bool result;
        std::vector<std::vector<int>> groups;
    };
    // Reading stops at the first bad element, keeps groups completed before it and returns false:
    // {0} survives while the group holding the nameless surface is discarded; numbers are read the
    // way atoi would read them, so "12abc" gives 12 and "x" gives 0.
    const Case cases[] = {
        {"surface without num",
         "<groups><group><surface num=\"0\" /></group><group><surface num=\"1\" />"
         "<surface /></group><group><surface num=\"1\" /></group></groups>",
         false,
         {{0}}},
        {"element without a name",
         "<groups><group><surface num=\"1\" /></group><></><group /></groups>",
         false,
         {{1}}},
        {"empty root", "<groups />", true, {}},
        {"other names skipped, numbers read as the standard conversion",
         "<groups><note /><group><label /><surface num=\"12abc\" /><surface num=\"x\" />"
         "</group></groups>",
         true,
         {{12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomFixture::writeText(fx.roomPath("r", "groups.xml"), c.text);
        EXPECT_EQ(simu.loadGroups(), c.result);
        EXPECT_EQ(simu.groups, c.groups);
        // The slot vectors are resized to the group count after every load, failed or not.
        EXPECT_EQ(simu.groupShadowMaps.size(), c.groups.size());
        EXPECT_EQ(simu.groupBackgrounds.size(), c.groups.size());
    }
    // An unreadable file changes nothing.
    std::filesystem::remove(fx.roomPath("r", "groups.xml"));
    // With no file loadGroups fails and the groups of the last case, {{12, 0}}, stay as they were.
    EXPECT_FALSE(simu.loadGroups());
    EXPECT_EQ(simu.groups, cases[3].groups);
}

TEST_F(SimuRoom, FailedLoadLeavesAClearedSessionToLoadAgain) {
    struct Case {
        const char* name;
        const char* room;
        bool badMask, photo;
    };
    // "../data/r" names the very room written here, so only the path climbing out of the data
    // directory can be what refuses it.
    const Case cases[] = {
        {"mask of three channels", "r", true, true},
        {"no photo", "r", false, false},
        {"room name leaves the data directory", "../data/r", false, true},
        {"empty room name", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(fx.roomDir("r"), ec);
        fx.writeRoom("r", kW, kH, {{{0, 0, 1, 1}}, {{1, 0, 1, 1}}, {{2, 0, 1, 1}}});
        fx.writeGroups("r", {0, 1});
        if (c.badMask) {
            RoomFixture::writeImage(RoomFixture::filled(kW, kH, {1, 2, 3}),
                                    fx.roomPath("r", "mask/mask1.png"));
        }
        if (!c.photo) {
            std::filesystem::remove(fx.roomPath("r", "room.jpg"));
        }
        EXPECT_FALSE(load(c.room));
        expectCleared();
        // A refused load still keeps the requested name.
        EXPECT_EQ(simu.roomName, c.room);
    }
    // Once the room is sound the next load starts again from scratch.
    std::filesystem::remove_all(fx.roomDir("r"));
    // After the wipe only two surfaces exist, so {0, 1} below shows nothing of the three-surface
    // room or of the failed loads carried over.
    fx.writeRoom("r", kW, kH, {{{0, 0, 1, 1}}, {{1, 0, 1, 1}}});
    simu.roomName = "r";
    // reinit is called without clear or setting needsReinit, relying on the flag a failed load
    // leaves true.
    EXPECT_TRUE(simu.reinit());
    EXPECT_EQ(layerNumbers(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(simu.needsReinit);
}

// Every picture of a room has the size of its photo and every map lies
// inside it; a room whose files say otherwise is refused with a line, sizes
// read from the headers before a pixel is decoded. The files are read ahead
// on several threads, yet only the first refusal in loading order shows.
TEST_F(SimuRoom, RefusesFilesThatDoNotFitThePhoto) {
    const std::string sizeLine = "Simu::reinit - Error - Not the room's size (6x4): ";
    struct Case {
        const char* label;
        std::function<void()> spoil;
        std::string refusal;  // empty: the room loads
    };
    // Widths and heights in each refusal come from the file headers, so the 2000 x 2000 shadow map
    // is refused before a pixel is decoded.
    const Case cases[] = {
        {"mask three times the size",
         [&] {
             fx.writeMask("r", 1, 3 * kW, 3 * kH, {{0, 0, 2, 2}});
         },
         sizeLine + fx.roomPath("r", "mask/mask1.png") + " is 18x12\n"},
        {"mask a row short",
         [&] {
             fx.writeMask("r", 0, kW, kH - 1, {{0, 0, 2, 2}});
         },
         sizeLine + fx.roomPath("r", "mask/mask0.png") + " is 6x3\n"},
        {"exclusion mask of another size", [&] { fx.writeExclude("r", kW + 1, kH, {}); },
         sizeLine + fx.roomPath("r", "mask/exclude.png") + " is 7x4\n"},
        {"shadow map of another size", [&] { fx.writeShadowMap("r", 2000, 2000); },
         sizeLine + fx.roomPath("r", "shadowmap/shadowmap.png") + " is 2000x2000\n"},
        {"map wider than the room",
         [&] {
             fx.writeUvMap("r", 0, kW + 1, kH, {{0, 0, 2, 2}});
         },
         "Simu::reinit - Error - Map outside the room (6x4): " + fx.roomPath("r", "uv/uv0.bin") +
             "\n"},
        {"map moved past the right edge",
         [&] {
             // FloatArray takes origin x, origin y, width, height and components, as affineMap
             // uses it: origin 2 plus width 5 reaches column 7, past the 6 columns.
             ASSERT_TRUE(::writeUvMap(FloatArray(2, 1, kW - 1, 2, 2),
                                      fx.roomPath("r", "uv/uv1.bin").c_str()));
         },
         "Simu::reinit - Error - Map outside the room (6x4): " + fx.roomPath("r", "uv/uv1.bin") +
             "\n"},
        {"every picture spoiled: the first in loading order speaks",
         [&] {
             fx.writeMask("r", 1, 3 * kW, 3 * kH, {{0, 0, 2, 2}});
             fx.writeMask("r", 0, kW, kH - 1, {{0, 0, 2, 2}});
             fx.writeExclude("r", kW + 1, kH, {});
             fx.writeShadowMap("r", 2000, 2000);
         },
         sizeLine + fx.roomPath("r", "mask/mask0.png") + " is 6x3\n"},
        {"shadow map and exclusion mask spoiled",
         [&] {
             fx.writeExclude("r", kW + 1, kH, {});
             fx.writeShadowMap("r", 2000, 2000);
         },
         sizeLine + fx.roomPath("r", "shadowmap/shadowmap.png") + " is 2000x2000\n"},
        {"map of a part of the room",
         [&] {
             // Origin (1, 2) with size 5 x 2 ends at exactly column 6 and row 4, so a map touching
             // the edges is accepted.
             ASSERT_TRUE(::writeUvMap(FloatArray(1, 2, kW - 1, kH - 2, 2),
                                      fx.roomPath("r", "uv/uv1.bin").c_str()));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(fx.roomDir("r"));
        // Every case starts from the same sound two-surface room; spoil then overwrites only the
        // files it names.
        fx.writeRoom("r", kW, kH, {{{0, 0, 2, 2}}, {{2, 0, 2, 2}}});
        c.spoil();
        testing::internal::CaptureStderr();
        const bool loaded = load("r");
        // Standard error is captured around the load alone; an empty refusal also means nothing at
        // all may be printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal);
        EXPECT_EQ(loaded, c.refusal.empty());
        if (!loaded) {
            expectCleared();
        }
    }
}

// A FIFO (or any file that is not a regular file) at a room file never
// blocks the load: a required file refuses the room, an optional one is left
// out, each with a line that names it.
TEST_F(SimuRoom, FifosAtRoomFilesEndWithAnErrorNotAHang) {
    struct Case {
        const char* relative;
        bool loads;
    };
    // Only the photo and a mask are required; each other file, planted as a FIFO, is left out
    // while the room still loads.
    const Case cases[] = {
        {"room.jpg", false},        {"mask/mask1.png", false},
        {"mask/exclude.png", true}, {"shadowmap/shadowmap.png", true},
        {"uv/uv0.bin", true},       {"groups.xml", true},
        {"colorramp.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        std::filesystem::remove_all(fx.roomDir("r"));
        fx.writeRoom("r", kW, kH, {{{0, 0, 2, 2}}, {{2, 0, 2, 2}}});
        const std::string path = fx.roomPath("r", c.relative);
        ASSERT_TRUE(support::plantFifo(path));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load("r"), c.loads);
        const std::string printed = testing::internal::GetCapturedStderr();
        // find rather than equality, because other lines may be printed alongside the one naming
        // the planted file.
        EXPECT_NE(printed.find("openForReading - Error - Not a regular file: " + path + "\n"),
                  std::string::npos)
            << printed;
    }
    // A link at a room file is not followed either.
    std::filesystem::remove_all(fx.roomDir("r"));
    fx.writeRoom("r", kW, kH, {{{0, 0, 2, 2}}});
    fx.writePhoto("elsewhere", kW, kH);
    // The link points at a valid photo of another room, so the refusal can only come from the link
    // itself, and the exact match shows it is the one line printed.
    support::plantLink(fx.roomPath("r", "room.jpg"), fx.roomPath("elsewhere", "room.jpg"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load("r"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "openForReading - Error - Symbolic link refused: " + fx.roomPath("r", "room.jpg") + "\n");
}

TEST_F(SimuRoom, RoomWithPhotoAndOneMaskTakesOnlyPaint) {
    fx.writePhoto("r", kW, kH);
    fx.writeMask("r", 0, kW, kH, {{0, 0, kW, kH}});
    ASSERT_TRUE(load("r"));
    EXPECT_EQ(layerNumbers(), std::vector<int>{0});
    // With no uv map a named material gets -2, while a numeric colour paints surface 0.
    EXPECT_EQ(simu.getSurfaceNum(1, 1, "wood"), -2);
    EXPECT_EQ(simu.getSurfaceNum(1, 1, "16777215"), 0);
    EXPECT_EQ(simu.getProgress(), 50.0f);
}

TEST_F(SimuRoom, LayerRefusesBadMasksAndKeepsGoodMaps) {
    RoomFixture::writeImage(RoomFixture::filled(3, 3, {0, 0}), fx.root + "/two.png");
    RoomFixture::writeImage(RoomFixture::rectangles(3, 3, {{1, 1, 2, 1, 7}}), fx.root + "/one.png");
    RoomFixture::writeText(fx.root + "/text.png", "not a picture");
    Layer layer(4);
    // Missing, two-channel and non-picture files are refused, and the mask stays null after them.
    EXPECT_FALSE(layer.loadMask((fx.root + "/missing.png").c_str()));
    EXPECT_FALSE(layer.loadMask((fx.root + "/two.png").c_str()));
    // The capture only keeps the PNG library's message out of the test output; its text is not
    // checked.
    testing::internal::CaptureStderr();  // the PNG library's own complaint
    EXPECT_FALSE(layer.loadMask((fx.root + "/text.png").c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(layer.mask, nullptr);
    ASSERT_TRUE(layer.loadMask((fx.root + "/one.png").c_str()));
    unsigned x0, x1, y0, y1;
    layer.mask->getBoundingBox(x0, x1, y0, y1);
    // Value 7 at (1, 1) and (2, 1) gives the inclusive box x 1 to 2, y 1 to 1.
    EXPECT_EQ(std::vector<unsigned>({x0, x1, y0, y1}), std::vector<unsigned>({1, 2, 1, 1}));

    fx.writeUvMap("r", 0, 3, 3, {{1, 1, 2, 1}});
    ASSERT_TRUE(layer.loadMap(fx.roomPath("r", "uv/uv0.bin").c_str()));
    ASSERT_NE(layer.uvMap, nullptr);
    EXPECT_EQ(layer.uvMap->getComponents(), 2u);
    // Pixel (2, 1) of the 3-wide map sits at float index (1 * 3 + 2) * 2 = 10, holding u = 2 / 3.
    EXPECT_FLOAT_EQ(layer.uvMap->getData()[(1 * 3 + 2) * 2], 2.0f / 3.0f);
    EXPECT_FALSE(layer.loadMap((fx.root + "/missing.bin").c_str()));
    // A failed loadMap drops the map loaded just before, leaving uvMap null rather than stale.
    EXPECT_EQ(layer.uvMap, nullptr);

    // Maps that are well formed but not of (u, v) pairs; one of 0 components
    // has no data for the sampling to read.
    for (const unsigned components : {0u, 1u, 3u}) {
        SCOPED_TRACE(components);
        const std::string path = fx.root + "/odd.bin";
        ASSERT_TRUE(writeUvMap(FloatArray(0, 0, 3, 3, components), path.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(layer.loadMap(path.c_str()));
        // Each odd component count is refused with the exact line naming the file, and no map is
        // kept.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Layer::loadMap - Error - Not a (u, v) map: " + path + "\n");
        EXPECT_EQ(layer.uvMap, nullptr);
    }
}

}  // namespace
