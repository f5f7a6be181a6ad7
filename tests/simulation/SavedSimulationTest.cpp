// A saved simulation as a set of files: whole or unchanged after a kill or a
// full disk, listed under its exact name, never sharing a file with another.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "RoomFixture.h"
#include "common/FileLock.h"
#include "common/FileSetPublication.h"
#include "simulation/SimuAccess.h"
#include "support/Files.h"
#include "support/KillLoop.h"
#include "support/SmallDisk.h"

namespace {

constexpr std::size_t kReplySize = 4096;
using support::readFile;

bool savedAs(Simu& simu, const std::string& request) {
    char reply[kReplySize] = "";
    const bool saved = simu.saveHistory(request.c_str(), reply, sizeof reply);
    EXPECT_EQ(std::string(reply), saved ? "<save value=true/>" : std::string(reply));
    return saved;
}

std::string listOf(Simu& simu) {
    char reply[kReplySize] = "";
    simu.getSimuList("x", reply, sizeof reply);
    return reply;
}

// A den of 64 x 48 pixels whose photo and last render differ.
class SavedSimulation : public ::testing::Test {
protected:
    SavedSimulation() {
        fx.writeRoom("den", 64, 48, {{{0, 0, 64, 48}}});
        RoomFixture::writeImage(RoomFixture::filled(64, 48, {200, 10, 10}), render());
    }
    std::string render() const { return fx.workDir + "/render.jpg"; }
    std::string in(const std::string& file) const { return fx.simuDir + "/" + file; }

    RoomFixture fx;
    SimuAccess simu{fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                    fx.workDir.c_str()};
};

}  // namespace

// Dots stay in listed names; "_thumb" names are refused, and a simulation
// "a_thumb" kept from before keeps its picture through saves and deletion of "a".
TEST_F(SavedSimulation, NamesWithDotsAndThumbsKeepTheirOwnFiles) {
    for (const char* name : {"Flat 2", "Flat 2.1", "v1.2.3"}) {
        ASSERT_TRUE(savedAs(simu, std::string("<save name=\"") + name +
                                      "\" init=\"true\" room=\"den\" thumbWidth=\"12\" thumbHeight=\"9\" />"));
    }
    RoomFixture::writeText(in(".draft.xml"), "<simu room=\"den\" history=\"0\" >\n</simu>");
    EXPECT_EQ(listOf(simu),
              "<simuList open=\"x\" ><simu name=\".draft\" /><simu name=\"Flat 2\" />"
              "<simu name=\"Flat 2.1\" /><simu name=\"v1.2.3\" /></simuList>");
    EXPECT_TRUE(support::exists(in("Flat 2.1_thumb.jpg")));

    // "b_thumb" was saved before such names were refused.
    RoomFixture::writeText(in("b_thumb.xml"), "<simu room=\"den\" history=\"0\" >\n</simu>");
    RoomFixture::writeText(in("b_thumb.jpg"), "the picture of b_thumb");
    ASSERT_TRUE(savedAs(simu, "<save name=\"b\" init=\"true\" room=\"den\" thumbWidth=\"12\" "
                              "thumbHeight=\"9\" />"));
    EXPECT_EQ(readFile(in("b_thumb.jpg")), "the picture of b_thumb");
    char reply[kReplySize] = "";
    ASSERT_TRUE(simu.deleteHistory("b", true, reply, sizeof reply));
    EXPECT_FALSE(support::exists(in("b.xml")));
    EXPECT_FALSE(support::exists(in("b.jpg")));
    EXPECT_EQ(readFile(in("b_thumb.jpg")), "the picture of b_thumb");

    // Without a simulation of that name, the thumbnail goes with its own.
    ASSERT_TRUE(simu.deleteHistory("Flat 2.1", true, reply, sizeof reply));
    EXPECT_FALSE(support::exists(in("Flat 2.1_thumb.jpg")));
    EXPECT_TRUE(support::exists(in("Flat 2_thumb.jpg")));
}

// A save without a picture or a thumbnail drops the old ones: the set on
// disk is always one save's.
TEST_F(SavedSimulation, MembersASaveCannotMakeDoNotStayFromTheLastOne) {
    simu.roomName = "den";
    simu.history.resize(1);
    simu.historyPosition = 1;
    ASSERT_TRUE(savedAs(simu, "<save name=\"s\" init=\"current\" thumbWidth=\"12\" thumbHeight=\"9\" />"));
    ASSERT_TRUE(support::exists(in("s_thumb.jpg")));
    std::filesystem::remove(render());
    ASSERT_TRUE(savedAs(simu, "<save name=\"s\" init=\"current\" thumbWidth=\"12\" thumbHeight=\"9\" />"));
    EXPECT_TRUE(support::exists(in("s.xml")));
    EXPECT_FALSE(support::exists(in("s.jpg")));
    EXPECT_FALSE(support::exists(in("s_thumb.jpg")));
}

TEST_F(SavedSimulation, AFullDiskAnswersFalseAndKeepsTheOldSave) {
    SmallDisk disk(256 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const std::string simulations = disk / "simulations";
    std::filesystem::create_directory(simulations);
    SimuAccess onDisk(simulations.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                      fx.workDir.c_str());
    const std::string request = "<save name=\"s\" init=\"true\" room=\"den\" thumbWidth=\"120\" thumbHeight=\"90\" />";
    ASSERT_TRUE(savedAs(onDisk, request));
    const std::string xml = readFile(simulations + "/s.xml");
    const std::string jpg = readFile(simulations + "/s.jpg");
    const std::string thumb = readFile(simulations + "/s_thumb.jpg");

    // The simulation file fits, the pictures do not.
    disk.fillLeaving(4096);
    onDisk.roomName = "den";
    onDisk.history.resize(3);
    onDisk.historyPosition = 3;
    char reply[kReplySize] = "";
    EXPECT_FALSE(onDisk.saveHistory(
        "<save name=\"s\" init=\"current\" thumbWidth=\"120\" thumbHeight=\"90\" />", reply,
        sizeof reply));
    EXPECT_STREQ(reply, "<save value=false reason=\"disk-full\"/>");
    EXPECT_EQ(readFile(simulations + "/s.xml"), xml);
    EXPECT_EQ(readFile(simulations + "/s.jpg"), jpg);
    EXPECT_EQ(readFile(simulations + "/s_thumb.jpg"), thumb);
    EXPECT_EQ(listSavedNames(simulations, "").size(), 3u);  // no staged file stays
}

// Tens of kills at random moments of saves that alternate between the photo
// (position 0) and the last render (position 1): after each, a reader finds
// the simulation file, picture and thumbnail of one and the same save.
TEST_F(SavedSimulation, AKillAtAnyMomentLeavesAWholeOldOrNewSave) {
    RoomFixture::writeImage(RoomFixture::filled(640, 480, {10, 200, 10}), fx.roomPath("den", "room.jpg"));
    RoomFixture::writeImage(RoomFixture::filled(640, 480, {10, 10, 200}), render());
    const std::string thumbSize = " thumbWidth=\"120\" thumbHeight=\"90\" />";
    simu.roomName = "den";
    simu.history.resize(1);
    simu.historyPosition = 0;
    ASSERT_TRUE(savedAs(simu, "<save name=\"k\" init=\"current\"" + thumbSize));
    const std::string thumbOfPhoto = readFile(in("k_thumb.jpg"));
    simu.historyPosition = 1;
    ASSERT_TRUE(savedAs(simu, "<save name=\"k\" init=\"current\"" + thumbSize));
    const std::string thumbOfRender = readFile(in("k_thumb.jpg"));
    ASSERT_NE(thumbOfPhoto, thumbOfRender);

    killAtRandomMoments(
        30, 200000,
        [&](const std::function<void()>& ready) {
            for (int i = 0;; ++i) {
                simu.historyPosition = i % 2;
                char reply[kReplySize] = "";
                simu.saveHistory(("<save name=\"k\" init=\"current\"" + thumbSize).c_str(), reply,
                                 sizeof reply);
                ready();
            }
        },
        [&](int) {
            const auto lock = FileLock::acquire(fx.simuDir, "k", std::chrono::seconds(5));
            ASSERT_TRUE(lock.has_value());
            ASSERT_TRUE(settleFileSet(fx.simuDir, "k", {".xml", ".jpg", "_thumb.jpg"}));
            const std::string xml = readFile(in("k.xml"));
            const bool atPhoto = xml.find("history=\"0\"") != std::string::npos;
            ASSERT_TRUE(atPhoto || xml.find("history=\"1\"") != std::string::npos) << xml;
            EXPECT_EQ(readFile(in("k.jpg")), readFile(atPhoto ? fx.roomPath("den", "room.jpg") : render()));
            EXPECT_EQ(readFile(in("k_thumb.jpg")), atPhoto ? thumbOfPhoto : thumbOfRender);
        });
}
