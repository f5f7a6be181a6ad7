// `roomtint suggest`: its command line, exit statuses and JSON shape.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zlib.h>

#include <filesystem>
#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::writeFile;
using hosttest::writeImage;

// Sample photo from the source tree; the JSON test expects it to come out 1600 wide and 1200 high.
const std::string kBedroom = std::string(ROOMTINT_SOURCE_DIR) + "/samples/rooms/Bedroom/photo.jpg";

class SuggestCommandTest : public ::testing::Test {
protected:
    // Every photo argument below except kBedroom is a path relative to the temporary tree, so each
    // one must be written here before any case runs.
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        // Text under a .jpg name is expected to fail with status 1 and "cannot read", so the
        // content decides, not the extension.
        writeFile(tree.path + "/not-a-photo.jpg", "plain text");
        // A single pixel still reads, so it exits 0 but holds no room: no surfaces and no keep
        // areas.
        ASSERT_TRUE(writeImage(tree.path + "/tiny.png", hosttest::gradientPhoto(1, 1)));
        // Both files declare their sizes in the header but have no pixel data, and each is
        // expected to fail with status 1.
        writeFile(tree.path + "/huge.png", pngHeaderOnly(30000, 30000));
        writeFile(tree.path + "/wide.png", pngHeaderOnly(30000, 2));
    }

    // A PNG file that declares its size and holds no pixels.
    static std::string pngHeaderOnly(unsigned width, unsigned height) {
        // Writes a value as four bytes, high byte first; for example, 30000 is 0x00007530, giving
        // the bytes 00 00 75 30.
        const auto u32 = [](unsigned v) {
            return std::string{char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff),
                               char(v & 0xff)};
        };
        // The chunk type followed by 13 data bytes: four for the width, four for the height and
        // five fixed bytes.
        const std::string ihdr = "IHDR" + u32(width) + u32(height) + std::string("\x08\x02\0\0\0", 5);
        // The CRC covers the chunk type and its data, as PNG requires, so a reader accepts the
        // header and only then finds that the pixels are missing.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), ihdr.size());
        // Signature, data length 13, the chunk, then its CRC; no chunk follows.
        return std::string("\x89PNG\r\n\x1a\n", 8) + u32(13) + ihdr + u32(crc);
    }

    // The arguments are pasted into the shell line as given, so callers quote any path that needs
    // it, as they do with kBedroom.
    hosttest::ProcessOutcome suggest(const std::string& arguments) {
        return hosttest::runShell(tree.path, shellQuoted(ROOMTINT_BINARY) + " -C " +
                                                 shellQuoted(tree.path) + " suggest " + arguments);
    }

    hosttest::TemporaryTree tree;
};

TEST_F(SuggestCommandTest, ExitStatuses) {
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* errorPart;
    };
    // Status 2 marks a usage error, 1 an input that cannot be read, and 0 success; the empty
    // errorPart of the success case is always found.
    const Case cases[] = {
        {"no photo", "", 2, "suggest needs a PHOTO"},
        {"two photos", "a.jpg b.jpg", 2, "suggest takes one PHOTO"},
        {"--at without a value", shellQuoted(kBedroom) + " --at", 2, "--at needs a value"},
        {"--at not X,Y", shellQuoted(kBedroom) + " --at 12", 2, "--at takes X,Y"},
        {"unknown option", shellQuoted(kBedroom) + " --fast", 2, "unknown option --fast"},
        {"--build with --at", shellQuoted(kBedroom) + " --build Den --at 1,2", 2,
         "--build takes neither"},
        {"missing photo", "missing.jpg", 1, "cannot read"},
        {"not a picture", "not-a-photo.jpg", 1, "cannot read"},
        {"one pixel", "tiny.png", 0, ""},
        {"30000 x 30000 declared", "huge.png", 1, "cannot read"},
        {"30000 wide, no pixels", "wide.png", 1, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hosttest::ProcessOutcome run = suggest(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        // Only usage errors repeat the usage line on stderr.
        if (c.status == 2) {
            EXPECT_NE(run.err.find("usage: roomtint [-C DIR] suggest PHOTO"), std::string::npos);
        }
        // A failing run must print nothing on standard output, whatever it wrote to stderr.
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST_F(SuggestCommandTest, AnswersJsonWithNullWhereNoSurfaceHoldsThePoint) {
    // Three points: the second lies outside the picture because X is -4, so its entry must be
    // null, and with -o the answer goes to out.json instead of standard output.
    const hosttest::ProcessOutcome run =
        suggest(shellQuoted(kBedroom) + " --at 800,300 --at -4,10 --at 900,1180 -o out.json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const nlohmann::json answer = nlohmann::json::parse(readFile(tree.path + "/out.json"));
    EXPECT_EQ(answer["width"], 1600);
    EXPECT_EQ(answer["height"], 1200);
    // One entry per --at, in the order the points were given.
    ASSERT_EQ(answer["surfaces"].size(), 3u);
    EXPECT_TRUE(answer["surfaces"][1].is_null());
    for (int i : {0, 2}) {
        const nlohmann::json& surface = answer["surfaces"][i];
        ASSERT_TRUE(surface.is_object());
        EXPECT_GE(surface["outline"].size(), 3u);
        // "quad" may be null; when present it holds four corners.
        EXPECT_TRUE(surface["quad"].is_null() || surface["quad"].size() == 4u);
        EXPECT_GE(surface["score"].get<double>(), 0.0);
        EXPECT_LE(surface["score"].get<double>(), 1.0);
    }
    EXPECT_EQ(answer["surfaces"][0]["kind"], "wall");
    EXPECT_EQ(answer["surfaces"][0]["at"], nlohmann::json::parse("[800, 300]"));
    EXPECT_EQ(answer["surfaces"][2]["kind"], "floor");
    EXPECT_TRUE(answer["keepAreas"].is_array());

    // Without --at: the surfaces found, without "at", on standard output.
    const hosttest::ProcessOutcome all = suggest(shellQuoted(kBedroom));
    ASSERT_EQ(all.status, 0) << all.err;
    const nlohmann::json found = nlohmann::json::parse(all.out);
    ASSERT_GE(found["surfaces"].size(), 3u);
    for (const nlohmann::json& surface : found["surfaces"]) {
        EXPECT_FALSE(surface.contains("at"));
    }
    // A picture without a room: no surfaces, still an answer.
    const nlohmann::json none = nlohmann::json::parse(suggest("tiny.png --at 0,0").out);
    EXPECT_EQ(none, nlohmann::json::parse(
                        R"({"width": 1, "height": 1, "surfaces": [null], "keepAreas": []})"));
}

TEST_F(SuggestCommandTest, BuildsTheRoom) {
    const hosttest::ProcessOutcome run = suggest(shellQuoted(kBedroom) + " --build Mine");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(tree.path + "/data/Mine/room.jpg"));
    // With no surfaces found in a picture, building a room fails with status 1.
    EXPECT_EQ(suggest("tiny.png --build Empty").status, 1);
}

}  // namespace
