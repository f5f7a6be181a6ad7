// `roomtint render`: pictures of clicks and saved simulations made by the
// program as a process, on a small room the test writes itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"
#include "host/play/RenderCommand.h"

namespace {

namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::readImage;
using hosttest::shellQuoted;
using hosttest::writeFile;
using hosttest::writeImage;

constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 60;

// The three channels of the picture at (x, y).
std::string rgbAt(const Image& image, unsigned x, unsigned y) {
    const uint8_t* pixel = image.getData() + (std::size_t{y} * image.getWidth() + x) * 3;
    return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," +
           std::to_string(pixel[2]);
}

std::string simulationFile(const std::string& room, const std::string& material) {
    return "<?xml version=\"1.0\" ?>\n<simu room=\"" + room +
           "\" history=\"1\" >\n\t<click x=\"10\" y=\"30\" surface=\"0\" material=\"" + material +
           "\" repeat-u=\"yes\" click-u=\"0.000000\" repeat-v=\"yes\" click-v=\"0.000000\" "
           "angle=\"0.000000\" />\n</simu>";
}

// Room "Den": an 80 x 60 photo whose left half is surface 0, which takes
// paints only (it has no texture-coordinate map); the texture WOOD01; the
// saved simulations "mine" (blue on the surface) and "other" (of another
// room); Den's preset paints the surface blue too.
class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        root = base + "/root";
        const std::string room = root + "/data/Den";
        fs::create_directories(room + "/mask");
        fs::create_directories(root + "/textures/WOOD01");
        fs::create_directories(root + "/simulations");
        fs::create_directories(base + "/tmp");
        ASSERT_TRUE(writeImage(room + "/room.jpg", hosttest::gradientPhoto(kWidth, kHeight)));
        Image mask(kWidth, kHeight, 1, false);
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth / 2; ++x) {
                mask.getData()[y * kWidth + x] = 255;
            }
        }
        ASSERT_TRUE(writeImage(room + "/mask/mask0.png", mask));
        ASSERT_TRUE(
            writeImage(root + "/textures/WOOD01/WOOD01.jpg", hosttest::gradientPhoto(8, 8)));
        writeFile(root + "/textures/WOOD01/WOOD01.xml",
                  "<texture version=\"1.1\" dimX=\"1\" dimY=\"1\" />");
        writeFile(root + "/simulations/mine.xml", simulationFile("Den", "255"));
        writeFile(root + "/simulations/other.xml", simulationFile("Elsewhere", "255"));
        writeFile(room + "/history.xml", simulationFile("Den", "255"));
        fs::copy_file(room + "/room.jpg", root + "/simulations/mine.jpg");
        fs::copy_file(room + "/room.jpg", room + "/history.jpg");
        photo = readImage(room + "/room.jpg");
        ASSERT_NE(photo, nullptr);
    }

    // `roomtint -C ROOT render ARGUMENTS` (shell words).
    hosttest::ProcessOutcome render(const std::string& arguments) {
        return hosttest::runShell(base, "TMPDIR=" + shellQuoted(base + "/tmp") + " " +
                                            shellQuoted(ROOMTINT_BINARY) + " -C " +
                                            shellQuoted(root) + " render " + arguments);
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string root;
    std::unique_ptr<Image> photo;
};

TEST(RenderClickTest, ReadsMaterialPositionAndAngle) {
    struct Case {
        const char* text;
        const char* material;
        const char* x;
        const char* y;
        const char* angle;
    };
    const Case cases[] = {
        {"255@10,30", "255", "10", "30", ""},
        {"#FF8000@0,599@1.5", "16744448", "0", "599", "1.5"},
        {"#0000ff@1,2@-0.25", "255", "1", "2", "-0.25"},
        {"WOOD01-16711680@799,0", "WOOD01-16711680", "799", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RenderClick click;
        std::string why;
        ASSERT_TRUE(parseRenderClick(c.text, click, why)) << why;
        EXPECT_EQ(click.written, c.text);
        EXPECT_EQ(click.material, c.material);
        EXPECT_EQ(click.x, c.x);
        EXPECT_EQ(click.y, c.y);
        EXPECT_EQ(click.angle, c.angle);
    }
}

// A wrong command line prints the reason and the usage, exits 2 and writes
// no picture.
TEST_F(RenderCommandTest, RefusesBadArguments) {
    const std::string out = shellQuoted(base + "/out.png");
    struct Case {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"", "render needs a ROOM"},
        {"Den 255@1,1", "render needs -o OUT.jpg or -o OUT.png"},
        {"Den 255@1,1 -o", "-o needs a value"},
        {"Den 255@1,1 -o ''", "-o needs a value"},
        {"Den 255@1,1 -o out.gif", "the picture must end in .jpg, .jpeg or .png"},
        {"Den -o " + out, "nothing to render: give a click, --simulation NAME or --preset"},
        {"Den 255 -o " + out, "a click is MATERIAL@X,Y[@ANGLE]: 255"},
        {"Den 255@1 -o " + out, "the position of a click is X,Y in pixels: 255@1"},
        {"Den 255@1,y -o " + out, "the position of a click is X,Y in pixels"},
        {"Den 255@-1,1 -o " + out, "the position of a click is X,Y in pixels"},
        {"Den 255@1,1234567 -o " + out, "the position of a click is X,Y in pixels"},
        {"Den 255@1,1@north -o " + out, "the angle of a click is a number of radians"},
        {"Den 255@1,1@ -o " + out, "the angle of a click is a number of radians"},
        {"Den @1,1 -o " + out, "not a material: \"\""},
        {"Den 'a\"b@1,1' -o " + out, "not a material"},
        {"Den '#12345@1,1' -o " + out, "not a material"},
        {"../Den 255@1,1 -o " + out, "not a room name: ../Den"},
        {"'D\"en' 255@1,1 -o " + out, "not a room name"},
        {"Den --simulation mine --preset -o " + out, "--simulation and --preset exclude"},
        {"Den --simulation ../mine -o " + out, "not a simulation name: ../mine"},
        {"Den --simulation", "--simulation needs a value"},
        {"Den --bogus 255@1,1 -o " + out, "unknown option --bogus"},
        {"Den 255@1,1 --shading bright -o " + out, "--shading is standard or natural: bright"},
        {"Den 255@1,1 --shading", "--shading needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome run = render(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(std::string("roomtint: ") + c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: roomtint"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(base + "/out.png"));
    EXPECT_FALSE(fs::exists(root + "/out.gif"));
}

// A paint click renders to PNG exactly: the paint on the surface, the photo
// elsewhere; the same click as JPEG is the engine's 80 x 60 render. The
// private work directory is gone afterwards.
TEST_F(RenderCommandTest, RendersAClickToPngAndJpeg) {
    const hosttest::ProcessOutcome png =
        render("Den '#0000ff@10,30' -o " + shellQuoted(base + "/out.png"));
    ASSERT_EQ(png.status, 0) << png.err;
    const std::unique_ptr<Image> lossless = readImage(base + "/out.png");
    ASSERT_NE(lossless, nullptr);
    ASSERT_EQ(lossless->getWidth(), kWidth);
    ASSERT_EQ(lossless->getHeight(), kHeight);
    EXPECT_EQ(rgbAt(*lossless, 10, 30), "0,0,255");
    EXPECT_EQ(rgbAt(*lossless, 39, 59), "0,0,255");
    EXPECT_EQ(rgbAt(*lossless, 60, 30), rgbAt(*photo, 60, 30));

    const hosttest::ProcessOutcome jpeg =
        render("Den '#0000ff@10,30@0.5' -o " + shellQuoted(base + "/out.jpeg"));
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    const std::unique_ptr<Image> lossy = readImage(base + "/out.jpeg");
    ASSERT_NE(lossy, nullptr);
    EXPECT_EQ(lossy->getWidth(), kWidth);
    const uint8_t* pixel = lossy->getData() + (30 * kWidth + 10) * 3;
    EXPECT_GT(pixel[2], 200);
    EXPECT_LT(pixel[0], 40);
    EXPECT_TRUE(fs::is_empty(base + "/tmp"));
}

// A refused click names the engine's refusal, exits 1 and leaves an existing
// picture as it was.
TEST_F(RenderCommandTest, NamesARefusal) {
    struct Case {
        const char* click;
        const char* refusal;
    };
    const Case cases[] = {
        {"WOOD01@10,30", "(<only-paint />): the surface there takes paints only"},
        {"NOPE01@10,30", "(<unknown-ref />): the catalogue has no such material"},
        {"255@60,30", "(<not-simulable />): no surface to redecorate there"},
        {"255@10,3000", "(<not-simulable />)"},
    };
    writeFile(base + "/out.png", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        const hosttest::ProcessOutcome run = render(std::string("Den 255@10,30 ") + c.click +
                                                    " -o " + shellQuoted(base + "/out.png"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.err.find(std::string("roomtint: render: ") + c.click + " refused " + c.refusal),
            std::string::npos)
            << run.err;
        EXPECT_EQ(readFile(base + "/out.png"), "old");
    }
}

// A saved simulation or the room's preset renders at its place in its history,
// with later clicks on top; a missing room or simulation is named.
TEST_F(RenderCommandTest, RendersSavedSimulations) {
    struct Case {
        const char* arguments;
        int status;
        const char* colour;  // at (10, 30), or the start of the message
    };
    const Case cases[] = {
        {"Den --simulation mine", 0, "0,0,255"},
        {"Den --preset", 0, "0,0,255"},
        {"Den --simulation mine 16711680@10,30", 0, "255,0,0"},
        {"Den --simulation none", 1, "roomtint: render: there is no simulation none"},
        {"Den --simulation other", 1,
         "roomtint: render: the simulation other is of the room Elsewhere, not Den"},
        {"Nope 255@1,1", 1, "roomtint: render: there is no room Nope in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(base + "/out.png");
        const hosttest::ProcessOutcome run =
            render(std::string(c.arguments) + " -o " + shellQuoted(base + "/out.png"));
        ASSERT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_EQ(run.err.rfind(c.colour, 0), 0u) << run.err;
            EXPECT_FALSE(fs::exists(base + "/out.png"));
            continue;
        }
        const std::unique_ptr<Image> picture = readImage(base + "/out.png");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(rgbAt(*picture, 10, 30), c.colour);
        EXPECT_EQ(rgbAt(*picture, 60, 30), rgbAt(*photo, 60, 30));
    }
    EXPECT_EQ(readFile(root + "/simulations/mine.xml"), simulationFile("Den", "255"));
}

// --shading natural lays the paint under the photo's own light, which varies
// over the surface; standard light (the default, also for a simulation saved
// in natural light) leaves this room's surface, which has no shadow map, one
// flat colour.
TEST_F(RenderCommandTest, RendersInTheLightAsked) {
    std::string natural = simulationFile("Den", "255");
    natural.replace(natural.find(" >"), 2, " shading=\"natural\" >");
    writeFile(root + "/simulations/lit.xml", natural);
    fs::copy_file(root + "/data/Den/room.jpg", root + "/simulations/lit.jpg");
    struct Case {
        const char* arguments;
        bool varies;  // the blue of the surface takes more than one value
    };
    const Case cases[] = {
        {"Den 255@10,30", false},
        {"Den 255@10,30 --shading standard", false},
        {"Den 255@10,30 --shading natural", true},
        {"Den --simulation lit", false},
        {"Den --simulation lit --shading natural", true},
        {"Den --simulation mine --shading natural", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const hosttest::ProcessOutcome run =
            render(std::string(c.arguments) + " -o " + shellQuoted(base + "/out.png"));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::unique_ptr<Image> picture = readImage(base + "/out.png");
        ASSERT_NE(picture, nullptr);
        std::set<std::string> colours;
        for (unsigned y = 0; y < kHeight; y += 3) {
            for (unsigned x = 0; x < kWidth / 2; x += 3) {
                colours.insert(rgbAt(*picture, x, y));
            }
        }
        EXPECT_EQ(colours.size() > 1, c.varies) << *colours.begin();
        EXPECT_EQ(rgbAt(*picture, 60, 30), rgbAt(*photo, 60, 30));
    }
    EXPECT_EQ(readFile(root + "/simulations/lit.xml"), natural);
}

// Renders run side by side as separate processes, each in its own work
// directory: every picture shows its own click.
TEST_F(RenderCommandTest, RunsInParallel) {
    const hosttest::ProcessOutcome run = hosttest::runShell(
        base, "printf '%s\\n' 255 65280 16711680 16776960 | TMPDIR=" + shellQuoted(base + "/tmp") +
                  " xargs -P 4 -I{} " + shellQuoted(ROOMTINT_BINARY) + " -C " + shellQuoted(root) +
                  " render Den {}@10,30 -o " + shellQuoted(base) + "/out-{}.png");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::pair<const char*, const char*> expected[] = {{"255", "0,0,255"},
                                                            {"65280", "0,255,0"},
                                                            {"16711680", "255,0,0"},
                                                            {"16776960", "255,255,0"}};
    for (const auto& [paint, colour] : expected) {
        SCOPED_TRACE(paint);
        const std::unique_ptr<Image> picture = readImage(base + "/out-" + paint + ".png");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(rgbAt(*picture, 10, 30), colour);
    }
    EXPECT_TRUE(fs::is_empty(base + "/tmp"));
}

}  // namespace
