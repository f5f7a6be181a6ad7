// `roomtint quantities`: the command line's contract (exit status, JSON) on a
// small room whose geometry the test writes itself: a wall seen square on,
// 2 m from the camera, so that every one of its pixels covers 1/400 m².
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hosttest::shellQuoted;
using hosttest::writeFile;
using hosttest::writeImage;
using nlohmann::json;

// The picture size must match the width and height written in geometryFile, and the mask loops
// below use the same numbers.
constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 60;

// With scaled set, one unit of the geometry is 2 m, so the plane at distance 1 lies 2 m away.
// Without it, the scale is "unknown" and metres_per_unit is null, so no area in square metres can
// follow.
std::string geometryFile(bool scaled) {
    return std::string(R"({"format": 1, "width": 80, "height": 60, "focal": 40,
        "centre": [39.5, 29.5], "photo": [0, 0, 80, 60], "up": [0, -1, 0],
        "scale": ")") + (scaled ? "metres" : "unknown") + R"(", "metres_per_unit": )" +
           (scaled ? "2" : "null") + R"(, "scale_from": null,
        "surfaces": [{"index": 0, "kind": "wall", "normal": [0, 0, 1], "distance": 1,
                      "axis_u": [1, 0, 0], "axis_v": [0, 1, 0], "origin": [0, 0, 1]}]})";
}

// Room "Den": its left half is surface 0, a wall of 2400 pixels, 6 m²; a
// keep-area covers a tenth of it. Paint 255 covers 5 m² a litre in cans of
// 1, 2.5 and 5 litres; the simulation "mine" paints the wall with it.
class QuantitiesCommandTest : public ::testing::Test {
protected:
    // Each test gets a fresh private tree: base holds the tool's TMPDIR, and root is the tree the
    // program is pointed at with -C.
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        root = base + "/root";
        room = root + "/data/Den";
        fs::create_directories(room + "/mask");
        fs::create_directories(root + "/textures");
        fs::create_directories(root + "/simulations");
        fs::create_directories(base + "/tmp");
        ASSERT_TRUE(writeImage(room + "/room.jpg", hosttest::gradientPhoto(kWidth, kHeight)));
        // Both masks are single-channel and start all zero; only the left half (x < 40) is then
        // set.
        Image mask(kWidth, kHeight, 1, false);
        Image keep(kWidth, kHeight, 1, false);
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth / 2; ++x) {
                mask.getData()[y * kWidth + x] = 255;
                // Rows 0 to 5 of the 40-pixel-wide half make 240 pixels, the tenth kept out of the
                // 2400.
                keep.getData()[y * kWidth + x] = y < 6 ? 255 : 0;
            }
        }
        ASSERT_TRUE(writeImage(room + "/mask/mask0.png", mask));
        ASSERT_TRUE(writeImage(room + "/mask/exclude.png", keep));
        writeFile(room + "/geometry.json", geometryFile(true));
        writeFile(root + "/textures/textures.xml",
                  "<textures><family flag=\"paints\" coverage=\"5\" cans=\"1 2.5 5\">"
                  "<material flag=\"255\" label=\"Blue\" /></family></textures>");
        // The click at (10, 30) falls in the left half, so it lands on surface 0.
        writeFile(root + "/simulations/mine.xml",
                  "<?xml version=\"1.0\" ?>\n<simu room=\"Den\" history=\"1\" >\n\t<click x=\"10\" "
                  "y=\"30\" surface=\"0\" material=\"255\" repeat-u=\"yes\" click-u=\"0.000000\" "
                  "repeat-v=\"yes\" click-v=\"0.000000\" angle=\"0.000000\" />\n</simu>");
        fs::copy_file(room + "/room.jpg", root + "/simulations/mine.jpg");
    }

    // TMPDIR points at base/tmp so that the program's temporary files stay inside the test tree;
    // arguments are pasted unquoted, so they are split as shell words.
    hosttest::ProcessOutcome quantities(const std::string& arguments) {
        return hosttest::runShell(base, "TMPDIR=" + shellQuoted(base + "/tmp") + " " +
                                            shellQuoted(ROOMTINT_BINARY) + " -C " +
                                            shellQuoted(root) + " quantities " + arguments);
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string root;
    std::string room;
};

// Painted area 6 − 0.6 = 5.4 m² at 5 m² a litre needs 1.08 l, which the program answers as the
// 2.5-litre can. The mask reaches the photo's left, top and bottom edges, hence cut_by_photo_edge.
TEST_F(QuantitiesCommandTest, AnswersTheJsonObject) {
    const hosttest::ProcessOutcome run = quantities("Den --simulation mine --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const json answer = json::parse(run.out);
    EXPECT_EQ(answer, json::parse(R"({"room": "Den", "scale": "metres", "surfaces": [
        {"index": 0, "kind": "wall", "face_area_m2": 6.0, "area_m2": 5.4,
         "cut_by_photo_edge": true, "material": "255",
         "quantity": {"amount": 2.5, "unit": "l"}}]})"))
        << run.out;
}

// Without a simulation the surface has no material, so there is no quantity either, yet the scaled
// face area is still given.
TEST_F(QuantitiesCommandTest, GivesNoMaterialWithoutASimulationAndNoAreasWithoutAScale) {
    hosttest::ProcessOutcome run = quantities("Den --json");
    ASSERT_EQ(run.status, 0) << run.err;
    json surface = json::parse(run.out)["surfaces"][0];
    EXPECT_EQ(surface["material"], nullptr);
    EXPECT_EQ(surface["quantity"], nullptr);
    EXPECT_EQ(surface["face_area_m2"], 6.0);

    // --height needs a floor and a ceiling: the kept scale stands, with a line.
    run = quantities("Den --height 2.4 --json");
    ASSERT_EQ(run.status, 0) << run.err;
    // A --height that cannot be applied is only a warning: the exit status stays 0 and a line goes
    // to stderr.
    EXPECT_NE(run.err.find("floor and ceiling"), std::string::npos) << run.err;

    // With the unscaled geometry the material is still known, but every area and the quantity are
    // null.
    writeFile(room + "/geometry.json", geometryFile(false));
    run = quantities("Den --simulation mine --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const json answer = json::parse(run.out);
    EXPECT_EQ(answer["scale"], "unknown");
    surface = answer["surfaces"][0];
    EXPECT_EQ(surface["face_area_m2"], nullptr);
    EXPECT_EQ(surface["area_m2"], nullptr);
    EXPECT_EQ(surface["material"], "255");
    EXPECT_EQ(surface["quantity"], nullptr);

    // Without geometry.json and without --json, the plain-text answer still succeeds and reports
    // the scale as unknown.
    fs::remove(room + "/geometry.json");
    run = quantities("Den");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("scale unknown"), std::string::npos) << run.out;
}

// Status 1 means the room, simulation or path asked for does not exist; status 2 means the command
// line itself is malformed.
TEST_F(QuantitiesCommandTest, ExitsOneForWhatCannotBeHadAndTwoForAWrongLine) {
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"Nowhere --json", 1},
        {"Den --simulation missing", 1},
        {"'../data' --json", 1},
        {"", 2},
        {"Den --simulation mine --preset", 2},
        {"Den --height 0", 2},
        {"Den --height -2.5", 2},
        {"Den --height nan", 2},
        {"Den --height 1000", 2},
        {"Den --height", 2},
        {"Den --metres 3", 2},
        {"Den Other", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome run = quantities(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A failed run prints nothing on stdout and always explains itself on stderr.
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace
