// `cmake --install` of this build into a temporary prefix, then the installed
// program: its version, a first start that seeds the user's root from the
// installed samples, and a material click on a seeded room.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::readImage;
using hosttest::shellQuoted;

// A pixel of surface 0 of the room that no exclusion covers; false when none.
bool findClickablePixel(const std::string& room, unsigned& x, unsigned& y) {
    // readImage picks the PNG reader from the ".png" suffix.
    const std::unique_ptr<Image> mask = readImage(room + "/mask/mask0.png");
    const std::unique_ptr<Image> exclude = readImage(room + "/mask/exclude.png");
    // Without mask0 there is nothing to click, but a missing exclusion mask counts as excluding
    // nothing.
    if (mask == nullptr) {
        return false;
    }
    // The middle of the surface's rows and columns first, then any pixel.
    for (unsigned i = 0; i < mask->getWidth() * mask->getHeight(); ++i) {
        if (mask->getData()[i] == 255 && (exclude == nullptr || exclude->getData()[i] == 0)) {
            // Example: width 160 and i = 330 give x = 10, y = 2.
            x = i % mask->getWidth();
            y = i / mask->getWidth();
            return true;
        }
    }
    return false;
}

TEST(InstallTest, InstallsAProgramThatSeedsAndSimulates) {
    const hosttest::TemporaryTree tree;
    ASSERT_FALSE(tree.path.empty());
    const std::string base = tree.path;
    const std::string prefix = base + "/prefix";
    // Installs this build's tree under the temporary prefix, so nothing outside the test's
    // directory is written.
    const hosttest::ProcessOutcome install = hosttest::runShell(
        base, shellQuoted(ROOMTINT_CMAKE) + " --install " + shellQuoted(ROOMTINT_BUILD_DIR) +
                  " --prefix " + shellQuoted(prefix));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // The program, both engine libraries, the UI, desktop entry, icon and compressed manual page
    // must all be installed.
    for (const char* file : {"bin/roomtint", "lib/libroomforge.so", "lib/libroomstage.so",
                             "share/roomtint/ui/main.html", "share/applications/roomtint.desktop",
                             "share/icons/hicolor/scalable/apps/roomtint.svg",
                             "share/man/man1/roomtint.1.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
    const std::string program = shellQuoted(prefix + "/bin/roomtint");

    const hosttest::ProcessOutcome version = hosttest::runShell(base, program + " --version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "roomtint " ROOMTINT_VERSION "\n");

    // The repository's sample rooms when it has some, else a tiny set of our own.
    const std::string samples = prefix + "/share/roomtint/samples";
    // Writes one preset room when the installed set has no sample rooms, so seeding always has a
    // room to build.
    if (!fs::is_directory(samples + "/rooms") || fs::is_empty(samples + "/rooms")) {
        ASSERT_TRUE(hosttest::writeSampleRoom(samples, "Tiny room", "living", true));
    }
    // The count of room directories predicts the closing message. For example, 1 gives "1 sample
    // room" and 3 gives "3 sample rooms".
    std::size_t sampleRooms = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(samples + "/rooms")) {
        sampleRooms += entry.is_directory() ? 1 : 0;
    }

    fs::create_directories(base + "/tmp");
    // HOME leads nowhere, so the root can only come from XDG_DATA_HOME, which makes it
    // base/data-home/roomtint. TMPDIR under base fixes where the render is written.
    const std::string environment = "cd " + shellQuoted(base) + " && HOME=/nonexistent " +
                                    "XDG_DATA_HOME=" + shellQuoted(base + "/data-home") +
                                    " TMPDIR=" + shellQuoted(base + "/tmp") + " ";
    const std::string root = base + "/data-home/roomtint";
    // The first command run against the empty root triggers seeding; getTmpDir itself needs no
    // room.
    const hosttest::ProcessOutcome seed =
        hosttest::runShell(base, environment + program + " cmd getTmpDir");
    ASSERT_EQ(seed.status, 0) << seed.err;
    EXPECT_NE(seed.err.find("roomtint: first start: filling " + root + " with the samples of " +
                            samples + "\n"),
              std::string::npos)
        << seed.err;
    const std::string ready = "roomtint: " + std::to_string(sampleRooms) + " sample room" +
                              (sampleRooms == 1 ? "" : "s") + " ready in " + root + "\n";
    EXPECT_NE(seed.err.find(ready), std::string::npos) << seed.err;

    std::string room;
    // Takes the first room in directory order and checks that each seeded room has its data.xml.
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/data")) {
        if (entry.path().filename().string()[0] == '.') {
            continue;  // the program's own (its locks), no room
        }
        EXPECT_TRUE(fs::is_regular_file(entry.path() / "data.xml")) << entry.path();
        room = room.empty() ? entry.path().filename().string() : room;
    }
    ASSERT_FALSE(room.empty());
    unsigned x = 0;
    unsigned y = 0;
    ASSERT_TRUE(findClickablePixel(root + "/data/" + room, x, y)) << room;

    // One command line whose arg is XML. The XML's quotes are written as \" inside the JSON string
    // and as \\\" in this C++ literal.
    hosttest::writeFile(base + "/script",
                        "{\"name\": \"simu send\", \"arg\": \"<render-packet room=\\\"" + room +
                            "\\\" material=\\\"255\\\" x=\\\"" + std::to_string(x) + "\\\" y=\\\"" +
                            std::to_string(y) + "\\\" />\"}\n");
    const hosttest::ProcessOutcome play =
        hosttest::runShell(base, environment + program + " play " + shellQuoted(base + "/script"));
    ASSERT_EQ(play.status, 0) << play.err;
    // rfind from position 0 checks that the output starts with this reply. The reply is a render
    // under TMPDIR/roomtint with the clicked point and material echoed.
    EXPECT_EQ(
        play.out.rfind("{\"var\": \"MFCobjetSimu.msg\", \"value\": \"<render name=\\\"" + base +
                           "/tmp/roomtint/render.jpg\\\" prev=\\\"yes\\\" next=\\\"no\\\" "
                           "><click x=\\\"" +
                           std::to_string(x) + "\\\" y=\\\"" + std::to_string(y) +
                           "\\\" material=\\\"255\\\" /></render>\"}\n",
                       0),
        0u)
        << play.out << play.err;
}

}  // namespace
