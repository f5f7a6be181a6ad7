// The create-room job end to end: the program run headless in a private root
// directory builds a room from a generated photo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::jsonString;
using hosttest::commandLine;
using hosttest::writeFile;

// Builds one expected output line, a JSON object giving a variable and its value, with both
// strings escaped by jsonString.
std::string variableLine(const std::string& name, const std::string& value) {
    return "{\"var\": " + jsonString(name) + ", \"value\": " + jsonString(value) + "}";
}

// The rectangle as a curve element with the given attributes.
std::string rectangle(int x0, int y0, int x1, int y1, const std::string& attributes = "") {
    std::ostringstream xml;
    xml << "<curve" << attributes << "><point x=\"" << x0 << "\" y=\"" << y0 << "\" /><point x=\""
        << x1 << "\" y=\"" << y0 << "\" /><point x=\"" << x1 << "\" y=\"" << y1
        << "\" /><point x=\"" << x0 << "\" y=\"" << y1 << "\" /></curve>";
    return xml.str();
}

class CreatePlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/create-play-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why it gets the buffer of a mutable
        // string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // canonical resolves links in the temporary directory, so paths built from base match the
        // absolute paths the program prints, such as the render file name.
        base = fs::canonical(pattern).string();
        root = base + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        // This private directory becomes the program's TMPDIR, where its render file lands.
        ASSERT_EQ(mkdir((base + "/tmp").c_str(), 0700), 0);
        photo = base + "/photo.jpg";
        // A 1000 by 750 gradient: red runs 80..179 and repeats every 100 columns, green runs
        // 60..179 and repeats every 120 rows, and blue stays 140.
        Image picture(1000, 750, 3, false);
        for (unsigned y = 0; y < 750; ++y) {
            for (unsigned x = 0; x < 1000; ++x) {
                uint8_t* pixel = picture.getData() + (y * 1000 + x) * 3;
                pixel[0] = static_cast<uint8_t>(80 + x % 100);
                pixel[1] = static_cast<uint8_t>(60 + y % 120);
                pixel[2] = 140;
            }
        }
        FILE* file = std::fopen(photo.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // writeJpeg is expected to return 1 on success; 90 is the quality.
        EXPECT_EQ(writeJpeg(picture, file, 90), 1);
        ASSERT_EQ(std::fclose(file), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing if removal fails.
        fs::remove_all(base, ignored);
    }

    // Three surfaces, the second paint-only, and one area cut out.
    std::string createRequest() const {
        // The cut-out square 100..150 lies inside the first surface. The mat curves repeat the
        // first and third rectangles with an empty curve in second place, and the tests expect no
        // uv1.bin for that paint-only surface.
        return "<create-request name=\"kitchen\" image=\"" + photo +
               "\" width=\"1000\" height=\"750\" thumbWidth=\"120\" thumbHeight=\"90\" "
               "rotate=\"0\"><curves><inclusion-curves>" +
               rectangle(20, 20, 300, 580) + rectangle(320, 20, 500, 580, " paint=\"true\"") +
               rectangle(520, 20, 780, 580, " group=\"1\"") +
               "</inclusion-curves><exclusion-curves>" + rectangle(100, 100, 150, 150) +
               "</exclusion-curves><mat-curves>" + rectangle(20, 20, 300, 580) + "<curve />" +
               rectangle(520, 20, 780, 580) + "</mat-curves></curves></create-request>";
    }

    // Runs "roomtint play" on the script in the root directory; the JSON lines.
    Lines play(const std::string& script) {
        writeFile(base + "/script", script);
        // The program runs from root with -C . and with TMPDIR set to the private tmp. Both
        // streams go to files, so stderr can explain a failed exit.
        const std::string command =
            "cd " + shellQuoted(root) + " && TMPDIR=" + shellQuoted(base + "/tmp") + " " +
            shellQuoted(ROOMTINT_BINARY) + " -C . play " + shellQuoted(base + "/script") + " >" +
            shellQuoted(base + "/stdout") + " 2>" + shellQuoted(base + "/stderr");
        // std::system returns a wait status, so the exit code is read through WIFEXITED and
        // WEXITSTATUS.
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(base + "/stderr");
        Lines lines;
        std::istringstream out(readFile(base + "/stdout"));
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string room(const std::string& relative) const {
        return root + "/data/kitchen/" + relative;
    }

    std::string base;
    std::string root;
    std::string photo;
};

}  // namespace

// "crea create" builds the room; the driver's poll and every later one answer
// "<ACK/>", and the simulation engine lists the new room as a custom room.
TEST_F(CreatePlayTest, BuildsTheRoomOfARequest) {
    // Three commands go into one script, and each answer comes back as one JSON line, in order.
    const Lines out =
        play(commandLine("crea create", createRequest()) + commandLine("crea progress", "") +
             commandLine("simu roomList", "custom"));
    EXPECT_EQ(out, (Lines{variableLine("MFCobjetCrea.msg", "<ACK/>"),
                          variableLine("MFCobjetCrea.msg", "<ACK/>"),
                          variableLine("MFCobjetSimu.msg",
                                       "<roomList custom=\"true\"><room name=\"kitchen\" "
                                       "/></roomList>")}));
    // Each of the three surfaces gets its own mask, but only the two textured surfaces get a uv
    // file.
    for (const char* file :
         {"room.jpg", "thumb.jpg", "mask/exclude.png", "mask/mask0.png", "mask/mask1.png",
          "mask/mask2.png", "shadowmap/shadowmap.png", "uv/uv0.bin", "uv/uv2.bin", "curves.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(room(file))) << file;
    }
    EXPECT_FALSE(fs::exists(room("uv/uv1.bin")));
    EXPECT_EQ(fs::file_size(room("uv/uv0.bin")), 3840020u);
    // Only the third inclusion curve has a group attribute, and it appears as surface 2, so
    // surface numbers count from zero.
    EXPECT_EQ(readFile(room("groups.xml")),
              "<groups>\n\t<group>\n\t\t<surface num=\"2\" />\n\t</group>\n</groups>\n");
    const std::string log = readFile(base + "/stderr");
    // The timing line on stderr shows the build ran to its end.
    EXPECT_NE(log.find("Elapsed time : "), std::string::npos) << log;
}

// A second request for the same name starts from an empty room directory and
// removes the simulations made on the old room; others stay.
TEST_F(CreatePlayTest, ReplacesARoomAndItsSimulations) {
    // Leftovers of an earlier kitchen room and its simulations are planted first, and the new room
    // must keep none of them.
    fs::create_directories(root + "/data/kitchen/uv");
    fs::create_directories(root + "/simulations");
    writeFile(room("stale.txt"), "old");
    writeFile(room("uv/uv1.bin"), "old");
    writeFile(root + "/simulations/mine.xml", "<simulation room=\"kitchen\" />");
    writeFile(root + "/simulations/mine.jpg", "jpg");
    writeFile(root + "/simulations/mine_thumb.jpg", "jpg");
    // This simulation names another room, so it must survive the replacement.
    writeFile(root + "/simulations/other.xml", "<simulation room=\"hall\" />");

    const Lines out = play(commandLine("crea create", createRequest()));
    EXPECT_EQ(out, Lines{variableLine("MFCobjetCrea.msg", "<ACK/>")});
    EXPECT_FALSE(fs::exists(room("stale.txt")));
    EXPECT_FALSE(fs::exists(room("uv/uv1.bin")));
    EXPECT_TRUE(fs::is_regular_file(room("room.jpg")));
    EXPECT_TRUE(fs::is_regular_file(room("curves.xml")));
    // A simulation's XML goes together with the picture and thumbnail of the same stem.
    for (const char* gone : {"mine.xml", "mine.jpg", "mine_thumb.jpg"}) {
        EXPECT_FALSE(fs::exists(root + "/simulations/" + gone)) << gone;
    }
    EXPECT_TRUE(fs::exists(root + "/simulations/other.xml"));
}

// A request that cannot be built ends in its reason, not "<ACK/>"; a
// request for another name than its own builds nothing.
TEST_F(CreatePlayTest, ReportsAFailedBuild) {
    std::string broken = createRequest();
    // Points the request at a photo that does not exist, so the first build fails with reason
    // "photo".
    broken.replace(broken.find(photo), photo.size(), base + "/missing.jpg");
    // "<r />" is not a create-request, so it is refused.
    const Lines out =
        play(commandLine("crea create", broken) + commandLine("crea create", "<r />"));
    EXPECT_EQ(out, (Lines{variableLine("MFCobjetCrea.msg", "<create-failed reason=\"photo\" />"),
                          variableLine("MFCobjetCrea.msg",
                                       "<create-failed reason=\"refused\" />")}));
    // Neither the failed request nor the refused one leaves room files behind.
    EXPECT_FALSE(fs::exists(room("room.jpg")));
    EXPECT_FALSE(fs::exists(room("curves.xml")));
}

// The room that "crea create" built loads and simulates: a paint and a
// texture render on textured surfaces, and a texture on the paint-only
// surface is refused.
TEST_F(CreatePlayTest, SimulatesOnTheCreatedRoom) {
    fs::create_directories(root + "/textures/WOOD01");
    {
        // An 8 by 8 texture whose bytes are i * 7 wrapped to 8 bits; its XML declares dimensions
        // of 1 by 1.
        Image wood(8, 8, 3, false);
        for (unsigned i = 0; i < 8 * 8 * 3; ++i) {
            wood.getData()[i] = static_cast<uint8_t>(i * 7);
        }
        FILE* file = std::fopen((root + "/textures/WOOD01/WOOD01.jpg").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(writeJpeg(wood, file, 90), 1);
        std::fclose(file);
    }
    writeFile(root + "/textures/WOOD01/WOOD01.xml",
              "<texture version=\"1.1\" dimX=\"1\" dimY=\"1\" />");

    // Builds the command for one click of a material at (x, y) in the kitchen room.
    const auto send = [](const std::string& material, int x, int y) {
        return commandLine("simu send", "<render-packet room=\"kitchen\" material=\"" + material +
                                            "\" x=\"" + std::to_string(x) + "\" y=\"" +
                                            std::to_string(y) + "\" />");
    };
    // The clicks land on the first surface clear of the cut-out square, then on the third surface,
    // then on the paint-only second surface.
    const Lines out = play(commandLine("crea create", createRequest()) +
                           send("16711680", 200, 300) + send("WOOD01", 600, 300) +
                           send("WOOD01", 400, 300));
    // out[0] is the acknowledgement of the create request.
    ASSERT_EQ(out.size(), 4u);
    const std::string renderFile = base + "/tmp/roomtint/render.jpg";
    EXPECT_EQ(out[1], variableLine("MFCobjetSimu.msg",
                                   "<render name=\"" + renderFile +
                                       "\" prev=\"yes\" next=\"no\" ><click x=\"200\" y=\"300\" "
                                       "material=\"16711680\" /></render>"));
    // Each render lists every accepted click so far, newest first, under the same render file
    // name.
    EXPECT_EQ(out[2], variableLine("MFCobjetSimu.msg",
                                   "<render name=\"" + renderFile +
                                       "\" prev=\"yes\" next=\"no\" ><click x=\"600\" y=\"300\" "
                                       "material=\"WOOD01\" /><click x=\"200\" y=\"300\" "
                                       "material=\"16711680\" /></render>"));
    // A texture clicked on the paint-only surface gets <only-paint /> instead of a render.
    EXPECT_EQ(out[3], variableLine("MFCobjetSimu.msg", "<only-paint />"));

    FILE* file = std::fopen(renderFile.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const std::unique_ptr<Image> render = readJpeg(file);
    std::fclose(file);
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->getWidth(), 800u);
    // Reads the pixel at (200, 300) of the 800-wide render, at 3 bytes per pixel. Red must exceed
    // green and blue where the first click painted.
    const uint8_t* red = render->getData() + (300 * 800 + 200) * 3;
    EXPECT_GT(red[0], red[1]) << "paint under the first click";
    EXPECT_GT(red[0], red[2]) << "paint under the first click";
}
