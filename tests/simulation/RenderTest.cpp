// Simu::computeRender and Simu::combineLayers: slots, composition, the render
// file and the render reply, on a 6 x 4 room built directly in the session
// (and once on a room loaded from disk).
// Over 450 lines: the cases share one small fixture and its helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MaterialFixture.h"
#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "simulation/Layer.h"
#include "simulation/SimuAccess.h"
#include "simulation/Srecord.h"

using material_fixture::attributeDescriptor;
using material_fixture::makeImage;
using material_fixture::makeMap;
using material_fixture::makeMask;
using material_fixture::pixelOf;
using material_fixture::writeTexture;

namespace {

using material_fixture::Bytes;
using ChangeLists = std::vector<std::vector<Srecord>>;
constexpr unsigned kWidth = 6;
constexpr unsigned kHeight = 4;
constexpr char kRed[] = "16711680";
constexpr char kGreen[] = "65280";
constexpr char kHalfBlue[] = "BLUE50";  // uniform (0, 0, 255) at alpha 128, tiling

// Each photo pixel depends on its position, so any pixel that should be untouched can be checked
// exactly. For example, (4, 3) gives (45, 67, 100).
Bytes photoPixel(unsigned x, unsigned y) {
    return {static_cast<uint8_t>(10 * x + 5), static_cast<uint8_t>(20 * y + 7), 100};
}

// x and y only matter for the clicks listed in the render reply. Rendering reads the surface, the
// slot and the material.
Srecord change(int surface, int slotIndex, const std::string& material, int x = 0, int y = 0) {
    Srecord record;
    record.surface = surface;
    record.slotIndex = slotIndex;
    record.material = material;
    record.x = x;
    record.y = y;
    return record;
}

class Render : public ::testing::Test {
protected:
    // The session is built directly in memory, without loading a room. The photo becomes the
    // render and a 4-channel background with alpha 255.
    Render() {
        // The original work directory is kept so renderPath() still points there after a test
        // changes simu.workDirectory.
        workDirectory = fx.workDir;
        simu.init(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                  fx.workDir.c_str());
        Bytes rgba;
        for (int i = 0; i < 4; ++i) {
            rgba.insert(rgba.end(), {0, 0, 255, 128});
        }
        writeTexture(fx.textureDir, kHalfBlue, makeImage(2, 2, 4, rgba),
                     attributeDescriptor("dimX=\"1\" dimY=\"1\""));

        Bytes photo;
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth; ++x) {
                const Bytes p = photoPixel(x, y);
                photo.insert(photo.end(), p.begin(), p.end());
            }
        }
        const Image picture = makeImage(kWidth, kHeight, 3, photo);
        // render, background and backgroundOriginal are separate images. The transparent-group
        // test expects backgroundOriginal to stay unchanged and to be used for restoring.
        simu.render = std::make_unique<Image>(picture.copy());
        simu.background = std::make_unique<Image>(picture, 4, 255);
        simu.backgroundOriginal = std::make_unique<Image>(simu.background->copy());
        simu.roomWidth = kWidth;
        simu.roomHeight = kHeight;

        // Surface 0: columns 1..3 of rows 1..2, with a map; surface 2: column 5, no map.
        auto wall = std::make_unique<Layer>(0);
        wall->mask = makeMask(kWidth, kHeight, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}});
        // Every pixel maps to texture coordinate (0, 0). The uniform textures used here look the
        // same wherever they are sampled.
        wall->uvMap = makeMap(0, 0, kWidth, kHeight,
                              [](unsigned, unsigned) { return std::pair<float, float>(0, 0); });
        simu.layers.push_back(std::move(wall));
        // Surface 1 gets no layer, so a change on it has nowhere to go (see FailsWithoutReply).
        auto door = std::make_unique<Layer>(2);
        door->mask = makeMask(kWidth, kHeight, {{5, 0}, {5, 1}, {5, 2}, {5, 3}});
        simu.layers.push_back(std::move(door));
    }

    Layer& layer(std::size_t index) { return *simu.layers[index]; }

    // In these tests the outer list of changes follows the layers' order: wall first, door second.
    bool renderWith(const ChangeLists& changes, const std::vector<Srecord>& visible = {}) {
        return simu.computeRender(visible, changes, reply, sizeof reply);
    }

    std::string renderPath() const { return workDirectory + "/render.jpg"; }

    // The render file decoded, or none.
    std::unique_ptr<Image> readRenderFile() const {
        FILE* file = std::fopen(renderPath().c_str(), "rb");
        if (file == nullptr) {
            return nullptr;
        }
        std::unique_ptr<Image> image = readJpeg(file);
        std::fclose(file);
        return image;
    }

    void expectPhotoAt(unsigned x, unsigned y) {
        EXPECT_EQ(pixelOf(*simu.render, x, y), photoPixel(x, y)) << x << "," << y;
    }

    RoomFixture fx;
    std::string workDirectory;
    SimuAccess simu;
    // The sentinel text shows whether computeRender wrote a reply at all.
    char reply[4096] = "untouched";
};

}  // namespace

TEST_F(Render, SecondSlotIsLaidOverTheFirst) {
    ASSERT_TRUE(renderWith({{change(0, 0, kRed), change(0, 1, kHalfBlue)}, {}}));
    ASSERT_EQ(layer(0).slots.size(), 2u);
    EXPECT_EQ(layer(0).slots[0].material, kRed);
    EXPECT_EQ(layer(0).slots[1].material, kHalfBlue);
    // After composing, the layer is marked unchanged and keeps no composite image.
    EXPECT_FALSE(layer(0).changed);
    EXPECT_EQ(layer(0).composite, nullptr);
    // Two textured slots over the 24-pixel room are expected to count as 2 * 24 = 48 units of
    // work.
    EXPECT_EQ(simu.renderWork, 2 * static_cast<int>(kWidth * kHeight));
    EXPECT_EQ(simu.renderShare, 100.0f);

    // Blue at alpha 128 over opaque red: (128 * s + 127 * c) / 256, alpha 255.
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const bool onWall = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            if (onWall) {
                // Red channel: 127 * 255 / 256 = 126.5, truncated to 126. Blue channel: 128 * 255
                // / 256 = 127.5, truncated to 127. Green stays 0.
                EXPECT_EQ(pixelOf(*simu.render, x, y), (Bytes{126, 0, 127})) << x << "," << y;
            } else {
                expectPhotoAt(x, y);
            }
        }
    }
    const std::unique_ptr<Image> file = readRenderFile();
    ASSERT_NE(file, nullptr);
    // The render file is written at the room's size.
    EXPECT_EQ(file->getWidth(), kWidth);
    EXPECT_EQ(file->getHeight(), kHeight);
}

TEST_F(Render, PaintNeedsNoMapAndShadowIsPutBack) {
    // Shadow value 200 at full strength: every colour channel becomes 200.
    Bytes shade;
    for (unsigned i = 0; i < kWidth * kHeight; ++i) {
        shade.insert(shade.end(), {200, 255});
    }
    simu.shadowMapOriginal = std::make_unique<Image>(makeImage(kWidth, kHeight, 2, shade));
    simu.shadowMap = std::make_unique<Image>(simu.shadowMapOriginal->copy());
    ASSERT_TRUE(renderWith({{}, {change(2, 0, kGreen)}}));
    // A flat colour on a surface without a map is expected to count as no texture work.
    EXPECT_EQ(simu.renderWork, 0);
    for (unsigned y = 0; y < kHeight; ++y) {
        EXPECT_EQ(pixelOf(*simu.render, 5, y), (Bytes{200, 200, 200}));
        // Column 4 is outside both masks, so it keeps the photo and proves the shadow went only
        // under the door's mask.
        expectPhotoAt(4, y);
    }
}

TEST_F(Render, ExcludedPixelsShowThePhoto) {
    // Excluded pixels lie inside the wall mask but must still show the photo. Their wall
    // neighbours turn red.
    simu.excludeMask = makeMask(kWidth, kHeight, {{2, 1}, {3, 2}});
    ASSERT_TRUE(renderWith({{change(0, 0, kRed)}, {}}));
    expectPhotoAt(2, 1);
    expectPhotoAt(3, 2);
    EXPECT_EQ(pixelOf(*simu.render, 1, 1), (Bytes{255, 0, 0}));
    EXPECT_EQ(pixelOf(*simu.render, 3, 1), (Bytes{255, 0, 0}));
}

TEST_F(Render, ReleasedSlotShowsThePhotoAgain) {
    ASSERT_TRUE(renderWith({{change(0, 0, kRed), change(0, 1, kGreen)}, {}}));
    EXPECT_EQ(pixelOf(*simu.render, 2, 2), (Bytes{0, 255, 0}));

    // Releasing slot 1 with an empty material keeps the slot entry but clears its material and
    // image, so the red slot below shows again.
    ASSERT_TRUE(renderWith({{change(0, 1, "")}, {}}));
    ASSERT_EQ(layer(0).slots.size(), 2u);
    EXPECT_EQ(layer(0).slots[1].material, "");
    EXPECT_EQ(layer(0).slots[1].image, nullptr);
    EXPECT_EQ(pixelOf(*simu.render, 2, 2), (Bytes{255, 0, 0}));

    ASSERT_TRUE(renderWith({{change(0, 0, "")}, {}}));
    // Releasing slot 0 too still leaves two slots, and the photo returns.
    EXPECT_EQ(layer(0).slots.size(), 2u);
    expectPhotoAt(2, 2);
}

TEST_F(Render, UnloadableMaterialLeavesItsSlotTransparent) {
    // An unknown material keeps its name in the slot but draws nothing.
    ASSERT_TRUE(renderWith({{change(0, 0, "NOSUCH")}, {}}));
    ASSERT_EQ(layer(0).slots.size(), 1u);
    EXPECT_EQ(layer(0).slots[0].material, "NOSUCH");
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            expectPhotoAt(x, y);
        }
    }
}

// The transparent layer's mean opacity moves the working background and shadow toward its group's
// images.
TEST_F(Render, TransparentGroupBlendsBackgroundAndShadowByMeanOpacity) {
    layer(0).transparent = true;
    Bytes clearShade(kWidth * kHeight * 2, 0);
    simu.shadowMapOriginal = std::make_unique<Image>(makeImage(kWidth, kHeight, 2, clearShade));
    simu.shadowMap = std::make_unique<Image>(simu.shadowMapOriginal->copy());
    Bytes groupShade;
    for (unsigned i = 0; i < kWidth * kHeight; ++i) {
        groupShade.insert(groupShade.end(), {200, 100});
    }
    simu.groups = {{0}};
    simu.groupShadowMaps.push_back(
        std::make_unique<Image>(makeImage(kWidth, kHeight, 2, groupShade)));
    simu.groupBackgrounds.push_back(
        std::make_unique<Image>(makeImage(kWidth, kHeight, 3, Bytes(kWidth * kHeight * 3, 250))));

    // Each byte moves by (other - own) * 128 / 255, truncated; alpha (not in the
    // group's 3-channel background) stays 255.
    auto blended = [](unsigned x, unsigned y) {
        Bytes out;
        for (uint8_t own : photoPixel(x, y)) {
            // At (0, 0): 5 + 245 * 128 / 255 = 127, 7 + 243 * 128 / 255 = 128, and 100 + 150 * 128
            // / 255 = 175.
            out.push_back(static_cast<uint8_t>(own + (250 - own) * 128 / 255));
        }
        return out;
    };
    ASSERT_TRUE(renderWith({{change(0, 0, kHalfBlue)}, {}}));
    EXPECT_EQ(layer(0).meanAlpha, 128);
    const std::pair<unsigned, unsigned> probes[] = {{0, 0}, {4, 3}, {2, 1}};
    for (const auto& [x, y] : probes) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        Bytes expected = blended(x, y);
        expected.push_back(255);
        EXPECT_EQ(pixelOf(*simu.background, x, y), expected);
        // Shadow (0, 0) moves toward (200, 100) by 128/255: 200 * 128 / 255 = 100 and 100 * 128 /
        // 255 = 50, both truncated.
        EXPECT_EQ(pixelOf(*simu.shadowMap, x, y), (Bytes{100, 50}));
    }
    // (4, 3) is outside every mask, yet it shows the blended background: an opacity change
    // recomposes the whole picture.
    EXPECT_EQ(pixelOf(*simu.render, 4, 3), blended(4, 3));  // the whole photo was recomposed
    // backgroundOriginal keeps the photo, so a release can restore from it.
    EXPECT_EQ(pixelOf(*simu.backgroundOriginal, 4, 3), (Bytes{45, 67, 100, 255}));
    const Bytes onSurface = pixelOf(*simu.render, 2, 1);

    // Same opacity again: nothing is rebuilt or blended twice.
    ASSERT_TRUE(renderWith({{}, {change(2, 0, kGreen)}}));
    Bytes stillBlended = blended(0, 0);
    stillBlended.push_back(255);
    EXPECT_EQ(pixelOf(*simu.background, 0, 0), stillBlended);
    EXPECT_EQ(pixelOf(*simu.render, 2, 1), onSurface);

    // Released: opacity 0, the working images are the room's own again.
    ASSERT_TRUE(renderWith({{change(0, 0, "")}, {}}));
    EXPECT_EQ(layer(0).meanAlpha, 0);
    EXPECT_EQ(pixelOf(*simu.background, 0, 0), (Bytes{5, 7, 100, 255}));
    EXPECT_EQ(pixelOf(*simu.shadowMap, 0, 0), (Bytes{0, 0}));
    expectPhotoAt(0, 0);
    expectPhotoAt(2, 1);
}

TEST_F(Render, ReplyListsVisibleClicksNewestFirstWithinTheBuffer) {
    // A history of three entries at position 2 has entries on both sides, so prev and next are
    // both "yes".
    simu.history.resize(3);
    simu.historyPosition = 2;
    // The first visible entry is the newest click and is listed first.
    const std::vector<Srecord> visible = {change(0, 0, kGreen, 4, 2), change(0, 0, kRed, 1, 1)};
    ASSERT_TRUE(renderWith({{change(0, 0, kRed)}, {}}, visible));
    const std::string head = "<render name=\"" + renderPath() + "\" prev=\"yes\" next=\"yes\" >";
    const std::string newer = "<click x=\"4\" y=\"2\" material=\"65280\" />";
    const std::string older = "<click x=\"1\" y=\"1\" material=\"16711680\" />";
    const std::string close = "</render>";
    EXPECT_EQ(std::string(reply), head + newer + older + close);

    struct Case {
        const char* name;
        std::size_t replySize;
        bool written;
        std::string text;
    };
    // The buffer needs one more byte than the text for the terminating zero. At exactly full bytes
    // the older click no longer fits and is dropped, while the newer one is kept.
    const std::size_t full = head.size() + newer.size() + older.size() + close.size();
    const Case cases[] = {
        {"exactly fits", full + 1, true, head + newer + older + close},
        {"one byte short drops the older click", full, true, head + newer + close},
        {"room for no click", head.size() + close.size() + 1, true, head + close},
        {"no room to close", head.size() + close.size(), false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[512] = "untouched";
        ASSERT_LT(c.replySize, sizeof buffer);
        EXPECT_EQ(simu.computeRender(visible, {}, buffer, c.replySize), c.written);
        EXPECT_EQ(std::string(buffer), c.text);
    }

    simu.history.clear();
    simu.historyPosition = 0;
    // An empty history gives prev and next "no". No changes still produces a reply.
    ASSERT_TRUE(renderWith({}));
    EXPECT_EQ(std::string(reply),
              "<render name=\"" + renderPath() + "\" prev=\"no\" next=\"no\" ></render>");
}

// Material names and the render's path are attribute values: written escaped.
TEST_F(Render, ReplyEscapesMaterialNames) {
    // &, " and < > in the material name must come out as entities in the click attribute.
    const std::vector<Srecord> visible = {change(0, 0, "Oak & \"Ash\" <1>", 4, 2)};
    ASSERT_TRUE(renderWith({{change(0, 0, kRed)}, {}}, visible));
    EXPECT_NE(std::string(reply).find(
                  "<click x=\"4\" y=\"2\" material=\"Oak &amp; &quot;Ash&quot; &lt;1&gt;\" />"),
              std::string::npos)
        << reply;
}

TEST_F(Render, UnchangedRenderRewritesTheFileOnly) {
    ASSERT_TRUE(renderWith({{change(0, 0, kRed)}, {}}));
    // A mark that only a recomposition could overwrite.
    simu.render->getData()[(1 * kWidth + 2) * 3] = 7;
    const Bytes before(simu.render->getData(), simu.render->getData() + kWidth * kHeight * 3);
    // The file is deleted so that the next call must write it again.
    ASSERT_EQ(std::remove(renderPath().c_str()), 0);

    ASSERT_TRUE(renderWith({{}, {}}));
    EXPECT_EQ(Bytes(simu.render->getData(), simu.render->getData() + kWidth * kHeight * 3), before);
    EXPECT_NE(readRenderFile(), nullptr);
    // An empty change list leaves the slots as they were.
    EXPECT_EQ(layer(0).slots.size(), 1u);
}

TEST_F(Render, FailsWithoutReply) {
    struct Case {
        const char* name;
        ChangeLists changes;
        std::string workDirectory;
        bool renderUpdated;
    };
    // A change on surface 1, which has no layer, fails before the render image is touched. An
    // uncreatable render file fails after the render image has been updated.
    const Case cases[] = {
        {"change on a surface without layer", {{change(1, 0, kRed)}}, "", false},
        {"render file not creatable", {{change(0, 0, kRed)}, {}}, "/missing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = workDirectory + c.workDirectory;
        simu.workDirectory = work;
        std::strcpy(reply, "untouched");
        EXPECT_FALSE(renderWith(c.changes));
        // Neither failure writes a reply.
        EXPECT_STREQ(reply, "untouched");
        EXPECT_EQ(pixelOf(*simu.render, 1, 1) == (Bytes{255, 0, 0}), c.renderUpdated);
        // renderPath() still names the fixture's directory. The check is that nothing was written
        // there, even in the case that pointed simu at "/missing".
        EXPECT_FALSE(std::filesystem::exists(renderPath()));
    }
}

TEST(RenderOfLoadedRoom, PaintsTheClickedSurfaceWithTheRoomsShading) {
    // Two 4 x 6 surfaces side by side; the fixture's shadow map darkens by
    // strength 64 toward 0: a channel c becomes c - trunc(c * 64 / 255).
    RoomFixture fx;
    fx.writeRoom("room", 8, 6, {{{0, 0, 4, 6}}, {{4, 0, 4, 6}}});
    SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                    fx.workDir.c_str());
    simu.roomName = "room";
    ASSERT_TRUE(simu.reinit());
    const Image photo = simu.render->copy();

    char reply[512] = "untouched";
    ASSERT_TRUE(simu.computeRender({change(0, 0, kRed, 1, 2)}, {{change(0, 0, kRed)}, {}}, reply,
                                   sizeof reply));
    EXPECT_EQ(std::string(reply), "<render name=\"" + fx.workDir +
                                      "/render.jpg\" prev=\"no\" next=\"no\" ><click x=\"1\" "
                                      "y=\"2\" material=\"16711680\" /></render>");
    for (unsigned y = 0; y < 6; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            // Red under the fixture's shading: 255 - trunc(255 * 64 / 255) = 255 - 64 = 191. The
            // second surface keeps the photo.
            const Bytes expected = x < 4 ? Bytes{191, 0, 0} : pixelOf(photo, x, y);
            EXPECT_EQ(pixelOf(*simu.render, x, y), expected) << x << "," << y;
        }
    }
}

// The composition of the changed box, against the image-wide steps it must
// match byte for byte: every layer's slots laid through its mask (a first
// slot that tiles both ways as the base), the shadow put back, the layer over
// the photo (a transparent one on its own) accumulated through its mask, that
// over the photo, the excluded part restored. Pseudo-random bytes with many
// 0, 255 and partial alphas and mask values reach every branch of the rules.
// A tall picture has its rows shared out over the cores.
TEST(RenderComposition, MatchesTheImageWideStepsByteForByte) {
    // One row per band gives an 11-row picture. Nineteen rows per band gives 209 rows, tall enough
    // for the rows to be shared out.
    for (const unsigned rowsPerBand : {1u, 19u}) {
        SCOPED_TRACE(rowsPerBand);
        constexpr unsigned kW = 29;
        const unsigned height = 11 * rowsPerBand;
        // A fixed seed makes the pseudo-random bytes the same on every run, so a failure can be
        // reproduced.
        uint32_t state = 12345;
        const auto next = [&state]() {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7fffu;
        };
        const auto byte = [&next]() {
            const unsigned r = next() % 4;  // 0, 255 or any value, as alphas and masks go
            return static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : next() % 256);
        };
        const auto randomImage = [&](unsigned depth) {
            auto image = std::make_unique<Image>(kW, height, depth, false);
            for (std::size_t i = 0; i < std::size_t{kW} * height * depth; ++i) {
                image->getData()[i] = byte();
            }
            return image;
        };
        // Masks over overlapping rectangles, so that boxes differ.
        unsigned boxes[3][4] = {{2, 20, 1, 8}, {10, 27, 3, 10}, {0, 8, 0, 5}};
        for (auto& box : boxes) {
            box[2] *= rowsPerBand;
            box[3] = box[3] * rowsPerBand + rowsPerBand - 1;
        }

        // -1 means no layer is transparent; 0 to 2 makes that one layer transparent.
        for (int transparentLayer = -1; transparentLayer < 3; ++transparentLayer) {
            SCOPED_TRACE(transparentLayer);
            SimuAccess simu;
            const std::unique_ptr<Image> photo = randomImage(3);
            simu.render = std::make_unique<Image>(photo->copy());
            simu.background = std::make_unique<Image>(*photo, 4, 255);
            for (std::size_t i = 0; i < std::size_t{kW} * height; ++i) {
                // Half of the background alphas are 255, and the rest use the 0/255/any mix.
                simu.background->getData()[i * 4 + 3] =
                    static_cast<uint8_t>(next() % 2 ? 255 : byte());
            }
            simu.backgroundOriginal = std::make_unique<Image>(simu.background->copy());
            simu.shadowMap = randomImage(2);
            simu.shadowMapOriginal = std::make_unique<Image>(simu.shadowMap->copy());
            simu.excludeMask = randomImage(1);
            // About two thirds of the exclude mask are cleared, so the excluded pixels are
            // scattered. The bounding box is then computed from what remains.
            for (std::size_t i = 0; i < std::size_t{kW} * height; ++i) {
                if (next() % 3 != 0) {
                    simu.excludeMask->getData()[i] = 0;
                }
            }
            simu.excludeMask->computeBoundingBox();
            simu.roomWidth = kW;
            simu.roomHeight = height;
            for (int n = 0; n < 3; ++n) {
                auto layer = std::make_unique<Layer>(n);
                layer->mask = std::make_unique<Image>(kW, height, 1, false);
                for (unsigned y = boxes[n][2]; y <= boxes[n][3]; ++y) {
                    for (unsigned x = boxes[n][0]; x <= boxes[n][1]; ++x) {
                        layer->mask->getData()[y * kW + x] = byte();
                    }
                }
                layer->mask->computeBoundingBox();
                // Layer n gets 3 + n slots. Slot 1 has no image and must be skipped. Layer 1's
                // slots don't tile, so its first slot is not a base.
                for (int s = 0; s < 3 + n; ++s) {
                    MaterialSlot slot;
                    slot.image = s == 1 ? nullptr : randomImage(4);
                    slot.material = "m";
                    slot.repeatU = slot.repeatV = n != 1;
                    layer->slots.push_back(std::move(slot));
                }
                layer->transparent = n == transparentLayer;
                // Layer 2 is unchanged, so the box starts as the union of layers 0 and 1. At one
                // row per band that is x 2 to 27 and y 1 to 10.
                layer->changed = n != 2;
                simu.layers.push_back(std::move(layer));
            }

            // The image-wide steps.
            Image expected = simu.render->copy();
            unsigned minX = 100000, maxX = 0, minY = 100000, maxY = 0;
            for (int n = 0; n < 2; ++n) {
                minX = std::min(minX, boxes[n][0]);
                maxX = std::max(maxX, boxes[n][1]);
                minY = std::min(minY, boxes[n][2]);
                maxY = std::max(maxY, boxes[n][3]);
            }
            Image canvas(kW, height, 4, false);
            for (const std::unique_ptr<Layer>& layer : simu.layers) {
                const Image& mask = *layer->mask;
                // A first slot that tiles both ways is copied as the base. Otherwise composition
                // starts from an empty 4-channel image and laying begins at slot 0.
                const std::size_t first =
                    layer->slots[0].repeatU && layer->slots[0].repeatV ? 1 : 0;
                Image composite =
                    first == 1 ? layer->slots[0].image->copy() : Image(kW, height, 4, false);
                for (std::size_t s = first; s < layer->slots.size(); ++s) {
                    if (layer->slots[s].image) {
                        composite.superpose(*layer->slots[s].image, mask);
                    }
                }
                // A transparent layer with a nonzero mean under its mask changes the opacity, so
                // the whole picture becomes the box.
                if (layer->transparent && composite.meanUnderMask(mask) != 0) {
                    minX = minY = 0;  // the opacity changed: the whole picture is recomposed
                    maxX = kW - 1;
                    maxY = height - 1;
                }
                composite.applyShadow(*simu.shadowMap, mask);
                // A transparent layer's composite is used as it is. Any other layer's composite is
                // laid over the background first.
                Image image = layer->transparent ? composite.copy() : simu.background->copy();
                if (!layer->transparent) {
                    image.superpose(composite, mask);
                }
                canvas.combine(image, mask, minX, maxX, minY, maxY);
            }
            Image out = simu.background->copy();
            // Only the box is laid over the background and has excluded pixels restored. Pixels
            // outside the box keep the render from before.
            out.superpose(canvas, minX, maxX, minY, maxY);
            out.combine(*simu.background, *simu.excludeMask, minX, maxX, minY, maxY);
            expected.copyRect(out, minX, maxX, minY, maxY);

            ASSERT_TRUE(simu.combineLayers());
            // Every pixel's three channels are compared, so a difference outside the box would
            // fail as well.
            ASSERT_EQ(0, std::memcmp(expected.getData(), simu.render->getData(),
                                     std::size_t{kW} * height * 3));
        }
    }
}
