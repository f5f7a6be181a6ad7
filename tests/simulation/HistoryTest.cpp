// The click history of a session: which clicks stay visible, which material
// slots a history step recomputes, undo and redo at the ends, and the repeat
// flags a click takes from its texture descriptor.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "RoomFixture.h"
#include "common/Image.h"
#include "simulation/Layer.h"
#include "simulation/SimuAccess.h"

namespace {

constexpr unsigned kWidth = 8;
constexpr unsigned kHeight = 6;
constexpr std::size_t kReplySize = 4096;
constexpr const char* kRed = "16711680";
constexpr const char* kGreen = "65280";
constexpr const char* kBlue = "255";

// A room "den" of 8 x 6 pixels: surface 0 covers columns 0-3, surface 1
// columns 4-5 and surface 2 columns 6-7; surfaces 1 and 2 form one group.
class SimuHistory : public ::testing::Test {
protected:
    SimuHistory()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {
        fx.writeRoom("den", kWidth, kHeight,
                     {{{0, 0, 4, kHeight}}, {{4, 0, 2, kHeight}}, {{6, 0, 2, kHeight}}});
        fx.writeGroups("den", {0, -1, 1, 2});
    }

    std::string packet(int x, int y, const std::string& material) const {
        return "<render-packet room=\"den\" material=\"" + material + "\" x=\"" +
               std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" />";
    }
    // A click on den that must render.
    void click(int x, int y, const std::string& material) {
        char reply[kReplySize] = "";
        ASSERT_TRUE(simu.request(packet(x, y, material).c_str(), reply, sizeof reply)) << reply;
    }
    // The materials of the visible records, newest first.
    std::vector<std::string> visibleMaterials() {
        std::vector<Srecord> visible;
        simu.getHistory(&visible, nullptr);
        std::vector<std::string> materials;
        for (const Srecord& record : visible) {
            materials.push_back(record.material);
        }
        return materials;
    }
    std::vector<uint8_t> renderBytes() const {
        const Image* render = simu.getRender();
        if (render == nullptr) {
            return {};
        }
        const uint8_t* data = render->getData();
        return {data,
                data + std::size_t{render->getWidth()} * render->getHeight() * render->getDepth()};
    }

    RoomFixture fx;
    SimuAccess simu;
};

TEST_F(SimuHistory, TilingClickHidesOlderClicksOnItsSurfaceUntilUndone) {
    click(1, 1, kBlue);
    const std::vector<uint8_t> blueRender = renderBytes();
    click(2, 3, kGreen);
    EXPECT_EQ(visibleMaterials(), std::vector<std::string>{kGreen});
    const std::vector<uint8_t> greenRender = renderBytes();
    EXPECT_NE(greenRender, blueRender);

    // Undo: the blue click shows again and the one slot of surface 0 is
    // computed anew with it.
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_EQ(std::string(reply), "<render name=\"" + fx.workDir +
                                      "/render.jpg\" prev=\"yes\" next=\"yes\" ><click x=\"1\" "
                                      "y=\"1\" material=\"255\" /></render>");
    EXPECT_EQ(simu.historyPosition, 1);
    EXPECT_EQ(renderBytes(), blueRender);
    ASSERT_NE(simu.getLayer(0), nullptr);
    ASSERT_EQ(simu.getLayer(0)->slots.size(), 1u);
    EXPECT_EQ(simu.getLayer(0)->slots[0].material, kBlue);

    // Redo: green again, still one slot.
    ASSERT_TRUE(simu.computeHistory(true, reply, sizeof reply));
    EXPECT_EQ(renderBytes(), greenRender);
    EXPECT_EQ(simu.getLayer(0)->slots.size(), 1u);
    EXPECT_EQ(simu.getLayer(0)->slots[0].material, kGreen);
}

TEST_F(SimuHistory, TilingClickHidesOlderClicksOnItsGroup) {
    click(1, 1, kRed);    // surface 0, another group: stays visible
    click(7, 1, kBlue);   // surface 2
    click(4, 1, kGreen);  // surface 1, same group as 2
    EXPECT_EQ(visibleMaterials(), (std::vector<std::string>{kGreen, kRed}));

    // Every layer of the group shows the green click in its first slot.
    for (int surface : {1, 2}) {
        SCOPED_TRACE(surface);
        const Layer* layer = simu.getLayer(surface);
        ASSERT_NE(layer, nullptr);
        ASSERT_FALSE(layer->slots.empty());
        EXPECT_EQ(layer->slots[0].material, kGreen);
    }
}

TEST_F(SimuHistory, ChangeListsSetSlotsThatDifferAndReleaseTheRest) {
    click(7, 1, kBlue);   // surface 2: slot 0 of layers 1 and 2
    click(4, 1, kGreen);  // surface 1: replaces it in both
    struct Case {
        int position;
        const char* material;  // of the one change of layers 1 and 2; none when null
    };
    const Case cases[] = {
        {2, nullptr},  // the slots hold green already
        {1, kBlue},    // blue goes back into slot 0
        {0, ""},       // slot 0 is released
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        simu.historyPosition = c.position;
        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        ASSERT_TRUE(simu.getHistory(&visible, &changes));
        EXPECT_EQ(visible.size(), c.position > 0 ? 1u : 0u);
        ASSERT_EQ(changes.size(), 3u);
        EXPECT_TRUE(changes[0].empty());
        for (int surface : {1, 2}) {
            SCOPED_TRACE(surface);
            const std::vector<Srecord>& list = changes[static_cast<std::size_t>(surface)];
            if (c.material == nullptr) {
                EXPECT_TRUE(list.empty());
                continue;
            }
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].surface, surface);
            EXPECT_EQ(list[0].slotIndex, 0);
            EXPECT_EQ(list[0].material, c.material);
            EXPECT_TRUE(list[0].repeatU && list[0].repeatV);
            if (c.position == 0) {
                EXPECT_EQ(list[0].clickU, 0.0f);
                EXPECT_EQ(list[0].clickV, 0.0f);
                EXPECT_EQ(list[0].angle, 0.0f);
            } else {
                EXPECT_EQ(list[0].x, 7);  // the blue click, placed on both layers
            }
        }
    }
}

TEST_F(SimuHistory, NonTilingClickOverTilingOneKeepsBothNewestFirst) {
    fx.writeTexture("TX0001", 4, 4, {90, 60, 30},
                    RoomFixture::attributeDescriptor(1.0f, 1.0f, false, true));
    click(1, 1, kBlue);
    click(2, 3, "TX0001");
    EXPECT_EQ(visibleMaterials(), (std::vector<std::string>{"TX0001", kBlue}));

    ASSERT_EQ(simu.history.size(), 2u);
    const Srecord& placed = simu.history.back();
    EXPECT_FALSE(placed.repeatU);
    EXPECT_TRUE(placed.repeatV);
    // The affine map of the fixture gives u = x / 8, v = y / 6 at the click.
    EXPECT_FLOAT_EQ(placed.clickU, 2.0f / 8.0f);
    EXPECT_FLOAT_EQ(placed.clickV, 3.0f / 6.0f);
    EXPECT_EQ(placed.surface, 0);

    // A tiling click on top hides both again.
    click(3, 3, kRed);
    EXPECT_EQ(visibleMaterials(), std::vector<std::string>{kRed});
}

// The session holds its own copy of the texture-coordinate maps: a map file
// shortened in place while the room is open (a backup tool, a full disk)
// leaves the next clicks as they would have been, where a mapping of the
// file ended the process with SIGBUS.
TEST_F(SimuHistory, MapFilesShortenedUnderTheSessionChangeNoClick) {
    fx.writeTexture("TX0001", 4, 4, {90, 60, 30},
                    RoomFixture::attributeDescriptor(1.0f, 1.0f, false, true));
    click(2, 3, "TX0001");
    click(5, 2, "TX0001");
    const std::vector<uint8_t> before = renderBytes();
    ASSERT_FALSE(before.empty());
    for (int surface = 0; surface < 3; ++surface) {
        const std::string map = fx.roomPath("den", "uv/uv" + std::to_string(surface) + ".bin");
        ASSERT_EQ(::truncate(map.c_str(), surface == 0 ? 0 : 20), 0) << map;
    }
    // Undo and redo lay the texture again from the map of surface 1.
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_NE(renderBytes(), before);
    ASSERT_TRUE(simu.computeHistory(true, reply, sizeof reply));
    EXPECT_EQ(renderBytes(), before);
    click(1, 1, "TX0001");
    EXPECT_EQ(visibleMaterials(), (std::vector<std::string>{"TX0001", "TX0001", "TX0001"}));
}

TEST_F(SimuHistory, NewClickAfterUndoDiscardsTheUndoneClicks) {
    click(1, 1, kRed);
    click(1, 2, kGreen);
    click(1, 3, kBlue);
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_EQ(simu.historyPosition, 1);
    EXPECT_EQ(simu.history.size(), 3u);

    click(5, 4, kBlue);
    ASSERT_EQ(simu.history.size(), 2u);
    EXPECT_EQ(simu.historyPosition, 2);
    EXPECT_EQ(simu.history[0].material, kRed);
    EXPECT_EQ(simu.history[1].material, kBlue);
    EXPECT_EQ(simu.history[1].x, 5);
    EXPECT_EQ(simu.history[1].surface, 1);
}

TEST_F(SimuHistory, StepPastEitherEndAnswersNotSimulableAndKeepsTheBound) {
    click(1, 1, kRed);
    char reply[kReplySize] = "";
    EXPECT_FALSE(simu.computeHistory(true, reply, sizeof reply));
    EXPECT_STREQ(reply, "<not-simulable />");
    EXPECT_EQ(simu.historyPosition, 1);

    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_EQ(std::string(reply),
              "<render name=\"" + fx.workDir + "/render.jpg\" prev=\"no\" next=\"yes\" ></render>");
    EXPECT_EQ(simu.historyPosition, 0);

    std::snprintf(reply, sizeof reply, "untouched");
    EXPECT_FALSE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_STREQ(reply, "<not-simulable />");
    EXPECT_EQ(simu.historyPosition, 0);
}

TEST_F(SimuHistory, StepWithoutRoomAnswersNotSimulable) {
    SimuAccess fresh(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                     fx.workDir.c_str());
    for (bool next : {true, false}) {
        SCOPED_TRACE(next);
        char reply[kReplySize] = "";
        EXPECT_FALSE(fresh.computeHistory(next, reply, sizeof reply));
        EXPECT_STREQ(reply, "<not-simulable />");
        EXPECT_EQ(fresh.historyPosition, 0);
    }
}

TEST_F(SimuHistory, StepWhoseRoomDoesNotLoadFailsWithoutReply) {
    simu.roomName = "gone";
    simu.needsReinit = true;
    simu.history.resize(1);
    char reply[kReplySize] = "untouched";
    EXPECT_FALSE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_STREQ(reply, "untouched");
    EXPECT_EQ(simu.historyPosition, 0);
}

// A session with one 4 x 4 surface (no room on disk) whose clicks read
// descriptors from the fixture's texture directory.
TEST(SimuHistoryDescriptor, RepeatFlagsComeFromTheFamilyDirectory) {
    struct Case {
        const char* material;
        const char* file;  // relative to the texture directory, or empty
        const char* text;
        bool repeatU;
        bool repeatV;
    };
    const std::string attributes =
        "<?xml version=\"1.0\" ?>\n<texture version=\"1.1\" dimX=\"1\" dimY=\"1\" "
        "repeatU=\"false\" repeatV=\"no\" />";
    const std::string elements =
        "<?xml version=\"1.0\" ?>\n<TEXTURE>\n\t<PARAMS>\n\t\t<REPEAT_U>1</REPEAT_U>\n"
        "\t\t<REPEAT_V>0</REPEAT_V>\n\t</PARAMS>\n</TEXTURE>";
    const Case cases[] = {
        // AB1234-56: base AB1234, six characters, so its own directory.
        {"AB1234-56", "AB1234/AB1234.xml", attributes.c_str(), false, true},
        // ABCDEFGH: first four and last two characters.
        {"ABCDEFGH", "ABCDGH/ABCDEFGH.xml", attributes.c_str(), false, true},
        // Four characters: the last two overlap the first four.
        {"ABCD-12", "ABCDCD/ABCD.xml", elements.c_str(), true, false},
        // Shorter than four: the base itself.
        {"AB", "AB/AB.xml", elements.c_str(), true, false},
        // The element form reads only "0" as not repeating.
        {"EL1234", "EL1234/EL1234.xml",
         "<TEXTURE><PARAMS><REPEAT_U>false</REPEAT_U><REPEAT_V>0</REPEAT_V></PARAMS></TEXTURE>",
         true, false},
        // No descriptor at all, or one in the wrong directory: both tile.
        {"NO1234", "", "", true, true},
        {"ABCDEFGH-1", "ABCDEFGH/ABCDEFGH.xml", attributes.c_str(), true, true},
        // A base that names a file outside the texture directory is not read.
        {"..-1", "../...xml", attributes.c_str(), true, true},
        // Paints always tile; nothing is read for them.
        {"12345", "1234/12345.xml", attributes.c_str(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        RoomFixture fx;
        if (c.file[0] != '\0') {
            RoomFixture::writeText(fx.textureDir + "/" + c.file, c.text);
        }
        SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                        fx.workDir.c_str());
        auto layer = std::make_unique<Layer>(0);
        layer->mask = std::make_unique<Image>(4, 4, 1, true);
        layer->uvMap = std::make_unique<FloatArray>(RoomFixture::affineMap(4, 4, {{0, 0, 4, 4}}));
        simu.layers.push_back(std::move(layer));

        int surface = -5;
        ASSERT_TRUE(simu.addHistory(1, 2, 0.5f, c.material, surface));
        EXPECT_EQ(surface, 0);
        ASSERT_EQ(simu.history.size(), 1u);
        EXPECT_EQ(simu.history[0].repeatU, c.repeatU);
        EXPECT_EQ(simu.history[0].repeatV, c.repeatV);
        EXPECT_EQ(simu.history[0].material, c.material);
        EXPECT_EQ(simu.history[0].angle, 0.5f);
        EXPECT_FLOAT_EQ(simu.history[0].clickU, 0.25f);
        EXPECT_FLOAT_EQ(simu.history[0].clickV, 0.5f);
        EXPECT_EQ(simu.historyPosition, 1);
    }
}

TEST(SimuHistoryDescriptor, ClickOnNoSurfaceRecordsNothing) {
    RoomFixture fx;
    SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                    fx.workDir.c_str());
    auto layer = std::make_unique<Layer>(3);
    layer->mask = std::make_unique<Image>(RoomFixture::rectangles(4, 4, {{0, 0, 2, 4}}));
    simu.layers.push_back(std::move(layer));
    simu.history.resize(2);
    simu.historyPosition = 1;

    struct Case {
        int x;
        int y;
        const char* material;
        int surface;
    };
    const Case cases[] = {
        {3, 1, "255", -1},     // on no surface
        {9, 1, "255", -3},     // outside the photo
        {1, 1, "TX0001", -2},  // a texture where there is no map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int surface = 0;
        EXPECT_FALSE(simu.addHistory(c.x, c.y, 0.0f, c.material, surface));
        EXPECT_EQ(surface, c.surface);
        EXPECT_EQ(simu.history.size(), 2u);
        EXPECT_EQ(simu.historyPosition, 1);
    }
    int surface = 0;
    ASSERT_TRUE(simu.addHistory(1, 1, 0.0f, "255", surface));
    EXPECT_EQ(surface, 3);
    EXPECT_EQ(simu.history.size(), 2u);
    EXPECT_EQ(simu.historyPosition, 2);
    EXPECT_EQ(simu.history[1].clickU, 0.0f);
    EXPECT_EQ(simu.history[1].clickV, 0.0f);
}

// One layer whose slot 0 holds a placed texture, and one applied record: the
// record becomes a change only when the slot differs from it in something
// that shows.
TEST(SimuHistoryChanges, SlotIsRecomputedOnlyWhenItDiffers) {
    struct Case {
        const char* what;
        void (*edit)(Srecord&, Layer&);
        bool change;
    };
    const Case cases[] = {
        {"same", [](Srecord&, Layer&) {}, false},
        {"tiling, other click-u", [](Srecord& r, Layer&) { r.clickU = 0.75f; }, false},
        {"tiling, other click-v", [](Srecord& r, Layer&) { r.clickV = 0.75f; }, false},
        {"not tiling along u, other click-u",
         [](Srecord& r, Layer& l) {
             r.repeatU = l.slots[0].repeatU = false;
             r.clickU = 0.75f;
         },
         true},
        {"not tiling along u, other click-v",
         [](Srecord& r, Layer& l) {
             r.repeatU = l.slots[0].repeatU = false;
             r.clickV = 0.75f;
         },
         false},
        {"not tiling along v, other click-v",
         [](Srecord& r, Layer& l) {
             r.repeatV = l.slots[0].repeatV = false;
             r.clickV = 0.75f;
         },
         true},
        {"other angle", [](Srecord& r, Layer&) { r.angle = 0.1f; }, true},
        {"other material", [](Srecord& r, Layer&) { r.material = "TX0002"; }, true},
        {"other repeat-u", [](Srecord& r, Layer&) { r.repeatU = false; }, true},
        {"other repeat-v", [](Srecord& r, Layer&) { r.repeatV = false; }, true},
        {"released slot", [](Srecord&, Layer& l) { l.slots[0].material.clear(); }, true},
        {"no slot", [](Srecord&, Layer& l) { l.slots.clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimuAccess simu;
        auto layer = std::make_unique<Layer>(4);
        layer->slots.resize(1);
        MaterialSlot& slot = layer->slots[0];
        slot.material = "TX0001";
        slot.clickU = 0.25f;
        slot.clickV = 0.5f;
        Srecord record;
        record.x = 3;
        record.surface = 4;
        record.material = "TX0001";
        record.clickU = 0.25f;
        record.clickV = 0.5f;
        c.edit(record, *layer);
        simu.layers.push_back(std::move(layer));
        simu.history = {record};
        simu.historyPosition = 1;

        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        ASSERT_TRUE(simu.getHistory(&visible, &changes));
        ASSERT_EQ(visible.size(), 1u);
        ASSERT_EQ(changes.size(), 1u);
        ASSERT_EQ(changes[0].size(), c.change ? 1u : 0u);
        if (c.change) {
            EXPECT_EQ(changes[0][0].x, 3);
            EXPECT_EQ(changes[0][0].slotIndex, 0);
            EXPECT_EQ(changes[0][0].material, record.material);
        }
    }
}

}  // namespace
