// Previews of a click: never recorded (history, render and saved files are
// byte for byte those of the same commands without the previews, whatever
// their order), refused as the click is refused, and taken by the click that
// follows with the same request.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RoomFixture.h"
#include "common/Image.h"
#include "simulation/SimuAccess.h"
#include "support/Files.h"

namespace {

constexpr std::size_t kReplySize = 8192;
constexpr unsigned kWidth = 16;
constexpr unsigned kHeight = 12;
constexpr const char* kBlue = "255";
constexpr const char* kTiles = "TX0001";    // tiles both ways
constexpr const char* kPanel = "TX0002";    // laid once, at the click
constexpr const char* kMissing = "TX0009";  // no such texture
using support::readFile;

// One command of a sequence. Kind: 'c' click, 'p' preview, 'u' undo, 'r'
// redo, 's' save (arg: name), 'S' save of a fresh simulation of "den", 'l'
// load (arg: name), 'i' load a room's preset (arg: room), 'n' natural light,
// 'd' standard light. A click or preview names its room, surface pixel,
// material and whether it starts afresh.
struct Step {
    char kind;
    std::string room = "den";
    int x = 0;
    int y = 0;
    std::string material = kBlue;
    bool clear = false;
};

Step click(int x, int y, const char* material, bool clear = false, const char* room = "den") {
    return {'c', room, x, y, material, clear};
}
Step preview(int x, int y, const char* material, bool clear = false, const char* room = "den") {
    return {'p', room, x, y, material, clear};
}
Step named(char kind, const char* name) {
    return {kind, name};
}
Step plain(char kind) {
    return {kind};
}

std::string packetOf(const Step& step) {
    return "<render-packet room=\"" + step.room + "\" material=\"" + step.material + "\" x=\"" +
           std::to_string(step.x) + "\" y=\"" + std::to_string(step.y) + "\" angle=\"0.25\"" +
           (step.clear ? " clear=\"true\"" : "") + " />";
}

// Rooms "den" (16 x 12: surface 0 on columns 0-7, surfaces 1 and 2 on
// columns 8-11 and 12-15 forming one group, surface 3 on rows 10-11 of
// columns 0-7 without a texture-coordinate map, pixel (0, 0) excluded) and
// "hall" (one surface everywhere). The textures are patterned, so that where
// a click anchors them shows.
class Preview : public ::testing::Test {
protected:
    Preview() {
        fx.writeRoom("den", kWidth, kHeight,
                     {{{0, 0, 8, 10}}, {{8, 0, 4, kHeight}}, {{12, 0, 4, kHeight}}});
        fx.writeMask("den", 3, kWidth, kHeight, {{0, 10, 8, 2}});
        fx.writeExclude("den", kWidth, kHeight, {{0, 0, 1, 1, 255}});
        fx.writeGroups("den", {0, -1, 1, 2, -1, 3});
        fx.writeRoom("hall", kWidth, kHeight, {{{0, 0, kWidth, kHeight}}});
        fx.writeText(fx.roomPath("den", "history.xml"),
                     "<?xml version=\"1.0\" ?>\n<simu room=\"den\" history=\"1\" >\n\t<click "
                     "x=\"9\" y=\"2\" surface=\"1\" material=\"255\" repeat-u=\"yes\" "
                     "click-u=\"0.5\" repeat-v=\"yes\" click-v=\"0.1\" angle=\"0.0\" />\n</simu>");
        writePattern(kTiles, true);
        writePattern(kPanel, false);
    }

    // A patterned picture (`shift` changes the pattern) and its descriptor.
    void writePattern(const std::string& base, bool tiles, unsigned shift = 0) const {
        fx.writeTexture(base, 5, 3, {0, 0, 0},
                        RoomFixture::attributeDescriptor(0.4f, 0.3f, tiles, tiles));
        Image picture(5, 3, 3, false);
        for (unsigned i = 0; i < 15 * 3; ++i) {
            picture.getData()[i] = static_cast<uint8_t>(37 * i + (tiles ? 11 : 90) + shift);
        }
        RoomFixture::writeImage(
            picture, fx.textureDir + "/" + RoomFixture::textureSubdir(base) + "/" + base + ".png");
    }

    // Runs the steps on a new engine, from no saved simulation and no render
    // file. Returns what every step but a preview left: its result, its
    // reply, the history, "render.jpg", and the files of a save. A preview
    // must change none of those.
    std::vector<std::string> run(const std::vector<Step>& steps) {
        std::filesystem::remove_all(fx.simuDir);
        std::filesystem::create_directories(fx.simuDir);
        std::filesystem::remove(fx.workDir + "/render.jpg");
        std::filesystem::remove(fx.workDir + "/preview.jpg");
        SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                        fx.workDir.c_str());
        std::vector<std::string> trace;
        std::string held;  // the request of a preview just made
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& step = steps[k];
            SCOPED_TRACE("step " + std::to_string(k) + " " + step.kind);
            char reply[kReplySize] = "";
            bool result = false;
            const std::string packet = packetOf(step);
            if (step.kind == 'p') {
                const std::string before = stateOf(simu);
                result = simu.preview(packet.c_str(), reply, sizeof reply);
                const std::string text = reply;
                if (result) {
                    EXPECT_EQ(text, "<preview name=\"" + fx.workDir + "/preview.jpg\" />");
                } else {
                    EXPECT_TRUE(text.empty() || text == "<not-simulable />" ||
                                text == "<only-paint />" || text == "<unknown-ref />")
                        << text;
                }
                EXPECT_EQ(stateOf(simu), before) << "a preview changed the session";
                held = result ? packet : "";
                continue;
            }
            switch (step.kind) {
                case 'c':
                    result = simu.request(packet.c_str(), reply, sizeof reply);
                    // The click right after its own preview takes its picture.
                    if (!held.empty()) {
                        EXPECT_EQ(std::filesystem::exists(fx.workDir + "/preview.jpg"),
                                  held != packet);
                    }
                    break;
                case 'u':
                case 'r':
                    result = simu.computeHistory(step.kind == 'r', reply, sizeof reply);
                    break;
                case 's':
                case 'S': {
                    const std::string save = "<save name=\"" + step.room + "\" init=\"" +
                                             (step.kind == 'S' ? "true\" room=\"den" : "false") +
                                             "\" thumbWidth=\"6\" thumbHeight=\"4\" />";
                    result = simu.saveHistory(save.c_str(), reply, sizeof reply);
                    for (const char* ending : {".xml", ".jpg", "_thumb.jpg"}) {
                        trace.push_back(readFile(fx.simuDir + "/" + step.room + ending));
                    }
                    break;
                }
                case 'l':
                case 'i':
                    result =
                        simu.loadHistory(step.room.c_str(), reply, sizeof reply, step.kind == 'i');
                    break;
                case 'n':
                case 'd':
                    result = simu.setShading(step.kind == 'n' ? "natural" : "standard", reply,
                                             sizeof reply);
                    break;
                default:
                    ADD_FAILURE() << "no such step";
            }
            held.clear();
            trace.push_back(std::string(1, step.kind) + (result ? " true " : " false ") + reply);
            trace.push_back(stateOf(simu));
        }
        return trace;
    }

    // The history, its position and the render file, as text.
    std::string stateOf(SimuAccess& simu) const {
        std::string text = simu.roomName + " @" + std::to_string(simu.historyPosition);
        for (const Srecord& record : simu.history) {
            text += " " + record.material + "/" + std::to_string(record.surface) + "/" +
                    std::to_string(record.x) + "," + std::to_string(record.y) + "/" +
                    std::to_string(record.clickU) + "," + std::to_string(record.clickV) + "/" +
                    (record.repeatU ? "u" : "-") + (record.repeatV ? "v" : "-");
        }
        return text + " render " + readFile(fx.workDir + "/render.jpg");
    }

    RoomFixture fx;
};

std::vector<Step> withoutPreviews(const std::vector<Step>& steps) {
    std::vector<Step> kept;
    for (const Step& step : steps) {
        if (step.kind != 'p') {
            kept.push_back(step);
        }
    }
    return kept;
}

TEST_F(Preview, LeavesEverySequenceAsItIsWithoutPreviews) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"preview then the same click, undo, redo, save",
         {named('i', "den"), preview(2, 2, kTiles), click(2, 2, kTiles), plain('u'), plain('r'),
          named('s', "one")}},
        {"previews elsewhere, then a click at another pixel",
         {named('i', "den"), preview(2, 2, kPanel), preview(9, 3, kTiles), click(9, 3, kTiles),
          preview(3, 3, kPanel), click(4, 4, kPanel), plain('u'), named('s', "two")}},
        {"a preview over undone clicks, then another click",
         {named('i', "den"), click(2, 2, kTiles), click(13, 2, kPanel), plain('u'), plain('u'),
          preview(5, 5, kPanel), click(6, 6, kBlue), plain('r'), named('s', "three")}},
        {"a fresh simulation previewed and clicked",
         {named('i', "den"), preview(2, 2, kTiles, true), click(2, 2, kTiles, true),
          preview(9, 9, kPanel), click(9, 9, kPanel), named('s', "four")}},
        {"a fresh simulation on another room previewed, then the den goes on",
         {named('i', "den"), click(3, 3, kPanel), preview(5, 5, kTiles, false, "hall"), plain('u'),
          preview(5, 5, kTiles, false, "hall"), click(2, 7, kTiles), named('s', "five"),
          click(5, 5, kTiles, false, "hall"), named('s', "six")}},
        {"previews after a load, before the room is loaded again",
         {named('i', "den"), click(2, 2, kTiles), named('s', "base"), named('l', "base"),
          preview(13, 3, kPanel), click(13, 3, kPanel), named('l', "base"), preview(1, 1, kBlue),
          plain('u'), named('s', "seven")}},
        {"refused previews",
         {named('i', "den"), preview(0, 0, kBlue), preview(3, 11, kTiles), preview(2, 2, kMissing),
          preview(40, 2, kBlue), click(3, 11, kBlue), preview(3, 10, kTiles), plain('u'),
          named('s', "eight")}},
        {"the light changes between a preview and its click",
         {named('i', "den"), preview(2, 2, kTiles), plain('n'), click(2, 2, kTiles),
          preview(9, 2, kPanel), plain('d'), click(9, 2, kPanel), named('s', "nine")}},
        {"a save between a preview and its click",
         {named('i', "den"), preview(2, 2, kTiles), named('s', "ten"), click(2, 2, kTiles),
          preview(9, 2, kTiles), named('S', "eleven"), click(9, 2, kTiles), named('s', "twelve")}},
        {"an undo between a preview and its click",
         {named('i', "den"), click(2, 2, kTiles), preview(9, 2, kPanel), plain('u'),
          click(9, 2, kPanel), preview(9, 2, kPanel), plain('r'), named('s', "thirteen")}},
        {"previews from an engine that has loaded nothing",
         {preview(2, 2, kTiles), preview(2, 2, kTiles, false, "hall"), plain('u'),
          click(2, 2, kTiles, false, "hall"), named('s', "fourteen")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> plainRun = run(withoutPreviews(c.steps));
        const std::vector<std::string> previewed = run(c.steps);
        ASSERT_EQ(previewed.size(), plainRun.size());
        for (std::size_t k = 0; k < plainRun.size(); ++k) {
            EXPECT_EQ(previewed[k], plainRun[k]) << "trace entry " << k;
        }
    }
}

// The preview shows what the click will show; the click takes the preview's
// picture as its render file instead of computing it again.
TEST_F(Preview, ClickWithTheSameRequestTakesThePreview) {
    SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                    fx.workDir.c_str());
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.loadHistory("den", reply, sizeof reply, true));
    const std::string packet = packetOf(click(3, 4, kPanel));
    ASSERT_TRUE(simu.preview(packet.c_str(), reply, sizeof reply)) << reply;
    const std::string previewPath = fx.workDir + "/preview.jpg";
    const std::string shown = readFile(previewPath);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(simu.history.size() == 1 && simu.historyPosition == 1);

    // A texture picture changed on disk now would show in a click computed again.
    writePattern(kPanel, false, 50);
    ASSERT_TRUE(simu.request(packet.c_str(), reply, sizeof reply)) << reply;
    EXPECT_EQ(std::string(reply), "<render name=\"" + fx.workDir +
                                      "/render.jpg\" prev=\"yes\" next=\"no\" ><click x=\"3\" "
                                      "y=\"4\" material=\"TX0002\" /><click x=\"9\" y=\"2\" "
                                      "material=\"255\" /></render>");
    EXPECT_EQ(readFile(fx.workDir + "/render.jpg"), shown);
    EXPECT_FALSE(std::filesystem::exists(previewPath));
    EXPECT_EQ(simu.history.size(), 2u);
}

// A refused preview answers as the click would and holds nothing: the click
// after it is refused the same way and records nothing.
TEST_F(Preview, RefusesAsTheClickRefuses) {
    SimuAccess simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                    fx.workDir.c_str());
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.loadHistory("den", reply, sizeof reply, true));
    struct Case {
        const char* what;
        Step step;
        const char* answer;
    };
    const Case cases[] = {
        {"excluded pixel", preview(0, 0, kBlue), "<not-simulable />"},
        {"outside the photo", preview(40, 2, kBlue), "<not-simulable />"},
        {"texture on a surface without a map", preview(3, 11, kTiles), "<only-paint />"},
        {"unknown texture", preview(2, 2, kMissing), "<unknown-ref />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packet = packetOf(c.step);
        reply[0] = '\0';
        EXPECT_FALSE(simu.preview(packet.c_str(), reply, sizeof reply));
        EXPECT_STREQ(reply, c.answer);
        EXPECT_FALSE(std::filesystem::exists(fx.workDir + "/preview.jpg"));
        reply[0] = '\0';
        EXPECT_FALSE(simu.request(packet.c_str(), reply, sizeof reply));
        EXPECT_STREQ(reply, c.answer);
        EXPECT_EQ(simu.history.size(), 1u);
    }
    for (const char* text : {"", "<render-packet room=\"den\" x=\"1\" y=\"1\" />"}) {
        reply[0] = '\0';
        EXPECT_FALSE(simu.preview(text, reply, sizeof reply));
        EXPECT_STREQ(reply, "");
    }
}

}  // namespace
