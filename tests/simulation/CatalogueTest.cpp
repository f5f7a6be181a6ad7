/*
 * Tests SimuAccess's catalogue calls: listing rooms by category and simulations by name as XML
 * into a caller's reply buffer, and deleting simulations and rooms. Each test lays out files under
 * a RoomFixture's directories, builds a SimuAccess on its simulation, data, texture and work
 * directories, then checks the reply text and what is left on disk. The fixture's reply buffer is
 * shared by the calls of a test, so cases that expect a reset or untouched reply clear its first
 * byte before each call. The deletion tests check that names with path parts, symbolic links and
 * plain files delete nothing beyond the room or simulation they name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <cstdio>
#include <vector>

#include "simulation/RoomFixture.h"
#include "simulation/SimuAccess.h"
#include "support/Planted.h"

namespace {

namespace fs = std::filesystem;

// Large enough for every list here but the 17,000-simulation one, which brings its own 4 MiB
// buffer.
constexpr std::size_t kReplySize = 4096;

class SimuCatalogue : public ::testing::Test {
protected:
    // fx is declared before simu, so its path strings already exist when this initializer reads
    // them; swapping the two members would hand simu strings not yet built.
    SimuCatalogue()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {}

    // A room directory with a file in it, so that deletion has work to do.
    void makeRoom(const std::string& room) const {
        RoomFixture::writeText(fx.roomPath(room, "mask/mask0.png"), "x");
    }
    // symlink_status looks at a link itself, so a dangling link still counts as existing and a
    // removed link is not confused with its target; the error_code turns a missing path into false
    // instead of an exception.
    static bool exists(const std::string& path) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }

    RoomFixture fx;
    SimuAccess simu;
    char reply[kReplySize] = {};
};

TEST_F(SimuCatalogue, ListsRoomsOfTheRequestedCategory) {
    makeRoom("alpha");                                               // no data.xml: "custom"
    fx.writeDataXml("beta", "kitchen");                              // category "kitchen"
    fx.writeDataXml("gamma", "", false);                             // no attribute: empty category
    makeRoom("delta.v2");                                            // listed whole
    makeRoom("delta");
    RoomFixture::writeText(fx.roomPath("epsilon", "data.xml"), "");  // unreadable: "custom"
    RoomFixture::writeText(fx.dataDir + "/notes.txt", "a plain file");
    makeRoom(".roomtint-staged-zeta");                               // the program's own
    fs::create_directory(fx.dataDir + "/.roomtint-locks");
    struct Case {
        const char* category;
        const char* expected;
    };
    // Names come sorted byte-wise, so "delta" precedes "delta.v2". The category match is exact:
    // "Custom" matches nothing and answers custom="false", which is "true" only for "custom".
    // Plain files such as notes.txt and names starting with ".roomtint-" are handled differently:
    // the first is listed as custom, the second never.
    const Case cases[] = {
        {"custom",
         "<roomList custom=\"true\"><room name=\"alpha\" /><room name=\"delta\" />"
         "<room name=\"delta.v2\" /><room name=\"epsilon\" /><room name=\"notes.txt\" />"
         "</roomList>"},
        {"kitchen", "<roomList custom=\"false\"><room name=\"beta\" /></roomList>"},
        {"", "<roomList custom=\"false\"><room name=\"gamma\" /></roomList>"},
        {"Custom", "<roomList custom=\"false\"></roomList>"},
        {"bathroom", "<roomList custom=\"false\"></roomList>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        simu.getRoomList(c.category, reply, sizeof reply);
        EXPECT_STREQ(reply, c.expected);
    }
}

// Names come from the file system and are written into the lists as XML
// writes attribute values, so that no name can end its element early.
TEST_F(SimuCatalogue, ListsNamesEscapedAsXml) {
    makeRoom("x\" evil=\"1><inj");
    makeRoom("Tom & Ann");
    RoomFixture::writeText(fx.simuDir + "/x\" evil=\"1><inj.xml", "<simu room=\"a\" />");
    RoomFixture::writeText(fx.simuDir + "/R&D.xml", "<simu room=\"a\" />");
    simu.getRoomList("custom", reply, sizeof reply);
    // 'T' sorts before 'x', so the ampersand room comes first; &, ", < and > are each replaced by
    // their entity.
    EXPECT_STREQ(reply,
                 "<roomList custom=\"true\"><room name=\"Tom &amp; Ann\" />"
                 "<room name=\"x&quot; evil=&quot;1&gt;&lt;inj\" /></roomList>");
    // The listed simulation name is the file name without its ".xml".
    simu.getSimuList("o", reply, sizeof reply);
    EXPECT_STREQ(reply,
                 "<simuList open=\"o\" ><simu name=\"R&amp;D\" />"
                 "<simu name=\"x&quot; evil=&quot;1&gt;&lt;inj\" /></simuList>");
}

// A FIFO at a room's data.xml or at a simulation file is passed over with a
// line, never waited on.
TEST_F(SimuCatalogue, FifosAreReadAsNothing) {
    makeRoom("alpha");
    ASSERT_TRUE(support::plantFifo(fx.roomPath("alpha", "data.xml")));
    // Capturing before the call lets the test compare the exact single error line the FIFO causes.
    testing::internal::CaptureStderr();
    simu.getRoomList("custom", reply, sizeof reply);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "openForReading - Error - Not a regular file: " + fx.roomPath("alpha", "data.xml") + "\n");
    EXPECT_STREQ(reply, "<roomList custom=\"true\"><room name=\"alpha\" /></roomList>");

    fx.writeSimulation("kept", "alpha");
    ASSERT_TRUE(support::plantFifo(fx.simuDir + "/fifo.xml"));
    testing::internal::CaptureStderr();
    // kept.xml belongs to room alpha and goes; the unreadable FIFO is reported, skipped and left
    // in place.
    EXPECT_TRUE(simu.deleteHistoryFromRoom("alpha"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "openForReading - Error - Not a regular file: " + fx.simuDir + "/fifo.xml\n");
    EXPECT_FALSE(exists(fx.simuDir + "/kept.xml"));
    EXPECT_TRUE(exists(fx.simuDir + "/fifo.xml"));
}

TEST_F(SimuCatalogue, ListsNothingWithoutRooms) {
    for (const char* category : {"custom", "kitchen"}) {
        SCOPED_TRACE(category);
        simu.getRoomList(category, reply, sizeof reply);
        EXPECT_EQ(std::string(reply), std::string("<roomList custom=\"") +
                                          (std::string(category) == "custom" ? "true" : "false") +
                                          "\"></roomList>");
    }
    // Directories that do not exist give empty lists, not failures; the open attribute is echoed
    // as given.
    SimuAccess nowhere((fx.root + "/none").c_str(), (fx.root + "/none").c_str(), "", "");
    nowhere.getRoomList("kitchen", reply, sizeof reply);
    EXPECT_STREQ(reply, "<roomList custom=\"false\"></roomList>");
    nowhere.getSimuList("x", reply, sizeof reply);
    EXPECT_STREQ(reply, "<simuList open=\"x\" ></simuList>");
}

// Whole names, dots and all; staged files and journals of saves are not
// simulations.
TEST_F(SimuCatalogue, ListsSimulationsUnderTheirWholeNames) {
    // Only a lower-case ".xml" suffix counts, so three.jpg and four.XML are skipped, and
    // ".roomtint-" names are left out. ".draft" sorts first because '.' precedes letters, and
    // "two" precedes "two.v2".
    for (const char* name : {"one.xml", "two.v2.xml", "two.xml", "three.jpg", "four.XML", ".draft.xml",
                             ".roomtint-saving-five.xml", ".roomtint-publish-six"}) {
        RoomFixture::writeText(fx.simuDir + "/" + name, "<simu room=\"a\" />");
    }
    simu.getSimuList("open text", reply, sizeof reply);
    EXPECT_STREQ(reply,
                 "<simuList open=\"open text\" ><simu name=\".draft\" /><simu name=\"one\" />"
                 "<simu name=\"two\" /><simu name=\"two.v2\" /></simuList>");
}

TEST_F(SimuCatalogue, ListKeepsWithinTheReplyBuffer) {
    for (const char* room : {"a", "b", "c"}) {
        makeRoom(room);
    }
    const std::string full =
        "<roomList custom=\"true\"><room name=\"a\" /><room name=\"b\" /><room name=\"c\" />"
        "</roomList>";
    struct Case {
        std::size_t size;
        std::string expected;  // "?" = buffer left as it was
    };
    // The empty list "<roomList custom=\"true\"></roomList>" is 24 + 11 = 35 characters, so 36
    // bytes hold it with its terminator and 35 hold nothing. At full.size() the last room is
    // dropped, since the closing tag and terminator must still fit.
    const Case cases[] = {
        {full.size() + 1, full},
        {full.size(),
         "<roomList custom=\"true\"><room name=\"a\" /><room name=\"b\" /></roomList>"},
        {36, "<roomList custom=\"true\"></roomList>"},
        {35, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer starts as the string "?", so a call that writes nothing leaves exactly "?".
        std::string buffer(c.size + 8, '?');
        buffer[0] = '?';
        buffer[1] = '\0';
        simu.getRoomList("custom", buffer.data(), c.size);
        EXPECT_STREQ(buffer.c_str(), c.expected.c_str());
    }
}

TEST_F(SimuCatalogue, DeletesSimulationFilesAndRepliesTrueEvenWhenMissing) {
    fx.writeSimulation("kept", "a");
    fx.writeSimulation("gone", "a");
    RoomFixture::writeText(fx.root + "/victim.xml", "outside");
    RoomFixture::writeText(fx.root + "/victim.jpg", "outside");
    struct Case {
        const char* name;
    };
    // Missing, empty, parent and slashed names all answer true with the same reply; the victim
    // files outside the simulation directory must survive them.
    const Case cases[] = {{"gone"}, {"missing"}, {"../victim"}, {".."}, {""}, {"a/b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply[0] = '\0';
        EXPECT_TRUE(simu.deleteHistory(c.name, true, reply, sizeof reply));
        EXPECT_STREQ(reply, "<delete value=true/>");
    }
    // A simulation is three files: its .xml, its .jpg and its _thumb.jpg.
    for (const char* suffix : {".xml", ".jpg", "_thumb.jpg"}) {
        EXPECT_FALSE(exists(fx.simuDir + "/gone" + suffix)) << suffix;
        EXPECT_TRUE(exists(fx.simuDir + "/kept" + suffix)) << suffix;
    }
    EXPECT_TRUE(exists(fx.root + "/victim.xml"));
    EXPECT_TRUE(exists(fx.root + "/victim.jpg"));
    // A null reply with size 0 still deletes.
    EXPECT_TRUE(simu.deleteHistory("kept", false, nullptr, 0));
    EXPECT_FALSE(exists(fx.simuDir + "/kept.xml"));
}

TEST_F(SimuCatalogue, DeletesARoomAndOnlyItsSimulations) {
    makeRoom("den");
    makeRoom("hall");
    fx.writeSimulation("s1", "den");
    fx.writeSimulation("s2", "hall");
    fx.writeSimulation("s3", "den");
    // Room names match case-sensitively, so s4 of "Den" survives the deletion of "den".
    fx.writeSimulation("s4", "Den");
    EXPECT_TRUE(simu.deleteRoom("den", reply, sizeof reply));
    EXPECT_STREQ(reply, "<room-deleted success=\"true\"/>");
    EXPECT_FALSE(exists(fx.roomDir("den")));
    EXPECT_TRUE(exists(fx.roomPath("hall", "mask/mask0.png")));
    EXPECT_FALSE(exists(fx.simuDir + "/s1.xml"));
    EXPECT_FALSE(exists(fx.simuDir + "/s3_thumb.jpg"));
    EXPECT_TRUE(exists(fx.simuDir + "/s2.xml"));
    EXPECT_TRUE(exists(fx.simuDir + "/s4.jpg"));

    // A missing room still takes its simulations with it, but answers false.
    fx.writeSimulation("s5", "ghost");
    // The call itself succeeds, but the reply tells that no room directory was there.
    EXPECT_TRUE(simu.deleteRoom("ghost", reply, sizeof reply));
    EXPECT_STREQ(reply, "<room-deleted success=\"false\"/>");
    EXPECT_FALSE(exists(fx.simuDir + "/s5.xml"));
    EXPECT_TRUE(simu.deleteRoom("hall", nullptr, 0));
    EXPECT_FALSE(exists(fx.roomDir("hall")));
}

TEST_F(SimuCatalogue, RoomNamesThatAreNotPlainDeleteNothing) {
    makeRoom("a/b");
    makeRoom("keep");
    fx.writeSimulation("s1", "..");
    fx.writeSimulation("s2", "");
    // Each call must return false and write the false reply, and the simulations recorded for ".."
    // and "" must stay.
    const char* names[] = {"..", ".", "", "a/b", "../data", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        reply[0] = '\0';
        EXPECT_FALSE(simu.deleteRoom(name, reply, sizeof reply));
        EXPECT_STREQ(reply, "<room-deleted success=\"false\"/>");
        EXPECT_FALSE(simu.deleteRoom(name, nullptr, 0));
    }
    EXPECT_TRUE(exists(fx.roomPath("a/b", "mask/mask0.png")));
    EXPECT_TRUE(exists(fx.roomPath("keep", "mask/mask0.png")));
    EXPECT_TRUE(exists(fx.simuDir + "/s1.xml"));
    EXPECT_TRUE(exists(fx.simuDir + "/s2.xml"));
    // A plain file listed as a room is not a room directory.
    RoomFixture::writeText(fx.dataDir + "/notes.txt", "x");
    // The call returns true but answers success="false" and leaves the file.
    EXPECT_TRUE(simu.deleteRoom("notes.txt", reply, sizeof reply));
    EXPECT_STREQ(reply, "<room-deleted success=\"false\"/>");
    EXPECT_TRUE(exists(fx.dataDir + "/notes.txt"));
}

TEST_F(SimuCatalogue, DeletionRemovesSymbolicLinksAsLinks) {
    const std::string outside = fx.root + "/outside";
    RoomFixture::writeText(outside + "/precious.txt", "keep me");
    makeRoom("linked");
    makeRoom("other");
    // Four kinds of link inside the room: to an outside directory, to an outside file, to another
    // room and to nothing; deletion must remove each without following it.
    fs::create_directory_symlink(outside, fx.roomPath("linked", "dirlink"));
    fs::create_symlink(outside + "/precious.txt", fx.roomPath("linked", "mask/filelink"));
    fs::create_directory_symlink(fx.roomDir("other"), fx.roomPath("linked", "roomlink"));
    fs::create_symlink(fx.root + "/nowhere", fx.roomPath("linked", "dangling"));
    EXPECT_TRUE(simu.deleteRoom("linked", reply, sizeof reply));
    EXPECT_STREQ(reply, "<room-deleted success=\"true\"/>");
    EXPECT_FALSE(exists(fx.roomDir("linked")));
    EXPECT_TRUE(exists(outside + "/precious.txt"));
    EXPECT_TRUE(exists(fx.roomPath("other", "mask/mask0.png")));

    // A room that is itself a link to a directory loses the link only.
    fs::create_directory_symlink(outside, fx.roomDir("alias"));
    // The link named alias goes; the outside directory it pointed at keeps its file.
    EXPECT_TRUE(simu.deleteRoom("alias", reply, sizeof reply));
    EXPECT_STREQ(reply, "<room-deleted success=\"true\"/>");
    EXPECT_FALSE(exists(fx.roomDir("alias")));
    EXPECT_TRUE(exists(outside + "/precious.txt"));
}

TEST_F(SimuCatalogue, ListingAndDeletionKeepTheCurrentDirectory) {
    makeRoom("den");
    fx.writeSimulation("s1", "den");
    const std::string start = fx.root + "/work";
    // Every call below must leave the working directory at this start point.
    ASSERT_EQ(chdir(start.c_str()), 0);
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    simu.getRoomList("custom", reply, sizeof reply);
    simu.getSimuList("", reply, sizeof reply);
    std::vector<std::string> names;
    EXPECT_TRUE(simu.listDir(fx.dataDir.c_str(), "*", names));
    EXPECT_EQ(names, std::vector<std::string>{"den"});
    EXPECT_TRUE(simu.deleteRoom("den", reply, sizeof reply));
    // A missing directory makes deleteDir answer false.
    EXPECT_FALSE(simu.deleteDir((fx.root + "/none").c_str()));
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
    // Moves out of the fixture's directory before the test ends.
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace

// 17,000 simulations of long names make a list over a megabyte: a reply
// buffer that holds it gets every entry, in order (the host grows its buffer
// to that size).
TEST_F(SimuCatalogue, ListsSeventeenThousandSimulations) {
    constexpr int kCount = 17000;
    for (int i = 0; i < kCount; ++i) {
        char name[96];
        // Each name is 44 characters, so each entry "<simu name=\"...\" />" is 60 bytes and 17,000
        // make 1,020,000; zero padding keeps byte order equal to numeric order, making version
        // 16999 the last.
        std::snprintf(name, sizeof name, "/simulation of the living room, version %05d.xml", i);
        std::FILE* file = std::fopen((fx.simuDir + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // 4 << 20 is 4 MiB, room enough for the whole list.
    std::vector<char> large(4 << 20);
    simu.getSimuList("", large.data(), large.size());
    const std::string list = large.data();
    ASSERT_GT(list.size(), 1000000u);
    std::size_t entries = 0;
    // "<simu " with its space skips the "<simuList" opening tag, so only entries are counted.
    for (std::size_t at = list.find("<simu "); at != std::string::npos; at = list.find("<simu ", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(kCount));
    EXPECT_NE(list.find("version 16999\" /></simuList>"), std::string::npos);
}
