// `roomtint rooms` and `roomtint materials`: what render can be given, read
// from a root the test writes (start-up merges its pack into the catalogue).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hosttest::shellQuoted;
using hosttest::writeFile;

// Rooms "Den" (living, a preset, the saved simulations "b-mine" and
// "a-mine"), "Attic" (no data.xml) and "Half" (no photo: not a room that
// renders); the saved simulation "other" of a room that is gone; a catalogue
// of a paint, a texture in a nested family, and a pack that adds a texture.
class ListCommandsTest : public ::testing::Test {
protected:
    // Builds the whole fixture under the tree's path. An empty path would put every file under
    // "/root", so the test stops first.
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        root = base + "/root";
        // "Half" gets a directory and a data.xml but never a room.jpg. That is why plain `rooms`
        // lists only "Attic\nDen\n".
        for (const char* room : {"Den", "Attic", "Half"}) {
            fs::create_directories(root + "/data/" + room);
        }
        fs::create_directories(root + "/simulations");
        fs::create_directories(root + "/textures");
        fs::create_directories(base + "/tmp");
        // Only these two rooms get a photo. The photo is what both listings below have in common.
        for (const char* room : {"Den", "Attic"}) {
            ASSERT_TRUE(hosttest::writeImage(root + "/data/" + room + "/room.jpg",
                                             hosttest::gradientPhoto(16, 12)));
        }
        // Attic has no data.xml, and the JSON listing reports it as category "custom". Den is the
        // only room with a history.xml, and the only one reported with "preset": true.
        writeFile(root + "/data/Den/data.xml", "<data category=\"living\" />");
        writeFile(root + "/data/Den/history.xml", "<simu room=\"Den\" history=\"0\" ></simu>");
        writeFile(root + "/data/Half/data.xml", "<data category=\"living\" />");
        // These are written as b-mine then a-mine, but the JSON lists "a-mine", "b-mine". The
        // listing sorts names rather than keeping the order the files were written.
        for (const char* simulation : {"b-mine", "a-mine"}) {
            writeFile(root + "/simulations/" + simulation + ".xml",
                      "<simu room=\"Den\" history=\"0\" ></simu>");
        }
        // This simulation names the room "Gone", which has no directory under data. It appears in
        // neither room's simulations.
        writeFile(root + "/simulations/other.xml", "<simu room=\"Gone\" history=\"0\" ></simu>");
        // The labels carry XML entities that the listings print decoded, as `&amp;` becomes "&"
        // and `&quot;A&quot;` becomes "A" in quotes. The nested family "wood" under "floors" is
        // reported as the path "Floors > Wood & more". The all-digit flag is the only material
        // reported with kind "paint".
        writeFile(root + "/textures/textures.xml",
                  "<textures>\n"
                  "  <family flag=\"reds\" label=\"Reds\" pos=\"10\">\n"
                  "    <material flag=\"10506826\" label=\"Muted red\" pos=\"1\" />\n"
                  "  </family>\n"
                  "  <family flag=\"floors\" label=\"Floors\" pos=\"20\">\n"
                  "    <family flag=\"wood\" label=\"Wood &amp; more\" pos=\"1\">\n"
                  "      <material flag=\"WOOD01\" label=\"Oak &quot;A&quot;\" pos=\"1\" />\n"
                  "    </family>\n"
                  "  </family>\n"
                  "</textures>\n");
        // This pack's material STSL01 is listed third in both forms, after the catalogue's own
        // materials.
        writeFile(root + "/textures/pack_stone.xml",
                  "<textures><family flag=\"stone\" label=\"Stone\" pos=\"30\">"
                  "<material flag=\"STSL01\" label=\"Blue slate\" pos=\"1\" /></family></textures>");
    }

    // Runs the program from base with its own TMPDIR and `-C root`. `arguments` is appended
    // unquoted, so a case can pass several shell words.
    hosttest::ProcessOutcome roomtint(const std::string& arguments) {
        return hosttest::runShell(base, "TMPDIR=" + shellQuoted(base + "/tmp") + " " +
                                            shellQuoted(ROOMTINT_BINARY) + " -C " +
                                            shellQuoted(root) + " " + arguments);
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string root;
};

TEST_F(ListCommandsTest, ListsWhatRenderCanBeGiven) {
    struct Case {
        const char* arguments;
        std::string out;
    };
    // The text form is tab-separated as reference, label and family path. The JSON form escapes
    // the label's quotes again, so `Oak "A"` is written as `Oak \"A\"`.
    const Case cases[] = {
        {"rooms", "Attic\nDen\n"},
        {"rooms --json",
         "[\n"
         "  {\"name\": \"Attic\", \"category\": \"custom\", \"preset\": false, "
         "\"simulations\": []},\n"
         "  {\"name\": \"Den\", \"category\": \"living\", \"preset\": true, "
         "\"simulations\": [\"a-mine\", \"b-mine\"]}\n"
         "]\n"},
        {"materials",
         "10506826\tMuted red\tReds\n"
         "WOOD01\tOak \"A\"\tFloors > Wood & more\n"
         "STSL01\tBlue slate\tStone\n"},
        {"materials --json",
         "[\n"
         "  {\"reference\": \"10506826\", \"label\": \"Muted red\", \"family\": \"Reds\", "
         "\"kind\": \"paint\"},\n"
         "  {\"reference\": \"WOOD01\", \"label\": \"Oak \\\"A\\\"\", "
         "\"family\": \"Floors > Wood & more\", \"kind\": \"texture\"},\n"
         "  {\"reference\": \"STSL01\", \"label\": \"Blue slate\", \"family\": \"Stone\", "
         "\"kind\": \"texture\"}\n"
         "]\n"},
    };
    // Each case is a separate process, so every case repeats start-up against the same root.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome run = roomtint(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    // The pack file is gone once the runs are over, yet its material was listed, so merging it did
    // not lose it.
    EXPECT_FALSE(fs::exists(root + "/textures/pack_stone.xml"));  // merged at start-up
}

// Errors in the command line itself exit with 2 and print a usage line. A directory that cannot be
// entered exits with 1.
TEST_F(ListCommandsTest, RefusesAWrongCommandLine) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"rooms --bogus", 2, "roomtint: unknown option --bogus\nusage: roomtint"},
        {"materials Den", 2, "roomtint: materials takes no Den\nusage: roomtint"},
        {"rooms -C", 2, "roomtint: -C needs a value\n"},
        {"rooms -C missing", 1, "roomtint: cannot change to missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome run = roomtint(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // `rfind(message, 0) == 0` is a prefix test, so text after the expected start of stderr is
        // not checked.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

}  // namespace
