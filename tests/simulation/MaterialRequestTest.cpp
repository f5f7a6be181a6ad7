// Material requests of the movie ("render-packet"): every refusal, switching
// and keeping rooms, "clear", and the request text sharing the reply buffer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "RoomFixture.h"
#include "simulation/SimuAccess.h"

namespace {

// Every reply buffer in these tests has this size, and each request is passed `sizeof` of its
// buffer as the limit.
constexpr std::size_t kReplySize = 4096;
// Written into the reply before a request, so that a reply still equal to it afterwards proves the
// request wrote nothing.
constexpr const char* kUntouched = "untouched";

// A room "den" of 8 x 6 pixels: surface 0 on columns 0-3 with a
// texture-coordinate map, surface 1 on columns 4-5 without one, nothing on
// columns 6-7, and pixel (3, 5) excluded. Texture TX0001 exists.
class MaterialRequest : public ::testing::Test {
protected:
    // `fx` is declared before `simu`, so it is constructed first and its directory strings already
    // exist when the engine is built from them. Swapping the two member declarations would hand
    // the engine unset paths.
    MaterialRequest()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {
        writeDen("den");
        // TX0001 is the only texture on disk; any other reference such as ZZ9999 is unknown to the
        // engine.
        fx.writeTexture("TX0001", 4, 4, {90, 60, 30}, RoomFixture::attributeDescriptor(1, 1));
    }

    // Takes the room name so the same 8 x 6 layout can be written again under another name, as the
    // room-switching test does with "hall".
    void writeDen(const std::string& room) const {
        fx.writePhoto(room, 8, 6);
        // Rectangles read as x, y, width, height: {0, 0, 4, 6} covers columns 0-3 over all six
        // rows, and {4, 0, 2, 6} below covers columns 4-5.
        fx.writeMask(room, 0, 8, 6, {{0, 0, 4, 6}});
        fx.writeUvMap(room, 0, 8, 6, {{0, 0, 4, 6}});
        fx.writeMask(room, 1, 8, 6, {{4, 0, 2, 6}});
        // The first two numbers place the excluded pixel at (3, 5), which the refusal test clicks
        // to get `<not-simulable />`.
        fx.writeExclude(room, 8, 6, {{3, 5, 1, 1, 255}});
        fx.writeShadowMap(room, 8, 6);
    }
    // The render reply of a first click.
    std::string firstRender(int x, int y, const std::string& material) const {
        // The reply of a request that leaves exactly one click in the history, so there is a
        // previous step but no next one. For example, firstRender(1, 4, "255") describes one click
        // at (1, 4) with material 255.
        return "<render name=\"" + fx.workDir + "/render.jpg\" prev=\"yes\" next=\"no\" >" +
               "<click x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" material=\"" + material + "\" /></render>";
    }

    RoomFixture fx;
    SimuAccess simu;
};

// Two outcomes are checked: a root element other than render-packet returns true, and every
// malformed render-packet returns false. In both, no reply is written and no history is started.
TEST_F(MaterialRequest, RefusesIncompleteOrForeignRequestsWithoutReply) {
    struct Case {
        const char* what;
        const char* text;
        bool result;
    };
    const Case cases[] = {
        {"empty text", "", false},
        {"no element", "render-packet room=\"den\"", false},
        {"empty root name", "< room=\"den\" material=\"255\" x=\"1\" y=\"1\" />", false},
        {"another element", "<other room=\"den\" material=\"255\" x=\"1\" y=\"1\" />", true},
        {"no x", "<render-packet room=\"den\" material=\"255\" y=\"1\" />", false},
        {"empty x", "<render-packet room=\"den\" material=\"255\" x=\"\" y=\"1\" />", false},
        {"x -1", "<render-packet room=\"den\" material=\"255\" x=\"-1\" y=\"1\" />", false},
        {"no y", "<render-packet room=\"den\" material=\"255\" x=\"1\" />", false},
        {"y -1", "<render-packet room=\"den\" material=\"255\" x=\"1\" y=\"-1\" />", false},
        {"no room", "<render-packet material=\"255\" x=\"1\" y=\"1\" />", false},
        {"empty room", "<render-packet room=\"\" material=\"255\" x=\"1\" y=\"1\" />", false},
        {"room outside the data directory",
         "<render-packet room=\"../data/den\" material=\"255\" x=\"1\" y=\"1\" />", false},
        {"room .", "<render-packet room=\".\" material=\"255\" x=\"1\" y=\"1\" />", false},
        {"no material", "<render-packet room=\"den\" x=\"1\" y=\"1\" />", false},
        {"room that does not load",
         "<render-packet room=\"nowhere\" material=\"255\" x=\"1\" y=\"1\" />", false},
    };
    // The same engine runs every case in turn, so the empty history after each one also shows that
    // earlier refusals left nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char reply[kReplySize];
        std::snprintf(reply, sizeof reply, "%s", kUntouched);
        EXPECT_EQ(simu.request(c.text, reply, sizeof reply), c.result);
        EXPECT_STREQ(reply, kUntouched);
        EXPECT_TRUE(simu.history.empty());
        EXPECT_EQ(simu.historyPosition, 0);
    }
    // Only the last case got as far as naming a room.
    EXPECT_EQ(simu.roomName, "nowhere");
}

// Unlike the silent refusals above, each case gets as far as a loaded room and then answers with
// one of three refusal tags.
TEST_F(MaterialRequest, RefusesMaterialsAndClicksThatDoNotFit) {
    struct Case {
        const char* what;
        const char* attributes;
        const char* reply;
    };
    const Case cases[] = {
        {"unknown texture", "material=\"ZZ9999\" x=\"1\" y=\"1\"", "<unknown-ref />"},
        {"chromatic not exactly true", "material=\"ZZ9999\" chromatic=\"yes\" x=\"1\" y=\"1\"",
         "<unknown-ref />"},
        {"texture without a map", "material=\"TX0001\" x=\"4\" y=\"1\"", "<only-paint />"},
        {"excluded pixel", "material=\"255\" x=\"3\" y=\"5\"", "<not-simulable />"},
        {"no surface", "material=\"255\" x=\"6\" y=\"2\"", "<not-simulable />"},
        {"right of the photo", "material=\"255\" x=\"8\" y=\"2\"", "<not-simulable />"},
        {"below the photo", "material=\"255\" x=\"1\" y=\"600\"", "<not-simulable />"},
        {"negative y", "material=\"255\" x=\"1\" y=\"-5\"", "<not-simulable />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case names "den", so the room switch and load happen before the material and the
        // pixel are judged.
        const std::string text = "<render-packet room=\"den\" " + std::string(c.attributes) + " />";
        char reply[kReplySize];
        std::snprintf(reply, sizeof reply, "%s", kUntouched);
        EXPECT_FALSE(simu.request(text.c_str(), reply, sizeof reply));
        EXPECT_STREQ(reply, c.reply);
        EXPECT_TRUE(simu.history.empty());
        // The room was switched to and loaded all the same.
        EXPECT_EQ(simu.roomName, "den");
        // Checked on every case, so a refusal leaves the loaded room ready for the next request.
        EXPECT_FALSE(simu.needsReinit);
    }
}

// Each case sends clear="true", so the history restarts and holds just that case's click. The
// coordinate text is read up to its first non-digit: "3px" gives 3, and "ab" gives 0.
TEST_F(MaterialRequest, ReadsCoordinatesAndMaterialsAsTheMovieSendsThem) {
    struct Case {
        const char* what;
        const char* attributes;
        int x;
        const char* material;
    };
    const Case cases[] = {
        {"letters in x read as 0", "material=\"255\" x=\"ab\" y=\"1\"", 0, "255"},
        {"digits then letters", "material=\"255\" x=\"3px\" y=\"1\"", 3, "255"},
        {"chromatic skips the texture check",
         "material=\"ZZ9999\" chromatic=\"true\" x=\"2\" y=\"1\"", 2, "ZZ9999"},
        {"paint where there is no map", "material=\"65280\" x=\"5\" y=\"1\"", 5, "65280"},
        {"texture with a map", "material=\"TX0001\" x=\"1\" y=\"1\" angle=\"0.5\"", 1, "TX0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            "<render-packet room=\"den\" clear=\"true\" " + std::string(c.attributes) + " />";
        char reply[kReplySize] = "";
        EXPECT_TRUE(simu.request(text.c_str(), reply, sizeof reply));
        // The y of every case is 1, so only x and the material vary in the expected reply.
        EXPECT_EQ(std::string(reply), firstRender(c.x, 1, c.material));
        ASSERT_EQ(simu.history.size(), 1u);
        EXPECT_EQ(simu.history[0].x, c.x);
        EXPECT_EQ(simu.history[0].material, c.material);
    }
    // After the loop, history[0] is the last case, TX0001, the only one that sends an angle. 0.5
    // is exact in a float, so plain equality holds.
    EXPECT_EQ(simu.history[0].angle, 0.5f);
}

// loadShare is 50 when a request loads the room and 0 when it reuses the room already loaded.
TEST_F(MaterialRequest, SameRoomKeepsItsSessionAndOtherRoomsStartAfresh) {
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.request("<render-packet room=\"den\" material=\"255\" x=\"1\" y=\"1\" />",
                             reply, sizeof reply));
    EXPECT_EQ(simu.loadShare, 50.0f);

    // Without its photo the room could not be loaded again: the second click
    // renders only because the loaded room is kept.
    std::filesystem::remove(fx.roomPath("den", "room.jpg"));
    // This second click renders even though the photo was deleted, because den is still the room
    // in memory.
    ASSERT_TRUE(simu.request("<render-packet room=\"den\" material=\"65280\" x=\"2\" y=\"1\" />",
                             reply, sizeof reply));
    EXPECT_EQ(simu.loadShare, 0.0f);
    EXPECT_EQ(simu.history.size(), 2u);
    // Without clear, the click is appended, and the position follows it to 2.
    EXPECT_EQ(simu.historyPosition, 2);

    // Another room: the history starts again with its first click.
    writeDen("hall");
    ASSERT_TRUE(simu.request("<render-packet room=\"hall\" material=\"255\" x=\"1\" y=\"1\" />",
                             reply, sizeof reply));
    // Switching rooms discards den's two clicks, so the reply has the one-click form.
    EXPECT_EQ(std::string(reply), firstRender(1, 1, "255"));
    EXPECT_EQ(simu.roomName, "hall");
    EXPECT_EQ(simu.history.size(), 1u);
    EXPECT_EQ(simu.historyPosition, 1);
}

// Two plain clicks fill the history before the third request, which adds clear="true".
TEST_F(MaterialRequest, ClearStartsANewSimulationOnTheSameRoom) {
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.request("<render-packet room=\"den\" material=\"255\" x=\"1\" y=\"1\" />",
                             reply, sizeof reply));
    ASSERT_TRUE(simu.request("<render-packet room=\"den\" material=\"65280\" x=\"2\" y=\"1\" />",
                             reply, sizeof reply));
    ASSERT_TRUE(simu.request(
        "<render-packet room=\"den\" material=\"16711680\" x=\"3\" y=\"2\" clear=\"true\" />",
        reply, sizeof reply));
    EXPECT_EQ(std::string(reply), firstRender(3, 2, "16711680"));
    // Even the same room is loaded again when clear is set, so loadShare is back to 50.
    EXPECT_EQ(simu.loadShare, 50.0f);  // loaded again
    ASSERT_EQ(simu.history.size(), 1u);
    EXPECT_EQ(simu.history[0].material, "16711680");
    EXPECT_EQ(simu.historyPosition, 1);
}

// The same buffer is passed as both the request text and the reply. Where a reply is written, the
// request is no longer needed; where none is written, the request stays in the buffer.
TEST_F(MaterialRequest, RequestTextMayShareTheReplyBuffer) {
    struct Case {
        const char* text;
        bool result;
        std::string reply;
    };
    const Case cases[] = {
        {"<render-packet room=\"den\" material=\"ZZ9999\" x=\"1\" y=\"1\" />", false,
         "<unknown-ref />"},
        {"<render-packet room=\"den\" material=\"TX0001\" x=\"5\" y=\"1\" />", false,
         "<only-paint />"},
        {"<render-packet room=\"den\" material=\"255\" x=\"1\" y=\"4\" />", true,
         firstRender(1, 4, "255")},
        // Refused without reply: the buffer still holds the request.
        {"<render-packet room=\"den\" material=\"255\" y=\"4\" />", false,
         "<render-packet room=\"den\" material=\"255\" y=\"4\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char area[kReplySize];
        // Copies the request into the buffer that will also receive the reply.
        std::snprintf(area, sizeof area, "%s", c.text);
        EXPECT_EQ(simu.request(area, area, sizeof area), c.result);
        EXPECT_EQ(std::string(area), c.reply);
    }
}

}  // namespace
