// Saved simulations: the simulation file to the byte, its picture and
// thumbnail, loading both forms back, and the names that are refused.
// Over 450 lines: the cases share one small fixture and its helpers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RoomFixture.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "simulation/Layer.h"
#include "simulation/SimuAccess.h"
#include "support/Files.h"
#include "support/Planted.h"

namespace {

// Each reply buffer in this file has this size; the truncation test keeps a buffer this large but
// passes smaller sizes to loadHistory.
constexpr std::size_t kReplySize = 4096;

using support::exists;
using support::readFile;

// The names in a directory, less the locks' folder.
std::set<std::string> entries(const std::string& directory) {
    // A sorted set, so the file set compares as a whole whatever order the directory lists it in.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // The locks' folder is left out, so an expected set names only the files a save or load
        // leaves behind.
        if (entry.path().filename() != ".roomtint-locks") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// Arguments follow the attribute order of a click line in the simulation file: x, y, surface,
// material, repeat-u, click-u, repeat-v, click-v, angle.
Srecord record(int x, int y, int surface, const char* material, bool repeatU, float clickU,
               bool repeatV, float clickV, float angle) {
    Srecord r;
    r.x = x;
    r.y = y;
    r.surface = surface;
    r.material = material;
    r.repeatU = repeatU;
    r.clickU = clickU;
    r.repeatV = repeatV;
    r.clickV = clickV;
    r.angle = angle;
    return r;
}

// A horizontal and vertical gradient, so that a crop one pixel off shows.
Image gradient(unsigned w, unsigned h) {
    Image image(w, h, 3, false);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* pixel = image.getData() + (std::size_t{y} * w + x) * 3;
            // Integer division by w - 1 maps column 0 to 0 and the last column to 255; for w =
            // 800, x = 400 gives 102000 / 799 = 127. A width or height of 1 would divide by zero.
            pixel[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            pixel[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            // Blue mixes both coordinates modulo 256, so a shift in either direction changes it
            // too.
            pixel[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
        }
    }
    return image;
}

// A room "den" of 8 x 6 pixels: surface 0 on columns 0-3, surfaces 1 and 2
// (one group) on columns 4-5 and 6-7.
class SimulationFile : public ::testing::Test {
protected:
    // fx is declared before simu, so it is built first and its directory strings exist when simu
    // receives them.
    SimulationFile()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {
        // Three rectangles give the room's three surfaces: columns 0-3, 4-5 and 6-7 over all six
        // rows.
        fx.writeRoom("den", 8, 6, {{{0, 0, 4, 6}}, {{4, 0, 2, 6}}, {{6, 0, 2, 6}}});
        fx.writeGroups("den", {0, -1, 1, 2});
    }

    // Loads copy the chosen picture to this path and name it in their reply; saves take the
    // picture from here when the position is past the photo.
    std::string renderPath() const { return fx.workDir + "/render.jpg"; }
    // The answer to a load that finds nothing usable: empty room, the asked name echoed, no
    // clicks, and neither prev nor next.
    std::string emptyLoadReply(const std::string& name) const {
        return "<load room=\"\" name=\"" + name + "\" render=\"" + renderPath() +
               "\" prev=\"no\" next=\"no\" ></load>";
    }

    RoomFixture fx;
    SimuAccess simu;
};

TEST_F(SimulationFile, SaveWithInitWritesAFreshSimulationOfTheRoom) {
    // A room and one click that differ from the request's, so a reset by init="true" shows.
    simu.roomName = "other";
    simu.history = {record(1, 1, 0, "255", true, 0.0f, true, 0.0f, 0.0f)};
    simu.historyPosition = 1;

    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.saveHistory("<save name=\"first\" init=\"true\" room=\"den\" />", reply,
                                 sizeof reply));
    EXPECT_STREQ(reply, "<save value=true/>");
    // No click lines: an init save writes the room with history 0 whatever the session held.
    EXPECT_EQ(readFile(fx.simuDir + "/first.xml"),
              "<?xml version=\"1.0\" ?>\n<simu room=\"den\" history=\"0\" >\n</simu>");
    EXPECT_EQ(readFile(fx.simuDir + "/first.jpg"), readFile(fx.roomPath("den", "room.jpg")));
    // No thumbnail sizes were asked, so no thumbnail file is written.
    EXPECT_EQ(entries(fx.simuDir), (std::set<std::string>{"first.xml", "first.jpg"}));

    // The session starts afresh on the room, which is loaded.
    EXPECT_EQ(simu.roomName, "den");
    EXPECT_TRUE(simu.history.empty());
    EXPECT_EQ(simu.historyPosition, 0);
    EXPECT_FALSE(simu.needsReinit);
    // One layer per rectangle the fixture wrote, as the room is loaded afresh.
    EXPECT_EQ(simu.layers.size(), 3u);
}

TEST_F(SimulationFile, SaveWritesEveryClickAndTheMatchingPicture) {
    // A render distinct from the photo, so the picture compare shows which source each position
    // takes.
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {1, 2, 3}), renderPath());
    // A longer older file: an exact compare below proves the save replaces it whole and leaves no
    // tail.
    RoomFixture::writeText(fx.simuDir + "/mine.xml", "an older, longer simulation file\n\n\n");
    simu.roomName = "den";
    simu.history = {record(1, 2, 0, "255", true, 0.125f, true, 0.5f, 0.0f),
                    record(5, 4, 1, "AB1234-56", false, -1.5f, false, 2.25f, 1.5707964f)};

    struct Case {
        int position;
        std::string picture;
    };
    const Case cases[] = {
        {1, renderPath()},                    // the last render
        {0, fx.roomPath("den", "room.jpg")},  // nothing applied: the photo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        simu.historyPosition = c.position;
        char reply[kReplySize] = "";
        ASSERT_TRUE(simu.saveHistory("<save name=\"mine\" init=\"false\" />", reply, sizeof reply));
        EXPECT_STREQ(reply, "<save value=true/>");
        // Floats are written with six decimals: 0.125 gives "0.125000" and 1.5707964 gives
        // "1.570796"; booleans become yes or no.
        EXPECT_EQ(readFile(fx.simuDir + "/mine.xml"),
                  "<?xml version=\"1.0\" ?>\n<simu room=\"den\" history=\"" +
                      std::to_string(c.position) +
                      "\" >\n"
                      "\t<click x=\"1\" y=\"2\" surface=\"0\" material=\"255\" repeat-u=\"yes\" "
                      "click-u=\"0.125000\" repeat-v=\"yes\" click-v=\"0.500000\" "
                      "angle=\"0.000000\" />\n"
                      "\t<click x=\"5\" y=\"4\" surface=\"1\" material=\"AB1234-56\" "
                      "repeat-u=\"no\" click-u=\"-1.500000\" repeat-v=\"no\" "
                      "click-v=\"2.250000\" angle=\"1.570796\" />\n"
                      "</simu>");
        EXPECT_EQ(readFile(fx.simuDir + "/mine.jpg"), readFile(c.picture));
        EXPECT_EQ(entries(fx.simuDir), (std::set<std::string>{"mine.xml", "mine.jpg"}));
    }

    // Loading it back gives the same clicks.
    SimuAccess other(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                     fx.workDir.c_str());
    char reply[kReplySize] = "";
    // The last save in the loop had position 0, so that is the position read back.
    ASSERT_TRUE(other.loadHistory("mine", reply, sizeof reply, false));
    ASSERT_EQ(other.history.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Srecord& a = simu.history[i];
        const Srecord& b = other.history[i];
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        EXPECT_EQ(b.surface, a.surface);
        EXPECT_EQ(b.material, a.material);
        EXPECT_EQ(b.repeatU, a.repeatU);
        EXPECT_EQ(b.repeatV, a.repeatV);
        // Exact compares hold because 0.125, 0.5, -1.5 and 2.25 survive six decimals exactly; the
        // angle does not, hence the tolerance.
        EXPECT_EQ(b.clickU, a.clickU);
        EXPECT_EQ(b.clickV, a.clickV);
        EXPECT_NEAR(b.angle, a.angle, 1e-6);
    }
    EXPECT_EQ(other.roomName, "den");
    EXPECT_EQ(other.historyPosition, 0);
}

TEST_F(SimulationFile, ThumbnailCoversItsSizeAndKeepsTheMiddle) {
    RoomFixture::writeImage(gradient(800, 600), fx.roomPath("den", "room.jpg"));
    struct Case {
        unsigned thumbWidth;
        unsigned thumbHeight;
        // Scale is the larger of thumbWidth / 800 and thumbHeight / 600, and the scaled size is
        // truncated: 800 / 6 = 133.33 gives 133.
        unsigned scaledWidth;  // 800 x 600 scaled to cover the thumbnail
        unsigned scaledHeight;
        // The leftover is split with integer halving: for 100 x 100, (133 - 100) / 2 = 16; for 90
        // x 120, (160 - 90) / 2 = 35; for 100 x 76, (101 - 100) / 2 = 0.
        unsigned left;
        unsigned top;
    };
    const Case cases[] = {
        {120, 90, 120, 90, 0, 0},     // scale 0.15, nothing to crop
        {100, 100, 133, 100, 16, 0},  // scale 1/6, 33 columns left over: 16 on the left
        {90, 120, 160, 120, 35, 0},   // scale 0.2
        {100, 76, 101, 76, 0, 0},     // 800 x 0.1266.. = 101.33: one column, left 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.thumbWidth) + " x " + std::to_string(c.thumbHeight));
        char reply[kReplySize] = "";
        const std::string request =
            "<save name=\"thumbs\" init=\"true\" room=\"den\" thumbWidth=\"" +
            std::to_string(c.thumbWidth) + "\" thumbHeight=\"" + std::to_string(c.thumbHeight) +
            "\" />";
        ASSERT_TRUE(simu.saveHistory(request.c_str(), reply, sizeof reply));
        EXPECT_STREQ(reply, "<save value=true/>");

        // The same steps done by hand on the decoded photo give the same file.
        std::unique_ptr<Image> expected;
        {
            // The photo is decoded again here so the expected thumbnail starts from the same
            // pixels the save started from.
            std::FILE* in = std::fopen(fx.roomPath("den", "room.jpg").c_str(), "rb");
            ASSERT_NE(in, nullptr);
            expected = readJpeg(in);
            // The file is closed only after readJpeg returns; the image it gives back does not
            // need the stream.
            std::fclose(in);
        }
        ASSERT_NE(expected, nullptr);
        expected->scale(c.scaledWidth, c.scaledHeight);
        expected->crop(c.left, c.top, c.thumbWidth, c.thumbHeight);
        ASSERT_EQ(expected->getWidth(), c.thumbWidth);
        const std::string expectedPath = fx.root + "/expected.jpg";
        // The comparison is byte for byte, so this write must encode the way the save's thumbnail
        // writer does.
        RoomFixture::writeImage(*expected, expectedPath, 100);
        EXPECT_EQ(readFile(fx.simuDir + "/thumbs_thumb.jpg"), readFile(expectedPath));
    }
}

TEST_F(SimulationFile, NoThumbnailWithoutTwoUsableSizes) {
    const char* requests[] = {
        "<save name=\"a\" init=\"true\" room=\"den\" thumbWidth=\"120\" />",
        "<save name=\"a\" init=\"true\" room=\"den\" thumbWidth=\"120\" thumbHeight=\"0\" />",
        "<save name=\"a\" init=\"true\" room=\"den\" thumbWidth=\"-4\" thumbHeight=\"90\" />",
        // Beyond the largest picture the codecs handle.
        "<save name=\"a\" init=\"true\" room=\"den\" thumbWidth=\"2147483647\" "
        "thumbHeight=\"90\" />",
        "<save name=\"a\" init=\"true\" room=\"den\" thumbWidth=\"30000\" "
        "thumbHeight=\"30000\" />",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        char reply[kReplySize] = "";
        // A missing, zero, negative or oversized thumbnail size still gives a successful save;
        // only the thumbnail is left out.
        ASSERT_TRUE(simu.saveHistory(request, reply, sizeof reply));
        EXPECT_EQ(entries(fx.simuDir), (std::set<std::string>{"a.xml", "a.jpg"}));
    }
}

TEST_F(SimulationFile, SaveThatCannotWriteTheFileAnswersFalseAndLeavesNoTrace) {
    // A directory in the way of the simulation file.
    std::filesystem::create_directory(fx.simuDir + "/blocked.xml");
    char reply[kReplySize] = "";
    EXPECT_FALSE(simu.saveHistory("<save name=\"blocked\" init=\"true\" room=\"den\" />", reply,
                                  sizeof reply));
    EXPECT_STREQ(reply, "<save value=false reason=\"failed\"/>");
    // Only the blocking directory stays: no picture and no staged file of the failed save are
    // left.
    EXPECT_EQ(entries(fx.simuDir), std::set<std::string>{"blocked.xml"});

    SimuAccess nowhere((fx.root + "/missing").c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                       fx.workDir.c_str());
    // A simulations directory that does not exist gives the same reply, and the save does not
    // create it.
    EXPECT_FALSE(nowhere.saveHistory("<save name=\"x\" init=\"false\" />", reply, sizeof reply));
    EXPECT_STREQ(reply, "<save value=false reason=\"failed\"/>");
    EXPECT_FALSE(exists(fx.root + "/missing"));
}

// A refusal answers as one, never with an earlier reply, and writes nothing.
TEST_F(SimulationFile, SaveRefusesMissingOrBadNamesWithoutWriting) {
    // Bad or missing names answer with this reason; a good name with a missing or bad init or room
    // answers with the other.
    const std::string name = "<save value=false reason=\"name\"/>";
    const std::string refused = "<save value=false reason=\"refused\"/>";
    const std::pair<const char*, std::string> cases[] = {
        {"<save init=\"true\" room=\"den\" />", name},
        {"<save name=\"\" init=\"true\" room=\"den\" />", name},
        {"<save name=\"../escape\" init=\"false\" />", name},
        {"<save name=\"a/b\" init=\"false\" />", name},
        {"<save name=\".\" init=\"false\" />", name},
        {"<save name=\"..\" init=\"false\" />", name},
        {"<save name=\".draft\" init=\"false\" />", name},
        {"<save name=\"a_thumb\" init=\"false\" />", name},
        {"<save name=\"ok\" />", refused},
        {"<save name=\"ok\" init=\"\" />", refused},
        {"<save name=\"ok\" init=\"true\" />", refused},
        {"<save name=\"ok\" init=\"true\" room=\"\" />", refused},
        {"<save name=\"ok\" init=\"true\" room=\"../data/den\" />", refused},
        {"<save name=\"tab\there\" init=\"false\" />", name},
        {"<save name=\"bell\x07\" init=\"false\" />", name},
        {"<save name=\"del\x7f\" init=\"false\" />", name},
        {"", name},
    };
    // The session has a room and a click past the photo, so a refusal cannot come from having
    // nothing to save.
    simu.roomName = "den";
    simu.history.resize(1);
    simu.historyPosition = 1;
    for (const auto& [request, expected] : cases) {
        SCOPED_TRACE(request);
        // Prefilled with a success reply, so a refusal that left the buffer alone would fail the
        // compare.
        char reply[kReplySize] = "<save value=true/>";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(simu.saveHistory(request, reply, sizeof reply));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply, expected);
        // The "Bad name" line is printed only for name refusals; init and room refusals print no
        // such line.
        EXPECT_EQ(printed.rfind("Simu::saveHistory - Error - Bad name: ", 0) == 0, expected == name)
            << printed;
        EXPECT_TRUE(entries(fx.simuDir).empty());
        // "../escape" must not reach the parent directory of the simulations.
        EXPECT_FALSE(exists(fx.root + "/escape.xml"));
        // Refused init="true" requests must not reset the session's room or clicks.
        EXPECT_EQ(simu.roomName, "den");
        EXPECT_EQ(simu.history.size(), 1u);
    }
}

// Three clicks with a position beyond them: the third (surface 0, tiling)
// hides the first; the second lies on surface 2.
const char* const kThreeClicks =
    "<?xml version=\"1.0\" ?>\n<simu room=\"den\" history=\"7\" >\n"
    "\t<click x=\"1\" y=\"1\" surface=\"0\" material=\"255\" repeat-u=\"yes\" "
    "click-u=\"0.125000\" repeat-v=\"yes\" click-v=\"0.166667\" angle=\"0.000000\" />\n"
    "\t<click x=\"7\" y=\"2\" surface=\"2\" material=\"65280\" repeat-u=\"no\" "
    "click-u=\"0.875000\" repeat-v=\"yes\" click-v=\"0.333333\" angle=\"0.250000\" />\n"
    "\t<click x=\"2\" y=\"2\" surface=\"0\" material=\"16711680\" repeat-u=\"yes\" "
    "click-u=\"0.250000\" repeat-v=\"yes\" click-v=\"0.333333\" angle=\"0.000000\" />\n"
    "</simu>";

TEST_F(SimulationFile, LoadLimitsThePositionToTheClicksAndListsTheVisibleOnes) {
    struct Case {
        bool init;
        const char* name;
        std::string xml;
        std::string jpg;
    };
    // The same file content read two ways: as a saved simulation by name, and with init as the
    // room's own history files.
    const Case cases[] = {
        {false, "three", fx.simuDir + "/three.xml", fx.simuDir + "/three.jpg"},
        {true, "den", fx.roomPath("den", "history.xml"), fx.roomPath("den", "history.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomFixture::writeText(c.xml, kThreeClicks);
        RoomFixture::writeImage(
            RoomFixture::filled(8, 6, {c.init ? uint8_t{9} : uint8_t{99}, 0, 0}), c.jpg);
        char reply[kReplySize] = "";
        ASSERT_TRUE(simu.loadHistory(c.name, reply, sizeof reply, c.init));
        EXPECT_EQ(std::string(reply),
                  "<load room=\"den\" name=\"" + std::string(c.name) + "\" render=\"" +
                      renderPath() +
                      "\" prev=\"yes\" next=\"no\" ><click x=\"2\" y=\"2\" material=\"16711680\" "
                      "/><click x=\"7\" y=\"2\" material=\"65280\" /></load>");
        EXPECT_EQ(simu.roomName, "den");
        // history="7" is limited to the three clicks the file holds; prev is yes and next no
        // because the position is at the end.
        EXPECT_EQ(simu.historyPosition, 3);
        ASSERT_EQ(simu.history.size(), 3u);
        EXPECT_FALSE(simu.history[1].repeatU);
        EXPECT_TRUE(simu.history[1].repeatV);
        EXPECT_EQ(simu.history[1].clickU, 0.875f);
        EXPECT_EQ(simu.history[1].angle, 0.25f);
        EXPECT_EQ(simu.history[1].surface, 2);
        EXPECT_TRUE(simu.needsReinit);
        // The load only reads the file: room layers are built later, which needsReinit marks.
        EXPECT_TRUE(simu.layers.empty());
        EXPECT_EQ(readFile(renderPath()), readFile(c.jpg));
    }
}

TEST_F(SimulationFile, FirstStepAfterLoadLoadsTheRoomAndComputesEveryVisibleClick) {
    RoomFixture::writeText(fx.simuDir + "/three.xml", kThreeClicks);
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.loadHistory("three", reply, sizeof reply, false));
    // The reply then lists the second and first clicks and offers next, and layer 0 holds the
    // first click's material: the call leaves the third click unapplied.
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    EXPECT_EQ(std::string(reply),
              "<render name=\"" + renderPath() +
                  "\" prev=\"yes\" next=\"yes\" ><click x=\"7\" y=\"2\" material=\"65280\" "
                  "/><click x=\"1\" y=\"1\" material=\"255\" /></render>");
    EXPECT_FALSE(simu.needsReinit);
    ASSERT_NE(simu.getLayer(0), nullptr);
    ASSERT_EQ(simu.getLayer(0)->slots.size(), 1u);
    EXPECT_EQ(simu.getLayer(0)->slots[0].material, "255");
    ASSERT_NE(simu.getLayer(2), nullptr);
    ASSERT_EQ(simu.getLayer(2)->slots.size(), 1u);
    EXPECT_EQ(simu.getLayer(2)->slots[0].material, "65280");
}

TEST_F(SimulationFile, LoadReplyThatWouldNotFitKeepsItsEnd) {
    RoomFixture::writeText(
        fx.simuDir + "/two.xml",
        "<simu room=\"den\" history=\"2\" >\n"
        "\t<click x=\"1\" y=\"1\" surface=\"0\" material=\"255\" repeat-u=\"yes\" />\n"
        "\t<click x=\"7\" y=\"1\" surface=\"2\" material=\"65280\" repeat-u=\"yes\" />\n"
        "</simu>");
    const std::string head = "<load room=\"den\" name=\"two\" render=\"" + renderPath() +
                             "\" prev=\"yes\" next=\"no\" >";
    const std::string newer = "<click x=\"7\" y=\"1\" material=\"65280\" />";
    const std::string older = "<click x=\"1\" y=\"1\" material=\"255\" />";
    struct Case {
        std::size_t size;
        std::string reply;
    };
    const std::string full = head + newer + older + "</load>";
    // "</load>" is 7 characters plus the terminating byte, so a click is kept only if 8 more bytes
    // still fit after it.
    const Case cases[] = {
        {full.size() + 1, full},
        {full.size(), head + newer + "</load>"},
        {head.size() + newer.size() + 8, head + newer + "</load>"},
        {head.size() + newer.size() + 7, head + "</load>"},
        {head.size() + 8, head + "</load>"},
        {head.size() + 7, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> reply(kReplySize, '\0');
        std::snprintf(reply.data(), reply.size(), "untouched");
        EXPECT_TRUE(simu.loadHistory("two", reply.data(), c.size, false));
        EXPECT_EQ(std::string(reply.data()), c.reply);
        // Truncation changes only the reply; the session's position is still read from the file.
        EXPECT_EQ(simu.historyPosition, 2);
    }
}

// Every file a save or a load writes is a new file renamed over its name: a
// link planted there is replaced and its target outside stays as it was.
TEST_F(SimulationFile, WritesNeverGoThroughALinkAtTheName) {
    const support::OutsideFile outside{fx.root + "/outside.txt", "precious"};
    RoomFixture::writeText(outside.path, outside.content);
    const std::string stem = fx.simuDir + "/s";
    for (const std::string& name : {stem + ".xml", stem + ".jpg", stem + "_thumb.jpg"}) {
        // Each file a save with a thumbnail writes starts as a link to a file outside the
        // simulations directory.
        support::plantLink(name, outside.path);
    }
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.saveHistory(
        "<save name=\"s\" init=\"true\" room=\"den\" thumbWidth=\"4\" thumbHeight=\"3\" />", reply,
        sizeof reply));
    EXPECT_STREQ(reply, "<save value=true/>");
    // The outside file keeps its content, so no write went through a link.
    EXPECT_TRUE(outside.untouched());
    for (const std::string& name : {stem + ".xml", stem + ".jpg", stem + "_thumb.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(support::isLink(name));
        EXPECT_TRUE(std::filesystem::is_regular_file(name));
    }

    // The render path a load copies into also starts as a link.
    support::plantLink(renderPath(), outside.path);
    ASSERT_TRUE(simu.loadHistory("s", reply, sizeof reply, false));
    EXPECT_TRUE(outside.untouched());
    EXPECT_FALSE(support::isLink(renderPath()));
    // The link is replaced by a regular file holding the saved picture.
    EXPECT_EQ(readFile(renderPath()), readFile(stem + ".jpg"));
}

// A FIFO at a file a save or a load reads ends that read with a line, never
// a hang; what can go on does.
TEST_F(SimulationFile, FifosAtReadNamesEndWithAnErrorNotAHang) {
    const std::string notRegular = "openForReading - Error - Not a regular file: ";
    char reply[kReplySize] = "";
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {5, 6, 7}), renderPath());
    const std::string render = readFile(renderPath());

    ASSERT_TRUE(support::plantFifo(fx.simuDir + "/f.xml"));
    testing::internal::CaptureStderr();
    // A FIFO in place of the simulation file is reported once on stderr and loads as an empty
    // room, still answering true.
    EXPECT_TRUE(simu.loadHistory("f", reply, sizeof reply, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notRegular + fx.simuDir + "/f.xml\n");
    EXPECT_EQ(std::string(reply), emptyLoadReply("f"));

    RoomFixture::writeText(fx.roomPath("den", "history.xml"), kThreeClicks);
    ASSERT_TRUE(support::plantFifo(fx.roomPath("den", "history.jpg")));
    testing::internal::CaptureStderr();
    // Only the room's history picture is a FIFO: the clicks still load and the room is set, but
    // the render is left as it was.
    EXPECT_TRUE(simu.loadHistory("den", reply, sizeof reply, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              notRegular + fx.roomPath("den", "history.jpg") + "\n");
    EXPECT_EQ(readFile(renderPath()), render);
    EXPECT_EQ(simu.roomName, "den");

    // The render to keep with a saved simulation.
    ASSERT_TRUE(support::plantFifo(renderPath()));
    simu.historyPosition = 1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        simu.saveHistory("<save name=\"g\" init=\"false\" thumbWidth=\"4\" thumbHeight=\"3\" />",
                         reply, sizeof reply));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(notRegular + renderPath() + "\n"), std::string::npos) << printed;
    EXPECT_STREQ(reply, "<save value=true/>");
    // The save writes only g.xml: no picture or thumbnail for g, and the FIFO f.xml stays.
    EXPECT_EQ(entries(fx.simuDir), (std::set<std::string>{"f.xml", "g.xml"}));
}

// Names in a simulation file and in the load reply are written as XML
// writes attribute values.
TEST_F(SimulationFile, NamesAreEscapedInTheFileAndTheLoadReply) {
    // An ampersand, quotes and angle brackets, each of which must be escaped inside an attribute.
    simu.roomName = "Tom & \"Ann\" <1>";
    simu.history = {record(1, 1, 0, "255", true, 0.0f, true, 0.0f, 0.0f)};
    simu.historyPosition = 1;
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {1, 2, 3}), renderPath());
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.saveHistory("<save name=\"q\" init=\"false\" />", reply, sizeof reply));
    const std::string file = readFile(fx.simuDir + "/q.xml");
    // Each character becomes its XML entity, so the file still parses with the room name intact.
    EXPECT_NE(file.find("<simu room=\"Tom &amp; &quot;Ann&quot; &lt;1&gt;\" history=\"1\" >"),
              std::string::npos)
        << file;

    // The name in the reply is escaped the same way as the room in the file.
    RoomFixture::writeText(fx.simuDir + "/R&D.xml", "<simu room=\"den\" history=\"0\" >\n</simu>");
    ASSERT_TRUE(simu.loadHistory("R&D", reply, sizeof reply, false));
    EXPECT_EQ(std::string(reply), "<load room=\"den\" name=\"R&amp;D\" render=\"" + renderPath() +
                                      "\" prev=\"no\" next=\"no\" ></load>");
}

TEST_F(SimulationFile, LoadOfAMissingOrBadNameAnswersAnEmptyRoom) {
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {5, 6, 7}), renderPath());
    const std::string render = readFile(renderPath());
    // Simulations outside the directories that a bad name would reach.
    const std::string outside =
        "<simu room=\"den\" history=\"1\" >\n\t<click x=\"1\" y=\"1\" surface=\"0\" "
        "material=\"255\" />\n</simu>";
    // Files beside the data and simulations directories: a bad name resolved as a path would reach
    // these and load a click and a room.
    RoomFixture::writeText(fx.root + "/outside.xml", outside);
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {200, 0, 0}), fx.root + "/outside.jpg");
    RoomFixture::writeText(fx.root + "/history.xml", outside);
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {200, 0, 0}), fx.root + "/history.jpg");
    // A simulation whose room would lead out of the data directory.
    RoomFixture::writeText(fx.simuDir + "/evil.xml",
                           "<simu room=\"../outside\" history=\"1\" >\n\t<click x=\"1\" "
                           "y=\"1\" surface=\"0\" material=\"255\" />\n</simu>");
    RoomFixture::writeImage(RoomFixture::filled(8, 6, {200, 0, 0}), fx.simuDir + "/evil.jpg");

    struct Case {
        const char* name;
        bool init;
    };
    const Case cases[] = {
        {"nosuch", false}, {"nosuch", true}, {"../outside", false}, {"..", true},
        {"", false},       {"a/b", false},   {"evil", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.init ? " init" : ""));
        // Before each case the session has a room, two clicks and a position, so the clearing
        // below shows.
        simu.roomName = "den";
        simu.history.resize(2);
        simu.historyPosition = 1;
        char reply[kReplySize] = "";
        // Every case answers true with the empty-room reply echoing the asked name, and leaves the
        // render untouched.
        EXPECT_TRUE(simu.loadHistory(c.name, reply, sizeof reply, c.init));
        EXPECT_EQ(std::string(reply), emptyLoadReply(c.name));
        EXPECT_EQ(readFile(renderPath()), render);
        EXPECT_EQ(simu.roomName, "");
        EXPECT_TRUE(simu.history.empty());
        EXPECT_EQ(simu.historyPosition, 0);
    }
}

}  // namespace

// The light is kept with a simulation only when it is natural (a standard
// simulation's file and load reply stay as they were) and a load takes the
// file's light, whatever the session's was. simu shading answers a render of
// the session in the light asked, and standard light again gives back the
// standard render byte for byte.
TEST_F(SimulationFile, KeepsTheLightOfTheSimulation) {
    RoomFixture::writeText(fx.simuDir + "/three.xml", kThreeClicks);
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.loadHistory("three", reply, sizeof reply, false));
    // A file without a shading attribute gives a reply without one.
    EXPECT_EQ(std::string(reply).find("shading"), std::string::npos);
    EXPECT_FALSE(simu.naturalShading());
    ASSERT_TRUE(simu.computeHistory(false, reply, sizeof reply));
    // The render in standard light, kept to compare byte for byte after switching back.
    const std::string standardRender = readFile(renderPath());

    EXPECT_FALSE(simu.setShading("bright", reply, sizeof reply));
    EXPECT_FALSE(simu.setShading(nullptr, reply, sizeof reply));
    // Refused modes, including a null one, leave the light as it was.
    EXPECT_FALSE(simu.naturalShading());
    ASSERT_TRUE(simu.setShading("natural", reply, sizeof reply));
    // With a loaded room, choosing natural light renders again and answers as a render does.
    EXPECT_EQ(std::string(reply).rfind("<render name=\"", 0), 0u) << reply;
    EXPECT_TRUE(simu.naturalShading());
    EXPECT_FALSE(simu.shadingField.empty());
    EXPECT_NE(readFile(renderPath()), standardRender);

    ASSERT_TRUE(simu.saveHistory("<save name=\"lit\" init=\"false\" />", reply, sizeof reply));
    const std::string saved = readFile(fx.simuDir + "/lit.xml");
    // history="2" is the position computeHistory left; the shading attribute follows it only for
    // natural light.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" ?>\n<simu room=\"den\" history=\"2\" "
                          "shading=\"natural\" >\n",
                          0),
              0u)
        << saved;

    ASSERT_TRUE(simu.setShading("standard", reply, sizeof reply));
    // Returning to standard light gives back exactly the earlier render.
    EXPECT_EQ(readFile(renderPath()), standardRender);
    ASSERT_TRUE(simu.loadHistory("lit", reply, sizeof reply, false));
    EXPECT_NE(std::string(reply).find("\" shading=\"natural\" >"), std::string::npos) << reply;
    // A load takes the file's light: "lit" turns natural light on, and "three", with no attribute,
    // turns it off.
    EXPECT_TRUE(simu.naturalShading());
    ASSERT_TRUE(simu.loadHistory("three", reply, sizeof reply, false));
    EXPECT_FALSE(simu.naturalShading());

    // Without a room the light is only set.
    SimuAccess empty(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                     fx.workDir.c_str());
    ASSERT_TRUE(empty.setShading("natural", reply, sizeof reply));
    // With no room loaded there is nothing to render, so the reply only confirms the mode.
    EXPECT_STREQ(reply, "<shading mode=\"natural\" />");
}
