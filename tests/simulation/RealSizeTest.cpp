// Textures at their real size: on a room in metres whose wall faces the
// camera (every pixel 2.5 cm of wall), a texture whose repeat is 0.5 m
// repeats every 20 pixels; off, with no size or with no geometry, the
// room's own texture-coordinate map lays it, byte for byte as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "simulation/RoomFixture.h"
#include "simulation/Simu.h"
#include "support/Files.h"

namespace {

constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 30;
// Focal length 40 and a wall 1 unit away give 40 pixels per metre, so a 0.5 m repeat spans 20
// pixels. Centre (39.5, 14.5) puts the optical axis between the middle pixels.
constexpr const char* kGeometry = R"({"format": 1, "width": 80, "height": 30, "focal": 40,
    "centre": [39.5, 14.5], "photo": [0, 0, 80, 30], "up": [0, -1, 0], "scale": "metres",
    "metres_per_unit": 1, "scale_from": "length",
    "surfaces": [{"index": 0, "kind": "wall", "normal": [0, 0, 1], "distance": 1,
                  "axis_u": [1, 0, 0], "axis_v": [0, 1, 0], "origin": [0, 0, 1]}]})";

class RealSizeTest : public ::testing::Test {
protected:
    // Each test starts with one wall surface covering all 80 x 30 pixels, the geometry above, the
    // stripes texture and a 0.5 m catalogue entry.
    void SetUp() override {
        fx.writeRoom("den", kWidth, kHeight, {{{0, 0, kWidth, kHeight}}});
        fx.writeText(fx.roomPath("den", "geometry.json"), kGeometry);
        // Eight pixels, red on the left half and blue on the right.
        Image stripes(8, 1, 3, false);
        for (unsigned x = 0; x < 8; ++x) {
            stripes.getData()[3 * x] = x < 4 ? 255 : 0;
            stripes.getData()[3 * x + 2] = x < 4 ? 0 : 255;
        }
        std::filesystem::create_directories(fx.textureDir + "/STRP01");
        FILE* file = std::fopen((fx.textureDir + "/STRP01/STRP01.png").c_str(), "wb");
        // ASSERT in SetUp ends setup early if the file can't be opened, so fwrite never gets a
        // null stream.
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(writePng(stripes, file, 60), 1);
        std::fclose(file);
        fx.writeText(fx.textureDir + "/STRP01/STRP01.xml",
                     RoomFixture::attributeDescriptor(0.25f, 0.25f));
        catalogue("0.5");
    }

    // Width and height are set from the same text. Passing "0" or "NaN" writes an unusable size
    // that the tests expect to be refused.
    void catalogue(const std::string& size) {
        fx.writeText(fx.textureDir + "/textures.xml",
                     "<textures><material flag=\"STRP01\" width-m=\"" + size + "\" height-m=\"" +
                         size + "\" /></textures>");
    }

    // The first row of the render of a click of the stripes, in a fresh
    // session (real size as given), as "r" and "b" per pixel.
    std::string stripesRow(const char* realSize = "on") {
        // Each call builds a fresh Simu, so the catalogue and geometry are read from disk again
        // after a test rewrites them.
        Simu simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                  fx.workDir.c_str());
        std::vector<char> reply(4096);
        // EXPECT is used because this helper returns a string: a failure is recorded and the row
        // is still produced.
        EXPECT_TRUE(simu.setRealSize(realSize, reply.data(), reply.size()));
        EXPECT_TRUE(simu.request(
            "<render-packet room=\"den\" material=\"STRP01\" x=\"40\" y=\"15\" />",
            reply.data(), reply.size()))
            << reply.data();
        std::string row;
        const Image* render = simu.getRender();
        if (render == nullptr) {
            ADD_FAILURE() << "no render";
            return row;
        }
        for (unsigned x = 0; x < kWidth; ++x) {
            // Row 15 is the clicked row. A pixel counts as red when its red channel beats its blue
            // one, which absorbs JPEG and filtering noise.
            const uint8_t* pixel = render->getData() + 3 * (kWidth * 15 + x);
            row += pixel[0] > pixel[2] ? 'r' : 'b';
        }
        return row;
    }

    RoomFixture fx;
};

// The columns where red starts again after blue.
std::vector<unsigned> redStarts(const std::string& row) {
    // Each blue-to-red change marks the start of a new period of the texture. The gaps between
    // starts therefore give the on-screen repeat length.
    std::vector<unsigned> starts;
    for (unsigned x = 1; x < row.size(); ++x) {
        if (row[x] == 'r' && row[x - 1] == 'b') {
            starts.push_back(x);
        }
    }
    return starts;
}

TEST_F(RealSizeTest, LaysATextureAtItsRealSize) {
    const std::vector<unsigned> starts = redStarts(stripesRow());
    // At least three starts are needed to measure two gaps. Each gap may miss 20 by one pixel
    // because of sampling.
    ASSERT_GE(starts.size(), 3u) << stripesRow();
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), 20.0, 1.0) << stripesRow();
    }
    // A 1 m repeat gives 40 pixels, so the 80-pixel row holds only about two periods, and two
    // starts suffice.
    catalogue("1.0");  // twice as large
    const std::vector<unsigned> wide = redStarts(stripesRow());
    ASSERT_GE(wide.size(), 2u);
    EXPECT_NEAR(static_cast<double>(wide[1] - wide[0]), 40.0, 1.0);
}

TEST_F(RealSizeTest, KeepsTheRoomsOwnLayingWithoutSizeGeometryOrSwitch) {
    // The "off" row is the reference layout that every fallback below must match byte for byte.
    const std::string off = stripesRow("off");
    EXPECT_NE(off, stripesRow("on"));
    catalogue("0");
    // A zero size must fall back to the room's own laying and report "not a size" on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stripesRow(), off);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a size"), std::string::npos);
    catalogue("NaN");
    testing::internal::CaptureStderr();
    EXPECT_EQ(stripesRow(), off);
    // The captured text is read and dropped only to end the capture started above.
    testing::internal::GetCapturedStderr();
    catalogue("0.5");
    // With a valid size but no geometry file, the fallback is again the room's own laying.
    std::filesystem::remove(fx.roomPath("den", "geometry.json"));
    EXPECT_EQ(stripesRow(), off);
}

TEST_F(RealSizeTest, SavesAndRestoresTheSwitch) {
    Simu simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str());
    std::vector<char> reply(4096);
    // A render is made before switching, and the switch's reply is expected to begin with a
    // "<render" element.
    ASSERT_TRUE(simu.request("<render-packet room=\"den\" material=\"STRP01\" x=\"40\" y=\"15\" />",
                             reply.data(), reply.size()));
    ASSERT_TRUE(simu.setRealSize("off", reply.data(), reply.size()));
    EXPECT_EQ(std::string(reply.data()).rfind("<render", 0), 0u) << reply.data();
    ASSERT_TRUE(simu.saveHistory("<save name=\"flat\" init=\"false\" />",
                                 reply.data(), reply.size()))
        << reply.data();
    // The saved history file carries the switch as a realSize attribute.
    EXPECT_NE(support::readFile(fx.simuDir + "/flat.xml").find(" realSize=\"off\""),
              std::string::npos);
    // An unknown value is refused.
    EXPECT_FALSE(simu.setRealSize("sideways", reply.data(), reply.size()));
    ASSERT_TRUE(simu.setRealSize("on", reply.data(), reply.size()));
    EXPECT_TRUE(simu.realSizeOn());
    // Loading "flat" must restore "off", overriding the "on" just set, and echo it in the reply.
    simu.loadHistory("flat", reply.data(), reply.size(), false);
    EXPECT_NE(std::string(reply.data()).find(" realSize=\"off\""), std::string::npos)
        << reply.data();
    EXPECT_FALSE(simu.realSizeOn());
}

}  // namespace
