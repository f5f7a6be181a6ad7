/*
 * Checks how textures are found, decoded and described from a reference string, and how they are
 * sampled. A reference is either a decimal 24-bit colour, giving a one-pixel paint, or a texture
 * name with an optional "-colour" tint. The name picks a family directory holding a PNG or JPEG
 * picture and an XML descriptor. The TextureLoading fixture points a SimuAccess at a fresh
 * RoomFixture's directories; loadTexture returns a new texture on each call, while textureFor
 * keeps shared textures and must notice changed files. Later tests refuse FIFOs, links and
 * references leaving the texture directory, read both descriptor forms and sample tiles with
 * bilinear interpolation.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MaterialFixture.h"
#include "common/Image.h"
#include "simulation/SimuAccess.h"
#include "simulation/Texture.h"
#include "support/Planted.h"

using material_fixture::attributeDescriptor;
using material_fixture::makeImage;
using material_fixture::pixelOf;
using material_fixture::writeTexture;

namespace {

// The smallest valid attribute-form descriptor: both required extents, with every other field left
// at its default.
const std::string kPlainDescriptor = attributeDescriptor("dimX=\"1\" dimY=\"1\"");

class TextureLoading : public ::testing::Test {
protected:
    // fx is constructed before simu and destroyed after it, as members follow declaration order,
    // and init receives fx's four directories.
    TextureLoading() {
        simu.init(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                  fx.workDir.c_str());
    }

    std::unique_ptr<Texture> load(const std::string& reference) {
        return simu.loadTexture(reference.c_str(), false);
    }

    RoomFixture fx;
    SimuAccess simu;
};

// A texture of the picture with the given descriptor fields, for sampling.
Texture makeTexture(const Image& picture, float dimX, float dimY, float offsetV = 0.0f) {
    // Each texture gets a separate copy of the picture, so one Image can feed several textures
    // with different fields.
    Texture texture{picture.copy()};
    texture.dimX = dimX;
    texture.dimY = dimY;
    texture.offsetV = offsetV;
    return texture;
}

}  // namespace

TEST_F(TextureLoading, PaintIsOnePixelOfItsColour) {
    struct Case {
        const char* reference;
        std::vector<uint8_t> rgb;
    };
    // Each reference is 0xRRGGBB written in decimal: 197121 = 3 × 65536 + 2 × 256 + 1 gives red 3,
    // green 2, blue 1.
    const Case cases[] = {
        {"0", {0, 0, 0}},          {"16777215", {255, 255, 255}}, {"65280", {0, 255, 0}},
        {"16711680", {255, 0, 0}}, {"197121", {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const std::unique_ptr<Texture> paint = load(c.reference);
        ASSERT_NE(paint, nullptr);
        EXPECT_EQ(paint->getWidth(), 1u);
        EXPECT_EQ(paint->getHeight(), 1u);
        EXPECT_EQ(paint->getDepth(), 3u);
        EXPECT_EQ(pixelOf(*paint, 0, 0), c.rgb);
        EXPECT_EQ(paint->reference, c.reference);
    }
}

TEST_F(TextureLoading, TintMultipliesColourChannelsTruncating) {
    const Image picture = makeImage(3, 1, 4, {255, 100, 7, 200, 1, 2, 3, 255, 0, 128, 255, 9});
    writeTexture(fx.textureDir, "WOODEN", picture, kPlainDescriptor);
    struct Case {
        const char* reference;
        std::vector<uint8_t> bytes;  // tint touches red, green and blue, never alpha
    };
    // A tint scales each colour channel by the tint's component over 255 and truncates. 8421504 is
    // 128 in each component, so 255 → 128, 100 → 50 and 7 → 3 (3.51 truncated), while alpha 200
    // stays. 255 as a tint is pure blue, clearing red and green.
    const Case cases[] = {
        {"WOODEN", {255, 100, 7, 200, 1, 2, 3, 255, 0, 128, 255, 9}},
        {"WOODEN-16777215", {255, 100, 7, 200, 1, 2, 3, 255, 0, 128, 255, 9}},
        {"WOODEN-8421504", {128, 50, 3, 200, 0, 1, 1, 255, 0, 64, 128, 9}},
        {"WOODEN-255", {0, 0, 7, 200, 0, 0, 3, 255, 0, 0, 255, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const std::unique_ptr<Texture> texture = load(c.reference);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->reference, c.reference);
        ASSERT_EQ(texture->getDepth(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(texture->getData(), texture->getData() + 12), c.bytes);
    }
}

TEST_F(TextureLoading, FamilyDirectoryIsFirstFourAndLastTwoCharacters) {
    const Image picture = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* base;
        const char* directory;
        bool found;
    };
    // The directory is the first four characters plus the last two of the name: ABCDEFGHIJ looks
    // in ABCDIJ, so a picture under ABCDEFGHIJ is not found. The second lookup per case shows a
    // tint suffix is removed before the directory is derived.
    const Case cases[] = {
        {"ABCDEF", "ABCDEF", true},
        {"ABCDEFGH", "ABCDGH", true},
        {"ABCDEFGHIJ", "ABCDEFGHIJ", false},  // the whole name is not the family
        {"ABCD", "ABCDCD", true},             // the last two overlap the first four
        {"XY", "XY", true},                   // shorter than four: used whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string stem = fx.textureDir + "/" + c.directory + "/" + c.base;
        RoomFixture::writeImage(picture, stem + ".png");
        RoomFixture::writeText(stem + ".xml", kPlainDescriptor);
        EXPECT_EQ(load(c.base) != nullptr, c.found);
        EXPECT_EQ(load(std::string(c.base) + "-16777215") != nullptr, c.found);
    }
}

TEST_F(TextureLoading, PngIsPreferredOverJpeg) {
    const Image rgba = makeImage(2, 2, 4, std::vector<uint8_t>(16, 90));
    const Image rgb = makeImage(2, 2, 3, std::vector<uint8_t>(12, 200));
    writeTexture(fx.textureDir, "BOTHPJ", rgba, kPlainDescriptor, ".png");
    writeTexture(fx.textureDir, "BOTHPJ", rgb, kPlainDescriptor, ".jpg");
    writeTexture(fx.textureDir, "JPEGJJ", rgb, kPlainDescriptor, ".jpg");

    const std::unique_ptr<Texture> both = load("BOTHPJ");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->getDepth(), 4u);
    // Both pictures exist; depth 4 and the exact value 90 show the PNG was the one decoded.
    EXPECT_EQ(pixelOf(*both, 1, 1), std::vector<uint8_t>(4, 90));

    const std::unique_ptr<Texture> jpegOnly = load("JPEGJJ");
    ASSERT_NE(jpegOnly, nullptr);
    // JPEG is lossy, so only the shape is checked, not pixel values.
    EXPECT_EQ(jpegOnly->getDepth(), 3u);
    EXPECT_EQ(jpegOnly->getWidth(), 2u);
}

// Kept textures serve while their files hold the same bytes under the same
// names; a picture appearing under the preferred name, a rewritten picture
// (of the same size), a changed descriptor, a PNG renamed to the JPEG's name
// or removed pictures are seen at the next look-up.
TEST_F(TextureLoading, KeptTexturesFollowTheirFiles) {
    const std::string stem = fx.textureDir + "/KEPTKK/KEPTKK";
    writeTexture(fx.textureDir, "KEPTKK", makeImage(2, 2, 3, std::vector<uint8_t>(12, 100)),
                 kPlainDescriptor, ".jpg");
    // textureFor hands back the same shared object while the files are unchanged, and a tinted
    // reference is kept apart without replacing the plain one.
    const std::shared_ptr<const Texture> first = simu.textureFor("KEPTKK");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(simu.textureFor("KEPTKK"), first);  // unchanged files: the kept texture
    const std::shared_ptr<const Texture> tinted = simu.textureFor("KEPTKK-8421504");
    ASSERT_NE(tinted, nullptr);
    EXPECT_NE(pixelOf(*tinted, 1, 1), pixelOf(*first, 1, 1));
    EXPECT_EQ(simu.textureFor("KEPTKK"), first);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<uint8_t> pixel;  // empty: no texture
        float dimX;
    };
    // Steps run in order, each starting from the files the previous step left. The rewritten
    // picture keeps 2 × 2 × 4, so only its bytes change. After the rename the .jpg name holds PNG
    // bytes, which yield no texture.
    const Step steps[] = {
        {"PNG beside the JPEG",
         [&] {
             RoomFixture::writeImage(makeImage(2, 2, 4, std::vector<uint8_t>(16, 90)),
                                     stem + ".png");
         },
         std::vector<uint8_t>(4, 90), 1.0f},
        {"picture rewritten",
         [&] {
             RoomFixture::writeImage(makeImage(2, 2, 4, std::vector<uint8_t>(16, 20)),
                                     stem + ".png");
         },
         std::vector<uint8_t>(4, 20), 1.0f},
        {"descriptor changed",
         [&] {
             RoomFixture::writeText(stem + ".xml", attributeDescriptor("dimX=\"3\" dimY=\"1\""));
         },
         std::vector<uint8_t>(4, 20), 3.0f},
        {"PNG renamed to the JPEG's name",
         [&] {
             std::filesystem::remove(stem + ".jpg");
             std::filesystem::rename(stem + ".png", stem + ".jpg");
         },
         {},
         0.0f},
        {"pictures removed",
         [&] {
             std::filesystem::remove(stem + ".png");
             std::filesystem::remove(stem + ".jpg");
         },
         {},
         0.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        testing::internal::CaptureStderr();  // libjpeg on a PNG's bytes
        const std::shared_ptr<const Texture> now = simu.textureFor("KEPTKK");
        // The captured text is discarded; capturing only keeps decoder messages out of the output.
        testing::internal::GetCapturedStderr();
        if (step.pixel.empty()) {
            EXPECT_EQ(now, nullptr);
            // load, which builds afresh, agrees that no texture exists.
            EXPECT_EQ(load("KEPTKK"), nullptr);
            continue;
        }
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(pixelOf(*now, 1, 1), step.pixel);
        EXPECT_EQ(now->dimX, step.dimX);
    }
}

// A picture replaced while it is looked up (written aside, then renamed over)
// never leaves a kept texture decoded from other bytes than those compared:
// once the file holds a picture again, the look-up lays that picture.
TEST_F(TextureLoading, KeptTexturesAreDecodedFromTheBytesCompared) {
    const std::string stem = fx.textureDir + "/SWAPSS/SWAPSS";
    writeTexture(fx.textureDir, "SWAPSS", makeImage(2, 2, 4, std::vector<uint8_t>(16, 30)),
                 kPlainDescriptor);
    // Two pictures of the same size that differ only in their level, 30 or 220.
    const std::vector<uint8_t> pixels[2] = {std::vector<uint8_t>(4, 30),
                                            std::vector<uint8_t>(4, 220)};
    const std::string sources[2] = {fx.root + "/swap-0.png", fx.root + "/swap-1.png"};
    for (int p = 0; p < 2; ++p) {
        RoomFixture::writeImage(makeImage(2, 2, 4, std::vector<uint8_t>(16, pixels[p][0])),
                                sources[p]);
    }
    const std::string aside = stem + ".tmp.png";
    // Makes a source's bytes appear at the PNG name in one step: a hard link at an aside name,
    // then a rename over the PNG, so a reader never sees a partial picture. The aside is unlinked
    // first because link fails when the name exists.
    const auto put = [&](int p) {
        ::unlink(aside.c_str());
        ASSERT_EQ(::link(sources[p].c_str(), aside.c_str()), 0);
        ASSERT_EQ(::rename(aside.c_str(), (stem + ".png").c_str()), 0);
    };
    int stale = 0;
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> swapping{true};
        // The writer flips between the two pictures as fast as it can while the main thread looks
        // the texture up 20 times, so some lookups overlap a rename.
        std::thread writer([&] {
            for (int p = 0; swapping; p = 1 - p) {
                put(p);
            }
        });
        for (int i = 0; i < 20; ++i) {
            (void)simu.textureFor("SWAPSS");
        }
        swapping = false;
        writer.join();
        // With the writer stopped, each picture in turn is put and looked up; a kept texture still
        // showing the other level counts as stale. 100 rounds give many chances for a lookup to
        // keep bytes other than those it compared.
        for (int p = 0; p < 2; ++p) {
            put(p);
            const std::shared_ptr<const Texture> now = simu.textureFor("SWAPSS");
            ASSERT_NE(now, nullptr);
            stale += pixelOf(*now, 1, 1) != pixels[p] ? 1 : 0;
        }
    }
    EXPECT_EQ(stale, 0);
}

TEST_F(TextureLoading, RefusesMissingPictureDescriptorOrUndecodablePng) {
    const Image picture = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    RoomFixture::writeImage(picture, fx.textureDir + "/NODESC/NODESC.png");
    RoomFixture::writeText(fx.textureDir + "/NOPICT/NOPICT.xml", kPlainDescriptor);
    writeTexture(fx.textureDir, "BADPNG", picture, kPlainDescriptor);
    RoomFixture::writeText(fx.textureDir + "/BADPNG/BADPNG.png", "not a png");
    RoomFixture::writeImage(picture, fx.textureDir + "/BADPNG/BADPNG.jpg");

    // BADPNG has a decodable JPEG beside its undecodable PNG and is still refused, so the JPEG is
    // no fallback. The empty reference names nothing either.
    for (const char* reference : {"NODESC", "NOPICT", "BADPNG", "ABSENT", ""}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(load(reference), nullptr);
    }
}

// A FIFO or a link at a texture's picture or descriptor names no texture and
// says why; it is never waited on or followed.
TEST_F(TextureLoading, FifosAndLinksAtTextureFilesNameNothing) {
    const Image picture = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* reference;
        const char* planted;  // relative to the texture directory
        bool fifo;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFOPP", "FIFOPP/FIFOPP.png", true, "Not a regular file"},
        {"FIFOJJ", "FIFOJJ/FIFOJJ.jpg", true, "Not a regular file"},
        {"FIFODD", "FIFODD/FIFODD.xml", true, "Not a regular file"},
        {"LINKPP", "LINKPP/LINKPP.png", false, "Symbolic link refused"},
        {"LINKDD", "LINKDD/LINKDD.xml", false, "Symbolic link refused"},
    };
    RoomFixture::writeImage(picture, fx.root + "/outside.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // A whole valid texture is written first, as JPEG when the planted name is the .jpg, so
        // only the planted file can cause the refusal.
        writeTexture(fx.textureDir, c.reference, picture, kPlainDescriptor,
                     std::string(c.planted).find(".jpg") != std::string::npos ? ".jpg" : ".png");
        const std::string path = fx.textureDir + "/" + c.planted;
        if (c.fifo) {
            ASSERT_TRUE(support::plantFifo(path));
        } else {
            support::plantLink(path, fx.root + "/outside.png");
        }
        // Each refusal prints exactly one line with the reason and the planted path; returning at
        // all shows a FIFO was not waited on.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(c.reference), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("openForReading - Error - ") + c.reason + ": " + path + "\n");
    }
}

TEST_F(TextureLoading, ReferencesThatLeaveTheTextureDirectoryNameNothing) {
    // Pictures placed where the unsafe references would lead if joined as they
    // are: "../x" to <root>/x/x/../x.*, "a/b" to <textures>/a/b/a/b.*.
    const Image picture = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    std::filesystem::create_directories(fx.root + "/x/x");
    RoomFixture::writeImage(picture, fx.root + "/x/x.png");
    RoomFixture::writeText(fx.root + "/x/x.xml", kPlainDescriptor);
    RoomFixture::writeImage(picture, fx.textureDir + "/a/b/a/b.png");
    RoomFixture::writeText(fx.textureDir + "/a/b/a/b.xml", kPlainDescriptor);
    // Confirms the planted files are reachable through the unsafe path, so a null result comes
    // from refusing the reference, not from a missing file.
    ASSERT_TRUE(std::filesystem::exists(fx.textureDir + "/../x/x/../x.png"));

    // Also refused: bare . and .., a backslash, a slash under a tint suffix (a/b-5), and an empty
    // name carrying only a tint (-5).
    for (const char* reference : {"../x", "a/b-5", "a/b", "..", ".", "a\\b", "-5"}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(load(reference), nullptr);
    }
}

TEST(TextureDescriptor, ReadsBothForms) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        // These defaults are what a descriptor yields when it leaves a field out; invalid cases
        // check none of them.
        float dimX = 1.0f;
        float dimY = 1.0f;
        float offsetV = 0.0f;
        bool repeatU = true;
        bool repeatV = true;
        int jitterLevel = 0;
    };
    const std::string declaration = "<?xml version=\"1.0\" ?>\r\n";
    // Attribute form needs non-empty dimX and dimY, and only the exact text "true" sets a repeat
    // flag. Element form reads PARAMS: DIMENSION X and Y, REPEAT_VERTICAL_OFFSET, and REPEAT_U and
    // REPEAT_V as 0 or 1. A zero X leaves dimX at 1, empty texts are skipped except in DIMENSION,
    // where they invalidate, elements outside PARAMS are ignored, a later PARAMS overrides, and
    // version "1.0" uses the element form despite a dimX attribute.
    const Case cases[] = {
        {"attribute form, every field",
         attributeDescriptor("dimX=\"2.5\" dimY=\"0.5\" offsetV=\"0.25\" repeatU=\"false\" "
                             "repeatV=\"true\" jitterLevel=\"2\""),
         true, 2.5f, 0.5f, 0.25f, false, true, 2},
        {"attribute form, required fields only", attributeDescriptor("dimX=\"3\" dimY=\"4\""), true,
         3.0f, 4.0f, 0.0f, true, true, 0},
        {"attribute form, other repeat text is false",
         attributeDescriptor("dimX=\"1\" dimY=\"1\" repeatU=\"yes\" repeatV=\"TRUE\""), true, 1.0f,
         1.0f, 0.0f, false, false, 0},
        {"attribute form without dimY", attributeDescriptor("dimX=\"2\""), false},
        {"attribute form with empty dimX", attributeDescriptor("dimX=\"\" dimY=\"2\""), false},
        {"element form",
         declaration + "<texture><PARAMS><DIMENSION><X>0</X><Y>3</Y></DIMENSION>"
                       "<REPEAT_VERTICAL_OFFSET>0.5</REPEAT_VERTICAL_OFFSET><REPEAT_U>0</REPEAT_U>"
                       "<REPEAT_V>1</REPEAT_V><OTHER>x</OTHER></PARAMS></texture>",
         true, 1.0f, 3.0f, 0.5f, false, true, 0},
        {"element form, other version",
         "<texture version=\"1.0\" dimX=\"7\"><PARAMS><DIMENSION><X>2</X></DIMENSION>"
         "</PARAMS></texture>",
         true, 2.0f, 1.0f, 0.0f, true, true, 0},
        {"element form, empty texts ignored",
         "<texture><PARAMS><REPEAT_U></REPEAT_U><REPEAT_VERTICAL_OFFSET></REPEAT_VERTICAL_OFFSET>"
         "</PARAMS><OTHER><X>9</X></OTHER></texture>",
         true, 1.0f, 1.0f, 0.0f, true, true, 0},
        {"element form, later PARAMS wins",
         "<texture><PARAMS><REPEAT_V>0</REPEAT_V></PARAMS><PARAMS><REPEAT_V>1</REPEAT_V>"
         "</PARAMS></texture>",
         true, 1.0f, 1.0f, 0.0f, true, true, 0},
        {"element form, empty dimension text",
         "<texture><PARAMS><DIMENSION><X></X>"
         "</DIMENSION></PARAMS></texture>",
         false},
        {"element form, nameless child", "<texture><PARAMS>< a=\"1\"/></PARAMS></texture>", false},
    };
    RoomFixture fx;
    const Image picture = makeImage(1, 2, 3, {0, 0, 0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One path is rewritten for every case, so each read sees only that case's text.
        const std::string path = fx.textureDir + "/descriptor.xml";
        RoomFixture::writeText(path, c.text);
        Texture texture{picture.copy()};
        ASSERT_EQ(texture.loadDescriptor(path.c_str()), c.valid);
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(texture.dimX, c.dimX);
        EXPECT_EQ(texture.dimY, c.dimY);
        EXPECT_EQ(texture.offsetV, c.offsetV);
        EXPECT_EQ(texture.repeatU, c.repeatU);
        EXPECT_EQ(texture.repeatV, c.repeatV);
        EXPECT_EQ(texture.jitterLevel, c.jitterLevel);
    }
    Texture texture{picture.copy()};
    // A descriptor file that does not exist is refused.
    EXPECT_FALSE(texture.loadDescriptor((fx.textureDir + "/absent.xml").c_str()));
}

TEST_F(TextureLoading, DescriptorFieldsReachTheTexture) {
    const Image picture = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    writeTexture(fx.textureDir, "TILE01", picture,
                 attributeDescriptor("dimX=\"2\" dimY=\"3\" repeatV=\"false\" jitterLevel=\"1\""));
    writeTexture(fx.textureDir, "TILE02", picture, attributeDescriptor("dimX=\"2\""));
    // The white tint suffix does not keep the descriptor's fields from arriving.
    const std::unique_ptr<Texture> texture = load("TILE01-16777215");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->dimX, 2.0f);
    EXPECT_EQ(texture->dimY, 3.0f);
    EXPECT_TRUE(texture->repeatU);
    EXPECT_FALSE(texture->repeatV);
    EXPECT_EQ(texture->jitterLevel, 1);
    // TILE02 lacks dimY, so its whole texture is refused.
    EXPECT_EQ(load("TILE02"), nullptr);
}

TEST(TextureSampling, ReadsTheTileAtTextureCoordinates) {
    // 3 x 3 picture, one grey level per pixel: 10 * (3 * row + column) + 10.
    std::vector<uint8_t> levels;
    for (int i = 0; i < 9; ++i) {
        levels.push_back(static_cast<uint8_t>(10 * i + 10));
    }
    const Image picture = makeImage(3, 3, 1, levels);
    const float dim = 0.75f;  // the tile spans 3 units
    struct Case {
        const char* name;
        float offsetV;
        float u, v;
        uint8_t expected;
    };
    // A tile spans 4 × dim units; the fraction of a tile times width − 1 gives the column, so u =
    // 1.5 → 0.5 → column 1 → 20. A quarter gives 0.5, between 10 and 20, so 15; a quarter both
    // ways averages 10, 20, 40, 50 to 30. Just before the seam 1.999998 gives 29.99998, truncated
    // to 29. With offsetV 0.5, u in the second tile shifts v half a tile, to the middle row: 50.
    const Case cases[] = {
        {"origin", 0.0f, 0.0f, 0.0f, 10},
        {"middle column of the first row", 0.0f, 4 * dim * 0.5f, 0.0f, 20},
        {"middle row", 0.0f, 0.0f, 4 * dim * 0.5f, 40},
        {"offset tile reads the middle row", 0.5f, 4 * dim * 1.5f, 0.0f, 50},
        {"next tile repeats", 0.0f, 4 * dim * 1.5f, 4 * dim * 2.5f, 50},
        {"negative coordinates wrap", 0.0f, -4 * dim * 0.5f, -4 * dim * 0.5f, 50},
        {"quarter column interpolates, truncating", 0.0f, 4 * dim * 0.25f, 0.0f, 15},
        {"quarter in both directions", 0.0f, 4 * dim * 0.25f, 4 * dim * 0.25f, 30},
        {"last column just before the seam", 0.0f, 4 * dim * 0.999999f, 0.0f, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Texture texture = makeTexture(picture, dim, dim, c.offsetV);
        // out holds one byte per channel of the picture, here one.
        uint8_t out[1] = {0};
        EXPECT_TRUE(texture.sampleAt(c.u, c.v, out));
        EXPECT_EQ(out[0], c.expected);
    }
}

TEST(TextureSampling, WritesEveryChannelAndSurvivesZeroExtent) {
    const Image picture = makeImage(2, 1, 4, {0, 100, 200, 255, 255, 0, 100, 55});
    const Texture texture = makeTexture(picture, 0.25f, 0.25f);
    uint8_t out[4] = {};
    texture.sampleAt(0.5f, 0.0f, out);  // half way: x = 0.5
    // Each channel is the truncated mean of the two pixels: (0 + 255) / 2 = 127.5 → 127 and (255 +
    // 55) / 2 = 155.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{127, 50, 150, 155}));

    // A descriptor with a zero extent makes coordinates that are not numbers.
    const Texture flat = makeTexture(picture, 0.0f, 0.0f, 0.0f);
    // Only the returned true is checked here, not the channel values written.
    EXPECT_TRUE(flat.sampleAt(0.0f, 0.0f, out));
    EXPECT_TRUE(flat.sampleAt(1.0f, -1.0f, out));
}
